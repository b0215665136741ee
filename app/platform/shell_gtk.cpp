// The Host over GTK 3 and WebKitGTK 4.1. Every toolkit call happens on the main thread: members
// called from other threads post their work there (and wait for it when they return a value).
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "../asset_files.hpp"
#include "../folders.hpp"
#include "../json_text.hpp"
#include "../models.hpp"
#include "../tasks.hpp"
#include "../net/http.hpp"
#include "../service/hub.hpp"
#include "outputs_gtk.hpp"
#include "frame_cairo.hpp"
#include "icon_gtk.hpp"
#include "pages.hpp"
#include "shell.hpp"
#include "test_control.hpp"

namespace app::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kPageOrigin = "app://localhost/";
constexpr auto kSnapshotDeadline = 3s;

// Every page is served with this policy; a page may narrow it further with its own meta tag.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' asset: http://asset.localhost data:; media-src 'self' data: blob:";

// Shown in place of a page that is not part of this build, so that the window still has a
// document (and the native object) instead of an error screen.
constexpr std::string_view kMissingPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Selvane Bible App</title></head>"
    "<body style=\"background:#0f172a\"></body></html>";

// The native object of every page (see shell.hpp). @LABEL@ is the window's label as JSON text.
constexpr std::string_view kTransport = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  const listeners = new Map();
  let next = 1;
  const native = {
    label: @LABEL@,
    invoke(channel, args) {
      if (!handler) return Promise.reject(new Error('The native bridge is not available.'));
      // JSON text both ways: WebKit's own value conversion does not keep the order of object keys.
      let message;
      try {
        message = JSON.stringify({ channel: String(channel), args: Array.isArray(args) ? args : [] });
      } catch (error) {
        return Promise.reject(error);
      }
      return handler.postMessage(message).then((text) => JSON.parse(text));
    },
    listen(event, callback) {
      const id = next++;
      listeners.set(id, { event: String(event), callback });
      return Promise.resolve(id);
    },
    unlisten(id) {
      listeners.delete(id);
      return Promise.resolve();
    },
    assetUrl(path) {
      return 'asset://localhost/' + encodeURIComponent(String(path));
    },
  };
  Object.defineProperty(native, '_emit', {
    value(event, payload) {
      for (const entry of Array.from(listeners.values())) {
        if (entry.event !== event) continue;
        try { entry.callback(payload); } catch (error) { console.error(error); }
      }
    },
  });
  Object.defineProperty(window, '__selvane__', { value: Object.freeze(native), configurable: false });
})();)JS";

