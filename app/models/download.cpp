#include "models/download.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <optional>
#include <set>
#include <system_error>

#include "core/durable_file.hpp"
#include "core/host.hpp"
#include "core/shared_part.hpp"
#include "models/shared_part.hpp"
#include "models/state.hpp"
#include "net/pace.hpp"

namespace app::models {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// True while an AI model request runs; a second one is refused.
std::atomic<bool> llm_downloading{false};

// One transfer per final path at a time, so two requests never share one temporary file.
class FileTurns {
 public:
  // Waits until no other request holds `path`, looking at `cancel` every 200 ms; false when the
  // request was cancelled before its turn came.
  bool take(const std::string& path, const std::atomic<bool>& cancel) {
    std::unique_lock lock(mutex_);
    while (busy_.contains(path)) {
      if (cancel.load()) return false;
      changed_.wait_for(lock, 200ms);
    }
    busy_.insert(path);
    return true;
  }

  void give(const std::string& path) {
    {
      std::scoped_lock lock(mutex_);
      busy_.erase(path);
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> busy_;
};

FileTurns& turns() {
  static FileTurns t;
  return t;
}

class Turn {
 public:
  Turn(std::string path, const std::atomic<bool>& cancel) : path_(std::move(path)), held_(turns().take(path_, cancel)) {}
  ~Turn() {
    if (held_) turns().give(path_);
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  explicit operator bool() const { return held_; }

 private:
  std::string path_;
  bool held_;
};

// Leaves the cancel board however the request ends.
class Enrolment {
 public:
  Enrolment(DownloadCancels& board, std::string_view event, std::string_view model_id)
      : board_(board), flag_(board.enrol(event, model_id)) {}
  ~Enrolment() { board_.leave(flag_); }
  Enrolment(const Enrolment&) = delete;
  Enrolment& operator=(const Enrolment&) = delete;
  const std::atomic<bool>& flag() const { return *flag_; }

 private:
  DownloadCancels& board_;
  DownloadCancels::Flag flag_;
};

// The name a failure of `model` goes by: the AI model's parts as the AI model, the voice
// detector as itself, whichever model asked for it.
std::string failure_name(const ModelFile& model, std::string_view request_id) {
  for (const ModelFile& part : llm_model().parts)
    if (part.id == model.id) return display_name(request_id);
  if (model.id == vad_model().id) return "the " + std::string(model.name);
  return std::string(model.name);
}

// Every failure of a transfer names its model: with two downloads running, "Download failed
// (503)" or "The transfer from 127.0.0.1 stalled…" does not say which one. The transfer's and
// the operating system's sentences follow the name as they are, as a Bible download's do.
std::string named_failure(const std::string& error, const std::string& name) {
  static constexpr std::string_view kFailed = "Download failed";
  if (error.starts_with(kFailed)) return "Download of " + name + " failed" + error.substr(kFailed.size());
  if (error == "Download incomplete") return "Download of " + name + " ended before the whole file arrived.";
  if (error == kIntegrityRefused) return "The downloaded file of " + name + " failed its integrity check.";
  std::string said = "Download of " + name + " failed: " + error;
  if (!said.ends_with('.')) said += '.';
  return said;
}

// Clears whatever sits at the temporary path: a file or a link (left by a failed rename, or
// planted) is unlinked, never followed; a folder, which nothing of ours makes there but which
// would block every later download of this file, is removed with what it holds. When that
// cannot be done the sentence names the path, so the operator can remove it.
std::expected<void, std::string> clear_temporary(const fs::path& temp, const std::string& name) {
  if (::unlink(temp.c_str()) == 0 || errno == ENOENT) return {};
  std::string why = errno_text(errno);
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(temp, ec))) {
    fs::remove_all(temp, ec);
    if (!ec) return {};
    why = ec.message();
  }
  return std::unexpected("The download of " + name + " needs " + temp.string() +
                         ", and what is there could not be removed (" + why + "). Remove it, then download again.");
}

json progress_event(const DownloadProgress& p, std::uint64_t value, std::uint64_t percent) {
  return json{{"modelId", p.model_id}, {"model", p.model_id}, {"status", "downloading"},
              {"received", value},     {"total", p.total},    {"percent", percent}};
}

// The model id of a download request: `modelId` when that member exists, else `model`; it must
// be text.
std::expected<std::string, std::string> requested_id(const json& a) {
  const json* chosen = nullptr;
  if (a.is_object()) {
    if (a.contains("modelId")) chosen = &a["modelId"];
    else if (a.contains("model")) chosen = &a["model"];
  }
  if (!chosen || !chosen->is_string()) return std::unexpected(std::string("Missing model id."));
  return chosen->get<std::string>();
}

}  // namespace

DownloadCancels::Flag DownloadCancels::enrol(std::string_view event, std::string_view model_id) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::scoped_lock lock(mutex_);
  running_.push_back(Running{std::string(event), std::string(model_id), flag});
  return flag;
}

