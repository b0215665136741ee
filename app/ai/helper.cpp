#include "ai/helper.hpp"

#include <cstdio>
#include <system_error>
#include <utility>

#include "core/json.hpp"
#include "core/json_text.hpp"

namespace app::ai {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUnreadable = "The AI helper sent something that is not an answer.";

std::string io_text(const IoError& error) {
  switch (error.kind) {
    case IoError::TimedOut: return "The AI took too long to answer.";
    case IoError::Closed: return "The AI helper stopped unexpectedly.";
    case IoError::TooLong: return "The AI helper's answer was too long.";
    case IoError::Cancelled: return kCancelled;
    case IoError::Failed: break;
  }
  return "Could not talk to the AI helper: " + error.text;
}

// The helper's own words on a failure are for the log: they come from another program (a
// library's message, another build's wording) and the operator reads ours. The sentence that
// says the model did not load is kept, since the model screens are told of it.
std::string helper_failure(const std::string& said) {
  if (said == kModelNotLoaded) return said;
  std::string line = capped(said);
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  std::fprintf(stderr, "AI helper: %s\n", line.c_str());
  return std::string(kHelperFailed);
}

std::expected<fs::path, std::string> default_program() {
  std::error_code ec;
  fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  fs::path folder = executable.parent_path();
  if (folder.empty()) return std::unexpected(std::string("No app folder."));
  return folder / "selvane-llm";
}

}  // namespace

std::string request_line(std::uint64_t id, const fs::path& model, std::string_view system, std::string_view user,
                         std::uint32_t max_tokens) {
  json request = json::object();
  request["id"] = id;
  request["model"] = model.string();
  request["system"] = std::string(system);
  request["user"] = std::string(user);
  request["max_tokens"] = max_tokens;
  request["temperature"] = 0.0;
  request["grammar"] = nullptr;
  // Page text may hold broken UTF-8; it goes to the helper as U+FFFD rather than failing.
  return request.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::expected<std::string, std::string> read_answer(std::string_view line, std::uint64_t id) {
  // An empty line, a log line, a truncated or deeply nested object: none of them is an answer.
  auto parsed = parse_limited(line, "The AI helper's answer", kMaxAnswerLine);
  if (!parsed) return std::unexpected(std::string(kUnreadable));
  json answer = std::move(*parsed);
  if (answer.is_object()) {
    if (auto error = answer.find("error"); error != answer.end() && error->is_string())
      return std::unexpected(helper_failure(error->get<std::string>()));
  }
  const json* answered = answer.is_object() && answer.contains("id") ? &answer["id"] : nullptr;
  if (!answered || !answered->is_number_integer() || answered->is_number_float() ||
      (answered->is_number_unsigned() ? answered->get<std::uint64_t>() != id
                                      : answered->get<std::int64_t>() < 0 ||
                                            static_cast<std::uint64_t>(answered->get<std::int64_t>()) != id))
    return std::unexpected(std::string("The AI helper answered out of turn."));
  auto content = answer.find("content");
  return content != answer.end() && content->is_string() ? content->get<std::string>() : std::string();
}

Helper::Helper() : Helper(HelperOptions{}) {}

Helper::Helper(HelperOptions options) : options_(std::move(options)), last_used_(options_.now()) {}

std::expected<Child*, std::string> Helper::start() {
  if (running_) return &*running_;
  fs::path program;
  if (options_.program) {
    program = *options_.program;
  } else {
    auto found = default_program();
    if (!found) return std::unexpected(found.error());
    program = std::move(*found);
  }
  std::error_code ec;
  if (!fs::is_regular_file(program, ec)) return std::unexpected(std::string("The AI helper is missing from this install."));
  auto child = Child::spawn(program);
  if (!child) return std::unexpected("Could not start the AI helper: " + child.error());
  running_.emplace(std::move(*child));
  return &*running_;
}

std::expected<std::string, std::string> Helper::ask(const fs::path& model, std::string_view system,
                                                    std::string_view user, std::uint32_t max_tokens,
                                                    const StopTest& cancelled) {
  last_used_ = options_.now();
  const std::uint64_t id = ++last_id_;
  const std::string line = request_line(id, model, system, user, max_tokens) + "\n";

  auto result = [&]() -> std::expected<std::string, std::string> {
    if (cancelled && cancelled()) return std::unexpected(std::string(kCancelled));
    // One deadline for sending and answering: a helper that stops reading its input cannot
    // hold the conversation (and the lock around it) any longer than one that never answers.
    const auto deadline = Clock::now() + options_.deadline;
    for (bool again = true;; again = false) {
      // A helper that ended while idle would fail this request once; one that wrote a line after
      // its answer would have that line read as this request's answer. Either is replaced first.
      if (running_ && running_->unasked_output_or_gone()) stop();
      auto child = start();
      if (!child) return std::unexpected(child.error());
      auto sent = (*child)->write_all(line, deadline, cancelled);
      auto answer = sent ? (*child)->read_line(deadline, kMaxAnswerLine, cancelled)
                         : std::expected<std::string, IoError>(std::unexpected(sent.error()));
      // One that was on its way out as the request went (the look above came a moment too
      // early) ends without having read any of it: a fresh one gets the request, once.
      if (!answer && answer.error().kind == IoError::Closed && again && (*child)->took_nothing_since_answer()) {
        stop();
        continue;
      }
      if (!answer) return std::unexpected(io_text(answer.error()));
      return read_answer(*answer, id);
    }
  }();

  last_used_ = options_.now();
  // After a failure the process may still write a late answer; a fresh one cannot mix it up
  // with the next request.
  if (!result) {
    stop();
    return std::unexpected(capped(std::move(result.error())));
  }
  return result;
}

std::string capped(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  static constexpr std::string_view kEllipsis = "\u2026";
  std::size_t end = limit > kEllipsis.size() ? limit - kEllipsis.size() : 0;
  // Back to the first byte of a character: continuation bytes are 10xxxxxx.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  text += kEllipsis;
  return text;
}

bool Helper::stop_if_idle() {
  if (!running_ || options_.now() - last_used_ <= kIdleLimit) return false;
  stop();
  return true;
}

}  // namespace app::ai
