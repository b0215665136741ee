// The windows: creating one with its web view, what the window manager shows of it, where its
// page may go, and its end.
#include <gdk/gdkx.h>

#include <cmath>
#include <cstdio>

#include "platform/shell_gtk.hpp"

namespace app::platform {
namespace {

// A window the toolkit shows may still be off the screen: minimised, or unmapped by the window
// manager (show desktop, or a map it has not carried out yet). The X server knows for sure.
bool off_screen(GtkWidget* widget) {
  // There is no GdkWindow until the widget is realised, so a window that was never shown counts as
  // off the screen.
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk || !gtk_widget_get_mapped(widget)) return true;
  if (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) return true;
  // Other display back ends have no such query here, so a mapped window that is not iconified is
  // taken to be on screen.
  if (!GDK_IS_X11_WINDOW(gdk)) return false;
  XWindowAttributes attributes;
  Display* x = GDK_WINDOW_XDISPLAY(gdk);
  if (!XGetWindowAttributes(x, GDK_WINDOW_XID(gdk), &attributes)) return true;
  // IsViewable needs every ancestor mapped as well. A window manager that hides its frame around
  // our window leaves ours mapped but unviewable, which GTK's own mapped flag does not show.
  return attributes.map_state != IsViewable;
}

}  // namespace

// Reads the live state from the toolkit on each call, so it belongs on the main thread.
WindowInfo info_of(const Window& w) {
  WindowInfo info;
  info.label = w.label;
  // An offscreen window is drawn but never on screen.
  info.visible = !GTK_IS_OFFSCREEN_WINDOW(w.window) && gtk_widget_get_visible(w.window);
  // Tied to visible: a window the application has hidden reports both as false, and one the window
  // manager took off the screen reports both as true.
  info.minimized = info.visible && off_screen(w.window);
  int x = 0, y = 0, width = 0, height = 0;
  if (GTK_IS_OFFSCREEN_WINDOW(w.window)) {
    // The size request is where create_window put the size of an offscreen window. Its position
    // stays 0, 0.
    gtk_widget_get_size_request(w.window, &width, &height);
  } else {
    gtk_window_get_position(GTK_WINDOW(w.window), &x, &y);
    gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
  }
  info.x = x;
  info.y = y;
  info.width = width;
  info.height = height;
  // The frame includes the window manager's borders and title bar, unlike the size above. Before
  // the window is mapped, the frame fields keep their defaults.
  if (GdkWindow* gdk = gtk_widget_get_window(w.window); gdk && gtk_widget_get_mapped(w.window)) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    info.frame_width = frame.width;
    info.frame_height = frame.height;
  }
  return info;
}

// Success means that the handler was launched, not that it managed to show the address.
Done open_external(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    // The message is copied, since it belongs to the GError freed on the next line.
    std::string text = error ? error->message : "The desktop could not open it.";
    if (error) g_error_free(error);
    return std::unexpected(text);
  }
  return {};
}

namespace {

// Pages stay inside the embedded pages; https links go to the desktop's browser.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // FALSE leaves other decisions, such as those about responses, to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string uri = raw ? raw : "";
  // The slash that ends kPageOrigin matters to the prefix test: a host name that merely begins
  // with "localhost" does not pass.
  bool inside = uri.rfind(kPageOrigin, 0) == 0 || uri == "about:blank";
  // A request for a new window is turned down even for an inside page, as windows are made through
  // create_window.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && inside) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  // The user gesture is required so that a page cannot start the browser from a script or a
  // redirect by itself.
  if (uri.rfind("https://", 0) == 0 && webkit_navigation_action_is_user_gesture(action)) {
    if (auto done = open_external(uri); !done) std::fprintf(stderr, "Could not open %s: %s\n", uri.c_str(), done.error().c_str());
  }
  return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // Erasing the entry frees the Window, so pointers from find must not be kept past this point.
  // The entry is matched by address, the same one the signals were connected with.
  std::erase_if(shell->windows, [w](const auto& owned) { return owned.get() == w; });
}

