// A window whose web process ended (a crash, the memory limit, the process killed) shows nothing
// and answers nothing until its page is loaded again: the console would freeze and the projector
// stay dark. The page is loaded again at once, and it asks the back end for what it shows (the
// console its saved state, an output window the live verse and the styles). A page that keeps
// ending is left alone after a few tries a minute, and the operator is told: by the console, or,
// when it is the console's own page, by a dialog of the shell that offers to load it again.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/shell_gtk.hpp"

namespace app::platform {
namespace {

constexpr std::size_t kReloadsPerMinute = 3;
constexpr auto kReloadWindow = std::chrono::minutes(1);

std::string window_name(const std::string& label) {
  if (label == "main") return "console";
  if (label == "live") return "live output";
  if (label == "virtual") return "virtual output";
  if (label == "ndi") return "NDI output";
  return label + " window";
}

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "it ran out of memory";
    default: return "it was ended";
  }
}

// The page the window shows. Once the splash has gone the start-up handshake is over, so its
// mark is dropped: a console brought back then runs its own checks instead of waiting for a
// handshake that will not come.
std::string page_again(WebKitWebView* view) {
  const char* current = webkit_web_view_get_uri(view);
  std::string uri = current && *current ? current : std::string(kPageOrigin) + "index.html";
  auto mark = uri.find('?');
  if (mark == std::string::npos || find("splash")) return uri;
  std::string query = uri.substr(mark + 1), kept;
  uri.resize(mark);
  for (std::size_t start = 0; start <= query.size();) {
    std::size_t end = std::min(query.find('&', start), query.size());
    std::string part = query.substr(start, end - start);
    if (!part.empty() && part != "bootstrap=1") kept += (kept.empty() ? "" : "&") + part;
    start = end + 1;
  }
  return kept.empty() ? uri : uri + "?" + kept;
}

// The buttons of the dialog telling that the console's page was left stopped.
constexpr int kLoadAgain = 1;
struct NoticeButton {
  const char* label;
  int response;
};
constexpr NoticeButton kNoticeButtons[] = {{"Close", GTK_RESPONSE_CLOSE}, {"Load the console again", kLoadAgain}};

// The message dialogs the shell has open, for the test control, and the one telling of the
// console's page (main thread only).
std::vector<GtkWidget*> open_notices;
GtkWidget* console_notice = nullptr;

// The operator asked for the page: it is no longer stopped, and since this is a fresh start its
// earlier ends no longer count against bringing it back by itself.
void load_again(Window& w) {
  std::string uri = w.stopped_uri.empty() ? page_again(w.view) : w.stopped_uri;
  w.stopped.reset();
  w.stopped_uri.clear();
  w.reloads.clear();
  webkit_web_view_load_uri(w.view, uri.c_str());
}

// The page is left as it is: what it said and which page it was are kept for the operator's
// load, since the view itself soon answers no address (and an output window must never get
// the console's page).
void leave_stopped(Window& w, const std::string& sentence) {
  std::fprintf(stderr, "%s\n", sentence.c_str());
  w.stopped = sentence;
  w.stopped_uri = page_again(w.view);
}

void on_notice_response(GtkDialog* dialog, int response, gpointer) {
  if (response == kLoadAgain) {
    if (Window* main = find("main")) load_again(*main);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_notice_gone(GtkWidget* dialog, gpointer) {
  std::erase(open_notices, dialog);
  if (console_notice == dialog) console_notice = nullptr;
}

// The console cannot tell of its own page, so the shell does, in a dialog of its own. It is not
// modal and runs no loop of its own: the live output goes on being drawn and answered while it
// is open, and nothing of the output windows is touched.
void tell_console_stopped(Window& w, const std::string& sentence) {
  if (console_notice) {
    g_object_set(console_notice, "text", sentence.c_str(), nullptr);
    gtk_window_present(GTK_WINDOW(console_notice));
    return;
  }
  GtkWindow* parent = GTK_IS_OFFSCREEN_WINDOW(w.window) ? nullptr : GTK_WINDOW(w.window);
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING,
                                             GTK_BUTTONS_NONE, "%s", sentence.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Selvane Bible App");
  gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
  // Over the console, never on the display the live output covers.
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  for (const NoticeButton& b : kNoticeButtons) gtk_dialog_add_button(GTK_DIALOG(dialog), b.label, b.response);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), kLoadAgain);
  g_signal_connect(dialog, "response", G_CALLBACK(on_notice_response), nullptr);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_notice_gone), nullptr);
  console_notice = dialog;
  open_notices.push_back(dialog);
  gtk_widget_show_all(dialog);
}

