/*
 * Runs the start of the application against a fake host and checks the windows, folders and stored
 * settings it leaves behind, then how closing and exit behave. build_state prepares the shared
 * state alone, while setup_app also opens the windows, so tests that need no windows use the
 * former. Each test must add the Bible database to its fake host first, unless it checks the
 * failure without one. The last tests send calls to the dispatcher with that state and look at the
 * replies and the fake clipboard.
 */
#include "wiring/startup.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/dispatch.hpp"
#include "fake_host.hpp"

using app::json;
namespace fs = std::filesystem;

namespace {

// Creates the parent folders first, since a stream does not make them. The temporary stream closes
// at the end of its statement, so the text is on disk before the start reads it.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

TEST(Startup, OpensHiddenLiveAtOutputSizeAndAVisibleSplash) {
  test::FakeHost fake;
  fake.add_bible_db();
  auto shared = app::setup_app(fake.host);
  ASSERT_TRUE(shared.has_value()) << shared.error();
  auto live = fake.window("live");
  ASSERT_TRUE(live);
  EXPECT_FALSE(live->visible);
  // No settings file was written, so this is the default output size of 1920 by 1080.
  EXPECT_EQ(live->width, 1920);
  EXPECT_EQ(live->height, 1080);
  EXPECT_EQ(live->options.url, "projection.html");
  auto splash = fake.window("splash");
  ASSERT_TRUE(splash);
  EXPECT_TRUE(splash->visible);
  EXPECT_EQ(splash->options.url, "splash.html");
  EXPECT_EQ(splash->options.title, "Selvane Bible App");
  EXPECT_EQ(splash->width, 1400);
  EXPECT_EQ(splash->options.min_width, 1200);
  EXPECT_EQ(splash->options.min_height, 700);
  // The console loads hidden behind the splash from the start, made after it so the splash is
  // what comes up first.
  auto main = fake.window("main");
  ASSERT_TRUE(main);
  EXPECT_FALSE(main->visible);
  EXPECT_EQ(main->options.url, "index.html?bootstrap=1");
  EXPECT_EQ(main->width, 1400);
  // The fake host keeps its windows in the order they were made, so the last entry shows that main
  // came after the splash.
  EXPECT_EQ(fake.windows.back().first, "main");
  // The opaque console windows draw on the CPU; the see-through live window never does.
  for (const char* label : {"splash", "main"}) EXPECT_TRUE(fake.window(label)->options.software_drawing) << label;
  EXPECT_TRUE(live->options.transparent);
  EXPECT_FALSE(live->options.software_drawing);
  EXPECT_EQ((*shared)->bible_db, fake.host.folders.resources / "resources" / "bible.db");
  EXPECT_EQ((*shared)->stt_dir, fake.host.folders.data / "stt-models");
  EXPECT_EQ((*shared)->llm_dir, fake.host.folders.data / "llm-models");
}

TEST(Startup, UsesOnlySaneStoredOutputSizes) {
  struct Case {
    json output;
    double width, height;
  };
  // Width and height are judged separately: a value must be a whole number from 2 to 8192, or that
  // side alone falls back to 1920 or 1080. So 1280.0 is accepted while 720.5 is not, the text
  // "1280" is no number, and 8193 is one too many. Output that is not an object gives both
  // defaults.
  const Case cases[] = {
      {{{"width", 1280}, {"height", 720}}, 1280, 720},
      {{{"width", "1280"}, {"height", 720}}, 1920, 720},
      {{{"width", 1280.0}, {"height", 720.5}}, 1280, 1080},
      {{{"width", 0}, {"height", 1}}, 1920, 1080},
      {{{"width", 1e9}, {"height", -5}}, 1920, 1080},
      {{{"width", 8192}, {"height", 8193}}, 8192, 1080},
      {{{"width", 2}, {"height", 2}}, 2, 2},
      {json("x"), 1920, 1080},
      {json(), 1920, 1080},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::output_size(c.output), std::make_pair(c.width, c.height)) << c.output.dump();
  }
  // The same rule is checked once through a real settings file, to show that the stored size
  // reaches the live window.
  test::FakeHost fake;
  fake.add_bible_db();
  write(fake.host.folders.config / "config.json", R"({"styles": {"output": {"width": 1280, "height": 720}}})");
  ASSERT_TRUE(app::setup_app(fake.host));
  EXPECT_EQ(fake.window("live")->width, 1280);
  EXPECT_EQ(fake.window("live")->height, 720);
}

