// Following the screen: displays that come and go, and what the window manager does to "live".
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "core/tasks.hpp"
#include "outputs/internal.hpp"
#include "outputs/outputs.hpp"
#include "outputs/shared_part.hpp"

namespace app {

namespace {

constexpr const char* kDisplayGone =
    "The output display was disconnected, so live output is no longer projecting. It comes back "
    "on that display when the display is connected again.";
constexpr const char* kWindowGone =
    "Live output was minimised, moved or hidden by the window manager and is no longer projecting. "
    "Show live output to bring it back.";
constexpr const char* kHeldBack =
    "The display the console was on was disconnected, so live output was taken off the only display "
    "left to keep this console within reach. It comes back when another display is connected; Hide "
    "live output keeps it off.";
constexpr const char* kDisplayBack = "The output display is connected again: live output is projecting.";
constexpr const char* kWindowBack = "Live output is projecting again.";
constexpr const char* kConsoleBack =
    "A display for the console is connected again: live output is projecting, and the console moved "
    "off its display.";

// What the console was last told, and the coalescing of bursts of changes (a cable pulled makes
// the window manager move windows and the toolkit report monitors, several events at once).
struct OutputWatch {
  std::mutex mutex;
  bool running = false, again = false, reapply = false;
  bool told_projecting = false, told_visible = false;
  // Projecting stopped by itself: what the console is told once it is back.
  const char* back_message = nullptr;
  std::size_t displays_seen = 0;  // connected displays at the last look
};

void reconcile(Host& host, Shared& shared, OutputWatch& watch, bool reapply) {
  auto [display_id, switched_on] = live_of(shared).with([](LiveDisplay& live) {
    return std::pair{live.display_id, live.projecting};
  });
  auto id = display_number(display_id);
  bool wanted = switched_on && id.has_value();  // the operator asked for live over a display
  bool connected = wanted && find_monitor(host, *id).has_value();
  bool held = false;
  if (reapply) {
    bool had_other = [&] {
      std::scoped_lock lock(watch.mutex);
      return watch.displays_seen > 1;
    }();
    held = hold_live_for_console(host, shared, had_other);
    std::size_t now = monitors(host).size();
    std::scoped_lock lock(watch.mutex);
    watch.displays_seen = now;
  }
  // A display that went away takes live with it at once; one that came back, or moved in the
  // arrangement, gets it laid over it again.
  if (wanted && (reapply || !connected)) {
    if (auto done = apply_visibility(host, shared); !done) std::fprintf(stderr, "Live output: %s\n", done.error().c_str());
  }
  json state = live_state(host, shared);
  bool told = [&] {
    std::scoped_lock lock(watch.mutex);
    return watch.told_projecting;
  }();
  if (wanted && told && !state["projecting"].get<bool>()) {
    // The window manager may be half way through a move or a map: look again before saying so.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    connected = find_monitor(host, *id).has_value();
    state = live_state(host, shared);
  }
  bool projecting = state["projecting"].get<bool>();
  bool shown = state["visible"].get<bool>();
  json message = nullptr;
  bool changed;
  {
    std::scoped_lock lock(watch.mutex);
    if (!wanted) {
      watch.back_message = nullptr;
    } else if (watch.told_projecting && !projecting) {
      message = held ? kHeldBack : connected ? kWindowGone : kDisplayGone;
      // Not the window manager's doing: its page stopped, and the shell's sentence says so.
      if (!held && connected && state.contains("pageStopped")) message = state["pageStopped"];
      watch.back_message = held ? kConsoleBack : connected ? kWindowBack : kDisplayBack;
    } else if (projecting && watch.back_message) {
      message = watch.back_message;
      watch.back_message = nullptr;
    }
    changed = !message.is_null() || projecting != watch.told_projecting || shown != watch.told_visible;
    watch.told_projecting = projecting;
    watch.told_visible = shown;
  }
  if (!changed || !exists(host, "main")) return;
  state["message"] = message;
  // The console asks the operator whether live comes back with a display or stays off.
  if (message == json(kHeldBack)) state["heldBack"] = true;
  host.emit("main", "live-output-changed", state);
}

void request_reconcile(Host& host, Shared& shared, const std::shared_ptr<OutputWatch>& watch, bool reapply) {
  {
    std::scoped_lock lock(watch->mutex);
    watch->reapply = watch->reapply || reapply;
    if (watch->running) {
      watch->again = true;
      return;
    }
    watch->running = true;
  }
  spawn([&host, &shared, watch] {
    for (;;) {
      bool again_reapply;
      {
        std::scoped_lock lock(watch->mutex);
        again_reapply = watch->reapply;
        watch->reapply = false;
        watch->again = false;
      }
      reconcile(host, shared, *watch, again_reapply);
      std::scoped_lock lock(watch->mutex);
      if (!watch->again) {
        watch->running = false;
        return;
      }
    }
  });
}

}  // namespace

void follow_outputs(Host& host, Shared& shared) {
  auto watch = std::make_shared<OutputWatch>();
  watch->displays_seen = monitors(host).size();
  // The callbacks come on the main thread, which the window queries of a reconcile wait for:
  // the work goes to a pool worker.
  if (host.watch_displays) {
    host.watch_displays([&host, &shared, watch] {
      // The console's display box reads the displays again: a projector plugged in is named at
      // once, one unplugged is marked so.
      host.emit("main", "displays-changed", nullptr);
      request_reconcile(host, shared, watch, true);
    });
  }
  if (host.watch_window) {
    host.watch_window("live", [&host, &shared, watch] { request_reconcile(host, shared, watch, false); });
  }
}

}  // namespace app
