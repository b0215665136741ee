// The shell over GTK 3 and WebKitGTK 4.1: its start and its event loop, and the main thread that
// every toolkit call happens on (work from other threads is posted there).
#include "platform/shell_gtk.hpp"

#include <glib-unix.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "core/folders.hpp"
#include "models/catalog.hpp"
#include "net/http.hpp"
#include "platform/icon_gtk.hpp"
#include "platform/outputs_gtk.hpp"
#include "platform/pages.hpp"
#include "service/hub.hpp"

namespace app::platform {

namespace fs = std::filesystem;

Shell* shell = nullptr;

std::string to_text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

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

Window* find(const std::string& label) {
  for (auto& w : shell->windows) {
    if (w->label == label) return w.get();
  }
  return nullptr;
}

namespace {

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

// The desktop ends its applications with SIGTERM at logout and shutdown, the terminal with SIGHUP
// when it closes and SIGINT on Ctrl+C. Each is taken as the operator closing the console: the
// loop ends and the exit steps run (what is kept for the next save reaches the file), status 0.
// GLib turns the signal into a source of the main loop, so nothing runs inside the handler.
void end_on_signals() {
  for (int number : {SIGTERM, SIGHUP, SIGINT}) {
    g_unix_signal_add(
        number,
        [](gpointer) -> gboolean {
          shell->host.exit(0);
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  }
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
    // The shell's own dialogs first, then the application's requests.
    auto ops = [app_ops = shell->handlers.test_op](Host& host, const json& request) -> std::optional<Reply> {
      if (auto mine = notice_test_op(request)) return mine;
      return app_ops ? app_ops(host, request) : std::nullopt;
    };
    auto control = start_test_control(*control_path, shell->host, ops);
    if (!control) {
      std::fprintf(stderr, "Could not open the test control at %s: %s\n", control_path->c_str(), control.error().c_str());
      return 1;
    }
    shell->control = std::move(*control);
  }

  // Before the set-up: a signal that comes while it runs is taken once the loop starts.
  end_on_signals();
  if (auto done = shell->handlers.setup(shell->host); !done) {
    std::fprintf(stderr, "Selvane Bible App could not start: %s\n", done.error().c_str());
    return 1;
  }
  gtk_main();
  if (shell->handlers.exiting) shell->handlers.exiting();
  return shell->exit_code;
}

}  // namespace app::platform
