// The output windows and the live-display state: creating "live" and "ndi", showing, placing
// and sizing them to match the state, and the path by which events reach them.
#include "outputs/outputs.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <tuple>

#include "core/shared_part.hpp"
#include "core/store.hpp"
#include "outputs/internal.hpp"
#include "outputs/shared_part.hpp"

#if __has_include("outputs/ndi_output.hpp")
#include "outputs/ndi_output.hpp"
#define SELVANE_HAS_NDI_OUTPUT 1
#endif

namespace app {

std::optional<std::int64_t> display_number(const std::optional<json>& display_id) {
  if (!display_id) return std::nullopt;
  if (display_id->is_number_unsigned()) {
    auto raw = display_id->get<std::uint64_t>();
    if (raw <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(raw);
    return std::nullopt;
  }
  if (display_id->is_number_integer()) return display_id->get<std::int64_t>();
  return std::nullopt;
}

bool exists(Host& host, const std::string& label) { return host.has_window && host.has_window(label); }

std::vector<Monitor> monitors(Host& host) { return host.monitors ? host.monitors() : std::vector<Monitor>{}; }

json styles_of(Shared& shared) {
  return store_of(shared).with([](Store& store) { return store.styles(); });
}

namespace {

constexpr double kDefaultWidth = 1920, kDefaultHeight = 1080;

// Every output window loads the output page; the shell tells the page its window's label.
std::string page_url(std::string_view) { return "projection.html"; }

WindowOptions overlay_options(std::string label, std::string title, double width, double height) {
  WindowOptions options;
  options.label = std::move(label);
  options.url = page_url(options.label);
  options.title = std::move(title);
  options.width = width;
  options.height = height;
  options.visible = false;
  options.decorations = false;
  options.transparent = true;
  options.focus = false;
  // Without a taskbar entry or a pager thumbnail nobody minimises the projector by a stray click.
  options.skip_taskbar = true;
  options.skip_pager = true;
  options.background = Rgba{0, 0, 0, 0};
  // See-through, so drawn through the web view's compositor and never on the CPU alone (a verse
  // no longer drawn would stay on the screen, WindowOptions::software_drawing).
  return options;
}

double bounded(double side, double fallback) {
  if (!std::isfinite(side)) return fallback;
  return std::clamp(std::round(side), double(kMinOutputSide), double(kMaxOutputSide));
}

// What the window manager really shows, not only what the toolkit was asked for: a minimised
// window, or one hidden for show desktop, is not on the screen.
bool on_screen(const std::optional<WindowInfo>& info) { return info && info->visible && !info->minimized; }

bool visible(Host& host, const std::string& label) {
  if (!host.window_info) return false;
  return on_screen(host.window_info(label));
}

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

Rect logical(const Monitor& monitor) {
  double scale = monitor.scale > 0 ? monitor.scale : 1;
  return {monitor.x / scale, monitor.y / scale, monitor.width / scale, monitor.height / scale};
}

Rect rect_of(const WindowInfo& info) { return {info.x, info.y, info.width, info.height}; }

bool overlaps(const Rect& a, const Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The live window lies over the whole display (a pixel of rounding either way).
bool covers(const Rect& window, const Rect& display) {
  auto near = [](double a, double b) { return std::abs(a - b) <= 1.5; };
  return near(window.x, display.x) && near(window.y, display.y) && near(window.width, display.width) &&
         near(window.height, display.height);
}

// Live over its display, on the screen, where it was put.
bool live_on_display(Host& host, std::int64_t id) {
  if (!host.window_info) return false;
  auto info = host.window_info("live");
  if (!on_screen(info)) return false;
  auto monitor = find_monitor(host, id);
  return monitor && covers(rect_of(*info), logical(*monitor));
}

// The window manager carries out a show, move or resize a moment after it is asked; the
// replies tell what is on the screen once it has (or once it has had time to).
constexpr auto kSettleTime = std::chrono::seconds(3);
constexpr auto kSettleStep = std::chrono::milliseconds(20);

template <class F>
bool settle(F done) {
  auto deadline = std::chrono::steady_clock::now() + kSettleTime;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kSettleStep);
  }
}

json with_ok(json state, bool ok, std::optional<std::string> error = std::nullopt) {
  state["ok"] = ok;
  if (error) state["error"] = *error;
  return state;
}

// The output window that the live-display state points at, while projecting.
std::optional<std::string> projected_label(const LiveDisplay& live) {
  if (!live.display_id || !live.projecting) return std::nullopt;
  return live.display_id->is_string() ? "virtual" : "live";
}

// Any part of the console on the chosen display (the live window above would hide that part, the
// Preview/Live switch or "Clear Live" among it).
bool console_on(Host& host, const std::vector<Monitor>& list, const Monitor& chosen) {
  if (!exists(host, "main")) return false;
  std::optional<WindowInfo> info = host.window_info ? host.window_info("main") : std::nullopt;
  if (info && overlaps(rect_of(*info), logical(chosen))) return true;
  if (!host.window_monitor) return false;
  auto at = host.window_monitor("main");
  return at && *at < list.size() && monitor_id(list[*at]) == monitor_id(chosen);
}

// Where the console goes when live takes its display: the first other display.
std::optional<std::size_t> console_refuge(const std::vector<Monitor>& list, const Monitor& chosen) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (monitor_id(list[i]) != monitor_id(chosen)) return i;
  }
  return std::nullopt;
}

