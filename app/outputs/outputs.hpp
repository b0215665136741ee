#pragma once
// The output windows and displays: "live" (laid over a chosen display), "virtual" (an ordinary
// window) and "ndi" (the page the NDI sender captures), the connected displays with their ids
// and labels, the live-display state, and the one path by which events reach the output windows.
//
//   create_live(host, 1920, 1080);                       // at start-up, hidden
//   set_live_display(host, shared, 123);                 // choose a display (not shown yet)
//   toggle_live(host, shared, true);                     // show "live" over it
//   emit_to_outputs(host, shared, "display-verse", payload);
//
// Threads: every function may run on any thread but the main thread (window queries wait for
// it). Locks: `live` guards the state; `ndi` is taken inside `live` only (the one nesting);
// `live` is released before `store` is taken; no lock is held while windows are shown, hidden,
// moved or sized.
// Failures: window operations other than creating and showing "virtual" are best effort; the
// replies say what the operator must know ("Select an output target first.", "Selected display
// is not connected.").
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.hpp"
#include "core/host.hpp"
#include "core/json.hpp"

namespace app {

struct Shared;

// Output sizes are kept within these bounds wherever they are used, so that a stored size can
// neither make an empty window nor overflow a frame buffer.
inline constexpr std::int64_t kMinOutputSide = 2;
inline constexpr std::int64_t kMaxOutputSide = 8192;
std::int64_t clamp_output_side(std::int64_t side);
// The side from a styles value: a JSON number (any kind) within the bounds, else the fallback.
double output_side(const json& value, double fallback);

// SipHash-1-3 of `data` with the keys k0 and k1.
std::uint64_t siphash13(std::span<const std::uint8_t> data, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

// The display id: SipHash-1-3 (zero keys) of the optional name, the physical width and the
// physical height, kept to its low 52 bits. The position is not part of it.
std::uint64_t monitor_id(const Monitor& monitor);
// The display's name for the picker: the monitor's own name trimmed, none when empty or a
// generic "Monitor #..." name.
std::optional<std::string> display_name(const Monitor& monitor);
// The first connected monitor whose id is `id`.
std::optional<Monitor> find_monitor(Host& host, std::int64_t id);
// One record {id, name, label, bounds, isPrimary} per connected monitor, in the shell's order.
json displays(Host& host);

// The target of "set-live-display": a display id, "virtual", or nothing.
struct Target {
  enum class Kind { none, virtual_window, display } kind = Kind::none;
  std::int64_t id = 0;
};
Target read_target(const json& value);

// Creates the hidden "live" window at the output size (logical pixels, bounded).
Done create_live(Host& host, double width, double height);
// The existing "ndi" window, or a new hidden one at the given size.
Done ensure_ndi(Host& host, double width, double height);

// The shell's sentence while the page of the live output's window (live, or virtual when that is
// the target) is left stopped, else nothing.
std::optional<std::string> live_page_stopped(Host& host, Shared& shared);
// {visible, displayId, projecting, previewing, virtual, ndiActive}, and `pageStopped` (the
// shell's sentence) while the page of the live output's window is left stopped.
json live_state(Host& host, Shared& shared);
// Loads the page of the live or virtual window again when it was left stopped (the page then
// asks for the live verse and the styles) and answers the live state.
Reply load_live_page_again(Host& host, Shared& shared);
// Shows, hides, places and sizes the output windows to match the live-display state.
Done apply_visibility(Host& host, Shared& shared);
// Showing live on a chosen display that is not connected answers ok false with this sentence.
inline constexpr std::string_view kDisplayNotConnected =
    "The chosen display is not connected. Connect it, or choose another output target.";
// Showing live while it is held back for the console (see hold_live_for_console) answers ok false
// with this sentence.
inline constexpr std::string_view kHeldForConsole =
    "Live output would cover this console on the only display left. Connect another display for the "
    "console, or choose the virtual output window.";
// Live laid over the display that holds the console moves the console to another display: that
// happens only with `console_may_move`; without it the reply is {ok: false, confirm: the question
// to ask} and nothing changes. Showing live asks so; choosing a display asks so while projecting.
// A console moved so goes back to its place and size once live leaves that display.
Reply toggle_live(Host& host, Shared& shared, bool on, bool console_may_move = false);
Reply set_live_display(Host& host, Shared& shared, const json& value, bool console_may_move = false);
// Keeps the target for this session and in the settings; answers the store's sentence when the
// settings refused it. "set-live-display" then answers `notSaved` with that sentence.
std::optional<std::string> remember_display(Host& host, Shared& shared, const std::optional<json>& target);
Reply resize_output(Host& host, Shared& shared, std::int64_t width, std::int64_t height);

// The labels among `targets` whose window exists, in the same order.
std::vector<std::string> active_outputs(Host& host, const std::vector<std::string>& targets);
// Sends the event to the active output windows: "live" or "virtual" while projecting, then
// "ndi" while the NDI output runs.
void emit_to_outputs(Host& host, Shared& shared, std::string_view event, const json& payload);

// Follows the screen from now on: a chosen display that goes away takes "live" with it, one
// that comes back gets it again while the projecting switch is on, and "main" hears
// "live-output-changed" (the live state plus `message`, a sentence for the operator or null)
// whenever what is on the screen changes. Called once at start-up, after "live" exists.
void follow_outputs(Host& host, Shared& shared);

// Whether the NDI output is running (read under the `ndi` lock).
bool ndi_running(Shared& shared);

}  // namespace app
