// The network-video output against the stand-in runtime and a test shell: source naming, the
// send loop, capture coalescing with a hand-driven snapshotter, and the three channels.
#include "outputs/ndi_output.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <thread>
#include <unistd.h>
#include <vector>

#include "control.hpp"
#include "core/host.hpp"
#include "wiring/shared.hpp"
#include "outputs/channels.hpp"
#include "platform/frame_cairo.hpp"

namespace {

using namespace std::chrono_literals;
using app::json;

// Polls `done` for up to `limit`; true once it holds.
template <typename F>
bool eventually(F done, std::chrono::milliseconds limit = 3000ms) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::shared_ptr<const app::Frame> solid_frame(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> bgra) {
  auto frame = app::blank_frame(w, h);
  for (std::size_t i = 0; i < frame->data.size(); i += 4) std::copy(bgra.begin(), bgra.end(), &frame->data[i]);
  return std::make_shared<const app::Frame>(std::move(*frame));
}

// --- naming -----------------------------------------------------------------------------------

TEST(OpenSender, TakesTheFirstNameTheRuntimeAcceptsAndExplainsWhenNoneIs) {
  standin::Control control;
  auto ndi = ndi::Ndi::load(standin::full());
  ASSERT_TRUE(ndi) << ndi.error();
  const std::string base = "Selvane Bible App";
  const std::string names[] = {base, base + " (2)", base + " (3)", base + " (4)", base + " (5)"};
  for (int refused = 0; refused <= 4; ++refused) {
    control.reset();
    for (int i = 0; i < refused; ++i) control.refuse_name(names[i].c_str());
    auto opened = app::open_sender(*ndi);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->second, names[refused]);
  }
  control.reset();
  for (const auto& name : names) control.refuse_name(name.c_str());
  auto none = app::open_sender(*ndi);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "NDI could not create a source. Another app may be using the NDI name \"Selvane Bible App\".");
  EXPECT_EQ(control.live_instances(), 0);
}

TEST(OutputSize, ReadsWholeNumbersWithinTwoToTheLargestSideElseTheDefault) {
  struct Case {
    json output;
    std::uint32_t width, height;
  };
  const Case cases[] = {
      {json::parse(R"({"width": 1280, "height": 720})"), 1280, 720},
      {json::parse(R"({"width": 1, "height": 0})"), 2, 2},
      {json::parse(R"({"width": "1280", "height": -720})"), 1920, 1080},
      {json::parse(R"({"width": 1280.0, "height": null})"), 1920, 1080},
      {json::parse(R"({"width": 100000, "height": 18446744073709551615})"), app::max_frame_side, app::max_frame_side},
      {json{{"width", std::int64_t{640}}, {"height", std::int64_t{360}}}, 640, 360},  // signed, as built in memory
      {json::parse("[]"), 1920, 1080},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::output_size_of(json{{"output", c.output}}), std::pair(c.width, c.height)) << c.output.dump();
  }
  EXPECT_EQ(app::output_size_of(json::object()), std::pair(1920u, 1080u));
}

// --- send loop --------------------------------------------------------------------------------

TEST(SendLoop, SendsTheLatestFrameOnlyWhileAReceiverIsConnectedAtTheRuntimesPace) {
  standin::Control control;
  auto ndi = ndi::Ndi::load(standin::full());
  auto sender = ndi->sender("Selvane Bible App");
  ASSERT_TRUE(sender) << sender.error();
  auto latest = std::make_shared<app::LatestFrame>();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread(app::send_loop, std::move(*sender), latest, stop);

  latest->put(solid_frame(64, 36, {0, 177, 64, 255}));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(control.video_sends(), 0) << "no receiver, nothing sent";

  control.set_connections(1);
  ASSERT_TRUE(eventually([&] { return control.video_sends() > 0; }));
  standin_frame f{};
  ASSERT_TRUE(control.last_frame(&f));
  EXPECT_EQ(f.x_resolution, 64);
  EXPECT_EQ(f.y_resolution, 36);
  EXPECT_EQ(f.line_stride, 256);
  EXPECT_EQ(std::vector<int>(f.centre, f.centre + 4), (std::vector<int>{0, 177, 64, 255}));

  // A newer capture replaces the frame on the air.
  latest->put(solid_frame(64, 36, {255, 0, 0, 255}));
  ASSERT_TRUE(eventually([&] { return control.last_frame(&f) && f.centre[0] == 255; }));

  // Held to 30000/1001 by the runtime: about 15 sends in half a second, never a spin.
  auto before = control.video_sends();
  std::this_thread::sleep_for(500ms);
  EXPECT_LE(control.video_sends() - before, 25);

  control.set_connections(0);
  std::this_thread::sleep_for(300ms);  // a send under way may still finish
  before = control.video_sends();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(control.video_sends(), before);

  stop->store(true);
  thread.join();
  auto events = control.events();
  EXPECT_EQ(events.back(), "send_destroy 1") << "ending the loop destroys the instance";
}