std::optional<WindowInfo> console_info(Host& host) {
  if (!exists(host, "main") || !host.window_info) return std::nullopt;
  return host.window_info("main");
}

const Monitor* monitor_with_id(const std::vector<Monitor>& list, std::uint64_t id) {
  for (const auto& monitor : list) {
    if (monitor_id(monitor) == id) return &monitor;
  }
  return nullptr;
}

bool centre_on(const Rect& window, const Rect& area) {
  double cx = window.x + window.width / 2, cy = window.y + window.height / 2;
  return cx >= area.x && cx < area.x + area.width && cy >= area.y && cy < area.y + area.height;
}

// The display the console is mostly on, when known.
std::optional<std::uint64_t> console_home(Host& host, const std::vector<Monitor>& list) {
  if (!exists(host, "main")) return std::nullopt;
  if (host.window_monitor) {
    if (auto at = host.window_monitor("main"); at && *at < list.size()) return monitor_id(list[*at]);
  }
  if (auto info = console_info(host)) {
    for (const auto& monitor : list) {
      if (centre_on(rect_of(*info), logical(monitor))) return monitor_id(monitor);
    }
  }
  return std::nullopt;
}

// Moving the console off the chosen display takes it to another display, not only back within
// the one it is mostly on.
bool console_changes_display(Host& host, const std::vector<Monitor>& list, std::size_t refuge) {
  auto home = console_home(host, list);
  return !home || *home != monitor_id(list[refuge]);
}

// Until the window manager has carried out a move of the console onto that display (or had time
// to): whatever looks at the console next sees it where it went.
void arrived_on(Host& host, const Rect& area) {
  settle([&] {
    auto info = console_info(host);
    return !info || centre_on(rect_of(*info), area);
  });
}

// How far the window manager may nudge a console it was asked to put somewhere; a console further
// from that place was moved by the operator.
constexpr double kNudge = 24;

