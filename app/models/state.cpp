/*
 * Keeps two in-memory tables behind one mutex: load failures by file path, and running downloads
 * by model id. A failure is stored with the file's size and modification time, and a query stamps
 * the file again, so a mark lapses once the file differs. Requests enter and leave the download
 * table through DownloadRun, while fetch updates the percent in between and drops the failure mark
 * after its rename.
 */
#include "models/state.hpp"

#include <map>
#include <mutex>
#include <system_error>

#include "core/host.hpp"

namespace app::models {

namespace fs = std::filesystem;

namespace {

// The file as it was when its load failed: a new download or a copy by hand changes one of them.
struct Seen {
  std::uintmax_t size = 0;
  fs::file_time_type written;
  std::string why;
};

struct State {
  std::mutex mutex;
  std::map<std::string, Seen> unloadable;
  // A count per id: two requests for one model may overlap (the second waits for the first).
  std::map<std::string, std::pair<int, std::uint64_t>, std::less<>> running;
};

State& state() {
  static State s;
  return s;
}

std::optional<std::pair<std::uintmax_t, fs::file_time_type>> stamp(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return std::nullopt;
  const auto written = fs::last_write_time(file, ec);
  if (ec) return std::nullopt;
  return std::pair{size, written};
}

}  // namespace

bool mark_unloadable(const fs::path& file, std::string why) {
  auto now = stamp(file);
  if (!now) return false;
  State& s = state();
  std::scoped_lock lock(s.mutex);
  Seen& seen = s.unloadable[file.string()];
  // An empty why means the entry was just inserted, since the next statement never stores an empty
  // one; keep that fallback, or a repeated mark would count as news again.
  const bool news = seen.why.empty() || seen.size != now->first || seen.written != now->second;
  seen = Seen{now->first, now->second, why.empty() ? std::string("not loadable") : std::move(why)};
  return news;
}

std::optional<std::string> unloadable(const fs::path& file) {
  State& s = state();
  {
    std::scoped_lock lock(s.mutex);
    if (!s.unloadable.contains(file.string())) return std::nullopt;
  }
  // The disk is read with the lock released, so another thread may have erased or replaced the
  // mark meanwhile; hence the second find.
  auto now = stamp(file);
  std::scoped_lock lock(s.mutex);
  auto it = s.unloadable.find(file.string());
  if (it == s.unloadable.end()) return std::nullopt;
  // A file that is gone or unreadable drops its mark too.
  if (!now || now->first != it->second.size || now->second != it->second.written) {
    s.unloadable.erase(it);
    return std::nullopt;
  }
  return it->second.why;
}

bool forget_unloadable(const fs::path& file) {
  State& s = state();
  std::scoped_lock lock(s.mutex);
  return s.unloadable.erase(file.string()) > 0;
}

void announce_state(const Host& host, std::string_view kind, std::string_view model_id) {
  if (!host.emit_all) return;
  host.emit_all(std::string(kStateEvent), json{{"kind", kind}, {"modelId", model_id}});
}

std::optional<fs::path> usable(const fs::path& user_folder, const ModelFile& model) {
  auto path = locate(user_folder, model);
  if (path && unloadable(*path)) return std::nullopt;
  return path;
}

std::optional<std::string> load_error(const fs::path& user_folder, const ModelFile& model) {
  auto path = locate(user_folder, model);
  return path ? unloadable(*path) : std::nullopt;
}

void download_started(std::string_view model_id) {
  State& s = state();
  std::scoped_lock lock(s.mutex);
  auto [it, fresh] = s.running.try_emplace(std::string(model_id), 0, 0);
  // Only the first request resets the percent: a second one takes the count from 1 to 2 and keeps
  // the progress already shown.
  if (it->second.first++ == 0) it->second.second = 0;
}

void download_progressed(std::string_view model_id, std::uint64_t percent) {
  State& s = state();
  std::scoped_lock lock(s.mutex);
  if (auto it = s.running.find(model_id); it != s.running.end()) it->second.second = percent;
}

void download_ended(std::string_view model_id) {
  State& s = state();
  std::scoped_lock lock(s.mutex);
  auto it = s.running.find(model_id);
  // With two overlapping requests the first end leaves a count of 1 and the entry stays listed;
  // the second reaches 0 and erases it.
  if (it != s.running.end() && --it->second.first <= 0) s.running.erase(it);
}

std::optional<RunningDownload> running_download(std::string_view model_id) {
  State& s = state();
  std::scoped_lock lock(s.mutex);
  auto it = s.running.find(model_id);
  if (it == s.running.end()) return std::nullopt;
  return RunningDownload{std::string(model_id), it->second.second};
}

}  // namespace app::models