struct Window {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

struct Shell {
  Handlers handlers;
  Host host;
  std::thread::id main_thread;
  std::vector<std::unique_ptr<Window>> windows;  // main thread only, creation order
  int exit_code = 0;
  bool quitting = false;
  fs::path asset_root;
  std::optional<fs::path> test_pages;  // pages served before the embedded ones (tests only)
  std::unique_ptr<TestControl> control;
};

Shell* shell = nullptr;

std::string to_text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// --- Main thread -----------------------------------------------------------------------------------

void post(std::function<void()> work) {
  auto* heap = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        try {
          (*static_cast<std::function<void()>*>(data))();
        } catch (const std::exception& e) {
          std::fprintf(stderr, "Main-thread task failed: %s\n", e.what());
        } catch (...) {
          std::fprintf(stderr, "Main-thread task failed\n");
        }
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool on_main_thread() { return std::this_thread::get_id() == shell->main_thread; }

template <class T>
T on_main(std::function<T()> work) {
  if (on_main_thread()) return work();
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  post([promise, work = std::move(work)] {
    if constexpr (std::is_void_v<T>) {
      work();
      promise->set_value();
    } else {
      promise->set_value(work());
    }
  });
  return future.get();
}

Window* find(const std::string& label) {
  for (auto& w : shell->windows) {
    if (w->label == label) return w.get();
  }
  return nullptr;
}

// A window the toolkit shows may still be off the screen: minimised, or unmapped by the window
// manager (show desktop, or a map it has not carried out yet). The X server knows for sure.
bool off_screen(GtkWidget* widget) {
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk || !gtk_widget_get_mapped(widget)) return true;
  if (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) return true;
  if (!GDK_IS_X11_WINDOW(gdk)) return false;
  XWindowAttributes attributes;
  Display* x = GDK_WINDOW_XDISPLAY(gdk);
  if (!XGetWindowAttributes(x, GDK_WINDOW_XID(gdk), &attributes)) return true;
  return attributes.map_state != IsViewable;
}

WindowInfo info_of(const Window& w) {
  WindowInfo info;
  info.label = w.label;
  // An offscreen window is drawn but never on screen.
  info.visible = !GTK_IS_OFFSCREEN_WINDOW(w.window) && gtk_widget_get_visible(w.window);
  info.minimized = info.visible && off_screen(w.window);
  int x = 0, y = 0, width = 0, height = 0;
  if (GTK_IS_OFFSCREEN_WINDOW(w.window)) {
    gtk_widget_get_size_request(w.window, &width, &height);
  } else {
    gtk_window_get_position(GTK_WINDOW(w.window), &x, &y);
    gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
  }
  info.x = x;
  info.y = y;
  info.width = width;
  info.height = height;
  return info;
}

// --- Pages -----------------------------------------------------------------------------------------

std::string percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

void finish_with_bytes(WebKitURISchemeRequest* request, std::string_view bytes, std::string_view type, int status,
                       bool owned_copy) {
  GInputStream* stream;
  if (owned_copy) {
    stream = g_memory_input_stream_new_from_data(g_memdup2(bytes.data(), bytes.size()), bytes.size(), g_free);
  } else {
    stream = g_memory_input_stream_new_from_data(bytes.data(), bytes.size(), nullptr);
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes.size()));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, std::string(type).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (type == "text/html") soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  const char* raw = webkit_uri_scheme_request_get_path(request);
  std::string path = percent_decode(raw ? raw : "");
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  if (path.empty()) path = "index.html";
  if (shell->test_pages && path.find("..") == std::string::npos) {
    gchar* contents = nullptr;
    gsize length = 0;
    if (g_file_get_contents((*shell->test_pages / path).c_str(), &contents, &length, nullptr)) {
      finish_with_bytes(request, std::string_view(contents, length), media_type(path), 200, true);
      g_free(contents);
      return;
    }
  }
  if (auto bytes = page(path)) {
    finish_with_bytes(request, *bytes, media_type(path), 200, false);
  } else if (media_type(path) == "text/html") {
    finish_with_bytes(request, kMissingPage, "text/html", 404, false);
  } else {
    finish_with_error(request, G_IO_ERROR_NOT_FOUND, "Not found");
  }
}

// Local files for the pages (profile background images), only pictures from inside the asset
// folder and under the size cap. The checks and the open run on a worker; WebKit then reads the
// file stream in chunks on GIO's threads, so a large image never stalls the window thread.
void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const char* raw = webkit_uri_scheme_request_get_path(request);
  std::string path = percent_decode(raw ? raw : "");
  while (path.size() > 1 && path[0] == '/' && path[1] == '/') path.erase(path.begin());
  g_object_ref(request);
  spawn([request, path, root = shell->asset_root] {
    auto file = check_asset(root, path);
    GFileInputStream* stream = nullptr;
    std::string error = file ? "" : file.error();
    if (file) {
      GFile* handle = g_file_new_for_path(file->path.c_str());
      GError* open_error = nullptr;
      stream = g_file_read(handle, nullptr, &open_error);
      g_object_unref(handle);
      if (!stream) {
        error = "The file could not be read.";
        if (open_error) g_error_free(open_error);
      }
    }
    post([request, stream, error, file] {
      if (!stream) {
        finish_with_error(request, G_IO_ERROR_PERMISSION_DENIED, error.c_str());
      } else {
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(G_INPUT_STREAM(stream), static_cast<gint64>(file->size));
        webkit_uri_scheme_response_set_status(response, 200, nullptr);
        webkit_uri_scheme_response_set_content_type(response, file->type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Cache-Control", "no-store");
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
      }
      g_object_unref(request);
    });
  });
}

// --- Web views -------------------------------------------------------------------------------------

Done open_external(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "The desktop could not open it.";
    if (error) g_error_free(error);
    return std::unexpected(text);
  }
  return {};
}

