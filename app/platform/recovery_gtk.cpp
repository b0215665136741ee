// A window whose web process ended (a crash, the memory limit, the process killed) shows nothing
// and answers nothing until its page is loaded again: the console would freeze and the projector
// stay dark. The page is loaded again at once, and it asks the back end for what it shows (the
// console its saved state, an output window the live verse and the styles). A page that keeps
// ending is left alone after a few tries a minute, and the operator is told.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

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

void on_web_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (shell->quitting) return;
  auto now = std::chrono::steady_clock::now();
  std::erase_if(w->reloads, [&](auto at) { return now - at > kReloadWindow; });
  std::string name = window_name(w->label);
  if (w->reloads.size() >= kReloadsPerMinute) {
    std::string sentence = "The page of the " + name + " stopped again (" + reason_text(reason) +
                           ") and was not reloaded: it stopped " + std::to_string(kReloadsPerMinute + 1) +
                           " times within a minute. Restart the application to bring it back.";
    std::fprintf(stderr, "%s\n", sentence.c_str());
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

}  // namespace app::platform
