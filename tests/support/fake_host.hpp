/*
 * Backs an app::Host with plain data, so a test can run code against it and then look at what that
 * code did. The constructor sets the folder paths and then installs lambdas, which read and write
 * the FakeHost's own fields under its mutex. Window calls change the records in windows, while
 * events, clipboard texts, opened targets, dialogs and close requests are appended to logs. Tests
 * steer outcomes by setting fail_create, clipboard_error or next_pick before the call. The lambdas
 * hold a pointer to this object, so it has to outlive all use of host.
 */
#pragma once
// A Host for tests without a display: windows are records, events and desktop calls are logged,
// and work posted to the main thread runs at once on the calling thread.
//
//   test::FakeHost fake;                 // folders under a fresh temporary directory
//   app::Host& host = fake.host;
//   ... code under test ...
//   EXPECT_EQ(fake.window("splash")->visible, true);
//   EXPECT_EQ(fake.emitted("main", "styles-changed").size(), 1u);
//
// Threads: every member locks one mutex, so tasks on worker threads may use the host too.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host.hpp"
#include "json.hpp"

namespace test {

struct FakeWindow {
  app::WindowOptions options;
  bool visible = false;
  bool focused = false;
  // The current size, which starts as the size in options; set_size changes these two and leaves
  // options alone. Position has no such copy: set_position writes into options.
  double width = 0, height = 0;
};

struct Emitted {
  std::string label;  // "*" for emit_all
  std::string event;
  app::json payload;
  // The pushes in emit and emit_all give only the first three members, so this initializer runs
  // there and stamps the moment of the call.
  std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();  // when it was sent
};

// A temporary folder removed when the test ends.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::random_device seed;
    // Two random numbers make the name, so test programs running side by side get separate
    // folders; create_directories would accept an existing one without an error.
    path = std::filesystem::temp_directory_path() / ("selvane-test-" + std::to_string(seed()) + std::to_string(seed()));
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor; the code
    // is dropped and the folder may then stay behind.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  // A copy would remove the folder while the other object still uses it. Deleting these also rules
  // out moves, and so fixes a FakeHost at one address, which the pointers captured in install()
  // rely on.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

class FakeHost {
 public:
  TempDir root;
  app::Host host;

  std::mutex mutex;
  // Labels are unique because create_window refuses a second one. Adding or erasing an entry can
  // move the others, so a pointer into this vector is good only while the mutex stays held.
  std::vector<std::pair<std::string, FakeWindow>> windows;  // creation order
  std::vector<std::string> closed;                          // close requests, in order
  std::vector<Emitted> events;
  std::vector<std::string> clipboard;
  std::vector<std::string> opened;  // urls and paths
  std::optional<int> exit_code;
  std::optional<std::string> fail_create;         // label whose creation fails
  std::optional<std::string> clipboard_error;     // makes write_clipboard fail
  // It is not cleared by use: each later dialog gets the same answer until the test changes it,
  // and while it is empty the dialogs return no path.
  std::optional<std::filesystem::path> next_pick;  // answer of pick_file / save_file
  struct Dialog { std::string parent, title, suggested; std::vector<app::Host::FileFilter> filters; };
  std::vector<Dialog> dialogs;                     // every file dialog shown, in order

  FakeHost() {
    // Only the paths are set here; none of these four folders is created on disk.
    host.folders.config = root.path / "config";
    host.folders.data = root.path / "data";
    host.folders.resources = root.path / "resources-root";
    host.folders.home = root.path / "home";
    install();
  }