// Pages stay inside the embedded pages; https links go to the desktop's browser.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string uri = raw ? raw : "";
  bool inside = uri.rfind(kPageOrigin, 0) == 0 || uri == "about:blank";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && inside) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (uri.rfind("https://", 0) == 0 && webkit_navigation_action_is_user_gesture(action)) {
    if (auto done = open_external(uri); !done) std::fprintf(stderr, "Could not open %s: %s\n", uri.c_str(), done.error().c_str());
  }
  return TRUE;
}

// The reply's error text goes to WebKit as a C string: a NUL would cut it short.
std::string error_text(std::string text) {
  for (std::size_t at; (at = text.find('\0')) != std::string::npos;) text.replace(at, 1, "\xEF\xBF\xBD");
  return text;
}

gboolean on_ipc_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<Window*>(data);
  constexpr const char* kShape = "The ipc command needs a channel name and an argument list.";
  json message;
  if (jsc_value_is_string(value)) {
    char* raw = jsc_value_to_string(value);
    // Depth and size are limited before anything copies or prints the value.
    auto parsed = parse_limited(raw ? raw : "null", "The request", kMaxMessageBytes);
    g_free(raw);
    if (!parsed) {
      std::string why = parsed.error().kind == JsonRefusal::Kind::invalid ? kShape : parsed.error().sentence;
      webkit_script_message_reply_return_error_message(reply, why.c_str());
      return TRUE;
    }
    message = std::move(*parsed);
  }
  if (!message.is_object() || !message["channel"].is_string() || !message["args"].is_array()) {
    webkit_script_message_reply_return_error_message(reply, kShape);
    return TRUE;
  }
  webkit_script_message_reply_ref(reply);
  JSCContext* context = jsc_value_get_context(value);
  g_object_ref(context);
  auto respond = [reply, context](Reply answer) {
    post([reply, context, answer = std::move(answer)] {
      if (answer) {
        std::string text = to_text(*answer);
        JSCValue* result = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, result);
        g_object_unref(result);
      } else {
        webkit_script_message_reply_return_error_message(reply, error_text(answer.error()).c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  };
  shell->handlers.ipc(shell->host, w->label, message["channel"].get<std::string>(), std::move(message["args"]),
                      std::move(respond));
  return TRUE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  std::string label = w->label;
  if (shell->handlers.close_requested) shell->handlers.close_requested(shell->host, label);
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  std::erase_if(shell->windows, [w](const auto& owned) { return owned.get() == w; });
}

void on_web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = static_cast<Window*>(data);
  std::fprintf(stderr, "The page of window %s stopped (%d)\n", w->label.c_str(), static_cast<int>(reason));
}

// The window's own colour, drawn from its first frame: until the page paints, the toolkit would
// otherwise show its theme's light grey (a flash in front of the congregation on the live window).
void paint_window_background(GtkWidget* window, const Rgba& colour, bool transparent) {
  char css[128];
  std::snprintf(css, sizeof css, "window { background-color: rgba(%u, %u, %u, %.3f); background-image: none; }",
                unsigned{colour.r}, unsigned{colour.g}, unsigned{colour.b}, transparent ? 0.0 : colour.a / 255.0);
  GtkCssProvider* provider = gtk_css_provider_new();
  if (gtk_css_provider_load_from_data(provider, css, -1, nullptr)) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  g_object_unref(provider);
}

Done create_window(const WindowOptions& options) {
  if (find(options.label)) return std::unexpected("A window labelled " + options.label + " already exists.");
  auto owned = std::make_unique<Window>();
  Window* w = owned.get();
  w->label = options.label;
  int width = std::max(1, static_cast<int>(std::lround(options.width)));
  int height = std::max(1, static_cast<int>(std::lround(options.height)));
  w->window = options.offscreen ? gtk_offscreen_window_new() : gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!w->window) return std::unexpected("The window " + options.label + " could not be created.");
  GtkWindow* window = GTK_WINDOW(w->window);
  gtk_window_set_title(window, options.title.c_str());
  if (options.offscreen) {
    gtk_widget_set_size_request(w->window, width, height);
  } else {
    gtk_window_set_default_size(window, width, height);
  }
  if (options.min_width || options.min_height) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(std::lround(options.min_width.value_or(1)));
    geometry.min_height = static_cast<int>(std::lround(options.min_height.value_or(1)));
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(window, options.decorations);
  paint_window_background(w->window, options.background, options.transparent);
  if (options.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w->window))) {
      gtk_widget_set_visual(w->window, visual);
    }
    gtk_widget_set_app_paintable(w->window, TRUE);
  }
  gtk_window_set_keep_above(window, options.always_on_top);
  if (options.sticky) gtk_window_stick(window);
  gtk_window_set_skip_taskbar_hint(window, options.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, options.skip_pager);
  gtk_window_set_focus_on_map(window, options.focus);
  gtk_window_set_accept_focus(window, options.focus || options.decorations);
  if (options.x && options.y) gtk_window_move(window, static_cast<int>(*options.x), static_cast<int>(*options.y));

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "ipc", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::ipc", G_CALLBACK(on_ipc_message), w);
  std::string transport(kTransport);
  transport.replace(transport.find("@LABEL@"), 7, to_text(json(options.label)));
  WebKitUserScript* script = webkit_user_script_new(transport.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  w->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, shell->control != nullptr);
  if (options.software_drawing) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  GdkRGBA background{options.background.r / 255.0, options.background.g / 255.0, options.background.b / 255.0,
                     options.transparent ? 0.0 : options.background.a / 255.0};
  webkit_web_view_set_background_color(w->view, &background);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_gone), w);
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), w);
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), w);
  shell->windows.push_back(std::move(owned));

  webkit_web_view_load_uri(w->view, (std::string(kPageOrigin) + options.url).c_str());
  gtk_widget_show(GTK_WIDGET(w->view));
  if (options.visible || options.offscreen) {
    gtk_widget_show(w->window);
    if (options.focus && !options.offscreen) gtk_window_present(window);
  }
  return {};
}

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
    if (model && *model) name += (name.empty() ? "" : " ") + std::string(model);
    if (!name.empty()) monitor.name = name;
    monitor.x = area.x * scale;
    monitor.y = area.y * scale;
    monitor.width = static_cast<std::uint32_t>(area.width * scale);
    monitor.height = static_cast<std::uint32_t>(area.height * scale);
    monitor.scale = scale;
    out.push_back(monitor);
  }
  return out;
}