// The place the console goes back to now that live is laid over `covered` (or over no display):
// the one it had before live took its display, once that display is connected and free of live
// again. None while live still covers it, and none once the operator moved the console from where
// it was put (they keep it where they put it: `stale` says so). A console that the window manager
// took off the display it was moved to, because that display went away, is not the operator's
// doing: it still goes back.
std::optional<Rect> console_return_place(Host& host, Shared& shared, const std::vector<Monitor>& list,
                                         std::optional<std::uint64_t> covered, bool* stale = nullptr) {
  auto back = live_of(shared).with([](LiveDisplay& live) { return live.console_return; });
  if (!back) return std::nullopt;
  auto info = console_info(host);
  if (!info) return std::nullopt;
  Rect place{back->x, back->y, back->width, back->height};
  const Monitor* from = monitor_with_id(list, back->from);
  const Monitor* to = monitor_with_id(list, back->to);
  if (!to) {
    back->displaced = true;
    live_of(shared).with([](LiveDisplay& live) {
      if (live.console_return) live.console_return->displaced = true;
    });
  }
  bool on_to = to && centre_on(rect_of(*info), logical(*to));
  auto near = [&](const std::pair<double, double>& at) {
    return std::abs(info->x - at.first) <= kNudge && std::abs(info->y - at.second) <= kNudge;
  };
  bool dragged = on_to && !back->placed.empty() && !back->displaced && std::none_of(back->placed.begin(), back->placed.end(), near);
  if (dragged || (!on_to && !back->displaced)) {
    if (stale) *stale = true;
    return std::nullopt;
  }
  if (!from || (covered && *covered == back->from)) return std::nullopt;
  if (covered) {
    const Monitor* over = monitor_with_id(list, *covered);
    if (over && overlaps(place, logical(*over))) return std::nullopt;
  }
  return place;
}

// Puts the console back where it was before live took its display, when it may go back (see
// console_return_place); a console moved by the operator since is forgotten, not moved. Answers
// whether it moved the console.
bool return_console(Host& host, Shared& shared, const std::vector<Monitor>& list, std::optional<std::uint64_t> covered) {
  bool stale = false;
  auto place = console_return_place(host, shared, list, covered, &stale);
  if (stale) live_of(shared).with([](LiveDisplay& live) { live.console_return.reset(); });
  if (!place) return false;
  auto taken = live_of(shared).with([](LiveDisplay& live) {
    auto back = live.console_return;
    live.console_return.reset();
    return back;
  });
  if (!taken) return false;  // another call put it back meanwhile
  const Monitor* from = monitor_with_id(list, taken->from);
  Rect from_area = from ? logical(*from) : *place;
  auto sized = [&] {
    auto now = console_info(host);
    return !now || (std::abs(now->width - place->width) < 1 && std::abs(now->height - place->height) < 1);
  };
  // Moved first, then given its size back: a window manager keeps a window it resizes within the
  // display it is on, and the display it was moved to may be too small for its own size.
  if (host.set_position) host.set_position("main", place->x, place->y);
  arrived_on(host, from_area);
  if (!sized() && host.set_size) {
    host.set_size("main", place->width, place->height);
    settle(sized);
  }
  return true;
}

// Puts the console at x, y on `area`, pulled back or shrunk so that all of it, the window
// manager's frame too, is on it: the status bar and "Clear Live" at the bottom stay within reach.
// Answers whether it had to move or resize it; x and y become the place asked for.
bool fit_console(Host& host, const WindowInfo& info, const Rect& area, double& x, double& y) {
  double frame_w = std::max(0.0, info.frame_width - info.width);
  double frame_h = std::max(0.0, info.frame_height - info.height);
  double width = info.width, height = info.height;
  bool resized = width + frame_w > area.width || height + frame_h > area.height;
  if (resized) {
    width = std::min(width, area.width - frame_w);
    height = std::min(height, area.height - frame_h);
    if (host.set_size) host.set_size("main", width, height);
  }
  x = std::max(area.x, std::min(x, area.x + area.width - width - frame_w));
  y = std::max(area.y, std::min(y, area.y + area.height - height - frame_h));
  bool moved = std::abs(x - info.x) >= 1 || std::abs(y - info.y) >= 1;
  if (moved && host.set_position) host.set_position("main", x, y);
  return resized || moved;
}