  // Makes <resources>/resources/bible.db a minimal Bible database (one translation, no verses)
  // so start-up gets past the library.
  void add_bible_db() {
    auto db = host.folders.resources / "resources" / "bible.db";
    std::filesystem::create_directories(db.parent_path());
    sqlite3* handle = nullptr;
    if (sqlite3_open(db.c_str(), &handle) == SQLITE_OK) {
      // Calling this again changes nothing: the tables are created only if absent, and the row
      // goes in only while Translation is empty.
      sqlite3_exec(handle,
                   "CREATE TABLE IF NOT EXISTS Translation (id TEXT, englishName TEXT, shortName TEXT);"
                   "CREATE TABLE IF NOT EXISTS Book (id TEXT, translationId TEXT, commonName TEXT, \"order\" INTEGER,"
                   " numberOfChapters INTEGER);"
                   "CREATE TABLE IF NOT EXISTS ChapterVerse (translationId TEXT, bookId TEXT, chapterNumber INTEGER,"
                   " number INTEGER, text TEXT);"
                   "INSERT INTO Translation SELECT 'eng_kjv', 'King James Version', 'KJV'"
                   " WHERE NOT EXISTS (SELECT 1 FROM Translation);",
                   nullptr, nullptr, nullptr);
    }
    // Also needed when opening failed, since SQLite usually hands back a handle even then; closing
    // a null handle does nothing.
    sqlite3_close(handle);
  }

  // Returns a copy, which stays valid after the window closes but does not follow later changes,
  // so ask again after each step.
  std::optional<FakeWindow> window(const std::string& label) {
    std::scoped_lock lock(mutex);
    for (auto& [l, w] : windows) {
      if (l == label) return w;
    }
    return std::nullopt;
  }

  // The label is matched exactly. A broadcast is stored once under "*", so asking for "main" does
  // not find it.
  std::vector<Emitted> emitted(const std::string& label, const std::string& event) {
    std::scoped_lock lock(mutex);
    std::vector<Emitted> out;
    for (auto& e : events) {
      if (e.label == label && e.event == event) out.push_back(e);
    }
    return out;
  }

 private:
  // The caller must already hold the mutex. It is not recursive, so locking it here would deadlock
  // the callbacks that call this.
  FakeWindow* find(const std::string& label) {
    for (auto& [l, w] : windows) {
      if (l == label) return &w;
    }
    return nullptr;
  }