struct Pending {
  std::promise<std::expected<json, std::string>> script;
  std::promise<std::expected<Image, std::string>> picture;
};

void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    pending->script.set_value(std::unexpected(error ? error->message : "The page script failed."));
    if (error) g_error_free(error);
    return;
  }
  json out;
  if (jsc_value_is_string(value)) {
    char* raw = jsc_value_to_string(value);
    out = json::parse(raw ? raw : "null", nullptr, false);
    g_free(raw);
    if (out.is_discarded()) out = nullptr;
  }
  g_object_unref(value);
  pending->script.set_value(std::move(out));
}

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
    cairo_t* probe = cairo_create(surface);
    double x1, y1, x2, y2;
    cairo_clip_extents(probe, &x1, &y1, &x2, &y2);
    cairo_destroy(probe);
    width = static_cast<int>(std::lround((x2 - x1) * sx));
    height = static_cast<int>(std::lround((y2 - y1) * sy));
    image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(image);
    cairo_scale(cr, sx, sy);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  cairo_surface_flush(image);
  Image out;
  out.width = static_cast<std::uint32_t>(cairo_image_surface_get_width(image));
  out.height = static_cast<std::uint32_t>(cairo_image_surface_get_height(image));
  int stride = cairo_image_surface_get_stride(image);
  const unsigned char* data_ptr = cairo_image_surface_get_data(image);
  out.bgra.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  for (std::uint32_t row = 0; row < out.height; ++row) {
    std::memcpy(out.bgra.data() + static_cast<std::size_t>(row) * out.width * 4, data_ptr + row * stride,
                static_cast<std::size_t>(out.width) * 4);
  }
  if (image != surface) cairo_surface_destroy(image);
  cairo_surface_destroy(surface);
  pending->picture.set_value(std::move(out));
}

