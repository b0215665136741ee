#pragma once
// What the file rule cannot see: a model file of the right size that its engine failed to load,
// and the downloads running now. Both are kept in memory for the life of the process, so the
// lists and readiness replies tell what is so (a corrupt file is not "ready"; a page loaded
// while a download runs sees it) without opening a model file.
//
// Every function may be called from any thread; each takes only the module's own lock.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "models/catalog.hpp"

namespace app {
struct Host;
}

namespace app::models {

// The engine could not load `file` (why: its sentence). Holds for the file as it is now: a file
// replaced since (another size or modification time) counts as loadable again. True when this
// is news (the file was not marked as it is now).
bool mark_unloadable(const std::filesystem::path& file, std::string why);
// Why `file`, as it is now, could not be loaded; none when it loaded or was never tried.
std::optional<std::string> unloadable(const std::filesystem::path& file);
// True when the file was marked.
bool forget_unloadable(const std::filesystem::path& file);

// Tells every window that a model's files were found loadable or not, so the screens that show
// it (lists, tiles, hints, chips) ask again at once instead of at their next refresh:
// "model-state-changed" {kind: "stt" or "llm", modelId}.
inline constexpr std::string_view kStateEvent = "model-state-changed";
void announce_state(const Host& host, std::string_view kind, std::string_view model_id);

// `locate`, less a file its engine could not load: what a download may skip and a list counts
// as installed.
std::optional<std::filesystem::path> usable(const std::filesystem::path& user_folder, const ModelFile& model);
// Why the located `model` could not be loaded, if it could not.
std::optional<std::string> load_error(const std::filesystem::path& user_folder, const ModelFile& model);

// A download request for `model_id` runs (from its start to its final event) and has reached
// `percent`.
struct RunningDownload {
  std::string model_id;
  std::uint64_t percent = 0;
};
void download_started(std::string_view model_id);
void download_progressed(std::string_view model_id, std::uint64_t percent);
void download_ended(std::string_view model_id);
std::optional<RunningDownload> running_download(std::string_view model_id);

// Keeps a request listed as running from its construction to its end, however it ends.
class DownloadRun {
 public:
  explicit DownloadRun(std::string model_id) : id_(std::move(model_id)) { download_started(id_); }
  ~DownloadRun() { download_ended(id_); }
  DownloadRun(const DownloadRun&) = delete;
  DownloadRun& operator=(const DownloadRun&) = delete;

 private:
  std::string id_;
};

}  // namespace app::models