// The window's own colour, drawn from its first frame: until the page paints, the toolkit would
// otherwise show its theme's light grey (a flash in front of the congregation on the live window).
void paint_window_background(GtkWidget* window, const Rgba& colour, bool transparent) {
  char css[128];
  std::snprintf(css, sizeof css, "window { background-color: rgba(%u, %u, %u, %.3f); background-image: none; }",
                unsigned{colour.r}, unsigned{colour.g}, unsigned{colour.b}, transparent ? 0.0 : colour.a / 255.0);
  GtkCssProvider* provider = gtk_css_provider_new();
  if (gtk_css_provider_load_from_data(provider, css, -1, nullptr)) {
    // Added to this widget's own style context, so other windows keep their colours. Application
    // priority outranks the theme.
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  // The style context holds its own reference by now; if loading failed, this frees the provider.
  g_object_unref(provider);
}

}  // namespace

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // A copy, because the handler may destroy the window, and with it the Window that holds the
  // label.
  std::string label = w->label;
  if (shell->handlers.close_requested) shell->handlers.close_requested(shell->host, label);
  // FALSE lets GTK go on to destroy the window, which runs on_destroy and drops it from the list.
  return FALSE;
}

// Main thread only. A failure returns before the Window joins the list, so nothing half-made can
// be found by label.
Done create_window(const WindowOptions& options) {
  // Labels must be unique, since find stops at the first match.
  if (find(options.label)) return std::unexpected("A window labelled " + options.label + " already exists.");
  auto owned = std::make_unique<Window>();
  Window* w = owned.get();
  w->label = options.label;
  // Sizes are rounded and kept at 1 or more: 1280.5 becomes 1281, while 0.3 rounds to 0 and is
  // raised to 1.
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
    // One limit may be given without the other: a minimum width of 800 alone becomes 800 by 1.
    geometry.min_width = static_cast<int>(std::lround(options.min_width.value_or(1)));
    geometry.min_height = static_cast<int>(std::lround(options.min_height.value_or(1)));
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    // Kept for set_size, which lets the minimum give way on a display too small for it.
    g_object_set_data(G_OBJECT(window), "selvane-min-width", GINT_TO_POINTER(geometry.min_width));
    g_object_set_data(G_OBJECT(window), "selvane-min-height", GINT_TO_POINTER(geometry.min_height));
  }
  gtk_window_set_decorated(window, options.decorations);
  paint_window_background(w->window, options.background, options.transparent);
  if (options.transparent) {
    // The visual has to be chosen before the window is realised. On a screen without an alpha
    // visual the lookup gives null and the default visual stays.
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
  // An undecorated window opened without focus refuses the keyboard altogether, while a decorated
  // one opened without focus can still be clicked into.
  gtk_window_set_accept_focus(window, options.focus || options.decorations);
  // Both coordinates are needed; with one alone the window manager places the window. Fractions
  // are cut off, so 10.9 becomes 10.
  if (options.x && options.y) gtk_window_move(window, static_cast<int>(*options.x), static_cast<int>(*options.y));

  WebKitUserContentManager* content = bridge_content(*w);

  w->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
  // The view holds its own reference, so the one from bridge_content is given back.
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The web inspector is available only under test control. run_shell stores the control before it
  // calls setup, so windows created there already see it.
  webkit_settings_set_enable_developer_extras(settings, shell->control != nullptr);
  if (options.software_drawing) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  // Bytes are scaled to the range 0 to 1, so 51 becomes 0.2. A transparent window gets alpha 0
  // whatever its background says, matching the colour painted on the window around the view.
  GdkRGBA background{options.background.r / 255.0, options.background.g / 255.0, options.background.b / 255.0,
                     options.transparent ? 0.0 : options.background.a / 255.0};
  webkit_web_view_set_background_color(w->view, &background);
  // Connected before the load below, so the first navigation is checked as well.
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w);
  bring_back_stopped_pages(*w);
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), w);
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), w);
  // Listed before the page starts loading, so calls from the page can find their window. The move
  // leaves the Window at the same address, and w stays valid for the signals above.
  shell->windows.push_back(std::move(owned));

  webkit_web_view_load_uri(w->view, (std::string(kPageOrigin) + options.url).c_str());
  // The view is shown even in a hidden window, so showing the window later is enough to reveal the
  // page, which loads meanwhile.
  gtk_widget_show(GTK_WIDGET(w->view));
  // An offscreen window must be shown to be drawn at all, so it is shown even when visible is
  // false.
  if (options.visible || options.offscreen) {
    gtk_widget_show(w->window);
    if (options.focus && !options.offscreen) gtk_window_present(window);
  }
  return {};
}

}  // namespace app::platform
