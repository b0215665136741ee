#pragma once
// The shell's own state and helpers, shared by its files (never included outside app/platform/):
// the windows by label, the main thread and the work posted to it, and the pieces one file of
// the shell hands another.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/host.hpp"
#include "core/json.hpp"
#include "platform/shell.hpp"
#include "platform/test_control.hpp"

namespace app::platform {

inline constexpr const char* kPageOrigin = "app://localhost/";

struct Window {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::vector<std::chrono::steady_clock::time_point> reloads;  // the page brought back, within the last minute
  std::optional<std::string> stopped;  // the page was left stopped: the sentence that told so
  std::string stopped_uri;             // and the page it showed (a stopped view forgets it)
};

struct Shell {
  Handlers handlers;
  Host host;
  std::thread::id main_thread;
  std::vector<std::unique_ptr<Window>> windows;  // main thread only, creation order
  int exit_code = 0;
  bool quitting = false;
  std::filesystem::path asset_root;
  std::optional<std::filesystem::path> test_pages;  // pages served before the embedded ones (tests only)
  std::unique_ptr<TestControl> control;
};

// The one shell, set by run_shell before the loop starts.
extern Shell* shell;

std::string to_text(const json& value);

// Runs `work` on the main thread, later; the caller does not wait.
void post(std::function<void()> work);
bool on_main_thread();

// Runs `work` on the main thread and answers what it answers; at once when already there.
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

// The window with the label (main thread only).
Window* find(const std::string& label);

// windows_gtk.cpp
Done create_window(const WindowOptions& options);
WindowInfo info_of(const Window& w);
// A window was asked to close: the application hears of it; the close goes ahead.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
// Hands the address to the desktop's own handler (the browser for https).
Done open_external(const std::string& uri);

// recovery_gtk.cpp: a page whose web process ended is loaded again (a few times a minute at most).
void bring_back_stopped_pages(Window& w);
// The sentence of a page left stopped, and loading it again on the operator's word (main thread).
std::optional<std::string> stopped_page(const std::string& label);
Done load_page_again(const std::string& label);
// The test control's view of the shell's message dialogs: "message-dialogs" -> [{title, text,
// buttons, visible}], "answer-message-dialog" {button} -> null once that button was clicked.
// Nothing for any other request.
std::optional<Reply> notice_test_op(const json& request);

// ipc_gtk.cpp: the content manager of a new window's view, which carries the native object and
// the `ipc` handler for the window.
WebKitUserContentManager* bridge_content(Window& w);

// schemes_gtk.cpp: the app:// pages and the asset: files.
void serve_page(WebKitURISchemeRequest* request, gpointer);
void serve_asset(WebKitURISchemeRequest* request, gpointer);

// dialogs_gtk.cpp: the file dialog, or the answer a window test set for it.
std::optional<std::filesystem::path> run_chooser(GtkFileChooserAction action, const std::string& parent,
                                                 const std::string& title, const std::string& suggested,
                                                 const std::vector<Host::FileFilter>& filters);

// host_gtk.cpp: every member of the Host but the output windows' extras.
void fill_host(Host& host);

}  // namespace app::platform
