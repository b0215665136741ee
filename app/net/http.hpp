#pragma once
// The back end's HTTPS client, over libcurl: a request with method, headers, body and limits, a
// JSON GET, and a download streamed into a file; plus SHA-256 digests over OpenSSL.
//
//   auto reply = net::get_json("https://example.org/catalog.json", {.connect = 10s, .total = 20s});
//   if (!reply) return reply.error();                  // "Could not connect to example.org ..."
//   if (reply->status != 200) ...;                     // the status is the caller's to judge
//   if (!reply->body) ...;                             // refused: reply->body.error().sentence
//
//   net::Download job{.url = url, .file = folder / "kjv.db.download", .exclusive = true};
//   job.progress = [&](std::uint64_t received, std::uint64_t total) { ... };  // total 0: unknown
//   auto done = net::download(job);                    // "Download failed (404)", "Download incomplete"
//
// Rules every transfer follows:
// - https only, for the address asked and for every redirect (at most 10 are followed); any
//   other scheme is refused before a byte is sent;
// - a connect limit (name lookup, TCP and TLS) and a stall limit (the transfer fails when fewer
//   than 1 byte per second arrives over the stall period); a total limit only when asked;
// - a cancel flag, when given, is read in the transfer-info callback (about once a second even
//   when nothing arrives) and before each chunk is written; a cancelled transfer fails with
//   kCancelled.
// Failures come back as one English sentence naming the host; nothing here throws.
//
// Threads: every function may be called from any thread at once; each transfer has its own
// handle and blocks its caller until it ends. Call them on pool workers, never on the main thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/json_text.hpp"

namespace app::net {

using namespace std::chrono_literals;

inline constexpr std::string_view kCancelled = "The transfer was cancelled.";
inline constexpr std::uint64_t kDownloadCap = 1ull << 30;  // 1 GiB

// How long one transfer may wait.
struct Limits {
  std::chrono::milliseconds connect = 10s;
  std::optional<std::chrono::milliseconds> total;  // none: no limit on the whole transfer
  std::chrono::milliseconds stall = 60s;           // fewer than 1 byte/s for this long fails
};

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::optional<std::string> body;  // sent as it is; set a Content-Type header for it
  Limits limits;
  const std::atomic<bool>* cancel = nullptr;
  std::size_t max_body = 16u << 20;  // a larger reply fails rather than filling memory
  // false: a redirect is answered as it is (its 3xx status and body), not followed.
  bool follow_redirects = true;
  // When set, told whether a failure was the time limit running out after the server was
  // reached (connected securely, the request under way): the server may have acted on it.
  bool* late = nullptr;
};

struct Response {
  long status = 0;
  std::string body;
};

// Any status is a response; only a failure to get one (or a body over max_body) is an error.
std::expected<Response, std::string> request(const Request& request);

struct JsonResponse {
  long status = 0;
  // Refused when the body is not JSON, is nested more than kMaxJsonDepth levels deep or is
  // larger than kMaxMessageBytes: "The answer from {host} is not valid JSON." and so on.
  std::expected<json, JsonRefusal> body;
};

// GET with "Accept: application/json"; the body is parsed whatever the status, with the limits
// of every message from outside (parse_limited). A body over kMaxMessageBytes is not even
// received: the request fails with "The answer from {host} is larger than 8 MiB.".
std::expected<JsonResponse, std::string> get_json(const std::string& url, const Limits& limits = {},
                                                  const std::atomic<bool>* cancel = nullptr);

struct Download {
  std::string url;
  std::filesystem::path file;
  // true: the file is created exclusively (a file or a link already there fails the download);
  // false: created or truncated, but never through a link. Either way it is created only once a
  // 2xx status has arrived, with permission bits 0666 before the process mask, and removed again
  // on any failure.
  bool exclusive = false;
  // An announced Content-Length above the cap is refused before anything is written; a body
  // without a length is cut at the cap and the download fails.
  std::uint64_t max_bytes = kDownloadCap;
  // When set, an announced Content-Length other than this is refused before anything is
  // written (a body without a length is still held to max_bytes).
  std::optional<std::uint64_t> expected_size;
  Limits limits;
  const std::atomic<bool>* cancel = nullptr;
  // After each chunk is written: bytes written so far and the announced size (0 when unknown).
  std::function<void(std::uint64_t received, std::uint64_t total)> progress;
};

struct Downloaded {
  std::uint64_t received = 0;
  std::uint64_t total = 0;  // the announced size, 0 when none was given
};

// Streams the body into `file`. Fails with "Download failed ({status})" for a status outside
// 200..299, "Download incomplete" when fewer bytes arrive than announced, the operating
// system's text when the file cannot be created or written, or the transfer's sentence.
std::expected<Downloaded, std::string> download(const Download& download);

// The parts of an absolute address, as the transfer will read it. Fails with the parser's text.
struct Url {
  std::string scheme;  // lower case
  std::string host;
  std::string path;    // still percent-encoded, "/" at least
};
std::expected<Url, std::string> parse_url(const std::string& url);

// The only certificate authority trusted from now on, in place of the system's. Test-only: the
// shell calls it for --test-ca-file, which it honours only together with --test-control.
void set_test_ca_file(std::filesystem::path pem_file);

// SHA-256 as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);
// Reads the file 8 KiB at a time; the operating system's text when it cannot be read.
std::expected<std::string, std::string> sha256_file(const std::filesystem::path& path);

}  // namespace app::net