// --- coalescing -------------------------------------------------------------------------------

// A snapshotter the test completes by hand, one capture at a time.
struct HandSnapshotter {
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0, released = 0;

  void capture() {
    std::unique_lock lock(mutex);
    int mine = ++started;
    changed.notify_all();
    changed.wait(lock, [&] { return released >= mine; });
  }
  // Generous: on a loaded machine the capture thread may take seconds to get there.
  bool wait_started(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, [&] { return started >= n; });
  }
  // Lets every capture through, now and later: a test that stops early must not leave a
  // capture waiting for a release that never comes (its thread's join would hang).
  void release_all() {
    std::scoped_lock lock(mutex);
    released = 1 << 30;
    changed.notify_all();
  }
  void release_one() {
    std::scoped_lock lock(mutex);
    ++released;
    changed.notify_all();
  }
  int count() {
    std::scoped_lock lock(mutex);
    return started;
  }
};

// Declared after the thread it guards, so it runs before that thread is joined.
struct Unblock {
  HandSnapshotter& snapshotter;
  ~Unblock() { snapshotter.release_all(); }
};

TEST(Coalesce, PaintsDuringASnapshotLeadToExactlyOneMore) {
  std::atomic<bool> busy{false}, again{false};
  HandSnapshotter snap;
  auto capture = [&] { snap.capture(); };
  std::jthread first([&] { app::coalesce(busy, again, capture); });
  Unblock unblock{snap};
  ASSERT_TRUE(snap.wait_started(1));
  for (int i = 0; i < 3; ++i) app::coalesce(busy, again, capture);  // return at once
  snap.release_one();
  ASSERT_TRUE(snap.wait_started(2));
  snap.release_one();
  first.join();
  EXPECT_EQ(snap.count(), 2);
  EXPECT_FALSE(busy.load());

  // Idle again: the next paint captures at once.
  std::jthread next([&] { app::coalesce(busy, again, capture); });
  Unblock unblock_next{snap};
  ASSERT_TRUE(snap.wait_started(3));
  snap.release_one();
  next.join();
  EXPECT_EQ(snap.count(), 3);
}

// A flag that runs `after_false_look` once, right after an exchange that found it clear: the
// moment a capture run has taken its last look at "again" and is about to let go of "busy".
struct WatchedFlag {
  std::atomic<bool> value{false};
  std::function<void()> after_false_look;
  bool exchange(bool next) {
    bool was = value.exchange(next);
    if (!was && !next && after_false_look) std::exchange(after_false_look, nullptr)();
    return was;
  }
  void store(bool next) { value.store(next); }
  bool load() { return value.load(); }
};

TEST(Coalesce, APaintAsTheLastSnapshotEndsStillGetsASnapshot) {
  WatchedFlag busy, again;
  int captures = 0;
  std::function<void()> capture = [&] { ++captures; };
  // The paint lands after the run's last look at "again" and before it releases "busy".
  again.after_false_look = [&] { app::coalesce_flags(busy, again, capture); };
  app::coalesce_flags(busy, again, capture);
  EXPECT_EQ(captures, 2);
  EXPECT_FALSE(busy.load());
  EXPECT_FALSE(again.load());
}

// --- channels over the test shell -------------------------------------------------------------

// A shell with windows that exist by label, events recorded, and a page that reports its first
// paint shortly after its window is created (like the output page does when it loads).
struct TestShell {
  app::Host host;
  std::mutex mutex;
  std::map<std::string, app::WindowOptions> windows;
  std::vector<std::pair<std::string, json>> ndi_events;  // event name, payload
  std::vector<std::tuple<std::string, double, double>> sizes;
  std::function<void()> page_loaded;  // runs on its own thread after "ndi" is created
  std::function<void()> in_create;    // runs inside create_window
  std::function<void()> restyled;     // runs on its own thread after "styles-changed" reaches "ndi"
  std::vector<std::jthread> pages;
  std::function<std::expected<app::Image, std::string>(const std::string&)> picture;

