#pragma once
// The local AI helper process `selvane-llm` and its handle. The helper is started on the first
// request, kept between requests, and stopped after any failed exchange or ten idle minutes.
//
//   app::ai::Helper helper;                         // no process yet
//   auto text = helper.ask(model, system, user, 900);
//
// Protocol: one compact JSON request line {id, model, system, user, max_tokens, temperature,
// grammar} on the helper's standard input, one answer line {id, content} or {error} on its
// standard output within the answer deadline.
//
// Threads: a Helper is used by one thread at a time; `Shared::ai_helper` guards it for a whole
// conversation, so conversations run one after another.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ai/process.hpp"

namespace app::ai {

using namespace std::chrono_literals;

inline constexpr Clock::duration kAnswerDeadline = 240s;
inline constexpr Clock::duration kIdleLimit = 600s;  // stopped after more than this without use
inline constexpr Clock::duration kIdleRound = 60s;   // how often the idle stop looks
// An answer line longer than this fails the request instead of growing memory.
inline constexpr std::size_t kMaxAnswerLine = 1u << 20;
// Error texts longer than this are cut (at a character boundary) before the operator sees them.
inline constexpr std::size_t kMaxErrorText = 300;

inline constexpr const char* kCancelled = "The AI note was cancelled.";
// The helper's error when the model file it was sent does not load (llm/generator.cpp writes the
// same sentence): the file is then listed as not loadable, with its download offered again.
inline constexpr const char* kModelNotLoaded = "The AI model could not be loaded.";
// What the operator reads when the helper answers with any other error; its own text goes to
// standard error.
inline constexpr const char* kHelperFailed = "The AI assistant could not answer this request.";

// Cancels the AI requests made so far, including one waiting for the helper behind another, without
// the helper's lock: a request takes a ticket before it waits and ends once the ticket is stale.
class CancelSwitch {
 public:
  std::uint64_t ticket() const { return generation_.load(); }
  bool cancelled(std::uint64_t ticket) const { return generation_.load() != ticket; }
  void cancel() { generation_.fetch_add(1); }

 private:
  std::atomic<std::uint64_t> generation_{0};
};

struct HelperOptions {
  // The executable; by default "selvane-llm" in the folder of the running executable.
  std::optional<std::filesystem::path> program;
  Clock::duration deadline = kAnswerDeadline;  // for writing the request and reading the answer
  std::function<Clock::time_point()> now = [] { return Clock::now(); };  // uptime clock
};

class Helper {
 public:
  Helper();
  explicit Helper(HelperOptions options);

  // The running process, started when there is none; or the sentence that says why not.
  std::expected<Child*, std::string> start();

  // One exchange: the generated text or the error text, one of the system's sentences (the
  // helper's own error text is logged, never returned). Any failure, a cancel included, stops the helper. A
  // process that died while idle or wrote lines nobody asked for is replaced before the request,
  // and one found gone without having read any of the request is replaced and sent it again, once.
  std::expected<std::string, std::string> ask(const std::filesystem::path& model, std::string_view system,
                                              std::string_view user, std::uint32_t max_tokens,
                                              const StopTest& cancelled = {});

  // One round of the idle stop: stops the helper when it has been idle for more than the limit.
  // True when it stopped it.
  bool stop_if_idle();

  void stop() { running_.reset(); }  // kills the process
  bool running() const { return running_.has_value(); }
  pid_t pid() const { return running_ ? running_->pid() : -1; }
  std::uint64_t last_id() const { return last_id_; }

 private:
  HelperOptions options_;
  std::optional<Child> running_;
  Clock::time_point last_used_;
  std::uint64_t last_id_ = 0;
};

// The request line (without its line feed), members in protocol order.
std::string request_line(std::uint64_t id, const std::filesystem::path& model, std::string_view system,
                         std::string_view user, std::uint32_t max_tokens);

// The answer for request `id` from its answer line, or the error text; a line that is not a
// JSON answer gives a sentence, never the parser's text.
std::expected<std::string, std::string> read_answer(std::string_view line, std::uint64_t id);

// `text` cut to at most `limit` bytes without splitting a character, with "…" when cut.
std::string capped(std::string text, std::size_t limit = kMaxErrorText);

}  // namespace app::ai
