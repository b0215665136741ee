/*
 * Turns the console's service calls into exchanges with one shared client and hands back the
 * client's reply objects. The handlers that send a body build it from their argument before taking
 * the client's lock, then do the whole exchange inside `with`, where the client signs in when it
 * needs to. The table at the end ties each channel name to its handler.
 */
#include "service/channels.hpp"

#include "core/shared_part.hpp"
#include "service/hub.hpp"
#include "service/shared_part.hpp"

namespace app::hub {

namespace {

// The argument's member, or null when it is missing (or the argument is not an object).
json member(const json& argument, std::string_view key) {
  if (!argument.is_object()) return json();
  auto it = argument.find(key);
  return it == argument.end() ? json() : *it;
}

bool has(const json& argument, std::string_view key) { return argument.is_object() && argument.contains(key); }

// The first `count` characters of a UTF-8 text.
std::string first_characters(const std::string& text, std::size_t count) {
  // Bytes of the form 10xxxxxx continue a character; every other byte starts one. The loop stops
  // at the start of character count + 1, so a character is never split: 2 characters of "aéb" end
  // at byte 3, after both bytes of "é".
  std::size_t end = 0;
  for (std::size_t seen = 0; end < text.size(); ++end) {
    const bool starts_character = (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80;
    if (starts_character && seen++ == count) break;
  }
  return text.substr(0, end);
}

// The settings never change after start-up, so their status needs no lock.
Reply get_hub_status(Call& call) { return hub_status_of(call.shared); }

Reply hub_test_auth(Call& call) {
  return hub_of(call.shared).with([](Client& client) {
    // Without this, a cached token would answer and the credentials would not be tried. A token
    // won here stays cached for later requests.
    client.forget_token();
    auto token = client.authenticate();
    // Both stay null on success; status is also null when the sign-in failed before an HTTP reply
    // came.
    json status, error;
    if (!token) {
      status = member(token.error(), "status");
      error = member(token.error(), "error");
    }
    const Config& config = client.config();
    // The identifier is shown shortened; the secret never leaves the client.
    json client_id = config.client_id.empty() ? json() : json(first_characters(config.client_id, 12) + "…");
    return json{{"ok", token.has_value()},
                {"status", std::move(status)},
                {"error", std::move(error)},
                {"apiUrl", config.api_url},
                {"clientId", std::move(client_id)}};
  });
}

Reply hub_ask_ai(Call& call) {
  const json& a = arg(call.args, 0);
  json body;
  // Presence decides, not content: a "question" that is null still wins over "message". The
  // members below go out as null when missing.
  body["message"] = has(a, "question") ? a["question"] : has(a, "message") ? a["message"] : json("");
  body["system"] = member(a, "system");
  body["history"] = member(a, "history");
  body["max_tokens"] = member(a, "maxTokens");
  body["temperature"] = member(a, "temperature");
  return hub_of(call.shared).with([&](Client& client) { return client.request("POST", "/ai/chat", {}, body); });
}

Reply hub_contact_purposes(Call& call) {
  return hub_of(call.shared).with([](Client& client) {
    // request_public needs no token and so does not check the settings itself.
    if (!client.config().configured()) return not_configured();
    return client.request_public("GET", "/contact/purposes");
  });
}

Reply hub_contact_submit(Call& call) {
  const json& a = arg(call.args, 0);
  json body{{"purpose", member(a, "purpose")}, {"title", member(a, "title")}, {"message", member(a, "message")}};
  return hub_of(call.shared).with([&](Client& client) { return client.request("POST", "/contact/submit", {}, body); });
}

constexpr Channel kChannels[] = {
    {"get-hub-status", get_hub_status},
    {"hub-test-auth", hub_test_auth},
    {"hub-ask-ai", hub_ask_ai},
    {"hub-contact-purposes", hub_contact_purposes},
    {"hub-contact-submit", hub_contact_submit},
};

}  // namespace

std::span<const Channel> hub_channels() { return kChannels; }

}  // namespace app::hub