  TestShell() {
    host.create_window = [this](const app::WindowOptions& options) -> app::Done {
      std::scoped_lock lock(mutex);
      if (windows.count(options.label)) return std::unexpected("A window labelled " + options.label + " already exists.");
      windows[options.label] = options;
      if (in_create) in_create();
      if (options.label == "ndi" && page_loaded) pages.emplace_back([f = page_loaded] {
        std::this_thread::sleep_for(30ms);
        f();
      });
      return {};
    };
    host.has_window = [this](const std::string& label) {
      std::scoped_lock lock(mutex);
      return windows.count(label) != 0;
    };
    host.set_size = [this](const std::string& label, double w, double h) {
      std::scoped_lock lock(mutex);
      sizes.emplace_back(label, w, h);
    };
    host.emit = [this](const std::string& label, const std::string& event, const json& payload) {
      std::scoped_lock lock(mutex);
      if (label == "ndi") ndi_events.emplace_back(event, payload);
      if (label == "ndi" && event == "styles-changed" && restyled) pages.emplace_back([f = restyled] {
        std::this_thread::sleep_for(40ms);
        f();
      });
    };
    host.snapshot = [this](const std::string& label) -> std::expected<app::Image, std::string> {
      if (picture) return picture(label);
      return std::unexpected(std::string("No picture."));
    };
    app::platform::install_snapshot_frame(host);
  }
  ~TestShell() { pages.clear(); }

  std::vector<std::string> event_names() {
    std::scoped_lock lock(mutex);
    std::vector<std::string> names;
    for (auto& [name, _] : ndi_events) names.push_back(name);
    return names;
  }
};

class NdiChannels : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("ndi-output-test-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    shared_.store.unlocked() = app::Store::open(dir_ / "config.json", std::nullopt);
    shared_.ndi.unlocked().library = standin::full();
    shell_.page_loaded = [this] { call("ndi-painted"); };
  }
  void TearDown() override {
    call("toggle-ndi", json::array({false}));
    // Capture tasks look at their stop flag every 50 ms; let them end before the state goes.
    std::this_thread::sleep_for(120ms);
    std::filesystem::remove_all(dir_);
  }

  app::Reply call(std::string_view channel, const json& args = json::array()) {
    for (const app::Channel& c : app::output_channels()) {
      if (c.name == channel) {
        app::Call call{shell_.host, "main", shared_, args, channel};
        return c.arm(call);
      }
    }
    return std::unexpected(std::string("no such channel"));
  }

  json status() { return *call("get-ndi-status"); }

  std::filesystem::path dir_;
  standin::Control control_;
  TestShell shell_;
  app::Shared shared_;
};

TEST_F(NdiChannels, StartOffersTheSourceShowsStylesAndTheLiveVerseAndSendsTheCapturedFrame) {
  shared_.store.with([](app::Store& store) {
    store.set_styles(json{{"output", {{"width", 64}, {"height", 36}, {"chroma", true}}}});
    store.set("lastLivePayload", json{{"bookName", "John"}, {"chapter", 3}, {"verse", 16}, {"text", "For God so loved"}});
  });
  shell_.picture = [](const std::string& label) -> std::expected<app::Image, std::string> {
    app::Image image{64, 36, std::vector<std::uint8_t>(64 * 36 * 4)};
    for (std::size_t i = 0; i < image.bgra.size(); i += 4) image.bgra[i + 1] = 177, image.bgra[i + 3] = 255;
    return image;
  };
  control_.set_connections(1);

  auto reply = call("toggle-ndi", json::array({true}));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, json::parse(R"({"ok": true, "active": true, "sourceName": "Selvane Bible App"})"));
  EXPECT_EQ(status(), json::parse(R"({"available": true, "active": true, "sourceName": "Selvane Bible App", "loadError": null})"));

  {
    std::scoped_lock lock(shell_.mutex);
    ASSERT_EQ(shell_.windows.count("ndi"), 1u);
    const app::WindowOptions& options = shell_.windows["ndi"];
    EXPECT_EQ(options.width, 64);
    EXPECT_EQ(options.height, 36);
    ASSERT_EQ(shell_.ndi_events.size(), 2u);
    EXPECT_EQ(shell_.ndi_events[0].first, "styles-changed");
    EXPECT_EQ(shell_.ndi_events[0].second["output"]["chroma"], true);
    EXPECT_EQ(shell_.ndi_events[1].first, "display-verse");
    EXPECT_EQ(shell_.ndi_events[1].second["reference"], "John 3:16");
    EXPECT_TRUE(shell_.ndi_events[1].second.contains("styles"));
  }

  ASSERT_TRUE(eventually([&] { return control_.video_sends() > 0; }));
  standin_frame f{};
  ASSERT_TRUE(control_.last_frame(&f));
  EXPECT_EQ(f.x_resolution, 64);
  EXPECT_EQ(f.y_resolution, 36);
  EXPECT_EQ(f.line_stride, 64 * 4);
  EXPECT_EQ(f.fourcc, 0x41524742u);
  EXPECT_EQ(std::vector<int>(f.centre, f.centre + 4), (std::vector<int>{0, 177, 0, 255}));

  auto off = call("toggle-ndi", json::array({"true"}));
  ASSERT_TRUE(off);
  EXPECT_EQ(*off, json::parse(R"({"ok": true, "active": false})"));
  EXPECT_EQ(status()["active"], false);
  EXPECT_EQ(control_.live_instances(), 0);
}

