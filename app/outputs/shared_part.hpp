#pragma once
// The output windows' and the NDI output's part of Shared (see core/shared_part.hpp).
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/guarded.hpp"
#include "core/json.hpp"
#include "outputs/ndi_output.hpp"

namespace app {

struct Shared;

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

Guarded<LiveDisplay>& live_of(Shared& shared);
Guarded<NdiOutput>& ndi_of(Shared& shared);
// Serialises "toggle-ndi" calls: taken before any other lock, held across a start's page wait.
std::mutex& ndi_toggle_of(Shared& shared);
// Set by the first "send-to-live" of this run: what the settings document remembers as live
// from an earlier run is not shown again on an output window that loads or is shown.
std::atomic<bool>& live_sent_of(Shared& shared);
std::atomic<bool>& ndi_page_ready_of(Shared& shared);
std::atomic<bool>& ndi_capture_busy_of(Shared& shared);
std::atomic<bool>& ndi_capture_again_of(Shared& shared);

}  // namespace app
