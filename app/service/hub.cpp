/*
 * Signs in to the web service and sends its requests, turning each outcome into one JSON reply
 * object. Config comes from the text of hub.env; Client::request asks authenticate for a token,
 * sends the signed request and passes the answer to reply_json, while request_public skips the
 * token. All traffic goes through send, which sets the limits, so both kinds of request and the
 * sign-in share them. The cached token is the only state that changes between calls, and the
 * Client does no locking of its own.
 */
#include "service/hub.hpp"

#include <atomic>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef SELVANE_HUB_API_URL
#define SELVANE_HUB_API_URL ""
#endif

namespace app::hub {

namespace {

// One-way switch for the whole process: set it before the settings are loaded, since a Config
// keeps the address it was built with.
std::atomic<bool> builtin_forgotten{false};

constexpr std::string_view kSpace = " \t\r\n\f\v";

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

std::string_view strip_all(std::string_view text, char quote) {
  while (!text.empty() && text.front() == quote) text.remove_prefix(1);
  while (!text.empty() && text.back() == quote) text.remove_suffix(1);
  return text;
}

// Service replies are shallow; a body nested deeper than this is not a reply we can use (and
// writing it out again would recurse as deep as it goes).
constexpr int kMaxDepth = 64;

std::optional<json> parse_reply(std::string_view body) {
  try {
    // Throwing from the callback ends the parse at once; returning false would only drop the value
    // and read on. The catch below turns this and every syntax error into "no value".
    return json::parse(body, [](int depth, json::parse_event_t, json&) {
      if (depth > kMaxDepth) throw std::runtime_error("too deep");
      return true;
    });
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// With the replace handler, invalid UTF-8 in a string becomes U+FFFD; the default handler would
// throw in the middle of a request.
std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string percent_encode(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // The bytes must be unsigned: c >> 4 of a negative char would index outside kDigits. "é" is the
  // bytes C3 A9 and becomes "%C3%A9"; a space becomes "%20".
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 0xF];
    }
  }
  return out;
}

// The cache lifetime of a token reply's `expires_in`: 60 s less than a whole, non-negative
// number of seconds (0 below 60), at most a day; 3540 s when it is missing or not such a number.
std::chrono::seconds token_lifetime(const json& body) {
  auto it = body.find("expires_in");
  if (it == body.end() || !it->is_number()) return kDefaultLifetime;
  double seconds = 0;
  // The two integer kinds are read apart so that a value above the signed 64-bit range does not
  // turn negative.
  if (it->is_number_unsigned()) {
    seconds = static_cast<double>(it->get<std::uint64_t>());
  } else if (it->is_number_integer()) {
    seconds = static_cast<double>(it->get<std::int64_t>());
  } else {
    seconds = it->get<double>();
    if (!std::isfinite(seconds) || seconds != std::floor(seconds)) return kDefaultLifetime;
  }
  if (seconds < 0) return kDefaultLifetime;
  const double margin = static_cast<double>(kTokenMargin.count());
  // A lifetime of 0 still lets the current request use the token; the next authenticate finds it
  // expired and signs in again.
  if (seconds < margin) return 0s;
  const double longest = static_cast<double>(kLongestLifetime.count());
  // The limit is applied while the value is still a double, because casting one beyond the int64
  // range is undefined. 3600 gives 3540, and 200000 gives 86340 rather than 199940.
  return std::chrono::seconds(static_cast<std::int64_t>(std::min(seconds - margin, longest)));
}

std::string seconds(std::chrono::seconds limit) { return std::to_string(limit.count()) + " seconds"; }

// Why a token the service sent cannot be used, if it cannot.
std::optional<std::string> token_problem(std::string_view token) {
  // An empty token would sign nothing, and the header is a C string: a NUL would cut it short.
  if (token.empty()) return "The hub API sent an empty token; it was not used.";
  if (token.find('\0') != std::string_view::npos) {
    return "The hub API sent a token that holds a NUL character; it was not used.";
  }
  if (token.find_first_of("\r\n") != std::string_view::npos) {
    return "The hub API sent a token that holds a line break; it was not used.";
  }
  if (token.size() > kMaxToken) return "The hub API sent a token longer than 8 KB; it was not used.";
  return std::nullopt;
}

}  // namespace

