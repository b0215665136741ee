#include "outputs/commands.hpp"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bible/bible.hpp"
#include "core/host.hpp"
#include "core/shared_part.hpp"
#include "core/store.hpp"
#include "outputs/outputs.hpp"
#include "outputs/shared_part.hpp"

namespace app {

json payload_for(const json& payload, Shared& shared) {
  return store_of(shared).with([&](Store& store) {
    json done = payload;
    if (!done.is_object()) return done;
    json chapter = nullptr;
    if (auto it = done.find("chapter"); it != done.end()) {
      chapter = *it;
    } else if (auto number = done.find("chapterNumber"); number != done.end()) {
      chapter = *number;
    }
    done["chapter"] = chapter;
    done["reference"] = format_reference(done, store.show_short_name());
    done["styles"] = store.styles();
    return done;
  });
}

namespace {

// Both keys at once; a null payload removes them. A payload the settings cannot take is not
// remembered at all: an output that loads later must show nothing rather than the verse before
// it. Outputs read the payload from memory; the file gets it with the console's own save of the
// same step (its position and history follow every verse it shows), so a verse shown writes
// the settings once, not once per send. The exit writes what is left.
std::expected<void, std::string> remember(Shared& shared, const json& payload, bool live) {
  return store_of(shared).with([&](Store& store) -> std::expected<void, std::string> {
    std::vector<std::pair<std::string, json>> keys{{std::string(kLastVersePayloadKey), payload}};
    if (live) keys.emplace_back(std::string(kLastLivePayloadKey), payload);
    auto kept = store.apply(keys, Store::Save::later);
    if (!kept) {
      for (auto& [key, value] : keys) value = nullptr;
      (void)store.apply(keys, Store::Save::later);
    }
    return kept;
  });
}

std::expected<void, std::string> send(Host& host, Shared& shared, const json& payload, bool live) {
  if (live && live_page_stopped(host, shared)) {
    host.emit("main", "update-live", live_verse(shared));
    return std::unexpected(std::string(kLivePageStopped));
  }
  if (live) live_sent_of(shared).store(true);
  json done = payload_for(payload, shared);
  if (live) emit_to_outputs(host, shared, "display-verse", done);
  host.emit("main", live ? "update-live" : "update-preview", done);
  return remember(shared, payload, live);
}

}  // namespace

std::expected<void, std::string> send_to_live(Host& host, Shared& shared, const json& payload) {
  return send(host, shared, payload, true);
}

std::expected<void, std::string> send_to_preview(Host& host, Shared& shared, const json& payload) {
  return send(host, shared, payload, false);
}

void clear(Host& host, Shared& shared, std::string_view event, bool outputs) {
  json payload = store_of(shared).with([&](Store& store) {
    // A removal only makes the document smaller, so it is never refused. Like the payload it
    // removes, it goes to the file with the next save (or the exit), not on the way to the
    // outputs.
    if (outputs && store.get(kLastLivePayloadKey)) {
      (void)store.apply({{std::string(kLastLivePayloadKey), nullptr}}, Store::Save::later);
    }
    return json{{"styles", store.styles()}};
  });
  host.emit("main", std::string(event), payload);
  if (outputs) emit_to_outputs(host, shared, event, payload);
}

std::optional<json> last_verse_payload(Shared& shared) {
  return store_of(shared).with([](Store& store) { return store.get(kLastVersePayloadKey); });
}

json live_verse(Shared& shared) {
  // Last week's verse must not come back on the projector when it is switched on: only what
  // went live in this run counts.
  if (!live_sent_of(shared).load()) return nullptr;
  auto live = store_of(shared).with([](Store& store) { return store.get(kLastLivePayloadKey); });
  if (!live || live->is_null()) return nullptr;
  return payload_for(*live, shared);
}

Reply send_to_live_arm(Call& call) {
  if (auto sent = send_to_live(call.host, call.shared, arg(call.args, 0)); !sent) return std::unexpected(sent.error());
  return nullptr;
}

Reply send_to_preview_arm(Call& call) {
  if (auto sent = send_to_preview(call.host, call.shared, arg(call.args, 0)); !sent) {
    return std::unexpected(sent.error());
  }
  return nullptr;
}

Reply clear_output(Call& call) {
  clear(call.host, call.shared, "clear-output", true);
  return nullptr;
}

Reply clear_live_output(Call& call) {
  clear(call.host, call.shared, "clear-live-output", true);
  return nullptr;
}

Reply clear_preview_output(Call& call) {
  clear(call.host, call.shared, "clear-preview-output", false);
  return nullptr;
}

Reply get_live_verse(Call& call) { return live_verse(call.shared); }

}  // namespace app
