/*
 * Lets a test steer a fake desktop and read back what the app did to its windows. The constructor
 * builds the shared state first, then replaces host functions with versions that add a line to
 * ops, some of which also forward to the fake. Monitors and window placement are read from plain
 * fields at each call, so a test edits a field and then runs displays_changed or live_changed
 * itself. Threads may be at work meanwhile: ops and minimized are guarded by ops_mutex, events by
 * the fake's own mutex, and the query methods return copies.
 */
#pragma once
// A fixture for the output tests: the core test host with monitors of our choosing, a log of
// every window operation in order, and a Shared built the way start-up builds it.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/host.hpp"
#include "wiring/shared.hpp"
#include "wiring/startup.hpp"
#include "core/store.hpp"
#include "fake_host.hpp"

namespace test {

struct OutputsFixture {
  FakeHost fake;
  std::unique_ptr<app::Shared> shared;
  std::vector<app::Monitor> screens{{std::string("HDMI-1"), 0, 0, 1920, 1080, 1},
                                    {std::string("DP-2"), 1920, 0, 2880, 1800, 2}};
  std::optional<std::size_t> primary = 0;
  std::optional<std::size_t> main_on = 0;
  std::vector<std::string> ops;  // "show live", "position live 0,0", ...
  std::mutex ops_mutex;
  std::set<std::string> minimized;             // shown, but minimised by the window manager
  // Empty until watch_displays is called on the host, and calling it before then throws
  // std::bad_function_call. A later registration replaces the earlier one.
  std::function<void()> displays_changed;      // what the shell calls when a monitor comes or goes
  std::function<void()> live_changed;          // ... and when the window manager acts on "live"

  OutputsFixture() {
    fake.add_bible_db();
    // Start-up has to succeed here, as the result is dereferenced at once. Host calls made during
    // it come before the logging wrappers and leave no line in ops.
    shared = std::move(*app::build_state(fake.host));
    app::Host& h = fake.host;
    h.monitors = [this] { return screens; };
    h.primary_monitor = [this] { return primary; };
    h.window_monitor = [this](const std::string& label) -> std::optional<std::size_t> {
      return label == "main" ? main_on : std::nullopt;
    };
    wrap(h.show, "show");
    wrap(h.hide, "hide");
    wrap(h.focus, "focus");
    // The old function is copied out before the member is overwritten; a wrapper that called
    // h.set_position itself would recurse without end.
    auto position = h.set_position;
    h.set_position = [this, position](const std::string& label, double x, double y) {
      log("position " + label + " " + num(x) + "," + num(y));
      position(label, x, y);
    };
    auto size = h.set_size;
    h.set_size = [this, size](const std::string& label, double w, double hgt) {
      log("size " + label + " " + num(w) + "x" + num(hgt));
      size(label, w, hgt);
    };
    auto top = h.set_always_on_top;
    h.set_always_on_top = [this, top](const std::string& label, bool on) {
      log("top " + label + (on ? " on" : " off"));
      top(label, on);
    };
    // This one and keep_open are logged and not forwarded, so the fake's own state does not
    // change.
    h.set_sticky = [this](const std::string& label, bool on) { log("sticky " + label + (on ? " on" : " off")); };
    h.keep_open = [this](const std::string& label) { log("keep-open " + label); };
    auto info = h.window_info;
    h.window_info = [this, info](const std::string& label) {
      auto found = info(label);
      std::scoped_lock lock(ops_mutex);
      // A label in the set counts as minimised only while its window is visible; a hidden one
      // reads false.
      if (found) found->minimized = found->visible && minimized.contains(label);
      return found;
    };
    h.bring_forward = [this](const std::string& label) {
      // log takes ops_mutex and lets it go before the lock below. The mutex is not recursive, so
      // logging under that lock would deadlock.
      log("forward " + label);
      std::scoped_lock lock(ops_mutex);
      minimized.erase(label);
    };
    h.watch_displays = [this](std::function<void()> changed) { displays_changed = std::move(changed); };
    h.watch_window = [this](const std::string& label, std::function<void()> changed) {
      // Callbacks for other windows are dropped.
      if (label == "live") live_changed = std::move(changed);
    };
  }

  void minimize(const std::string& label) {
    // Changes the state without telling the app; a test that wants the reaction calls live_changed
    // afterwards.
    std::scoped_lock lock(ops_mutex);
    minimized.insert(label);
  }

  // The events of that name to "main" once there are `count` of them (the screen is followed on
  // a worker); what there is after `limit` otherwise.
  std::vector<Emitted> wait_for_main(const std::string& event, std::size_t count,
                                     std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      std::vector<Emitted> to_main;
      for (auto& e : emitted(event)) {
        if (e.label == "main") to_main.push_back(e);
      }
      // The count is checked before the clock, so a complete set is returned even past the
      // deadline. The result may hold more than `count` events, or fewer after a timeout, so the
      // caller checks the size.
      if (to_main.size() >= count || std::chrono::steady_clock::now() > deadline) return to_main;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  void log(std::string op) {
    std::scoped_lock lock(ops_mutex);
    ops.push_back(std::move(op));
  }
  static std::string num(double v) {
    std::string s = std::to_string(v);
    // 1920 arrives as "1920.000000", is cut to "1920." and then loses its point; 0.5 becomes
    // "0.5". The point stops the search, so the zeros of 100 survive.
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
  }
  void wrap(std::function<void(const std::string&)>& member, std::string name) {
    // A copy, because `member` is about to be rebound to the lambda that calls it.
    auto inner = member;
    member = [this, inner, name](const std::string& label) {
      log(name + " " + label);
      inner(label);
    };
  }

  // Ops on `label` only, in order.
  std::vector<std::string> ops_on(const std::string& label) {
    std::scoped_lock lock(ops_mutex);
    std::vector<std::string> out;
    for (const auto& op : ops) {
      auto space = op.find(' ');
      auto rest = op.substr(space + 1);
      // The space after the label keeps "live" from matching a longer label that starts the same
      // way: "position live 0,0" leaves "live 0,0", while "show live" leaves exactly "live".
      if (rest == label || rest.starts_with(label + " ")) out.push_back(op);
    }
    return out;
  }

  std::vector<Emitted> emitted(const std::string& event) {
    std::scoped_lock lock(fake.mutex);
    std::vector<Emitted> out;
    for (const auto& e : fake.events) {
      if (e.event == event) out.push_back(e);
    }
    return out;
  }
  std::vector<std::string> targets(const std::string& event) {
    std::vector<std::string> out;
    for (const auto& e : emitted(event)) out.push_back(e.label);
    return out;
  }
  void clear_log() {
    { std::scoped_lock lock(fake.mutex); fake.events.clear(); }
    std::scoped_lock lock(ops_mutex);
    ops.clear();
  }
  app::json stored(const std::string& key) {
    // A key that is not stored reads as JSON null.
    return shared->store.with([&](app::Store& s) { return s.get(key).value_or(app::json()); });
  }
  app::json styles() {
    return shared->store.with([](app::Store& s) { return s.styles(); });
  }
  bool visible(const std::string& label) {
    auto info = fake.host.window_info(label);
    // An unknown window counts as not visible, a minimised one still as visible.
    return info && info->visible;
  }
};

}  // namespace test