std::map<std::string, std::string> parse_env(std::string_view text) {
  std::map<std::string, std::string> values;
  while (!text.empty()) {
    const auto end = text.find('\n');
    // Without a newline `end` is npos, and substr then takes the rest of the text as the last
    // line.
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    // Only the first "=" splits the line, so a value may contain more of them.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view value = trim(line.substr(equals + 1));
    // Double quotes go first, so "'x'" becomes x, while '"x"' loses only its single quotes. Blanks
    // inside the quotes stay, because trimming is already done.
    value = strip_all(strip_all(value, '"'), '\'');
    values[std::string(trim(line.substr(0, equals)))] = std::string(value);
  }
  return values;
}

std::string builtin_api_url() { return builtin_forgotten.load() ? std::string() : std::string(SELVANE_HUB_API_URL); }

void forget_builtin_api_url() { builtin_forgotten.store(true); }

Config Config::from_env(std::string_view text) {
  auto values = parse_env(text);
  auto value = [&](const char* key) -> std::optional<std::string> {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
  Config config;
  // A HUB_API_URL line with nothing after "=" counts as set, so it overrides the built-in address
  // and leaves the client unconfigured. Trailing slashes go because request paths bring their own
  // leading one.
  config.api_url = value("HUB_API_URL").value_or(builtin_api_url());
  while (!config.api_url.empty() && config.api_url.back() == '/') config.api_url.pop_back();
  config.client_id = value("HUB_CLIENT_ID").value_or("");
  config.client_secret = value("HUB_CLIENT_SECRET").value_or("");
  return config;
}

Config Config::load(const std::filesystem::path& config_folder) {
  std::ifstream in(config_folder / "hub.env", std::ios::binary);
  std::stringstream text;
  if (in) text << in.rdbuf();
  return from_env(text.str());
}

json Config::status() const {
  return json{{"configured", configured()}, {"apiUrl", api_url.empty() ? json() : json(api_url)}};
}

json failure(std::string text) { return json{{"success", false}, {"error", std::move(text)}}; }

json not_configured() { return failure("Hub API credentials are not configured for this app build."); }

json reply_json(long status, std::string_view body) {
  json reply;
  if (auto value = parse_reply(body)) {
    // Callers can rely on an object: an array, string or number is wrapped, so [1,2] with status
    // 200 becomes {"data": [1,2], "success": true, "status": 200}.
    reply = value->is_object() ? std::move(*value) : json{{"data", std::move(*value)}};
  } else {
    reply = failure("Invalid hub response (" + std::to_string(status) + ").");
  }
  auto own = reply.find("success");
  // A service's own `success: false` outlasts a 2xx status, but its `true` cannot rescue a 404.
  // The failure object built for an unreadable body also holds false, so an HTML page sent with
  // status 200 stays a failure.
  const bool refused = own != reply.end() && own->is_boolean() && !own->get<bool>();
  reply["success"] = status >= 200 && status <= 299 && !refused;
  reply["status"] = status;
  return reply;
}

// Both functions may be empty: send then uses net::request and now() the steady clock.
Client::Client(Config config, Transport transport, std::function<Clock::time_point()> now)
    : config_(std::move(config)), transport_(std::move(transport)), now_(std::move(now)) {}

std::optional<Clock::time_point> Client::token_expiry() const {
  if (!token_) return std::nullopt;
  return token_->expiry;
}

// Takes the request by value, so the header and limits added here stay out of the caller's copy.
// `late` lets the caller tell a timeout from other failures; request_public passes none and
// reports both alike.
std::expected<net::Response, std::string> Client::send(net::Request request, bool* late) {
  request.limits.connect = kRequestLimit;
  request.limits.total = kRequestLimit;
  request.follow_redirects = false;
  request.max_body = kMaxReply;
  request.headers.push_back({"Accept", "application/json"});
  request.late = late;
  return transport_ ? transport_(request) : net::request(request);
}

std::expected<std::string, json> Client::authenticate() {
  // The cache is asked first, so a fresh token costs no traffic. Past this line any cached token
  // is expired, and a failed sign-in leaves it in place without ever returning it.
  if (token_ && now() < token_->expiry) return token_->value;
  if (!config_.configured()) return std::unexpected(not_configured());
  net::Request request;
  request.method = "POST";
  request.url = config_.api_url + "/auth/token";
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = compact(json{{"client_id", config_.client_id}, {"client_secret", config_.client_secret}});
  bool late = false;
  auto response = send(std::move(request), &late);
  if (!response && late) {
    return std::unexpected(failure("The hub API did not answer the sign-in within " + seconds(kRequestLimit) +
                                   "; nothing was sent."));
  }
  if (!response) return std::unexpected(failure("Could not reach the hub API: " + response.error()));

  // An unreadable body becomes null, which fails the is_object tests below and leaves the general
  // sentence with the status number.
  const json body = parse_reply(response->body).value_or(json());
  const long status = response->status;
  // The order of these tests matters: operator[] on a const object requires that the key exists.
  const bool has_token = body.is_object() && body.contains("access_token") && body["access_token"].is_string();
  std::string text = "Hub authentication failed (" + std::to_string(status) + ").";
  if (has_token && status >= 200 && status <= 299) {
    std::string token = body["access_token"].get<std::string>();
    auto problem = token_problem(token);
    if (!problem) {
      // The lifetime is counted from the arrival of the reply, not from the sending of the
      // request.
      token_ = Token{std::move(token), now() + token_lifetime(body)};
      return token_->value;
    }
    text = std::move(*problem);
  } else if (has_token && status >= 300 && status <= 399) {
    text = "The hub API answered the sign-in with a redirect (" + std::to_string(status) +
           "); its token was not used.";
  } else if (body.is_object()) {
    // The first of the two that is a string wins: {"error": {"code": 1}, "message": "Bad client"}
    // gives "Bad client".
    if (auto e = body.find("error"); e != body.end() && e->is_string()) text = e->get<std::string>();
    else if (auto m = body.find("message"); m != body.end() && m->is_string()) text = m->get<std::string>();
  }
  json refused = failure(std::move(text));
  refused["status"] = status;
  return std::unexpected(std::move(refused));
}

json Client::request(std::string_view method, std::string_view path,
                     const std::vector<std::pair<std::string, std::string>>& query, const std::optional<json>& body) {
  net::Request request;
  request.method = std::string(method);
  request.url = config_.api_url + std::string(path);
  // The separator changes only after a pair has been written, so a skipped one leaves no stray
  // "&": q="a b", lang="", n="5" gives "?q=a%20b&n=5".
  char separator = '?';
  for (const auto& [name, value] : query) {
    if (value.empty()) continue;
    request.url += separator + percent_encode(name) + "=" + percent_encode(value);
    separator = '&';
  }
  if (body) {
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = compact(*body);
  }
  // Only a 401 leads to a second round. A timeout or connection failure returns at once, because
  // repeating a POST could make the service act twice.
  for (int attempt = 1;; ++attempt) {
    auto token = authenticate();
    if (!token) return std::move(token.error());
    // Each attempt starts from the unsigned request; otherwise the second would carry the old
    // Authorization header beside the new one.
    net::Request signed_request = request;
    signed_request.headers.push_back({"Authorization", "Bearer " + *token});
    bool late = false;
    auto response = send(std::move(signed_request), &late);
    if (!response && late) {
      return failure("The hub API did not answer within " + seconds(kRequestLimit) +
                     ". The message may still have arrived; check before sending it again.");
    }
    if (!response) return failure("Could not reach the hub API: " + response.error());
    // A token the service no longer takes is forgotten at once, not kept until it expires.
    if (response->status == 401) forget_token();
    // After a second 401 the token is already forgotten, so the next call begins with a new
    // sign-in.
    if (response->status != 401 || attempt == 2) return reply_json(response->status, response->body);
  }
}

// A 401 gets no special treatment here: it becomes an ordinary failed reply and the cached token
// stays.
json Client::request_public(std::string_view method, std::string_view path) {
  net::Request request;
  request.method = std::string(method);
  request.url = config_.api_url + std::string(path);
  auto response = send(std::move(request));
  if (!response) return failure("Could not reach the hub API: " + response.error());
  return reply_json(response->status, response->body);
}

}  // namespace app::hub
