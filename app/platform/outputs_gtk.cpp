#include "platform/outputs_gtk.hpp"

#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <functional>
#include <future>
#include <string>

namespace app::platform {
namespace {

// Runs `work` on the main thread and waits for its answer (at once when already there).
template <class T, class F>
T on_main(F work) {
  if (g_main_context_is_owner(g_main_context_default())) return work();
  auto task = new std::packaged_task<T()>(std::move(work));
  auto answer = task->get_future();
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* t = static_cast<std::packaged_task<T()>*>(data);
        (*t)();
        delete t;
        return G_SOURCE_REMOVE;
      },
      task, nullptr);
  return answer.get();
}

template <class F>
void post(F work) {
  auto* task = new F(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* t = static_cast<F*>(data);
        (*t)();
        delete t;
        return G_SOURCE_REMOVE;
      },
      task, nullptr);
}

// The output windows are the toplevels that show the output page under their own titles; that
// is how they are found without reaching into the shell's own window list.
const char* output_title(const std::string& label) {
  if (label == "live") return "Live Output";
  if (label == "virtual") return "Virtual Output";
  if (label == "ndi") return "NDI Output";
  return nullptr;
}

GtkWindow* output_window(const std::string& label) {
  const char* title = output_title(label);
  if (!title) return nullptr;
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* item = all; item && !found; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    const char* own = gtk_window_get_title(window);
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    if (!own || std::strcmp(own, title) != 0 || !child || !WEBKIT_IS_WEB_VIEW(child)) continue;
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(child));
    if (uri && std::strstr(uri, "projection.html")) found = window;
  }
  g_list_free(all);
  return found;
}

gboolean refuse_delete(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

// The window manager's show desktop hides every ordinary window, an output among them; showing
// the output ends it, as activating any window would.
void end_show_desktop(GdkWindow* gdk) {
  if (!GDK_IS_X11_WINDOW(gdk)) return;
  Display* x = GDK_WINDOW_XDISPLAY(gdk);
  ::Window root = DefaultRootWindow(x);
  Atom showing = XInternAtom(x, "_NET_SHOWING_DESKTOP", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool on = XGetWindowProperty(x, root, showing, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
                Success &&
            data && format == 32 && count == 1 && *reinterpret_cast<long*>(data) != 0;
  if (data) XFree(data);
  if (!on) return;
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = root;
  message.xclient.message_type = showing;
  message.xclient.format = 32;
  message.xclient.data.l[0] = 0;
  XSendEvent(x, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
  XFlush(x);
}

using Changed = std::function<void()>;

void call_changed(gpointer data) { (*static_cast<Changed*>(data))(); }

void on_screen_change(GdkScreen*, gpointer data) { call_changed(data); }

gboolean on_window_change(GtkWidget*, GdkEvent*, gpointer data) {
  call_changed(data);
  return FALSE;  // the toolkit handles the event as usual
}

void forget_changed(gpointer data, GClosure*) { delete static_cast<Changed*>(data); }

}  // namespace

void install_output_ops(Host& host) {
  host.set_sticky = [](const std::string& label, bool on) {
    post([label, on] {
      if (GtkWindow* window = output_window(label)) {
        if (on) gtk_window_stick(window);
        else gtk_window_unstick(window);
      }
    });
  };
  host.keep_open = [](const std::string& label) {
    post([label] {
      GtkWindow* window = output_window(label);
      if (!window || g_object_get_data(G_OBJECT(window), "selvane-keep-open")) return;
      g_object_set_data(G_OBJECT(window), "selvane-keep-open", GINT_TO_POINTER(1));
      // Runs after the shell's own handler; returning TRUE stops the close.
      g_signal_connect(window, "delete-event", G_CALLBACK(refuse_delete), nullptr);
    });
  };
  host.bring_forward = [](const std::string& label) {
    post([label] {
      GtkWindow* window = output_window(label);
      GdkWindow* gdk = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
      if (!gdk || !gtk_widget_get_visible(GTK_WIDGET(window))) return;
      gtk_window_deiconify(window);
      end_show_desktop(gdk);
      gdk_window_raise(gdk);
    });
  };
  host.watch_displays = [](Changed changed) {
    post([changed = std::move(changed)] {
      GdkDisplay* display = gdk_display_get_default();
      if (!display) return;
      // The screen tells of every change to its monitors at once, after the display's own
      // "monitor-added" and "monitor-removed": a display plugged in or out, and one that only
      // changes its mode (or moves), whose id and place may change with it. Watching the
      // display's signals too would tell of one plug twice.
      if (GdkScreen* screen = gdk_display_get_default_screen(display)) {
        g_signal_connect_data(screen, "monitors-changed", G_CALLBACK(on_screen_change), new Changed(changed),
                              forget_changed, GConnectFlags(0));
      }
    });
  };
  host.watch_window = [](const std::string& label, Changed changed) {
    post([label, changed = std::move(changed)] {
      GtkWindow* window = output_window(label);
      if (!window) return;
      for (const char* signal : {"window-state-event", "map-event", "unmap-event", "configure-event"}) {
        g_signal_connect_data(window, signal, G_CALLBACK(on_window_change), new Changed(changed), forget_changed,
                              GConnectFlags(0));
      }
    });
  };
  host.primary_monitor = [] {
    return on_main<std::optional<std::size_t>>([]() -> std::optional<std::size_t> {
      GdkDisplay* display = gdk_display_get_default();
      GdkMonitor* primary = display ? gdk_display_get_primary_monitor(display) : nullptr;
      if (!primary) return std::nullopt;
      for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        if (gdk_display_get_monitor(display, i) == primary) return static_cast<std::size_t>(i);
      }
      return std::nullopt;
    });
  };
}

}  // namespace app::platform
