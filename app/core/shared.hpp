#pragma once
// Shared: the one application state object. build_state creates it during set-up; it lives until
// the process ends and every `ipc` call gets a reference to it. Each component sits behind its
// own lock (Guarded); the dispatcher itself has no state.
//
// Lock order, where two are held at once: `live` before `ndi`; `live` is released before `store`
// is taken; `speech` is released before `ai_helper` is tried (exit). Blocking locks are never held
// across a wait; `ai_helper` and `hub` are held for a whole conversation or request.
//
// Components of areas still to come stay minimal placeholders here, constructed in the start-up
// order; each area replaces its own placeholder with the real type (see the marked places).
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <utility>
#include <vector>

#include "ai/helper.hpp"
#include "bible/bible.hpp"
#include "core/json.hpp"
#include "core/store.hpp"
#include "models/download.hpp"
#include "outputs/ndi_output.hpp"
#include "profiles/profiles.hpp"
#include "service/hub.hpp"
#include "speech/speech.hpp"

namespace app {

struct Host;
struct TopicTables;
namespace ai {
struct NoteChecker;
}

// A value behind a blocking mutex. with() runs `f` on the value under the lock.
template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  template <class F>
  decltype(auto) with(F&& f) {
    std::scoped_lock lock(mutex_);
    return std::forward<F>(f)(value_);
  }
  // Runs `f` only when the lock is free at once; false when it was held.
  template <class F>
  bool try_with(F&& f) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    std::forward<F>(f)(value_);
    return true;
  }
  // Only while Shared is being assembled, before any other thread can see it.
  T& unlocked() { return value_; }

 private:
  std::mutex mutex_;
  T value_{};
};

// Where the console was before live output took the display it was on: it goes back there once
// live leaves that display, while it still sits on the display it was moved to.
struct ConsoleReturn {
  std::uint64_t from = 0;  // the display id live took
  std::uint64_t to = 0;    // the display id the console was moved to
  double x = 0, y = 0, width = 0, height = 0;  // its place and size before, logical pixels
  // Where it was put on `to`: the place asked for, and the one the window manager reported.
  std::vector<std::pair<double, double>> placed;
  // `to` was disconnected since, so the window manager put the console elsewhere: that was not
  // the operator's doing.
  bool displaced = false;
};

// The chosen output target and the projecting switch.
struct LiveDisplay {
  std::optional<json> display_id;  // absent, "virtual", or a display id number
  bool projecting = false;
  std::optional<ConsoleReturn> console_return;
  // Live is kept off its display, the switch left on, because the displays left would put the
  // console under it; it comes back once the console has a display of its own again.
  bool held_back = false;
};

// The outcome the console's start-up reports to the waiting "run-bootstrap": success or an error
// text. Dropping the promise unanswered ends the wait with "Startup was cancelled".
using BootstrapResult = std::expected<void, std::string>;
struct BootstrapSlot {
  std::optional<std::promise<BootstrapResult>> waiter;
  // The console starts loading while the splash plays its intro and may be done before the
  // splash asks: its outcome waits here for the first "run-bootstrap".
  std::optional<BootstrapResult> early;
  bool asked = false;  // a "run-bootstrap" has come; later reports without a waiter are dropped
};

// --- Placeholders for components no area builds yet --------------------------------------------

// -------------------------------------------------------------------------------------------------

struct Shared {
  Guarded<Store> store;
  Guarded<Library> library;
  Guarded<std::set<std::filesystem::path>> bible_downloads;  // targets of the downloads running now
  Profiles profiles;
  Guarded<LiveDisplay> live;
  Guarded<BootstrapSlot> bootstrap;
  // Steady-clock ticks of the console's latest start-up report; the start-up wait counts its
  // 120 s of silence from here.
  std::atomic<std::int64_t> bootstrap_heard{0};
  Guarded<std::optional<std::vector<std::string>>> fonts;
  Guarded<Speech> speech;
  std::filesystem::path stt_dir;
  std::filesystem::path bible_db;
  // Shared with the idle-stop task, which ends once the handle is gone.
  std::shared_ptr<Guarded<ai::Helper>> ai_helper = std::make_shared<Guarded<ai::Helper>>();
  // Read without the `ai_helper` lock, so that a cancel reaches a conversation in progress.
  ai::CancelSwitch ai_cancel;
  // Held for a whole service request. The service settings never change after start-up, so
  // their status is kept beside it for readers that must not wait behind a request.
  Guarded<hub::Client> hub;
  json hub_status;
  std::filesystem::path llm_dir;
  Guarded<std::shared_ptr<const ai::NoteChecker>> note_checker;  // empty until the first AI note
  Guarded<std::shared_ptr<const TopicTables>> topics;  // empty until the first topic search
  std::filesystem::path ndi_library;
  Guarded<NdiOutput> ndi;
  // Serialises "toggle-ndi" calls: taken before any other lock, held across a start's page wait.
  std::mutex ndi_toggle;
  // Set by the first "send-to-live" of this run: what the settings document remembers as live
  // from an earlier run is not shown again on an output window that loads or is shown.
  std::atomic<bool> live_sent{false};
  models::DownloadCancels download_cancel;  // the cancel flags of the model downloads running now
  std::atomic<bool> ndi_page_ready{false};
  std::atomic<bool> ndi_capture_busy{false};
  std::atomic<bool> ndi_capture_again{false};
};

// Whether the NDI runtime can be used, for "get-app-state". False until the NDI output exists.
bool ndi_available(Shared& shared);

// The speech engine status of "get-stt-status", for "get-app-info".
json speech_status(Shared& shared);

}  // namespace app