TEST_F(NdiChannels, WithoutALiveVerseOnlyTheStylesAreShown) {
  // A verse that was only previewed is not what the congregation sees: nothing to show.
  shared_.store.with([](app::Store& store) { store.set("lastLivePayload", nullptr); });
  ASSERT_TRUE(call("toggle-ndi", json::array({true})));
  EXPECT_EQ(shell_.event_names(), (std::vector<std::string>{"styles-changed"}));
}

TEST_F(NdiChannels, ASecondStartStopsTheFirstCompletelyAndReusesTheWindow) {
  ASSERT_TRUE(call("toggle-ndi", json::array({true})));
  // The page does not load again; it reports its next paint a little later.
  std::jthread painter([this] {
    std::this_thread::sleep_for(200ms);
    call("ndi-painted");
  });
  auto again = call("toggle-ndi", json::array({true}));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)["sourceName"], "Selvane Bible App");
  auto events = control_.events();
  std::vector<std::string> lifecycle;
  for (auto& e : events) {
    if (e.starts_with("send_")) lifecycle.push_back(e);
  }
  EXPECT_EQ(lifecycle, (std::vector<std::string>{
                           "send_create 1 Selvane Bible App groups=null clock_video=1 clock_audio=0",
                           "send_destroy 1",
                           "send_create 2 Selvane Bible App groups=null clock_video=1 clock_audio=0"}));
  std::scoped_lock lock(shell_.mutex);
  EXPECT_EQ(shell_.windows.size(), 1u);
}

TEST_F(NdiChannels, ARestartShowsTheLoadedPageItsVerseWithoutWaitingForALoadReport) {
  shared_.store.with([](app::Store& store) {
    store.set("lastLivePayload", json{{"bookName", "John"}, {"chapter", 3}, {"verse", 16}, {"text", "For God so loved"}});
  });
  ASSERT_TRUE(call("toggle-ndi", json::array({true})));
  ASSERT_TRUE(call("toggle-ndi", json::array({false})));
  // Like the output page: a page that is already there reports the paint of new styles.
  shell_.restyled = [this] { call("ndi-painted"); };
  {
    std::scoped_lock lock(shell_.mutex);
    shell_.ndi_events.clear();
  }
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(call("toggle-ndi", json::array({true})));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 4s) << "the start waited out the page's load report";
  auto names = shell_.event_names();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 2),
            (std::vector<std::string>{"styles-changed", "display-verse"}));
}

TEST_F(NdiChannels, ARestartWhileThePageIsStillLoadingShowsItTheVerseOnceItHasLoaded) {
  shared_.store.with([](app::Store& store) {
    store.set("lastLivePayload", json{{"bookName", "John"}, {"chapter", 3}, {"verse", 16}, {"text", "For God so loved"}});
  });
  shell_.page_loaded = nullptr;  // the first start's page has not loaded yet ...
  ASSERT_TRUE(call("toggle-ndi", json::array({false})));
  {
    std::scoped_lock lock(shell_.mutex);
    shell_.windows["ndi"] = app::WindowOptions{};
  }
  // ... and loads during the restart: what was sent before its load report never reached it.
  std::size_t before_load = 0;
  std::jthread page([&] {
    std::this_thread::sleep_for(300ms);
    before_load = shell_.event_names().size();
    call("ndi-painted");
  });
  ASSERT_TRUE(call("toggle-ndi", json::array({true})));
  page.join();
  auto names = shell_.event_names();
  ASSERT_LE(before_load, names.size());
  EXPECT_EQ(std::vector<std::string>(names.begin() + static_cast<std::ptrdiff_t>(before_load), names.end()),
            (std::vector<std::string>{"styles-changed", "display-verse"}));
}