// The console goes to another display when any part of it lies on the chosen one: 40 pixels in
// from that display's corner, pulled back or shrunk so that it stays wholly on it. When that takes
// it to another display, its place before is kept for its way back.
void move_console_off(Host& host, Shared& shared, const std::vector<Monitor>& list, const Monitor& chosen) {
  if (!console_on(host, list, chosen)) return;
  auto refuge = console_refuge(list, chosen);
  if (!refuge) return;
  std::optional<WindowInfo> info = console_info(host);
  Rect area = logical(list[*refuge]);
  double x = area.x + 40, y = area.y + 40;
  bool remembered = false;
  if (info) {
    if (console_changes_display(host, list, *refuge)) {
      ConsoleReturn back{monitor_id(chosen), monitor_id(list[*refuge]), info->x, info->y, info->width, info->height, {}, false};
      live_of(shared).with([&](LiveDisplay& live) {
        // Put under live again by the window manager (the display it was moved to went and came
        // back): its own place is still the one from before live first took that display.
        if (live.console_return && live.console_return->displaced && live.console_return->from == back.from) {
          back.x = live.console_return->x;
          back.y = live.console_return->y;
          back.width = live.console_return->width;
          back.height = live.console_return->height;
        }
        live.console_return = back;
      });
      remembered = true;
    }
    fit_console(host, *info, area, x, y);
  } else if (host.set_position) {
    host.set_position("main", x, y);
  }
  arrived_on(host, area);
  if (!remembered) return;
  // Where it went, so that a console the operator drags elsewhere afterwards is left there.
  auto now = console_info(host);
  live_of(shared).with([&](LiveDisplay& live) {
    if (!live.console_return) return;
    live.console_return->placed = {{x, y}};
    if (now && centre_on(rect_of(*now), area)) live.console_return->placed.emplace_back(now->x, now->y);
  });
}

// "Display 2 (HDMI-1)", as the operator finds it in the display box.
std::string display_words(const std::vector<Monitor>& list, std::size_t at) {
  std::string words = "Display " + std::to_string(at + 1);
  if (auto name = display_name(list[at])) words += " (" + *name + ")";
  return words;
}

// Live laid over the display the console is mostly on would move the console onto another
// display, the projector among them, in front of the congregation: that is asked first. A console
// going back to the place it had before live took its display is not asked about.
std::optional<std::string> console_move_question(Host& host, Shared& shared, const Monitor& chosen) {
  auto list = monitors(host);
  if (!console_on(host, list, chosen)) return std::nullopt;
  if (console_return_place(host, shared, list, monitor_id(chosen))) return std::nullopt;
  auto refuge = console_refuge(list, chosen);
  // A console only reaching onto the chosen display is pulled back onto its own: nothing to ask.
  if (!refuge || !console_changes_display(host, list, *refuge)) return std::nullopt;
  std::size_t at = 0;
  while (at < list.size() && monitor_id(list[at]) != monitor_id(chosen)) ++at;
  if (at == list.size()) return std::nullopt;
  return "Live output would cover " + display_words(list, at) + ", where this console is, and the console would " +
         "move to " + display_words(list, *refuge) + ", where the congregation may see it. Move live output and " +
         "the console?";
}

}  // namespace

std::int64_t clamp_output_side(std::int64_t side) { return std::clamp(side, kMinOutputSide, kMaxOutputSide); }

double output_side(const json& value, double fallback) {
  if (!value.is_number()) return fallback;
  return bounded(value.get<double>(), fallback);
}

Done create_live(Host& host, double width, double height) {
  WindowOptions options = overlay_options("live", "Live Output", bounded(width, kDefaultWidth), bounded(height, kDefaultHeight));
  auto made = host.create_window(options);
  if (!made) return made;
  // The output covers a projector nobody sits at: a stray close from the window manager must
  // not take it away for the rest of the service.
  if (host.keep_open) host.keep_open("live");
  return made;
}

Done ensure_ndi(Host& host, double width, double height) {
  if (exists(host, "ndi")) return {};
  WindowOptions options = overlay_options("ndi", "NDI Output", bounded(width, kDefaultWidth), bounded(height, kDefaultHeight));
  // Drawn at its size for the capture, never shown on a screen.
  options.offscreen = true;
  return host.create_window(options);
}

bool ndi_running(Shared& shared) {
#ifdef SELVANE_HAS_NDI_OUTPUT
  return ndi_of(shared).with([](NdiOutput& ndi) { return ndi.running != nullptr; });
#else
  (void)shared;
  return false;
#endif
}

namespace {

std::optional<std::string> page_stopped(Host& host, const std::string& label) {
  return host.page_stopped ? host.page_stopped(label) : std::nullopt;
}

}  // namespace

