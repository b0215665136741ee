#pragma once
// The network-video output: the hidden window "ndi" renders the output page at the output size;
// its snapshots become BGRA frames in a latest-frame slot, and a send thread offers the latest
// frame as the NDI source "Selvane Bible App" while receivers are connected.
//
// Snapshots are taken after each paint the page reports ("ndi-painted") and once a second, at
// most one at a time; a paint reported during a snapshot is followed by exactly one more.
//
// Threads: NdiOutput is the `ndi` member of Shared, behind its lock; that lock is never held
// across a wait, a snapshot or a send. "toggle-ndi" calls run one at a time under
// Shared::ndi_toggle, taken before any other lock. The send thread belongs to its Running.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include "core/channel.hpp"
#include "core/json.hpp"
#include "ndi/ndi.hpp"
#include "outputs/capture.hpp"

namespace app {

struct Host;
struct Shared;

// The most recent capture, replaced whole; the lock is held only to swap or copy the pointer.
struct LatestFrame {
  std::mutex mutex;
  std::shared_ptr<const Frame> frame;

  void put(std::shared_ptr<const Frame> next);
  std::shared_ptr<const Frame> get();
};

// One started output. Dropping it stops and joins the send thread, which destroys the sender.
struct Running {
  std::string name;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<LatestFrame> latest;
  std::jthread thread;

  Running(std::string name, std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<LatestFrame> latest,
          std::jthread thread);
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  ~Running();
};

struct NdiOutput {
  std::filesystem::path library;
  // Nothing until the first start or status query; then the runtime or why it cannot be used,
  // kept for the life of the process.
  std::optional<std::expected<ndi::Ndi, std::string>> ndi;
  std::unique_ptr<Running> running;
  // How often the capture task takes a snapshot besides the paint reports.
  std::chrono::milliseconds capture_interval{1000};

  // {available, active, sourceName, loadError}; loads the runtime on the first call. The caller
  // holds the `ndi` lock.
  json status();
};

// <resources>/ndi/libndi.so
std::filesystem::path library_path(const std::filesystem::path& resources);

// The styles' output.width and output.height when each is a JSON unsigned integer, else 1920 and
// 1080; each kept within 2..max_frame_side.
std::pair<std::uint32_t, std::uint32_t> output_size_of(const json& styles);
// output_size_of the merged styles, read under the `store` lock.
std::pair<std::uint32_t, std::uint32_t> output_size(Shared& shared);

// A sender named "Selvane Bible App", else "Selvane Bible App (2)" up to "(5)". When every name
// is refused: "{last error} Another app may be using the NDI name "Selvane Bible App".".
std::expected<std::pair<ndi::Sender, std::string>, std::string> open_sender(const ndi::Ndi& ndi);

// "toggle-ndi" with true: stops a running output, starts a new one, waits up to 5 s for the
// page's first paint, shows the styles and the live verse there and takes the first capture.
// {ok, active: true, sourceName} or the reason it could not start.
Reply start(Host& host, Shared& shared);
// Takes the running output out under the `ndi` lock and drops it after releasing the lock.
void stop(Host& host, Shared& shared);
// One coalesced capture of "ndi" into the latest-frame slot; returns when the capture it started
// (and any it was asked to repeat) is done, or at once when another capture is in progress.
void refresh(Host& host, Shared& shared);

// Runs `capture` unless a run is already in progress, in which case that run goes once more
// after its current capture, however many requests arrived meanwhile. No request is left
// unserved: every one is followed by a capture that starts after it.
void coalesce(std::atomic<bool>& busy, std::atomic<bool>& again, const std::function<void()>& capture);

// coalesce over any pair of flags with exchange, store and load (tests pass instrumented ones).
//
// The request is posted before `busy` is tried, so whoever holds `busy` sees it, either in the
// loop or in the look after releasing. Posting it only after a failed try ("busy? then set
// again") leaves a gap: a request landing between the holder's last look at `again` and its
// release of `busy` would wait for the next timed capture. All operations are sequentially
// consistent: the post and the try must not pass each other.
template <class Flag>
void coalesce_flags(Flag& busy, Flag& again, const std::function<void()>& capture) {
  again.store(true);
  if (busy.exchange(true)) return;
  for (;;) {
    while (again.exchange(false)) capture();
    busy.store(false);
    if (!again.load()) return;
    if (busy.exchange(true)) return;  // a newer request took over and will capture
  }
}

// Body of the send thread: sends the latest frame while a receiver is connected (the runtime
// paces each send to the frame rate), otherwise looks again every 100 ms; ends when `stop` is
// set, destroying the sender.
void send_loop(ndi::Sender sender, std::shared_ptr<LatestFrame> latest, std::shared_ptr<std::atomic<bool>> stop);

// The arms of outputs/channels.cpp: "toggle-ndi", "ndi-painted", "get-ndi-status".
Reply toggle_ndi(Call& call);
Reply ndi_painted(Call& call);
Reply get_ndi_status(Call& call);

}  // namespace app
