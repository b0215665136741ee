#pragma once
// The back end's narrow view of the desktop shell: windows by label, events, the main thread,
// application folders and the desktop services. The GTK + WebKitGTK implementation lives in
// app/platform/ and is the only code that includes GTK or WebKit headers; tests fill a Host
// with their own functions and run without a display.
//
// Threads: every member may be called from any thread. Members that touch windows post their
// work to the main thread; the ones that return a value wait there for the answer. Event
// delivery never waits for the page.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace app {

struct Rgba {
  std::uint8_t r = 15, g = 23, b = 42, a = 255;
};

struct WindowOptions {
  std::string label;
  std::string url;     // path inside the embedded pages, with an optional query ("index.html?bootstrap=1")
  std::string title = "Selvane Bible App";
  double width = 1400, height = 900;  // inner size, logical pixels
  std::optional<double> min_width, min_height;
  Rgba background;
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool sticky = false;              // shown on every workspace
  bool focus = true;                // take the focus when shown
  bool skip_taskbar = false;
  bool skip_pager = false;          // left out of the workspace switcher
  bool offscreen = false;           // rendered at its size but never shown (network-video capture)
  // Its page is drawn on the CPU, without GPU compositing. For opaque windows only: that mode
  // lays each change of the page over the window's last picture, so a see-through page would
  // keep on the screen what it no longer draws.
  bool software_drawing = false;
  std::optional<double> x, y;       // logical position; the window manager places it when absent
};

struct Monitor {
  std::optional<std::string> name;  // manufacturer and model, or the connector name
  std::int32_t x = 0, y = 0;        // origin, physical pixels
  std::uint32_t width = 0, height = 0;  // size, physical pixels
  double scale = 1;
};

struct WindowInfo {
  std::string label;
  bool visible = false;
  double x = 0, y = 0, width = 0, height = 0;  // logical
  // Shown by the application but not on the screen: minimised, hidden by the window manager
  // (show desktop), or not yet mapped by it.
  bool minimized = false;
  // The whole window with the window manager's frame (title bar, borders), logical; 0 when not
  // known (not mapped, or no window manager).
  double frame_width = 0, frame_height = 0;
};

struct Folders {
  std::filesystem::path config;     // $XDG_CONFIG_HOME/<app id>
  std::filesystem::path data;       // $XDG_DATA_HOME/<app id>
  std::filesystem::path resources;  // the folder of the executable
  std::optional<std::filesystem::path> home;  // HOME, else the user database
};

using Done = std::expected<void, std::string>;

// A picture of a window's page: premultiplied BGRA, 8 bits per channel, rows of width * 4 bytes.
struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> bgra;
};

// A snapshot converted for the network-video output (outputs/capture.hpp): 8-bit B, G, R, A per
// pixel, colour premultiplied by alpha, rows top to bottom, no padding.
struct Frame {
  std::vector<std::uint8_t> data;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;  // always width * 4
};

using FrameResult = std::expected<Frame, std::string>;

struct Host {
  Folders folders;

  // Windows.
  std::function<Done(const WindowOptions&)> create_window;
  std::function<bool(const std::string& label)> has_window;
  std::function<std::optional<WindowInfo>(const std::string& label)> window_info;
  std::function<std::vector<WindowInfo>()> windows;  // every window, in creation order
  std::function<void(const std::string& label)> show, hide, focus, close;
  std::function<void(const std::string& label, double x, double y)> set_position;
  std::function<void(const std::string& label, double w, double h)> set_size;
  std::function<void(const std::string& label, bool on)> set_always_on_top;
  std::function<std::vector<Monitor>()> monitors;
  // Which monitor a window sits on (index into monitors()), when known.
  std::function<std::optional<std::size_t>(const std::string& label)> window_monitor;
  // Output windows. Shells without them leave them empty; callers skip an empty member.
  std::function<void(const std::string& label, bool on)> set_sticky;  // shown on every workspace
  std::function<void(const std::string& label)> keep_open;  // the window manager cannot close it
  std::function<std::optional<std::size_t>()> primary_monitor;  // index into monitors()
  // Restores the window from minimised or from the window manager's show desktop and raises it,
  // without taking the focus.
  std::function<void(const std::string& label)> bring_forward;
  // `changed` runs on the main thread after a monitor was added or removed, or changed its mode
  // or its place.
  std::function<void(std::function<void()> changed)> watch_displays;
  // `changed` runs on the main thread whenever the window is minimised or restored, mapped or
  // unmapped by the window manager, moved or resized.
  std::function<void(const std::string& label, std::function<void()> changed)> watch_window;

  // Pages. A page whose web process kept ending is left stopped by the shell: `page_stopped`
  // answers the sentence that told so while it stays stopped, and `load_page_again` loads it
  // (the operator asked). Shells without them leave them empty.
  std::function<std::optional<std::string>(const std::string& label)> page_stopped;
  std::function<Done(const std::string& label)> load_page_again;

  // Events: to one window by label, or to every window.
  std::function<void(const std::string& label, const std::string& event, const json& payload)> emit;
  std::function<void(const std::string& event, const json& payload)> emit_all;

  // Runs `script` as the body of an async function in the window's page and waits for the value it
  // returns (awaiting a returned promise); a throw or rejection gives its message.
  std::function<std::expected<json, std::string>(const std::string& label, const std::string& script)> run_script;
  // Takes a picture of the window's page as it is drawn now (waits for the main thread).
  std::function<std::expected<Image, std::string>(const std::string& label)> snapshot;

  // The window's page drawn into a width x height frame (scaled when the page was drawn at
  // another size): a snapshot taken on the main thread, converted on the calling thread. Waits
  // for the main thread, so never call it there. Installed by platform::install_snapshot_frame.
  std::function<FrameResult(const std::string& label, std::uint32_t width, std::uint32_t height)> snapshot_frame;

  // Main thread: post work, or post it and wait for it to finish.
  std::function<void(std::function<void()>)> post;
  std::function<void(std::function<void()>)> run_on_main;

  // Desktop services.
  std::function<Done(const std::string& text)> write_clipboard;
  std::function<Done(const std::string& url)> open_url;
  std::function<Done(const std::filesystem::path& path)> open_path;
  // Native file dialogs, modal over the window labelled `parent` (the calling page's window);
  // they wait for the user's answer, nothing when the user dismisses them.
  struct FileFilter { std::string name; std::vector<std::string> extensions; };
  std::function<std::optional<std::filesystem::path>(const std::string& parent, const std::string& title,
                                                     const std::vector<FileFilter>&)> pick_file;
  std::function<std::optional<std::filesystem::path>(const std::string& parent, const std::string& title,
                                                     const std::string& suggested_name,
                                                     const std::vector<FileFilter>&)> save_file;

  // Ends the event loop; the process exits with `code` after the exit steps.
  std::function<void(int code)> exit;
};

}  // namespace app