std::optional<std::string> live_page_stopped(Host& host, Shared& shared) {
  bool is_virtual = live_of(shared).with([](LiveDisplay& live) { return live.display_id && live.display_id->is_string(); });
  return page_stopped(host, is_virtual ? "virtual" : "live");
}

json live_state(Host& host, Shared& shared) {
  // A window whose page was left stopped shows nothing of what is sent: it does not project.
  auto stopped = live_page_stopped(host, shared);
  return live_of(shared).with([&](LiveDisplay& live) {
    bool is_virtual = live.display_id && live.display_id->is_string();
    bool live_shown = exists(host, "live") && visible(host, "live");
    bool virtual_shown = exists(host, "virtual") && visible(host, "virtual");
    // Projecting means the live window really covers the chosen display, not merely that it
    // was shown: the window manager may have moved it, and the display may be gone.
    auto id = display_number(live.display_id);
    bool over_display = live_shown && id && live_on_display(host, *id);
    json state;
    state["visible"] = live_shown || virtual_shown;
    state["displayId"] = live.display_id ? *live.display_id : json(nullptr);
    state["projecting"] = live.display_id && !is_virtual && live.projecting && over_display && !stopped;
    state["previewing"] = false;
    state["virtual"] = is_virtual && live.projecting && virtual_shown && !stopped;
    state["ndiActive"] = ndi_running(shared);
    if (stopped) state["pageStopped"] = *stopped;
    return state;
  });
}

Reply load_live_page_again(Host& host, Shared& shared) {
  for (const char* label : {"live", "virtual"}) {
    if (!page_stopped(host, label)) continue;
    if (!host.load_page_again) return std::unexpected(std::string("This shell cannot load a page again."));
    if (auto loaded = host.load_page_again(label); !loaded) return std::unexpected(loaded.error());
  }
  return live_state(host, shared);
}

Done apply_visibility(Host& host, Shared& shared) {
  auto [display_id, projecting] = live_of(shared).with([](LiveDisplay& live) {
    return std::pair{live.display_id, live.projecting};
  });

  if (exists(host, "virtual")) host.hide("virtual");
  // Live off every display: the console may go back to where it was before live took its own.
  auto hide_live = [&] {
    if (exists(host, "live")) host.hide("live");
    return_console(host, shared, monitors(host), std::nullopt);
  };

  if (!projecting || !display_id || !(display_id->is_string() || display_id->is_number())) {
    hide_live();
    return {};
  }

  if (display_id->is_string()) {
    hide_live();
    if (!exists(host, "virtual")) {
      json output = styles_of(shared).value("output", json::object());
      double width = output.is_object() ? output_side(output.value("width", json()), kDefaultWidth) : kDefaultWidth;
      double height = output.is_object() ? output_side(output.value("height", json()), kDefaultHeight) : kDefaultHeight;
      WindowOptions options;
      options.label = "virtual";
      options.url = page_url("virtual");
      options.title = "Virtual Output";
      options.width = width;
      options.height = height;
      options.visible = false;
      options.background = Rgba{0, 0, 0, 255};
      options.software_drawing = true;
      if (auto made = host.create_window(options); !made) return made;
    }
    host.show("virtual");
    if (host.bring_forward) host.bring_forward("virtual");
    host.focus("virtual");
    settle([&] { return visible(host, "virtual"); });
    return {};
  }

  // A display id must be a whole number in the signed 64-bit range.
  std::optional<std::int64_t> id = display_number(display_id);
  std::optional<Monitor> monitor = id ? find_monitor(host, *id) : std::nullopt;
  if (!monitor) {
    hide_live();
    return {};
  }
  if (live_of(shared).with([](LiveDisplay& live) { return live.held_back; })) {
    // Kept off for the console's sake; the console stays where it is, within reach.
    if (exists(host, "live")) host.hide("live");
    return {};
  }

  if (!exists(host, "live")) {
    // The window manager took it away after all: build it again rather than project nothing.
    if (!create_live(host, kDefaultWidth, kDefaultHeight)) return {};
  }
  auto list = monitors(host);
  if (!return_console(host, shared, list, monitor_id(*monitor))) move_console_off(host, shared, list, *monitor);
  Rect area = logical(*monitor);
  auto place = [&] {
    host.set_position("live", area.x, area.y);
    host.set_size("live", area.width, area.height);
  };
  place();
  host.set_always_on_top("live", true);
  if (host.set_sticky) host.set_sticky("live", true);
  host.show("live");
  // Shown again also when the window manager had minimised it or hidden it for show desktop.
  if (host.bring_forward) host.bring_forward("live");
  if (settle([&] { return live_on_display(host, *id); })) return {};
  // Shown somewhere else (the window manager placed it by itself): asked again now that it is up.
  place();
  settle([&] { return live_on_display(host, *id); });
  return {};
}