void on_web_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (shell->quitting) return;
  auto now = std::chrono::steady_clock::now();
  std::erase_if(w->reloads, [&](auto at) { return now - at > kReloadWindow; });
  std::string name = window_name(w->label);
  if (w->reloads.size() >= kReloadsPerMinute) {
    std::string sentence = "The page of the " + name + " stopped again (" + reason_text(reason) +
                           ") and was not reloaded: it stopped " + std::to_string(kReloadsPerMinute + 1) +
                           " times within a minute. ";
    if (w->label == "main") {
      sentence += "The live output stays as it is. Load the console again now, or restart the application later.";
      leave_stopped(*w, sentence);
      tell_console_stopped(*w, sentence);
      return;
    }
    sentence += w->label == "live" || w->label == "virtual"
                    ? "Load it again from the console's Live pane, or restart the application."
                    : "Restart the application to bring it back.";
    // Kept, not only sent: a console that is down now asks for it when it comes back.
    leave_stopped(*w, sentence);
    shell->host.emit("main", "page-stopped", json{{"label", w->label}, {"message", sentence}});
    return;
  }
  w->reloads.push_back(now);
  std::fprintf(stderr, "The page of the %s stopped (%s); loading it again.\n", name.c_str(), reason_text(reason));
  webkit_web_view_load_uri(view, page_again(view).c_str());
}

}  // namespace

void bring_back_stopped_pages(Window& w) {
  g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(on_web_process_gone), &w);
}

std::optional<std::string> stopped_page(const std::string& label) {
  Window* w = find(label);
  return w ? w->stopped : std::nullopt;
}

Done load_page_again(const std::string& label) {
  Window* w = find(label);
  if (!w) return std::unexpected("There is no " + window_name(label) + " to load.");
  load_again(*w);
  return {};
}

std::optional<Reply> notice_test_op(const json& request) {
  std::string op = request.value("op", "");
  if (op == "message-dialogs") {
    return on_main<Reply>([]() -> Reply {
      json list = json::array();
      for (GtkWidget* dialog : open_notices) {
        gchar* text = nullptr;
        g_object_get(dialog, "text", &text, nullptr);
        json buttons = json::array();
        for (const NoticeButton& b : kNoticeButtons) {
          if (gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), b.response)) buttons.push_back(b.label);
        }
        list.push_back({{"title", gtk_window_get_title(GTK_WINDOW(dialog))},
                        {"text", text ? text : ""},
                        {"buttons", std::move(buttons)},
                        {"visible", static_cast<bool>(gtk_widget_get_visible(dialog))}});
        g_free(text);
      }
      return list;
    });
  }
  if (op == "answer-message-dialog") {
    std::string button = request.value("button", "");
    return on_main<Reply>([button]() -> Reply {
      for (GtkWidget* dialog : open_notices) {
        for (const NoticeButton& b : kNoticeButtons) {
          GtkWidget* widget = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), b.response);
          if (!widget || button != b.label) continue;
          // As a click on it would: the dialog answers with that button's response.
          gtk_button_clicked(GTK_BUTTON(widget));
          return nullptr;
        }
      }
      return std::unexpected("No dialog shows a button " + button + ".");
    });
  }
  return std::nullopt;
}

}  // namespace app::platform
