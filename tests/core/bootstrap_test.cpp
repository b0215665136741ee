#include "core/bootstrap.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/dispatch.hpp"
#include "wiring/startup.hpp"
#include "fake_host.hpp"

using app::json;
using namespace std::chrono_literals;

namespace {

struct Started {
  test::FakeHost fake;
  std::unique_ptr<app::Shared> shared;

  // `no_console`: the console window cannot be created, at set-up or later.
  explicit Started(bool no_console = false) {
    if (no_console) fake.fail_create = "main";
    fake.add_bible_db();
    auto built = app::setup_app(fake.host);
    if (!built) throw std::runtime_error(built.error());
    shared = std::move(*built);
  }

  app::Reply call(const std::string& window, const std::string& channel, json args = json::array()) {
    return app::dispatch(fake.host, window, *shared, channel, args);
  }

  // "run-bootstrap" on its own thread, as the splash's waiting call.
  std::future<app::Reply> run_bootstrap() {
    return std::async(std::launch::async, [this] { return call("splash", "run-bootstrap"); });
  }

  // Waits until the slot holds a sender, i.e. the call is waiting.
  void wait_linked() {
    for (int i = 0; i < 500; ++i) {
      if (shared->bootstrap.with([](app::BootstrapSlot& slot) { return slot.waiter.has_value(); })) return;
      std::this_thread::sleep_for(2ms);
    }
    FAIL() << "run-bootstrap never linked its slot";
  }
};

std::string error_of(const app::Reply& reply) { return reply ? "(no error)" : reply.error(); }

}  // namespace

TEST(Bootstrap, CreatesTheHiddenConsoleRelaysProgressAndAnswersOnComplete) {
  Started s;
  auto waiting = s.run_bootstrap();
  s.wait_linked();
  auto main = s.fake.window("main");
  ASSERT_TRUE(main);
  EXPECT_FALSE(main->visible);
  EXPECT_EQ(main->options.url, "index.html?bootstrap=1");

  json report = {{"percent", 42}, {"label", "Loading profiles…"}};
  EXPECT_EQ(*s.call("main", "bootstrap-progress", json::array({report})), json(nullptr));
  EXPECT_EQ(*s.call("main", "bootstrap-progress"), json(nullptr));
  auto relayed = s.fake.emitted("splash", "splash-bootstrap-progress");
  ASSERT_EQ(relayed.size(), 2u);
  EXPECT_EQ(relayed[0].payload, report);
  EXPECT_TRUE(relayed[1].payload.is_null()) << "a missing report is relayed as null";

  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  EXPECT_EQ(*s.call("main", "bootstrap-complete"), json(nullptr));
  auto reply = waiting.get();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(reply->is_null());

  // A second report finds the slot empty and does nothing.
  EXPECT_EQ(*s.call("main", "bootstrap-complete"), json(nullptr));
  EXPECT_EQ(*s.call("main", "bootstrap-failed", json::array({"late"})), json(nullptr));
}

TEST(Bootstrap, AConsoleThatReportsBeforeTheSplashAsksAnswersTheFirstRunAtOnce) {
  struct Case {
    const char* channel;
    json args;
    std::string expected;
  };
  const Case cases[] = {
      {"bootstrap-complete", json::array(), "(no error)"},
      {"bootstrap-failed", json::array({"The settings file could not be read."}), "The settings file could not be read."},
  };
  for (const auto& c : cases) {
    Started s;
    // The console loaded behind the splash's intro and is done before "run-bootstrap".
    s.call("main", "bootstrap-progress", json::array({{{"percent", 100}, {"label", "Ready"}}}));
    s.call("main", c.channel, c.args);
    s.call("main", "bootstrap-complete");  // a second report changes nothing
    auto first = s.run_bootstrap();
    ASSERT_EQ(first.wait_for(5s), std::future_status::ready) << c.channel;
    EXPECT_EQ(error_of(first.get()), c.expected) << c.channel;

    // Kept for the first call only; a report with no waiter after it is not kept either.
    s.call("main", "bootstrap-complete");
    auto second = s.run_bootstrap();
    s.wait_linked();
    EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout) << c.channel;
    s.call("main", "bootstrap-complete");
    EXPECT_TRUE(second.get()) << c.channel;
  }
}

TEST(Bootstrap, FailureCarriesTheConsolesTextAndAMissingTextIsEmpty) {
  struct Case {
    json args;
    std::string expected;
  };
  const Case cases[] = {
      {json::array({"The settings file could not be read."}), "The settings file could not be read."},
      {json::array(), ""},
      {json::array({nullptr}), ""},
      {json::array({5}), "5"},
  };
  for (const auto& c : cases) {
    Started s;
    auto waiting = s.run_bootstrap();
    s.wait_linked();
    s.call("main", "bootstrap-failed", c.args);
    EXPECT_EQ(error_of(waiting.get()), c.expected) << c.args.dump();
  }
}

TEST(Bootstrap, ALaterRunCancelsTheEarlierWaitAndKeepsTheConsole) {
  Started s;
  auto first = s.run_bootstrap();
  s.wait_linked();
  auto second = s.run_bootstrap();
  EXPECT_EQ(error_of(first.get()), "Startup was cancelled");
  s.wait_linked();
  s.call("main", "bootstrap-complete");
  EXPECT_TRUE(second.get());
  int consoles = 0;
  for (auto& [label, w] : s.fake.windows) consoles += label == "main";
  EXPECT_EQ(consoles, 1) << "an existing console is kept, not reloaded";
}