bool hold_live_for_console(Host& host, Shared& shared, bool had_other_display) {
  auto [display_id, projecting, held] = live_of(shared).with([](LiveDisplay& live) {
    return std::tuple{live.display_id, live.projecting, live.held_back};
  });
  auto id = display_number(display_id);
  auto list = monitors(host);
  const Monitor* chosen = id && *id >= 0 ? monitor_with_id(list, static_cast<std::uint64_t>(*id)) : nullptr;
  bool alone = chosen && exists(host, "main") && !console_refuge(list, *chosen);
  // Only live that was up over its display when the console lost its own: an operator who shows
  // live over the one display they have is not second-guessed.
  bool hold = projecting && alone && (held || (had_other_display && visible(host, "live")));
  hold = live_of(shared).with([hold](LiveDisplay& live) {
    // Live switched off since it was read is not held back.
    live.held_back = hold && live.projecting;
    // Its display gone, the window manager moved the console: it still goes back to its own place.
    if (live.held_back && live.console_return) live.console_return->displaced = true;
    return live.held_back;
  });
  // The window manager may have left the console reaching off the display it put it on.
  if (auto info = hold ? console_info(host) : std::nullopt) {
    double x = info->x, y = info->y;
    if (fit_console(host, *info, logical(*chosen), x, y)) arrived_on(host, logical(*chosen));
  }
  return hold;
}

Reply toggle_live(Host& host, Shared& shared, bool on, bool console_may_move) {
  auto [has_target, display, held] = live_of(shared).with([](LiveDisplay& live) {
    return std::tuple{live.display_id.has_value(), display_number(live.display_id), live.held_back};
  });
  if (on && held) return with_ok(live_state(host, shared), false, std::string(kHeldForConsole));
  if (on && display && !find_monitor(host, *display)) {
    // Nothing to show it on: said, and the switch left as it was (a display unplugged while
    // projecting still gets live back when it returns); the windows follow the state as ever.
    if (auto done = apply_visibility(host, shared); !done) return std::unexpected(done.error());
    return with_ok(live_state(host, shared), false, std::string(kDisplayNotConnected));
  }
  if (on && !has_target) {
    live_of(shared).with([](LiveDisplay& live) { live.projecting = false; });
    if (auto done = apply_visibility(host, shared); !done) return std::unexpected(done.error());
    return with_ok(live_state(host, shared), false, "Select an output target first.");
  }
  if (on && display && !console_may_move) {
    if (auto monitor = find_monitor(host, *display)) {
      if (auto question = console_move_question(host, shared, *monitor)) {
        json reply = with_ok(live_state(host, shared), false);
        reply["confirm"] = *question;
        return reply;
      }
    }
  }
  live_of(shared).with([on](LiveDisplay& live) {
    live.projecting = on;
    // Hidden by the operator: nothing is held back for later any more. In the same step, so that
    // a reconcile in between cannot leave live held while it is off.
    if (!on) live.held_back = false;
  });
  if (auto done = apply_visibility(host, shared); !done) return std::unexpected(done.error());
  return with_ok(live_state(host, shared), true);
}

