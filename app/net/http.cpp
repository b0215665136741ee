/*
 * Runs HTTPS transfers through one function, perform, which request and download drive with
 * different sinks: one gathers the body in memory, the other writes it to a file. curl calls
 * on_body and on_info while perform blocks, and both share one Transfer, where they leave the
 * sentence for a transfer they stopped. perform prefers that sentence to curl's own error, which
 * curl_failure puts into words. The digest functions at the end stand apart from the transfers.
 */
#include "net/http.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

namespace app::net {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Threads that arrive together wait until the first has set curl up; parse_url calls it too, as it
// may run before any transfer.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::mutex ca_mutex;
std::string ca_file;  // empty: the system's authorities

// Hands out a copy, so a transfer keeps the path it started with even if set_test_ca_file changes
// it meanwhile.
std::string test_ca_file() {
  std::scoped_lock lock(ca_mutex);
  return ca_file;
}

std::string seconds_text(std::chrono::milliseconds limit) {
  auto ms = limit.count();
  std::string number = ms % 1000 == 0 ? std::to_string(ms / 1000) : std::to_string(ms / 1000) + "." +
                                                                         std::to_string(ms % 1000 / 100);
  return number + (ms == 1000 ? " second" : " seconds");
}

// Uses a larger unit only when it divides evenly, so the text is exact: 16777216 gives "16 MiB",
// 1.5 GiB gives "1536 MiB" and 1048577 gives "1048577 bytes".
std::string size_text(std::uint64_t bytes) {
  if (bytes >= (1ull << 30) && bytes % (1ull << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes >= (1ull << 20) && bytes % (1ull << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

struct CurlUrl {
  CURLU* handle = curl_url();
  ~CurlUrl() { curl_url_cleanup(handle); }
  // curl allocates the text it hands out, so it is copied and freed here. A part the address lacks
  // gives nullopt, which parse_url turns into a default.
  std::optional<std::string> part(CURLUPart which, unsigned flags = 0) const {
    char* value = nullptr;
    if (curl_url_get(handle, which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
    std::string out = value;
    curl_free(value);
    return out;
  }
};

// What the body receiver is told: first the response (once, before any byte of the body, also
// for an empty body), then each chunk. An error text stops the transfer with that text.
struct Sink {
  std::function<std::optional<std::string>(long status, std::optional<std::uint64_t> length)> start;
  std::function<std::optional<std::string>(std::string_view chunk)> chunk;
};

// What the callbacks and perform know of one transfer. It lives on perform's stack and curl holds
// a pointer to it, so it must stay in place until curl_easy_perform returns.
struct Transfer {
  CURL* easy = nullptr;
  Sink* sink = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  std::string host;
  std::chrono::milliseconds stall{};
  Clock::time_point window_start = Clock::now();
  std::int64_t window_bytes = 0;
  Clock::time_point last_byte = Clock::now();  // the transfer's start until a byte moves
  std::int64_t bytes_seen = 0;
  bool started = false;
  long status = 0;
  std::optional<std::string> failure;  // our own reason for stopping, when we stopped it

  bool cancelled() const { return cancel && cancel->load(); }

  // Tells the sink about the response once; false when the sink refused it.
  bool begin() {
    // A later call repeats the first verdict, so on_body can ask before each chunk and perform
    // once more at the end.
    if (started) return !failure;
    started = true;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::uint64_t> announced;
    if (length >= 0) announced = static_cast<std::uint64_t>(length);
    if (sink->start) failure = sink->start(status, announced);
    return !failure;
  }
};

// curl fixes the second argument at 1, so the third is the byte count. The reason for stopping
// goes into t.failure, because curl itself reports only a general write error.
std::size_t on_body(char* data, std::size_t, std::size_t size, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  if (!t.begin()) return CURL_WRITEFUNC_ERROR;
  if (t.cancelled()) {
    t.failure = std::string(kCancelled);
    return CURL_WRITEFUNC_ERROR;
  }
  if (t.sink->chunk) {
    t.failure = t.sink->chunk(std::string_view(data, size));
    if (t.failure) return CURL_WRITEFUNC_ERROR;
  }
  return size;
}

// Called about once a second even while nothing arrives, so cancel and stall are seen in time.
// The stall rules: a stall period with no byte at all, counted from the last byte that moved
// (not from the start of a window, which would give up to twice the period); and over each
// stall period at least one byte per second must have moved.
int on_info(void* user, curl_off_t, curl_off_t dl_now, curl_off_t, curl_off_t ul_now) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.cancelled()) {
    t.failure = std::string(kCancelled);
    return 1;
  }
  auto now = Clock::now();
  // Sent bytes count as well, so a long upload is not taken for silence.
  std::int64_t bytes = static_cast<std::int64_t>(dl_now + ul_now);
  if (bytes != t.bytes_seen) {
    t.bytes_seen = bytes;
    t.last_byte = now;
  }
  bool silent = now - t.last_byte >= t.stall;
  bool window_over = now - t.window_start >= t.stall;
  // A stall period of 60 seconds needs 60 bytes per window, so 59 fail the transfer even if they
  // came in evenly spread. A period below one second divides to 0, and the floor of 1 keeps the
  // rule in force.
  std::int64_t needed = std::max<std::int64_t>(1, t.stall.count() / 1000);
  if (silent || (window_over && bytes - t.window_bytes < needed)) {
    t.failure = "The transfer from " + t.host + " stalled: less than 1 byte a second arrived for " +
                seconds_text(t.stall) + ".";
    return 1;
  }
  if (window_over) {
    t.window_start = now;
    t.window_bytes = bytes;
  }
  return 0;
}

// A line break inside a name or value would end the header early and turn the rest into another
// header line.
bool header_safe(std::string_view text) { return text.find_first_of("\r\n") == std::string_view::npos; }

// Words the errors curl found itself; those a callback caused never get here. detail is the more
// exact text, but when curl left it empty the general text for the code is used.
std::string curl_failure(CURLcode rc, const Transfer& t, const char* detail, const Limits& limits) {
  std::string why = detail && *detail ? detail : curl_easy_strerror(rc);
  switch (rc) {
    case CURLE_UNSUPPORTED_PROTOCOL: {
      long redirects = 0;
      curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_COUNT, &redirects);
      char* next = nullptr;
      curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &next);
      if (redirects > 0 || next) return t.host + " redirected to an address that is not https; it was not followed.";
      return "Only https addresses can be used.";
    }
    case CURLE_TOO_MANY_REDIRECTS:
      return t.host + " redirected more than 10 times.";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "Could not find the server " + t.host + ".";
    case CURLE_COULDNT_CONNECT:
      return "Could not connect to " + t.host + " (" + why + ").";
    case CURLE_OPERATION_TIMEDOUT: {
      // The time stays 0 until the TLS handshake is done, which tells a connection never made from
      // a slow answer. While connecting, the shorter limit applies: connect at 10 seconds and
      // total at 5 gives "within 5 seconds".
      curl_off_t connected = 0;
      curl_easy_getinfo(t.easy, CURLINFO_APPCONNECT_TIME_T, &connected);
      if (connected == 0) {
        auto limit = limits.total ? std::min(limits.connect, *limits.total) : limits.connect;
        return "Could not connect to " + t.host + " within " + seconds_text(limit) + ".";
      }
      return t.host + " did not finish answering within " + seconds_text(limits.total.value_or(limits.connect)) + ".";
    }
    case CURLE_PEER_FAILED_VERIFICATION:
      return "The certificate of " + t.host + " could not be verified (" + why + ").";
    case CURLE_SSL_CONNECT_ERROR:
      return "Could not make a secure connection to " + t.host + " (" + why + ").";
    case CURLE_PARTIAL_FILE:
      return "The answer from " + t.host + " ended early.";
    default:
      return "The request to " + t.host + " failed (" + why + ").";
  }
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Failed {
  std::string text;
  bool cut_short = false;  // the body ended before its announced length
};

// One transfer from start to end. Answers the final status, or the reason it failed.
std::expected<long, Failed> perform(const Request& r, Sink& sink) {
  global_init();
  auto url = parse_url(r.url);
  if (!url) return std::unexpected(Failed{url.error()});
  if (url->scheme != "https") {
    return std::unexpected(Failed{"Only https addresses can be used (this one is " + url->scheme + ")."});
  }
  for (const Header& h : r.headers) {
    if (!header_safe(h.name) || !header_safe(h.value) || h.name.empty()) {
      return std::unexpected(Failed{"A request header holds a line break or has no name."});
    }
  }

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return std::unexpected(Failed{"The network client could not be started."});
  CURL* e = easy.get();
  Transfer t;
  t.easy = e;
  t.sink = &sink;
  t.cancel = r.cancel;
  t.host = url->host;
  t.stall = r.limits.stall;

  char detail[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.follow_redirects ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  // Keeps curl from using signals for its timeouts, which would not work with transfers on several
  // threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, "Selvane Bible App");
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.limits.connect.count()));
  if (r.limits.total) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(r.limits.total->count()));
  // on_info runs only with this switched off; without it neither a stall nor a cancel while
  // nothing arrives would be noticed.
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_info);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  std::string ca = test_ca_file();
  if (!ca.empty()) {
    curl_easy_setopt(e, CURLOPT_CAINFO, ca.c_str());
    // The directory of authorities is switched off too; otherwise its certificates could still be
    // accepted next to those in the test file.
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  }

  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const Header& h : r.headers) {
    std::string line = h.name + ": " + h.value;
    // The append returns the head of the list, usually the pointer headers already owns, so it is
    // released before reset, which would otherwise free the grown list. On failure headers still
    // owns the old list.
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (!grown) return std::unexpected(Failed{"The network client ran out of memory."});
    (void)headers.release();
    headers.reset(grown);
  }
  if (headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  if (r.body) {
    // The size is given explicitly because the body may hold NUL bytes. curl does not copy the
    // data, so r.body must stay unchanged until the transfer ends.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body->size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body->data());
    if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  } else if (r.method == "HEAD") {
    // Tells curl to expect no body; with only the method name changed, it would wait for the
    // announced bytes.
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (r.method != "GET") {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }

  CURLcode rc = curl_easy_perform(e);
  // Decided before the error returns below, so each outcome of the transfer sets it. A refusal
  // before the transfer leaves it untouched.
  if (r.late) {
    curl_off_t connected = 0;
    if (rc == CURLE_OPERATION_TIMEDOUT) curl_easy_getinfo(e, CURLINFO_APPCONNECT_TIME_T, &connected);
    *r.late = connected != 0;
  }
  // Our own reason comes first: curl then reports only that a callback stopped it.
  if (t.failure) return std::unexpected(Failed{*t.failure});
  if (rc != CURLE_OK) return std::unexpected(Failed{curl_failure(rc, t, detail, r.limits), rc == CURLE_PARTIAL_FILE});
  // Covers a 204 or an empty file, where on_body never ran: download's start still checks the
  // status and creates the file. After a body it changes nothing.
  if (!t.begin()) return std::unexpected(Failed{*t.failure});  // a response without a body
  return t.status;
}

}  // namespace

std::expected<Url, std::string> parse_url(const std::string& url) {
  global_init();
  CurlUrl parsed;
  if (!parsed.handle) return std::unexpected(std::string("The network client ran out of memory."));
  // c_str() would end at the NUL, and curl would read a shorter address than the one given.
  if (url.find('\0') != std::string::npos) return std::unexpected(std::string("Not a valid web address: it holds a NUL byte."));
  CURLUcode rc = curl_url_set(parsed.handle, CURLUPART_URL, url.c_str(), 0);
  if (rc != CURLUE_OK) return std::unexpected("Not a valid web address: " + std::string(curl_url_strerror(rc)) + ".");
  Url out;
  out.scheme = parsed.part(CURLUPART_SCHEME).value_or("");
  // perform compares against lower-case "https", so "HTTPS" must come out the same; the plain
  // range test does not depend on the locale.
  for (char& c : out.scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  out.host = parsed.part(CURLUPART_HOST).value_or("");
  out.path = parsed.part(CURLUPART_PATH).value_or("/");
  return out;
}

namespace {

// A body from the network, parsed with the limits of every message from outside: a reply nested
// thousands of levels deep would otherwise overflow the stack in each later copy of it.
std::expected<json, JsonRefusal> json_body(const Response& response, const std::string& url) {
  auto parsed = parse_url(url);
  std::string what = "The answer from " + (parsed ? parsed->host : std::string("the server"));
  return parse_limited(response.body, what, kMaxMessageBytes);
}

}  // namespace

std::expected<Response, std::string> request(const Request& r) {
  Response response;
  auto parsed = parse_url(r.url);
  std::string host = parsed ? parsed->host : "the server";
  Sink sink;
  sink.chunk = [&](std::string_view chunk) -> std::optional<std::string> {
    // Checked before the append, so the body never grows past max_body; a body of exactly that
    // size passes.
    if (response.body.size() + chunk.size() > r.max_body) {
      return "The answer from " + host + " is larger than " + size_text(r.max_body) + ".";
    }
    response.body.append(chunk);
    return std::nullopt;
  };
  auto status = perform(r, sink);
  if (!status) return std::unexpected(status.error().text);
  response.status = *status;
  return response;
}

std::expected<JsonResponse, std::string> get_json(const std::string& url, const Limits& limits,
                                                  const std::atomic<bool>* cancel) {
  Request r;
  r.url = url;
  r.headers.push_back({"Accept", "application/json"});
  r.limits = limits;
  r.cancel = cancel;
  r.max_body = kMaxMessageBytes;
  auto response = request(r);
  if (!response) return std::unexpected(response.error());
  JsonResponse out;
  out.status = response->status;
  out.body = json_body(*response, url);
  return out;
}

std::expected<Downloaded, std::string> download(const Download& job) {
  Downloaded done;
  int fd = -1;
  bool created = false;
  Sink sink;
  sink.start = [&](long status, std::optional<std::uint64_t> length) -> std::optional<std::string> {
    if (status < 200 || status > 299) return "Download failed (" + std::to_string(status) + ")";
    if (length && job.expected_size && *length != *job.expected_size) {
      return "The server offered " + std::to_string(*length) + " bytes where " + std::to_string(*job.expected_size) +
             " were expected.";
    }
    if (length && *length > job.max_bytes) {
      return "The file is too large to download (" + std::to_string(*length) + " bytes; the limit is " +
             size_text(job.max_bytes) + ").";
    }
    done.total = length.value_or(0);
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (job.exclusive ? O_EXCL : O_TRUNC);
    fd = ::open(job.file.c_str(), flags, 0666);
    if (fd < 0) return errno_text(errno);
    // Set only after a successful open: with exclusive, a file that was already there makes open
    // fail and must survive the clean-up.
    created = true;
    return std::nullopt;
  };
  sink.chunk = [&](std::string_view chunk) -> std::optional<std::string> {
    // Counts the chunk before writing it, so the file itself never exceeds the cap even when no
    // length was announced.
    if (done.received + chunk.size() > job.max_bytes) {
      return "The download is larger than the limit of " + size_text(job.max_bytes) + ".";
    }
    while (!chunk.empty()) {
      // A write may take only part of the chunk, so the loop goes on with the rest. One that takes
      // nothing counts as an I/O error instead of looping forever.
      ssize_t n = ::write(fd, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno_text(errno);
      if (n == 0) return errno_text(EIO);
      chunk.remove_prefix(static_cast<std::size_t>(n));
      done.received += static_cast<std::uint64_t>(n);
    }
    if (job.progress) job.progress(done.received, done.total);
    return std::nullopt;
  };

  Request r;
  r.url = job.url;
  r.limits = job.limits;
  r.cancel = job.cancel;
  auto status = perform(r, sink);
  std::optional<std::string> failure;
  // curl notices a body shorter than its Content-Length itself; say it in the same words.
  if (!status) failure = status.error().cut_short ? "Download incomplete" : status.error().text;
  // The close runs even after a failure, since that test comes last. A delayed write error can
  // surface here, but it does not replace an earlier reason.
  if (fd >= 0 && ::close(fd) != 0 && !failure) failure = errno_text(errno);
  if (!failure && done.total > 0 && done.received < done.total) failure = "Download incomplete";
  if (failure) {
    if (created) {
      std::error_code ec;
      fs::remove(job.file, ec);
    }
    return std::unexpected(*failure);
  }
  return done;
}

void set_test_ca_file(fs::path pem_file) {
  std::scoped_lock lock(ca_mutex);
  ca_file = pem_file.string();
}

namespace {

struct DigestDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

std::string hex(const unsigned char* bytes, unsigned size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
  }
  return out;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  return hex(digest, size);
}

// Feeds the file to the digest in pieces, so memory use does not grow with its size. Each return
// after the open needs its own close.
std::expected<std::string, std::string> sha256_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_text(errno));
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    ::close(fd);
    return std::unexpected(std::string("The digest could not be started."));
  }
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may overwrite errno.
      int error = errno;
      ::close(fd);
      return std::unexpected(errno_text(error));
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &size);
  return hex(digest, size);
}

}  // namespace app::net
