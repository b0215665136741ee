#pragma once
// The client of the maker's web service: its settings from `hub.env`, app authentication with a
// client-credentials token that is cached until 60 s before it expires, and JSON requests that
// all answer one reply object.
//
//   hub::Client client(hub::Config::load(config_folder));
//   json reply = client.request("POST", "/contact/submit", {}, json{{"purpose", "support"}, ...});
//   // {...the service's members..., "success": true, "status": 200}
//   // or {"success": false, "error": "Could not reach the hub API: ..."}
//
// Safety rules the service's own description leaves open:
// - the address must be https: the client secret and the token never travel in clear (another
//   scheme fails before any traffic);
// - redirects are not followed, so the secret and the token go nowhere but the configured host;
// - a reply body over 1 MiB is refused;
// - a token lifetime is clamped to at most one day, so a huge `expires_in` cannot overflow the clock;
// - a token is taken only from a 2xx reply and only when it could go into a header as it is (not
//   empty, no NUL character or line break, at most 8 KB); any other is refused with a sentence
//   and never cached;
// - a 401 on a request forgets the token, signs in once more and repeats the request once (the
//   service may have revoked the token before its time); a second 401 is the answer;
// - a request that reached the service but got no answer in time says the service may have
//   acted on it, so the operator does not send it again blindly.
//
// Threads: a Client is used under the `hub` lock of Shared, one request at a time; its settings
// never change after start-up, so their status is also kept outside the lock (Shared::hub_status).
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "net/http.hpp"

namespace app::hub {

using namespace std::chrono_literals;

inline constexpr std::chrono::seconds kRequestLimit = 15s;  // per exchange, connection to last byte
inline constexpr std::size_t kMaxReply = 1u << 20;          // 1 MiB
inline constexpr std::chrono::seconds kTokenMargin = 60s;   // a token is renewed this long before it expires
inline constexpr std::chrono::seconds kDefaultLifetime = 3540s;  // when the service names no lifetime
inline constexpr std::chrono::seconds kLongestLifetime = 86400s - kTokenMargin;
inline constexpr std::size_t kMaxToken = 8u << 10;  // 8 KB: far above any real bearer token

// The `hub.env` format: KEY=value lines; blank lines, "#" lines and lines without "=" are
// skipped; keys and values trimmed, then every leading and trailing double quote, then every
// leading and trailing single quote stripped from the value; the last of a repeated key wins.
std::map<std::string, std::string> parse_env(std::string_view text);

// The built-in service address (a build setting, empty in the default build).
std::string builtin_api_url();
// Test runs (--test-control) never use the built-in address: a test names its service in hub.env.
void forget_builtin_api_url();

struct Config {
  std::string api_url;  // without trailing "/"
  std::string client_id;
  std::string client_secret;

  // Reads <config>/hub.env once; a missing or unreadable file counts as empty.
  static Config load(const std::filesystem::path& config_folder);
  static Config from_env(std::string_view text);
  bool configured() const { return !api_url.empty() && !client_id.empty() && !client_secret.empty(); }
  // {configured, apiUrl (null when empty)}
  json status() const;
};

// {success: false, error}
json failure(std::string text);
json not_configured();
// The reply object of a service reply that arrived.
json reply_json(long status, std::string_view body);

// One exchange with the service; the default sends it through net::request. Tests may count or
// answer requests themselves.
using Transport = std::function<std::expected<net::Response, std::string>(const net::Request&)>;
using Clock = std::chrono::steady_clock;

class Client {
 public:
  Client() = default;
  explicit Client(Config config, Transport transport = {}, std::function<Clock::time_point()> now = {});

  const Config& config() const { return config_; }

  // A bearer token, from the cache while it is fresh; else the failure object.
  std::expected<std::string, json> authenticate();
  void forget_token() { token_.reset(); }
  // When the cached token counts as expired (none: nothing cached).
  std::optional<Clock::time_point> token_expiry() const;

  // An authenticated request: query pairs with an empty value are left out.
  json request(std::string_view method, std::string_view path,
               const std::vector<std::pair<std::string, std::string>>& query, const std::optional<json>& body);
  // A request without authentication (only "Accept: application/json").
  json request_public(std::string_view method, std::string_view path);

 private:
  struct Token {
    std::string value;
    Clock::time_point expiry;
  };

  std::expected<net::Response, std::string> send(net::Request request, bool* late = nullptr);
  Clock::time_point now() const { return now_ ? now_() : Clock::now(); }

  Config config_;
  std::optional<Token> token_;
  Transport transport_;
  std::function<Clock::time_point()> now_;
};

}  // namespace app::hub