void DownloadCancels::leave(const Flag& flag) {
  std::scoped_lock lock(mutex_);
  std::erase_if(running_, [&](const Running& r) { return r.flag == flag; });
}

std::size_t DownloadCancels::cancel(std::string_view event, std::string_view model_id) {
  std::scoped_lock lock(mutex_);
  std::size_t set = 0;
  for (const Running& r : running_) {
    if (r.event != event || (!model_id.empty() && r.model_id != model_id)) continue;
    r.flag->store(true, std::memory_order_release);
    ++set;
  }
  return set;
}

net::Limits download_limits() {
  net::Limits limits;
  limits.connect = 10s;
  limits.stall = test_stall().value_or(60s);
  return limits;
}

std::expected<void, std::string> verify(const fs::path& file, const ModelFile& model) {
  const std::string refused(kIntegrityRefused);
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return std::unexpected(ec.message());
  if (size != model.size) return std::unexpected(refused);
  auto digest = net::sha256_file(file);
  if (!digest) return std::unexpected(digest.error());
  if (*digest != model.sha256) return std::unexpected(refused);
  return {};
}

std::expected<void, std::string> fetch(Host& host, const fs::path& folder, const ModelFile& model,
                                       const DownloadProgress& progress, const std::atomic<bool>& cancel) {
  // A file its engine could not load is fetched again and replaced by the verified rename.
  if (usable(folder, model)) return {};
  std::error_code ec;
  const std::string name = failure_name(model, progress.model_id);
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(named_failure(ec.message(), name));
  const fs::path final_path = folder / std::string(model.file);
  fs::path temp = final_path;
  temp.replace_extension("download");
  const std::string cancelled = "Download cancelled for " + display_name(progress.model_id) + ".";

  Turn turn(final_path.string(), cancel);
  if (!turn) return std::unexpected(cancelled);
  // The request we waited for may have put it in place.
  if (usable(folder, model)) return {};

  // The transfer then creates its own file exclusively and never writes through a link.
  if (auto cleared = clear_temporary(temp, name); !cleared) return cleared;
  net::Download job;
  job.url = std::string(model.url);
  job.file = temp;
  job.exclusive = true;
  // Held to the catalogue size: a longer body is cut there and never fills the disk.
  job.max_bytes = model.size;
  job.expected_size = model.size;
  job.limits = download_limits();
  job.cancel = &cancel;
  net::ProgressPace pace;
  const std::uint64_t divisor = progress.total < 2 ? 1 : progress.total;
  job.progress = [&](std::uint64_t received, std::uint64_t) {
    const std::uint64_t value = progress.done_before + received;
    const std::uint64_t percent = std::min<std::uint64_t>(100, value * 100 / divisor);
    if (!pace.due(percent)) return;
    download_progressed(progress.model_id, percent);
    host.emit_all(progress.event, progress_event(progress, value, percent));
  };
  // The transfer removes its own file when it fails.
  if (auto done = net::download(job); !done) {
    if (cancel.load()) return std::unexpected(cancelled);
    return std::unexpected(named_failure(done.error(), name));
  }
  auto checked = verify(temp, model);
  if (checked) checked = flush_file(temp);
  if (!checked) {
    fs::remove(temp, ec);
    return std::unexpected(named_failure(checked.error(), name));
  }
  fs::rename(temp, final_path, ec);
  // The next download of this file truncates what stays.
  if (ec) return std::unexpected(named_failure(ec.message(), name));
  forget_unloadable(final_path);
  (void)flush_folder(folder);  // the file is in place either way
  return {};
}