TEST(Bootstrap, AConsoleThatCannotBeCreatedRejectsWithTheShellsText) {
  Started s(true);
  auto reply = s.call("splash", "run-bootstrap");
  EXPECT_EQ(error_of(reply), "The window could not be created.");
  EXPECT_TRUE(s.shared->bootstrap.with([](app::BootstrapSlot& slot) { return slot.waiter.has_value(); }));
}

TEST(Bootstrap, TheWaitEndsOnlyAfterTheQuietLimitPassesWithoutProgress) {
  using Clock = std::chrono::steady_clock;
  auto now = [] { return Clock::now().time_since_epoch().count(); };

  // Silent console: timed out after the limit.
  {
    std::promise<app::BootstrapResult> sender;
    auto result = sender.get_future();
    std::atomic<std::int64_t> heard{now()};
    auto started = Clock::now();
    EXPECT_EQ(error_of(app::wait_for_console(result, heard, 150ms)), "Startup timed out");
    EXPECT_GE(Clock::now() - started, 150ms);
  }
  // The cases with a reporting thread use a 1 s limit against reports 20-50 ms apart, so a loaded
  // machine that wakes the reporter late (seen: 200 ms) does not look like a silent console.
  //
  // Progress every 50 ms for 3 s keeps a 1 s limit from firing; then success.
  {
    std::promise<app::BootstrapResult> sender;
    auto result = sender.get_future();
    std::atomic<std::int64_t> heard{now()};
    std::jthread console([&] {
      for (int i = 0; i < 60; ++i) {
        std::this_thread::sleep_for(50ms);
        heard.store(now());
      }
      sender.set_value({});
    });
    auto reply = app::wait_for_console(result, heard, 1s);
    EXPECT_TRUE(reply) << reply.error();
  }
  // Progress, then silence: timed out once the limit passed after the last report, not after the
  // first. The clock starts before the reporter, whose four reports come at least 200 ms in.
  {
    std::promise<app::BootstrapResult> sender;
    auto result = sender.get_future();
    std::atomic<std::int64_t> heard{now()};
    auto started = Clock::now();
    std::jthread console([&] {
      for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(50ms);
        heard.store(now());
      }
    });
    EXPECT_EQ(error_of(app::wait_for_console(result, heard, 1s)), "Startup timed out");
    EXPECT_GE(Clock::now() - started, 1200ms);
  }
  // Progress that never stops still meets the overall cap.
  {
    std::promise<app::BootstrapResult> sender;
    auto result = sender.get_future();
    std::atomic<std::int64_t> heard{now()};
    std::atomic<bool> done{false};
    std::jthread console([&] {
      while (!done) {
        std::this_thread::sleep_for(20ms);
        heard.store(now());
      }
    });
    auto started = Clock::now();
    EXPECT_EQ(error_of(app::wait_for_console(result, heard, 1s, 2s)), "Startup timed out");
    const auto took = Clock::now() - started;
    done = true;
    EXPECT_GE(took, 2s);
    EXPECT_LT(took, 6s);
  }
}

TEST(Bootstrap, SplashFinishedShowsTheConsoleOrEndsTheApplication) {
  {
    Started s;
    ASSERT_TRUE(app::create_main(s.fake.host));
    EXPECT_EQ(*s.call("splash", "splash-finished"), json(nullptr));
    auto main = s.fake.window("main");
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->visible);
    EXPECT_TRUE(main->focused);
    EXPECT_FALSE(s.fake.window("splash"));
    EXPECT_FALSE(s.fake.exit_code);
    // The splash's own close request then finds the console shown and leaves the application running.
    app::on_splash_closed(s.fake.host);
    EXPECT_FALSE(s.fake.exit_code);
  }
  {
    // No console (it could not be created): the application ends rather than run without a window.
    Started s(true);
    s.call("splash", "splash-finished");
    EXPECT_EQ(s.fake.exit_code, 1);
  }
}

TEST(Bootstrap, ClosingTheSplashByHandOpensTheConsoleAtOnce) {
  {
    // Closed during the intro, before "run-bootstrap": the console, loading since set-up, is shown.
    Started s;
    app::on_splash_closed(s.fake.host);
    EXPECT_FALSE(s.fake.exit_code);
    auto main = s.fake.window("main");
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->visible);
    EXPECT_TRUE(main->focused);
    EXPECT_EQ(main->options.url, "index.html?bootstrap=1");
  }
  {
    // Closed while the console starts hidden: that same console is shown as far as it got.
    Started hidden;
    ASSERT_TRUE(app::create_main(hidden.fake.host));
    app::on_splash_closed(hidden.fake.host);
    EXPECT_FALSE(hidden.fake.exit_code);
    ASSERT_TRUE(hidden.fake.window("main"));
    EXPECT_TRUE(hidden.fake.window("main")->visible);
  }
  {
    // A console that cannot be opened would leave nothing on screen: the application ends.
    Started broken(true);
    app::on_splash_closed(broken.fake.host);
    EXPECT_EQ(broken.fake.exit_code, 1);
  }
}

TEST(Bootstrap, CancelClosesTheConsoleWhenThereIsOne) {
  Started s(true);
  EXPECT_EQ(*s.call("splash", "cancel-bootstrap"), (json{{"ok", true}}));
  EXPECT_TRUE(s.fake.closed.empty());
  s.fake.fail_create.reset();
  ASSERT_TRUE(app::create_main(s.fake.host));
  EXPECT_EQ(*s.call("splash", "cancel-bootstrap"), (json{{"ok", true}}));
  EXPECT_EQ(s.fake.closed, std::vector<std::string>{"main"});
}
