#include "outputs_gtk.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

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

// The output windows load the output page with ?window=<label>; that is how they are found
// among the toplevels without reaching into the shell's own window list.
GtkWindow* output_window(const std::string& label) {
  std::string wanted = "window=" + label;
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* item = all; item && !found; item = item->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
    if (!child || !WEBKIT_IS_WEB_VIEW(child)) continue;
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(child));
    if (!uri) continue;
    std::string text = uri;
    auto query = text.find('?');
    if (query == std::string::npos || text.find("projection.html") == std::string::npos) continue;
    std::string rest = text.substr(query + 1);
    if (rest == wanted || rest.starts_with(wanted + "&")) found = GTK_WINDOW(item->data);
  }
  g_list_free(all);
  return found;
}

gboolean refuse_delete(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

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