Reply set_live_display(Host& host, Shared& shared, const json& value, bool console_may_move) {
  Target target = read_target(value);
  std::optional<std::string> refused;  // the store's sentence when the choice could not be kept
  switch (target.kind) {
    case Target::Kind::none:
      refused = remember_display(host, shared, std::nullopt);
      live_of(shared).with([](LiveDisplay& live) { live.projecting = false; live.held_back = false; });
      break;
    case Target::Kind::virtual_window:
      refused = remember_display(host, shared, json("virtual"));
      live_of(shared).with([](LiveDisplay& live) { live.projecting = true; live.held_back = false; });
      break;
    case Target::Kind::display:
      auto monitor = find_monitor(host, target.id);
      if (!monitor) {
        return with_ok(live_state(host, shared), false, "Selected display is not connected.");
      }
      auto [current, projecting] = live_of(shared).with([](LiveDisplay& live) {
        return std::pair{display_number(live.display_id), live.projecting};
      });
      if (projecting && current != target.id && !console_may_move) {
        if (auto question = console_move_question(host, shared, *monitor)) {
          json reply = with_ok(live_state(host, shared), false);
          reply["confirm"] = *question;
          return reply;
        }
      }
      if (current != target.id) live_of(shared).with([](LiveDisplay& live) { live.held_back = false; });
      refused = remember_display(host, shared, target.id >= 0 ? json(static_cast<std::uint64_t>(target.id)) : json(target.id));
      break;
  }
  if (auto done = apply_visibility(host, shared); !done) return std::unexpected(done.error());
  json reply = with_ok(live_state(host, shared), true);
  if (refused) reply["notSaved"] = *refused;
  return reply;
}

std::optional<std::string> remember_display(Host& host, Shared& shared, const std::optional<json>& target) {
  live_of(shared).with([&](LiveDisplay& live) { live.display_id = target; });
  // A choice the settings cannot take still holds for this session; the store's sentence goes back
  // to where the operator chose, so the choice is not taken for stored.
  std::optional<std::string> refused;
  auto told = write_styles(host, shared, [&](Store& store) -> std::expected<json, std::string> {
    json value = target ? *target : json(nullptr);
    auto kept = store.apply({{"liveDisplayId", value}}, Store::Save::later);
    auto styled = store.set_styles({{"output", {{"displayId", value}}}}, Store::Save::later);
    if (!kept) refused = kept.error();
    else if (!styled) refused = styled.error();
    return styled.value_or(store.styles());
  });
  if (!told && !refused) refused = told.error();
  save_unlocked(store_of(shared));
  return refused;
}

Reply resize_output(Host& host, Shared& shared, std::int64_t width, std::int64_t height) {
  width = clamp_output_side(width);
  height = clamp_output_side(height);
  auto stored = write_styles(host, shared, json{{"output", {{"width", width}, {"height", height}}}});
  if (!stored) return std::unexpected(stored.error());
  save_unlocked(store_of(shared));
  json styles = std::move(*stored);
  if (exists(host, "ndi")) host.set_size("ndi", double(width), double(height));
  bool is_virtual = live_of(shared).with([](LiveDisplay& live) { return live.display_id && live.display_id->is_string(); });
  if (is_virtual && exists(host, "virtual")) host.set_size("virtual", double(width), double(height));
  if (auto done = apply_visibility(host, shared); !done) return std::unexpected(done.error());
  return json{{"ok", true}, {"styles", styles}};
}

// ---- events ------------------------------------------------------------------------------

std::vector<std::string> active_outputs(Host& host, const std::vector<std::string>& targets) {
  std::vector<std::string> out;
  for (const auto& label : targets) {
    if (exists(host, label)) out.push_back(label);
  }
  return out;
}

void emit_to_outputs(Host& host, Shared& shared, std::string_view event, const json& payload) {
  auto targets = live_of(shared).with([&](LiveDisplay& live) {
    std::vector<std::string> wanted;
    if (auto label = projected_label(live)) wanted.push_back(*label);
    if (ndi_running(shared)) wanted.push_back("ndi");
    return active_outputs(host, wanted);
  });
  for (const auto& label : targets) host.emit(label, std::string(event), payload);
}

}  // namespace app