  void install() {
    host.create_window = [this](const app::WindowOptions& options) -> app::Done {
      std::scoped_lock lock(mutex);
      // Both refusals come before the record is added, so a failed creation leaves windows as it
      // was.
      if (fail_create && *fail_create == options.label) return std::unexpected("The window could not be created.");
      if (find(options.label)) return std::unexpected("A window labelled " + options.label + " already exists.");
      // A window counts as focused from the start only if it is both visible and asked for focus.
      windows.emplace_back(options.label, FakeWindow{options, options.visible, options.visible && options.focus, options.width, options.height});
      return {};
    };
    host.has_window = [this](const std::string& label) {
      std::scoped_lock lock(mutex);
      return find(label) != nullptr;
    };
    host.window_info = [this](const std::string& label) -> std::optional<app::WindowInfo> {
      std::scoped_lock lock(mutex);
      auto* w = find(label);
      if (!w) return std::nullopt;
      // A window created without a position reports 0, 0 until set_position gives it one.
      return app::WindowInfo{label, w->visible, w->options.x.value_or(0), w->options.y.value_or(0), w->width, w->height};
    };
    host.windows = [this] {
      std::scoped_lock lock(mutex);
      std::vector<app::WindowInfo> out;
      for (auto& [l, w] : windows) out.push_back({l, w.visible, w.options.x.value_or(0), w.options.y.value_or(0), w.width, w.height});
      return out;
    };
    host.show = [this](const std::string& label) {
      std::scoped_lock lock(mutex);
      if (auto* w = find(label)) w->visible = true;
    };
    host.hide = [this](const std::string& label) {
      std::scoped_lock lock(mutex);
      if (auto* w = find(label)) w->visible = false;
    };
    host.focus = [this](const std::string& label) {
      std::scoped_lock lock(mutex);
      // Sets this window's flag without clearing the others, so several records can be focused at
      // once.
      if (auto* w = find(label)) w->focused = true;
    };
    // Close is recorded and the window removed; tests that need the close handler call it.
    host.close = [this](const std::string& label) {
      std::scoped_lock lock(mutex);
      // Logged before any lookup, so closing an unknown label leaves an entry here too.
      closed.push_back(label);
      std::erase_if(windows, [&](auto& entry) { return entry.first == label; });
    };
    host.set_position = [this](const std::string& label, double x, double y) {
      std::scoped_lock lock(mutex);
      if (auto* w = find(label)) {
        w->options.x = x;
        w->options.y = y;
      }
    };
    host.set_size = [this](const std::string& label, double width, double height) {
      std::scoped_lock lock(mutex);
      if (auto* w = find(label)) {
        w->width = width;
        w->height = height;
      }
    };
    host.set_always_on_top = [this](const std::string& label, bool on) {
      std::scoped_lock lock(mutex);
      if (auto* w = find(label)) w->options.always_on_top = on;
    };
    host.monitors = [] {
      return std::vector<app::Monitor>{app::Monitor{std::string("Test Display"), 0, 0, 1920, 1080, 1}};
    };
    // The answer is the same for known and unknown labels: index 0, the single entry of monitors.
    host.window_monitor = [](const std::string&) -> std::optional<std::size_t> { return 0; };
    host.emit = [this](const std::string& label, const std::string& event, const app::json& payload) {
      std::scoped_lock lock(mutex);
      events.push_back({label, event, payload});
    };
    host.emit_all = [this](const std::string& event, const app::json& payload) {
      std::scoped_lock lock(mutex);
      events.push_back({"*", event, payload});
    };
    host.run_script = [](const std::string&, const std::string&) -> std::expected<app::json, std::string> {
      return std::unexpected("There are no pages in tests.");
    };
    host.snapshot = [this](const std::string& label) -> std::expected<app::Image, std::string> {
      // window_info takes the mutex itself, so this lambda must not hold it.
      auto info = host.window_info(label);
      if (!info) return std::unexpected("There is no window labelled " + label + ".");
      app::Image image;
      image.width = static_cast<std::uint32_t>(info->width);
      image.height = static_cast<std::uint32_t>(info->height);
      // Four zero bytes per pixel; a 1920 by 1080 window gives 8,294,400. The cast makes the
      // product size_t instead of 32-bit.
      image.bgra.assign(static_cast<std::size_t>(image.width) * image.height * 4, 0);
      return image;
    };
    // The work finishes before post returns, and the host's mutex is free meanwhile, so it may
    // call the host. A caller holding a lock that the work also takes would deadlock.
    host.post = [](std::function<void()> work) { work(); };
    host.run_on_main = [](std::function<void()> work) { work(); };
    host.write_clipboard = [this](const std::string& text) -> app::Done {
      std::scoped_lock lock(mutex);
      // A refused write is not added to clipboard.
      if (clipboard_error) return std::unexpected(*clipboard_error);
      clipboard.push_back(text);
      return {};
    };
    host.open_url = [this](const std::string& url) -> app::Done {
      std::scoped_lock lock(mutex);
      opened.push_back(url);
      return {};
    };
    host.open_path = [this](const std::filesystem::path& path) -> app::Done {
      std::scoped_lock lock(mutex);
      opened.push_back(path.string());
      return {};
    };
    host.pick_file = [this](const std::string& parent, const std::string& title,
                            const std::vector<app::Host::FileFilter>& filters) {
      std::scoped_lock lock(mutex);
      dialogs.push_back({parent, title, "", filters});
      return next_pick;
    };
    host.save_file = [this](const std::string& parent, const std::string& title, const std::string& suggested,
                            const std::vector<app::Host::FileFilter>& filters) {
      std::scoped_lock lock(mutex);
      dialogs.push_back({parent, title, suggested, filters});
      return next_pick;
    };
    host.exit = [this](int code) {
      std::scoped_lock lock(mutex);
      // The first code wins; later exit calls do not replace it.
      if (!exit_code) exit_code = code;
    };
  }
};

}  // namespace test
