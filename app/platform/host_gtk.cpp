// The Host over the shell: each member runs its toolkit work on the main thread, posted and
// waited for when it answers a value.
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>

#include "platform/frame_cairo.hpp"
#include "platform/shell_gtk.hpp"

namespace app::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Limit on how long host.snapshot blocks its caller.
constexpr auto kSnapshotDeadline = 3s;

// Keeps GDK's own monitor order without skipping an entry, because host.window_monitor answers
// with an index into the same order. Without a display the list is empty.
std::vector<Monitor> list_monitors() {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle area;
    gdk_monitor_get_geometry(m, &area);
    int scale = gdk_monitor_get_scale_factor(m);
    Monitor monitor;
    const char* maker = gdk_monitor_get_manufacturer(m);
    const char* model = gdk_monitor_get_model(m);
    std::string name;
    if (maker && *maker) name = maker;
    // The space is added only between two parts: "ACM" and "X1" give "ACM X1", while a model alone
    // stands without a leading space.
    if (model && *model) name += (name.empty() ? "" : " ") + std::string(model);
    if (!name.empty()) monitor.name = name;
    // GDK reports logical units; the scale turns them into device pixels. A 1920 x 1080 area at
    // scale 2 becomes 3840 x 2160, and its origin is multiplied the same way.
    monitor.x = area.x * scale;
    monitor.y = area.y * scale;
    monitor.width = static_cast<std::uint32_t>(area.width * scale);
    monitor.height = static_cast<std::uint32_t>(area.height * scale);
    monitor.scale = scale;
    out.push_back(monitor);
  }
  return out;
}

// Carries one request through WebKit's C callback as a raw pointer; a request uses just one of the
// two promises. It is freed by the completion callback, or by the posted work itself when the
// window is not found.
struct Pending {
  std::promise<std::expected<json, std::string>> script;
  std::promise<std::expected<Image, std::string>> picture;
};

// Finishes host.run_script on the main thread. Taking the pointer into a unique_ptr first frees
// the request on both return paths.
void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    // The message is copied into the result's string here, so the error can be freed right after.
    pending->script.set_value(std::unexpected(error ? error->message : "The page script failed."));
    if (error) g_error_free(error);
    return;
  }
  json out;
  if (jsc_value_is_string(value)) {
    char* raw = jsc_value_to_string(value);
    // Parsing is told not to throw, since an exception must not travel through the C callback.
    // Unparsable text, like a value that is not a string, ends up as JSON null.
    out = json::parse(raw ? raw : "null", nullptr, false);
    g_free(raw);
    if (out.is_discarded()) out = nullptr;
  }
  g_object_unref(value);
  pending->script.set_value(std::move(out));
}

// Finishes host.snapshot: an ARGB32 image surface is read directly, another kind is first redrawn
// into one, and the pixels are then copied into tightly packed rows.
void on_snapshot_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!surface) {
    pending->picture.set_value(std::unexpected(error ? error->message : "The window could not be captured."));
    if (error) g_error_free(error);
    return;
  }
  // Cairo's ARGB32 is premultiplied and native-endian: BGRA in memory on this machine.
  cairo_surface_t* image = surface;
  if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(surface, &sx, &sy);
    int width = 0, height = 0;
    // Not every surface type can be asked for its size, but the clip of a fresh context covers the
    // whole surface. It is in logical units, so 800 units at scale 2 make 1600 pixels.
    cairo_t* probe = cairo_create(surface);
    double x1, y1, x2, y2;
    cairo_clip_extents(probe, &x1, &y1, &x2, &y2);
    cairo_destroy(probe);
    width = static_cast<int>(std::lround((x2 - x1) * sx));
    height = static_cast<int>(std::lround((y2 - y1) * sy));
    image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(image);
    // The new image has no device scale of its own, so the context scales instead and each source
    // pixel lands on one image pixel.
    cairo_scale(cr, sx, sy);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  // Pending drawing must reach memory before the pixel data is read.
  cairo_surface_flush(image);
  Image out;
  out.width = static_cast<std::uint32_t>(cairo_image_surface_get_width(image));
  out.height = static_cast<std::uint32_t>(cairo_image_surface_get_height(image));
  int stride = cairo_image_surface_get_stride(image);
  const unsigned char* data_ptr = cairo_image_surface_get_data(image);
  // Image rows are exactly width * 4 bytes, while cairo's stride may be longer, so the copy goes
  // row by row. Widening before the multiplication keeps the size from wrapping in 32 bits.
  out.bgra.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  for (std::uint32_t row = 0; row < out.height; ++row) {
    std::memcpy(out.bgra.data() + static_cast<std::size_t>(row) * out.width * 4, data_ptr + row * stride,
                static_cast<std::size_t>(out.width) * 4);
  }
  // Without a redraw both names refer to the same surface, which must be released only once.
  if (image != surface) cairo_surface_destroy(image);
  cairo_surface_destroy(surface);
  // The promise can still be set after the waiting side has given up; the value then goes away
  // with the request.
  pending->picture.set_value(std::move(out));
}

}  // namespace