TEST(Startup, FailsBeforeAnyWindowWithoutTheBibleDatabase) {
  test::FakeHost fake;
  auto shared = app::setup_app(fake.host);
  ASSERT_FALSE(shared.has_value());
  EXPECT_EQ(shared.error(), "Bible database not found at " +
                                (fake.host.folders.resources / "resources" / "bible.db").string());
  // The database is checked before any window is made, so a failed start leaves nothing on the
  // screen to clean up.
  EXPECT_TRUE(fake.windows.empty());
}

TEST(Startup, FailsWhenAWindowCannotBeCreated) {
  test::FakeHost fake;
  fake.add_bible_db();
  // The fake host refuses to create the window with this label and creates the others as usual.
  fake.fail_create = "splash";
  auto shared = app::setup_app(fake.host);
  ASSERT_FALSE(shared.has_value());
  EXPECT_EQ(shared.error(), "The window could not be created.");

  // A console that cannot be made yet does not stop the start: "run-bootstrap" tries again and
  // the splash tells why.
  test::FakeHost later;
  later.add_bible_db();
  later.fail_create = "main";
  ASSERT_TRUE(app::setup_app(later.host));
  EXPECT_TRUE(later.window("splash"));
  EXPECT_FALSE(later.window("main"));
}

TEST(Startup, ReadsTheRememberedDisplayAndTheLegacySettings) {
  test::FakeHost fake;
  fake.add_bible_db();
  // This is the legacy place for settings, below the home folder; the config folder itself has no
  // file yet.
  write(*fake.host.folders.home / "Library" / "Application Support" / "Selvane Bible App" / "config.json",
        R"({"liveDisplayId": 1234, "translationId": "eng_web"})");
  auto shared = app::build_state(fake.host);
  ASSERT_TRUE(shared.has_value());
  EXPECT_EQ((*shared)->live.with([](auto& live) { return live.display_id; }), json(1234));
  // Reading the legacy settings also leaves a config.json in the current config folder.
  EXPECT_TRUE(fs::exists(fake.host.folders.config / "config.json"));

  test::FakeHost nulled;
  nulled.add_bible_db();
  write(nulled.host.folders.config / "config.json", R"({"liveDisplayId": null})");
  auto other = app::build_state(nulled.host);
  ASSERT_TRUE(other.has_value());
  // A stored null means no display is remembered: the optional is empty rather than holding a JSON
  // null.
  EXPECT_FALSE((*other)->live.with([](auto& live) { return live.display_id; }).has_value());
}

TEST(Startup, LegacyPathThatIsAFolderIsIgnored) {
  test::FakeHost fake;
  fake.add_bible_db();
  // The last part of the path becomes a folder named config.json, so the path exists but cannot be
  // read as a file.
  fs::create_directories(*fake.host.folders.home / "Library" / "Application Support" / "Selvane Bible App" /
                         "config.json");
  auto shared = app::build_state(fake.host);
  ASSERT_TRUE(shared.has_value());
  EXPECT_TRUE((*shared)->store.with([](app::Store& s) { return s.data.empty(); }));
}