TEST_F(NdiChannels, AStopWhileAStartIsUnderWayLeavesTheOutputOff) {
  // The stop comes while the start creates its window (before the output is stored), or while
  // it waits for the page's first paint.
  for (bool during_window : {true, false}) {
    SCOPED_TRACE(during_window ? "during window creation" : "during the page wait");
    std::atomic<bool> start_busy{false};
    {
      std::scoped_lock lock(shell_.mutex);
      shell_.windows.clear();
      shell_.in_create = [&] {
        if (!during_window) return;
        start_busy = true;
        std::this_thread::sleep_for(300ms);
      };
    }
    shell_.page_loaded = during_window ? std::function<void()>([this] { call("ndi-painted"); }) : nullptr;
    std::jthread painter;
    if (!during_window) {
      painter = std::jthread([this] {
        std::this_thread::sleep_for(600ms);
        call("ndi-painted");
      });
    }
    app::Reply started;
    std::jthread starter([&] { started = call("toggle-ndi", json::array({true})); });
    ASSERT_TRUE(eventually([&] { return during_window ? start_busy.load() : control_.live_instances() == 1; }));
    auto stopped = call("toggle-ndi", json::array());
    starter.join();
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(*stopped, json::parse(R"({"ok": true, "active": false})"));
    EXPECT_EQ(status()["active"], false);
    EXPECT_EQ(control_.live_instances(), 0);
  }
}

TEST_F(NdiChannels, PaintReportsWhileOffCaptureNothingAndPaintsDuringASnapshotGetOneMore) {
  // Only paint reports capture here: the once-a-second capture would add snapshots of its own
  // whenever the machine is slow enough for a second to pass.
  shared_.ndi.unlocked().capture_interval = std::chrono::hours(1);
  int snapshots = 0;
  HandSnapshotter hand;
  shell_.picture = [&](const std::string&) -> std::expected<app::Image, std::string> {
    ++snapshots;
    return std::unexpected(std::string("not drawn"));
  };
  auto painted = call("ndi-painted");
  ASSERT_TRUE(painted);
  EXPECT_TRUE(painted->is_null());
  EXPECT_EQ(snapshots, 0);

  ASSERT_TRUE(call("toggle-ndi", json::array({true})));
  // From here the snapshots are completed by hand.
  shell_.picture = [&](const std::string&) -> std::expected<app::Image, std::string> {
    hand.capture();
    return app::Image{1920, 1080, std::vector<std::uint8_t>(std::size_t{1920} * 1080 * 4)};
  };
  std::jthread first([&] { call("ndi-painted"); });
  Unblock unblock{hand};
  ASSERT_TRUE(hand.wait_started(1));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(call("ndi-painted"));
  hand.release_one();
  ASSERT_TRUE(hand.wait_started(2));
  hand.release_one();
  first.join();
  EXPECT_EQ(hand.count(), 2);
  call("toggle-ndi", json::array({false}));
  // The capture task may still be between turns; let any snapshot it started finish.
  for (int i = 0; i < 4; ++i) hand.release_one();
}

TEST_F(NdiChannels, AMissingRuntimeIsReportedAndNotRetried) {
  shared_.ndi.unlocked().library = dir_ / "ndi" / "libndi.so";
  auto reply = call("toggle-ndi", json::array({true}));
  ASSERT_FALSE(reply);
  std::string prefix = "NDI is unavailable: Could not load " + (dir_ / "ndi" / "libndi.so").string() + ": ";
  EXPECT_TRUE(reply.error().starts_with(prefix)) << reply.error();
  json s = status();
  EXPECT_EQ(s["available"], false);
  EXPECT_EQ(s["active"], false);
  EXPECT_TRUE(s["sourceName"].is_null());
  EXPECT_EQ("NDI is unavailable: " + s["loadError"].get<std::string>(), reply.error());
  EXPECT_TRUE(shell_.windows.empty());
}

}  // namespace