void finish_download(Host& host, std::string_view event, std::string_view model_id,
                     const std::expected<void, std::string>& outcome, bool cancelled) {
  const char* status = outcome ? "complete" : cancelled ? "cancelled" : "error";
  json payload{{"modelId", model_id},
               {"model", model_id},
               {"status", status},
               {"percent", outcome ? 100 : 0},
               {"error", outcome ? json() : json(outcome.error())}};
  host.emit_all(std::string(event), payload);
}

std::expected<void, std::string> download_llm(Host& host, Shared& shared) {
  const LlmModel& llm = llm_model();
  if (llm_downloading.exchange(true, std::memory_order_acq_rel))
    return std::unexpected(std::string("The AI assistant is already downloading."));
  // Released however the request ends, failures and exceptions included.
  struct Release {
    ~Release() { llm_downloading.store(false, std::memory_order_release); }
  } release;

  const std::string id(llm.id);
  Enrolment enrolment(download_cancel_of(shared), kLlmEvent, id);
  // Listed as running until just before the final event, so a page that lists the models after
  // that event never sees a download whose end it will not hear.
  std::optional<DownloadRun> run(std::in_place, id);
  DownloadProgress progress{std::string(kLlmEvent), id, 0, llm_size()};
  std::expected<void, std::string> outcome;
  for (const ModelFile& part : llm.parts) {
    outcome = fetch(host, llm_dir_of(shared), part, progress, enrolment.flag());
    if (!outcome) break;
    progress.done_before += part.size;
  }
  run.reset();
  finish_download(host, kLlmEvent, id, outcome, enrolment.flag().load());
  return outcome;
}

Reply download_stt_model(Call& call) {
  auto id = requested_id(arg(call.args, 0));
  if (!id) return std::unexpected(id.error());
  const ModelFile* model = find(*id);
  if (!model) return std::unexpected("Unknown speech model '" + *id + "'.");

  Enrolment enrolment(download_cancel_of(call.shared), kSttEvent, *id);
  std::optional<DownloadRun> run(std::in_place, *id);  // as in download_llm
  const ModelFile& vad = vad_model();
  DownloadProgress progress{std::string(kSttEvent), *id, 0, model->size + vad.size};
  auto outcome = fetch(call.host, stt_dir_of(call.shared), vad, progress, enrolment.flag());
  if (outcome) {
    progress.done_before = vad.size;
    outcome = fetch(call.host, stt_dir_of(call.shared), *model, progress, enrolment.flag());
  }
  run.reset();
  finish_download(call.host, kSttEvent, *id, outcome, enrolment.flag().load());
  if (!outcome) return std::unexpected(outcome.error());
  return json{{"ok", true}, {"modelId", *id}};
}

Reply download_llm_model(Call& call) {
  auto id = requested_id(arg(call.args, 0));
  if (!id) return std::unexpected(id.error());
  if (*id != llm_model().id) return std::unexpected("Unknown AI model '" + *id + "'.");
  if (auto outcome = download_llm(call.host, call.shared); !outcome) return std::unexpected(outcome.error());
  return json{{"ok", true}, {"modelId", *id}};
}

// Each cancel channel stops only its own kind of download: with a speech model and the AI model
// downloading together, the operator's cancel of one must leave the other running.
Reply cancel_stt_model_download(Call& call) {
  const json& a = arg(call.args, 0);
  std::string only;
  if (a.is_object() && a.contains("modelId") && a["modelId"].is_string()) only = a["modelId"].get<std::string>();
  download_cancel_of(call.shared).cancel(kSttEvent, only);
  return json{{"ok", true}};
}

Reply cancel_llm_model_download(Call& call) {
  download_cancel_of(call.shared).cancel(kLlmEvent);
  return json{{"ok", true}};
}

}  // namespace app::models