TEST(Startup, MainIsCreatedHiddenOnceAndOnlyItsCloseEndsTheApplication) {
  test::FakeHost fake;
  fake.add_bible_db();
  ASSERT_TRUE(app::setup_app(fake.host));
  // setup_app has already made main, so both calls here must find it and succeed without making a
  // second one.
  ASSERT_TRUE(app::create_main(fake.host));
  ASSERT_TRUE(app::create_main(fake.host)) << "an existing main is returned unchanged";
  auto main = fake.window("main");
  ASSERT_TRUE(main);
  EXPECT_FALSE(main->visible);
  EXPECT_EQ(main->options.url, "index.html?bootstrap=1");
  EXPECT_EQ(std::count_if(fake.windows.begin(), fake.windows.end(), [](auto& w) { return w.first == "main"; }), 1);

  // Once main is shown; closing the splash before that shows the console (bootstrap_test).
  fake.host.show("main");
  // Neither "virtual" nor "ndi" was opened here; the close is handled by label, and no label but
  // main may set an exit code.
  for (const char* label : {"splash", "live", "virtual", "ndi"}) app::on_close_requested(fake.host, label);
  EXPECT_FALSE(fake.exit_code.has_value());
  app::on_close_requested(fake.host, "main");
  EXPECT_EQ(fake.exit_code, 0);
}

TEST(Startup, ExitDoesNotWaitForABusyAiHelper) {
  test::FakeHost fake;
  fake.add_bible_db();
  auto shared = std::move(*app::build_state(fake.host));
  // The first promise tells the test that the helper is held, the second tells the thread to let
  // it go.
  std::promise<void> holding, release;
  std::thread conversation([&] {
    shared->ai_helper->with([&](app::ai::Helper&) {
      holding.set_value();
      release.get_future().wait();
    });
  });
  // Without this wait on_exit could run before the thread holds the helper, and the test would
  // pass without meeting a busy one.
  holding.get_future().wait();
  auto started = std::chrono::steady_clock::now();
  app::on_exit(*shared);
  // The helper is still held while the time is measured, so an exit that waited for it would never
  // return. The release has to stay after this check.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  release.set_value();
  // The thread uses the promises and the shared state by reference, so it must end before they go
  // out of scope.
  conversation.join();
}

TEST(AppInfo, AnswersNameVersionAndUnconfiguredHub) {
  test::FakeHost fake;
  fake.add_bible_db();
  auto shared = std::move(*app::build_state(fake.host));
  auto info = app::dispatch(fake.host, "splash", *shared, "get-app-info", json::array());
  ASSERT_TRUE(info.has_value());
  std::vector<std::string> keys;
  for (auto it = info->begin(); it != info->end(); ++it) keys.push_back(it.key());
  // Comparing a list rather than a set fixes the order of the keys as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "version", "lastUpdated", "poweredBy", "hub", "stt"}));
  EXPECT_EQ((*info)["name"], "Selvane Bible App");
  EXPECT_EQ((*info)["version"], "2.0.1");
  EXPECT_TRUE((*info)["lastUpdated"].is_null());
  // Without a configured hub the address is an explicit null, so the key is present in either
  // case.
  EXPECT_EQ((*info)["hub"].dump(), R"({"configured":false,"apiUrl":null})");
}

TEST(AppInfo, ClipboardTakesTextOfAnyArgumentAndPassesErrorsOn) {
  test::FakeHost fake;
  fake.add_bible_db();
  auto shared = std::move(*app::build_state(fake.host));
  // The first argument is turned into text: the number 5 is written as "5", and a missing argument
  // as an empty string.
  for (json args : {json::array({5}), json::array(), json::array({"note"})}) {
    auto reply = app::dispatch(fake.host, "main", *shared, "write-clipboard-text", args);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, true);
  }
  EXPECT_EQ(fake.clipboard, (std::vector<std::string>{"5", "", "note"}));
  fake.clipboard_error = "The clipboard is not available.";
  auto failed = app::dispatch(fake.host, "main", *shared, "write-clipboard-text", {"x"});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "The clipboard is not available.");
}

TEST(AppInfo, FontListIsScannedOnceAndCached) {
  test::FakeHost fake;
  fake.add_bible_db();
  auto shared = std::move(*app::build_state(fake.host));
  auto first = app::dispatch(fake.host, "main", *shared, "get-system-fonts", json::array());
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(first->is_array());
  // What a later scan would find no longer matters: the cache answers.
  shared->fonts.with([](auto& fonts) { fonts = std::vector<std::string>{"Cached Only"}; });
  auto second = app::dispatch(fake.host, "main", *shared, "get-system-fonts", json::array());
  EXPECT_EQ(*second, json::array({"Cached Only"}));
}