// Labels and other arguments are captured by value, because posted work can run after the call has
// returned. Windows are looked up by label inside that work, on the main thread, so a window
// closed in the meantime gives an empty answer, an error or no action instead of a dangling
// pointer.
void fill_host(Host& host) {
  host.create_window = [](const WindowOptions& options) { return on_main<Done>([options] { return create_window(options); }); };
  host.has_window = [](const std::string& label) { return on_main<bool>([label] { return find(label) != nullptr; }); };
  host.window_info = [](const std::string& label) {
    return on_main<std::optional<WindowInfo>>([label]() -> std::optional<WindowInfo> {
      if (Window* w = find(label)) return info_of(*w);
      return std::nullopt;
    });
  };
  host.windows = [] {
    return on_main<std::vector<WindowInfo>>([] {
      std::vector<WindowInfo> out;
      for (auto& w : shell->windows) out.push_back(info_of(*w));
      return out;
    });
  };
  host.show = [](const std::string& label) {
    post([label] {
      if (Window* w = find(label)) gtk_widget_show(w->window);
    });
  };
  host.hide = [](const std::string& label) {
    post([label] {
      if (Window* w = find(label)) gtk_widget_hide(w->window);
    });
  };
  host.focus = [](const std::string& label) {
    post([label] {
      if (Window* w = find(label); w && !GTK_IS_OFFSCREEN_WINDOW(w->window)) {
        gtk_window_present(GTK_WINDOW(w->window));
        // Presenting raises the window; the view needs the focus as well for key presses to reach
        // the page.
        gtk_widget_grab_focus(GTK_WIDGET(w->view));
      }
    });
  };
  host.close = [](const std::string& label) {
    post([label] {
      Window* w = find(label);
      if (!w) return;
      // GTK ignores a close request for a window that was never shown; treat it as the user's
      // close all the same, so closing a hidden "main" still ends the application.
      if (gtk_widget_get_realized(w->window)) {
        gtk_window_close(GTK_WINDOW(w->window));
      } else if (!on_delete(w->window, nullptr, w)) {
        // on_delete answers as a GTK delete handler does: true means the close was dealt with and
        // the window stays, false lets it be destroyed.
        gtk_widget_destroy(w->window);
      }
    });
  };
  host.set_position = [](const std::string& label, double x, double y) {
    post([=] {
      Window* w = find(label);
      if (!w) return;
      // The casts cut toward zero, so 10.9 becomes 10; set_size rounds instead.
      int ix = static_cast<int>(x), iy = static_cast<int>(y);
      gtk_window_move(GTK_WINDOW(w->window), ix, iy);
      // A hidden window keeps its X window: the toolkit would map it again where it last asked
      // for it, and a move it made while shown (which it does not count as asked) goes unnoticed,
      // so a window taken back to its first place would stay where the move had put it. The X
      // window is put there now, before it is shown.
      GdkWindow* gdk = gtk_widget_get_window(w->window);
      // An unrealized window has no GDK window yet, and for a mapped one the move above is enough.
      if (gdk && !gtk_widget_get_mapped(w->window) && !GTK_IS_OFFSCREEN_WINDOW(w->window)) gdk_window_move(gdk, ix, iy);
    });
  };
  host.set_size = [](const std::string& label, double width, double height) {
    post([=] {
      Window* w = find(label);
      if (!w) return;
      // GTK needs sizes of at least 1, so 0.4, which rounds to 0, becomes 1.
      int iw = std::max(1, static_cast<int>(std::lround(width))), ih = std::max(1, static_cast<int>(std::lround(height)));
      if (GTK_IS_OFFSCREEN_WINDOW(w->window)) {
        // No window manager sizes an offscreen window; it follows its size request.
        gtk_widget_set_size_request(w->window, iw, ih);
      } else {
        // A window asked to be smaller than its minimum (the console moved onto a display smaller
        // than it, frame and all) gets it; asked for its own size again, its minimum is back.
        GObject* object = G_OBJECT(w->window);
        // Data that was not set reads as null and so as 0, which here means no minimum in that
        // direction.
        int min_w = GPOINTER_TO_INT(g_object_get_data(object, "selvane-min-width"));
        int min_h = GPOINTER_TO_INT(g_object_get_data(object, "selvane-min-height"));
        if (min_w || min_h) {
          GdkGeometry geometry{};
          // With a stored minimum of 800, a request for 600 lowers the hint to 600, and a later
          // request for 1000 puts it back to 800. The stored value itself is left alone, which is
          // what makes the return possible.
          geometry.min_width = std::min(min_w, iw);
          geometry.min_height = std::min(min_h, ih);
          // Must come before the resize, which GTK holds to the hints in force.
          gtk_window_set_geometry_hints(GTK_WINDOW(w->window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
        }
        gtk_window_set_default_size(GTK_WINDOW(w->window), iw, ih);
        gtk_window_resize(GTK_WINDOW(w->window), iw, ih);
      }
    });
  };
  host.set_always_on_top = [](const std::string& label, bool on) {
    post([=] {
      // This is a request to the window manager, which may not honour it.
      if (Window* w = find(label)) gtk_window_set_keep_above(GTK_WINDOW(w->window), on);
    });
  };
  host.monitors = [] { return on_main<std::vector<Monitor>>([] { return list_monitors(); }); };
  host.window_monitor = [](const std::string& label) {
    return on_main<std::optional<std::size_t>>([label]() -> std::optional<std::size_t> {
      Window* w = find(label);
      GdkWindow* gdk = w ? gtk_widget_get_window(w->window) : nullptr;
      GdkDisplay* display = gdk_display_get_default();
      // A window that is not yet realized is on no monitor, so it gets the same empty answer as an
      // unknown label.
      if (!gdk || !display) return std::nullopt;
      GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gdk);
      for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        if (gdk_display_get_monitor(display, i) == monitor) return static_cast<std::size_t>(i);
      }
      return std::nullopt;
    });
  };

  // Delivery goes through the event loop; the sender never waits for the page.
  auto deliver = [](Window& w, const std::string& script) {
    // No callback is passed, so the script's result and errors are not reported back.
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  };
  auto event_script = [](const std::string& event, const json& payload) {
    // Event "tick" with payload {"n":1} calls _emit("tick",{"n":1}). The test in front makes the
    // script do nothing on a page where the object is absent.
    return "window.__selvane__&&window.__selvane__._emit(" + to_text(json(event)) + "," + to_text(payload) + ");";
  };
  host.page_stopped = [](const std::string& label) {
    return on_main<std::optional<std::string>>([label] { return stopped_page(label); });
  };
  host.load_page_again = [](const std::string& label) { return on_main<Done>([label] { return load_page_again(label); }); };
  host.emit = [=](const std::string& label, const std::string& event, const json& payload) {
    // The script text is built on the calling thread, before posting, so the queued work does not
    // depend on the caller's payload.
    post([=, script = event_script(event, payload)] {
      if (Window* w = find(label)) deliver(*w, script);
    });
  };
  host.emit_all = [=](const std::string& event, const json& payload) {
    post([=, script = event_script(event, payload)] {
      // Goes to the windows that exist when the work runs, not when emit_all was called.
      for (auto& w : shell->windows) deliver(*w, script);
    });
  };

  host.run_script = [](const std::string& label, const std::string& script) -> std::expected<json, std::string> {
    auto* pending = new Pending;
    // The future is taken before posting, because the main thread may fulfil and delete the
    // request at any moment afterwards.
    auto future = pending->script.get_future();
    post([label, script, pending] {
      Window* w = find(label);
      if (!w) {
        pending->script.set_value(std::unexpected("There is no window labelled " + label + "."));
        delete pending;
        return;
      }
      // The value comes back as JSON text, which keeps the order of object keys.
      std::string body = "const value = await (async () => {\n" + script +
                         "\n})();\nreturn value === undefined ? 'null' : JSON.stringify(value);";
      // The script is the body of an async function, so it may await and must return its value:
      // "return 1 + 1" arrives as the text "2", and no return gives 'null'. The line break after
      // it keeps a trailing line comment from swallowing the closing brace.
      webkit_web_view_call_async_javascript_function(w->view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                     on_script_done, pending);
    });
    // Waits without a limit. The completion arrives through the main loop, so this must be called
    // from another thread.
    return future.get();
  };
  host.snapshot = [](const std::string& label) -> std::expected<Image, std::string> {
    auto* pending = new Pending;
    // After a timeout only this future goes away; the request stays with the main-thread side,
    // which deletes it when WebKit answers.
    auto future = pending->picture.get_future();
    post([label, pending] {
      Window* w = find(label);
      if (!w) {
        pending->picture.set_value(std::unexpected("There is no window labelled " + label + "."));
        delete pending;
        return;
      }
      webkit_web_view_get_snapshot(w->view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                   WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, nullptr, on_snapshot_done, pending);
    });
    // A page that is stuck (a script that never yields, a web process that hangs) never
    // completes the snapshot; the caller gets on with the next one. A late answer is dropped.
    if (future.wait_for(kSnapshotDeadline) != std::future_status::ready)
      return std::unexpected(std::string("The snapshot did not complete in time."));
    return future.get();
  };
  install_snapshot_frame(host);  // frames of a given size for the network-video output

  host.post = [](std::function<void()> work) { post(std::move(work)); };
  host.run_on_main = [](std::function<void()> work) { on_main<void>(std::move(work)); };

  host.write_clipboard = [](const std::string& text) {
    return on_main<Done>([text]() -> Done {
      GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
      if (!clipboard) return std::unexpected("The clipboard is not available.");
      // GTK copies the text, so the captured string may go away afterwards. Storing then asks for
      // the content to outlive the application.
      gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
      gtk_clipboard_store(clipboard);
      return {};
    });
  };
  host.open_url = [](const std::string& url) {
    return on_main<Done>([url]() -> Done {
      // The match is at the start and case-sensitive, so "http:" and "HTTPS:" are both refused.
      if (url.rfind("https://", 0) != 0) return std::unexpected("Only https addresses can be opened: " + url);
      return open_external(url);
    });
  };
  host.open_path = [](const fs::path& path) {
    return on_main<Done>([path]() -> Done {
      // Going through GFile makes a relative path absolute and escapes it for the URI, a space
      // becoming %20. It calls open_external directly, as the https test in open_url would refuse
      // a file URI.
      GFile* file = g_file_new_for_path(path.c_str());
      char* uri = g_file_get_uri(file);
      g_object_unref(file);
      std::string text = uri ? uri : "";
      g_free(uri);
      return open_external(text);
    });
  };
  host.pick_file = [](const std::string& parent, const std::string& title, const std::vector<Host::FileFilter>& filters) {
    // The caller stays blocked until the user answers. The suggested name is empty because
    // run_chooser uses it only when saving.
    return on_main<std::optional<fs::path>>(
        [=] { return run_chooser(GTK_FILE_CHOOSER_ACTION_OPEN, parent, title, "", filters); });
  };
  host.save_file = [](const std::string& parent, const std::string& title, const std::string& suggested,
                      const std::vector<Host::FileFilter>& filters) {
    return on_main<std::optional<fs::path>>(
        [=] { return run_chooser(GTK_FILE_CHOOSER_ACTION_SAVE, parent, title, suggested, filters); });
  };
  host.exit = [](int code) {
    post([code] {
      // The first exit wins: exit(0) followed by exit(1) leaves the code at 0. The code is stored
      // before the main loop is told to quit, so it is in place once the loop returns.
      if (shell->quitting) return;
      shell->quitting = true;
      shell->exit_code = code;
      gtk_main_quit();
    });
  };
}

}  // namespace app::platform
