#pragma once
// Model downloads: a speech model with the voice detector, or the AI model with all its parts,
// fetched from their catalogue addresses into the user model folders.
//
// Each file is streamed into "<name>.download" beside its final place (whatever was there, a
// link included, is removed first and the file created exclusively, never through a link),
// checked against its catalogue size and SHA-256 digest, flushed to disk and only then renamed
// into place (and the folder flushed after), so a model file is either its verified content or
// absent, also after a power cut. Progress goes to every window while bytes arrive, only when the whole percent
// changes; one final event ends every request before its channel answers.
//
// Safety rules beyond the plain transfer:
// - an announced size other than the catalogue size is refused before anything is written, and
//   a body that passes the catalogue size is cut there, so the percent never passes 100;
// - a stalled transfer ends with a sentence, and a cancel is seen within about a second even
//   while no byte arrives;
// - one transfer per file at a time: a second request for the same file (both speech models
//   fetch the voice detector) waits for the first and then finds the file in place;
// - every running request has its own cancel flag: a cancel channel sets only the flags of its own
//   kind of download (and of one model, when it names one), so cancelling a speech model never
//   stops the AI model, and a request that starts later never clears a cancel that a running
//   one has not seen yet;
// - every failure names the model: "Download of Whisper Small (English) failed (503)", "Download
//   of Whisper Small (English) failed: The transfer from … stalled: …".
//
// Threads: the channels run on pool workers (never the main thread) and take no lock of Shared;
// a request blocks its worker until it ends.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.hpp"
#include "core/json.hpp"
#include "models/catalog.hpp"
#include "net/http.hpp"

namespace app {
struct Host;
struct Shared;
}  // namespace app

namespace app::models {

inline constexpr std::string_view kSttEvent = "stt-model-download-progress";
inline constexpr std::string_view kLlmEvent = "llm-model-download-progress";

// The cancel flags of the requests running now. Each request enrols its own flag, with its event
// (which kind of download it is) and its model id, when it starts, and leaves when it ends.
class DownloadCancels {
 public:
  using Flag = std::shared_ptr<std::atomic<bool>>;
  Flag enrol(std::string_view event, std::string_view model_id);
  void leave(const Flag& flag);
  // Sets the flags of the running requests of `event`, of every model or only of `model_id`;
  // answers how many it set.
  std::size_t cancel(std::string_view event, std::string_view model_id = {});

 private:
  struct Running {
    std::string event;
    std::string model_id;
    Flag flag;
  };
  std::mutex mutex_;
  std::vector<Running> running_;
};

// What one file download reports against.
struct DownloadProgress {
  std::string event;             // kSttEvent or kLlmEvent
  std::string model_id;          // the requested model (also while the voice detector is fetched)
  std::uint64_t done_before = 0;  // bytes of the request's earlier files, at their catalogue size
  std::uint64_t total = 0;       // catalogue size of all files of the request
};

// The limits of one model transfer: 10 s to connect, then at least 1 byte/s over each stall
// period (60 s, or a test catalogue's), no limit on the whole transfer.
net::Limits download_limits();

// Whether `file` is exactly the catalogue file: its size first, then its SHA-256 digest.
// Fails with kIntegrityRefused or the operating system's text.
inline constexpr std::string_view kIntegrityRefused = "Downloaded file failed its integrity check.";
std::expected<void, std::string> verify(const std::filesystem::path& file, const ModelFile& model);

// Fetches one catalogue file into `folder` unless `locate` already finds it (in the user or the
// shipped folder): no event and no traffic then. Fails with "Download cancelled for {name}." once
// `cancel` is set, else with the transfer's, the verifier's or the operating system's sentence,
// told as the failure of the model's download ("Download of {name} failed: …").
std::expected<void, std::string> fetch(Host& host, const std::filesystem::path& folder, const ModelFile& model,
                                       const DownloadProgress& progress, const std::atomic<bool>& cancel);

// Sends the request's final event to every window: "complete" with 100, else "cancelled" (when
// `cancelled`) or "error", with 0 and the error text.
void finish_download(Host& host, std::string_view event, std::string_view model_id,
                     const std::expected<void, std::string>& outcome, bool cancelled);

// The AI model request from the "already downloading" guard on: fetches every part in order.
std::expected<void, std::string> download_llm(Host& host, Shared& shared);

// The arms of models/channels.cpp: "download-stt-model", "download-llm-model",
// "cancel-stt-model-download" (every speech-model request, or the one of args[0].modelId) and
// "cancel-llm-model-download" (the AI model request).
Reply download_stt_model(Call& call);
Reply download_llm_model(Call& call);
Reply cancel_stt_model_download(Call& call);
Reply cancel_llm_model_download(Call& call);

}  // namespace app::models