std::vector<std::string> patterns(const std::vector<std::string>& extensions) {
  std::vector<std::string> out;
  for (const auto& e : extensions) out.push_back("*." + e);
  return out;
}

void add_filters(GtkFileChooser* chooser, const std::vector<Host::FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& p : patterns(f.extensions)) gtk_file_filter_add_pattern(filter, p.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

std::optional<fs::path> run_chooser(GtkFileChooserAction action, const std::string& parent, const std::string& title,
                                    const std::string& suggested, const std::vector<Host::FileFilter>& filters) {
  // A window test has said what this dialog answers; no dialog is shown then.
  if (auto answer = take_dialog_answer()) return *answer;
  Window* owner = find(parent);
  GtkWindow* transient = owner && !GTK_IS_OFFSCREEN_WINDOW(owner->window) ? GTK_WINDOW(owner->window) : nullptr;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), transient, action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), transient != nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  add_filters(chooser, filters);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!suggested.empty()) gtk_file_chooser_set_current_name(chooser, suggested.c_str());
  }
  std::optional<fs::path> chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // Only a local file counts; anything else is a dismissed dialog.
    if (char* name = gtk_file_chooser_get_filename(chooser)) {
      chosen = fs::path(name);
      g_free(name);
    }
  }
  g_object_unref(dialog);
  return chosen;
}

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
        gtk_widget_destroy(w->window);
      }
    });
  };
  host.set_position = [](const std::string& label, double x, double y) {
    post([=] {
      if (Window* w = find(label)) gtk_window_move(GTK_WINDOW(w->window), static_cast<int>(x), static_cast<int>(y));
    });
  };
  host.set_size = [](const std::string& label, double width, double height) {
    post([=] {
      Window* w = find(label);
      if (!w) return;
      int iw = std::max(1, static_cast<int>(std::lround(width))), ih = std::max(1, static_cast<int>(std::lround(height)));
      if (GTK_IS_OFFSCREEN_WINDOW(w->window)) {
        gtk_widget_set_size_request(w->window, iw, ih);
      } else {
        gtk_window_set_default_size(GTK_WINDOW(w->window), iw, ih);
        gtk_window_resize(GTK_WINDOW(w->window), iw, ih);
      }
    });
  };
  host.set_always_on_top = [](const std::string& label, bool on) {
    post([=] {
      if (Window* w = find(label)) gtk_window_set_keep_above(GTK_WINDOW(w->window), on);
    });
  };
  host.monitors = [] { return on_main<std::vector<Monitor>>([] { return list_monitors(); }); };
  host.window_monitor = [](const std::string& label) {
    return on_main<std::optional<std::size_t>>([label]() -> std::optional<std::size_t> {
      Window* w = find(label);
      GdkWindow* gdk = w ? gtk_widget_get_window(w->window) : nullptr;
      GdkDisplay* display = gdk_display_get_default();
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
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  };
  auto event_script = [](const std::string& event, const json& payload) {
    return "window.__selvane__&&window.__selvane__._emit(" + to_text(json(event)) + "," + to_text(payload) + ");";
  };
  host.emit = [=](const std::string& label, const std::string& event, const json& payload) {
    post([=, script = event_script(event, payload)] {
      if (Window* w = find(label)) deliver(*w, script);
    });
  };
  host.emit_all = [=](const std::string& event, const json& payload) {
    post([=, script = event_script(event, payload)] {
      for (auto& w : shell->windows) deliver(*w, script);
    });
  };

  host.run_script = [](const std::string& label, const std::string& script) -> std::expected<json, std::string> {
    auto* pending = new Pending;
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
      webkit_web_view_call_async_javascript_function(w->view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                     on_script_done, pending);
    });
    return future.get();
  };
  host.snapshot = [](const std::string& label) -> std::expected<Image, std::string> {
    auto* pending = new Pending;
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
      gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
      gtk_clipboard_store(clipboard);
      return {};
    });
  };
  host.open_url = [](const std::string& url) {
    return on_main<Done>([url]() -> Done {
      if (url.rfind("https://", 0) != 0) return std::unexpected("Only https addresses can be opened: " + url);
      return open_external(url);
    });
  };
  host.open_path = [](const fs::path& path) {
    return on_main<Done>([path]() -> Done {
      GFile* file = g_file_new_for_path(path.c_str());
      char* uri = g_file_get_uri(file);
      g_object_unref(file);
      std::string text = uri ? uri : "";
      g_free(uri);
      return open_external(text);
    });
  };
  host.pick_file = [](const std::string& parent, const std::string& title, const std::vector<Host::FileFilter>& filters) {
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
      if (shell->quitting) return;
      shell->quitting = true;
      shell->exit_code = code;
      gtk_main_quit();
    });
  };
}

// The packed page index is read on a thread of its own with a roomy stack, away from the
// toolkit; a damaged build ends the process with 101 before anything shows.
bool load_pages_on_own_thread() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  static bool loaded = false;
  pthread_t thread;
  auto body = [](void*) -> void* {
    try {
      load_pages();
      loaded = true;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Could not read the built-in pages: %s\n", e.what());
    }
    return nullptr;
  };
  if (pthread_create(&thread, &attr, body, nullptr) != 0) {
    pthread_attr_destroy(&attr);
    std::fprintf(stderr, "Could not start the page loader thread\n");
    return false;
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  return loaded;
}

std::optional<std::string> option(int argc, char** argv, std::string_view name) {
  std::string prefix = "--" + std::string(name) + "=";
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a.rfind(prefix, 0) == 0) return std::string(a.substr(prefix.size()));
  }
  return std::nullopt;
}

}  // namespace

int run_shell(int argc, char** argv, Handlers handlers) {
  if (!load_pages_on_own_thread()) return 101;

  // The toolkit's own log lines are not ours to show.
  g_log_set_handler("Gtk", G_LOG_LEVEL_WARNING, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  // The desktop matches the windows to the installed entry (selvane-bible.desktop) by this name.
  g_set_prgname("selvane-bible");
  g_set_application_name("Selvane Bible App");
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "error while building Selvane Bible App: no display is available\n");
    return 1;
  }
  // After the toolkit's start, which would otherwise set the class from the capitalised name.
  gdk_set_program_class("selvane-bible");
  install_window_icon();
  static Shell instance;
  shell = &instance;
  shell->handlers = std::move(handlers);
  shell->main_thread = std::this_thread::get_id();

  std::error_code ec;
  fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  shell->host.folders = resolve_folders(executable);
  auto control_path = option(argc, argv, "test-control");
  if (control_path) {
    if (auto resources = option(argc, argv, "resources-dir")) shell->host.folders.resources = *resources;
    if (auto pages = option(argc, argv, "test-pages")) shell->test_pages = fs::path(*pages);
    if (auto ca = option(argc, argv, "test-ca-file")) net::set_test_ca_file(*ca);
    if (auto catalog = option(argc, argv, "test-model-catalog")) {
      if (auto used = models::use_test_catalogue(*catalog); !used) {
        std::fprintf(stderr, "%s\n", used.error().c_str());
        return 1;
      }
    }
    // A test names its service in hub.env; it never reaches the build's own address.
    hub::forget_builtin_api_url();
  }
  if (auto documents = documents_folder(shell->host.folders)) shell->asset_root = *documents / "SelvaneBibleProfiles";

  WebKitWebContext* context = webkit_web_context_get_default();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_web_context_register_uri_scheme(context, "app", serve_page, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, "asset", serve_asset, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  webkit_security_manager_register_uri_scheme_as_secure(security, "asset");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "asset");
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  fill_host(shell->host);
  install_output_ops(shell->host);

  if (control_path) {
    auto control = start_test_control(*control_path, shell->host, shell->handlers.test_op);
    if (!control) {
      std::fprintf(stderr, "Could not open the test control at %s: %s\n", control_path->c_str(), control.error().c_str());
      return 1;
    }
    shell->control = std::move(*control);
  }

  if (auto done = shell->handlers.setup(shell->host); !done) {
    std::fprintf(stderr, "Selvane Bible App could not start: %s\n", done.error().c_str());
    return 1;
  }
  gtk_main();
  if (shell->handlers.exiting) shell->handlers.exiting();
  return shell->exit_code;
}

}  // namespace app::platform
