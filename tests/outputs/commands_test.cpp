/*
 * Sends output commands to a fake host and checks what reaches the live window, the console window
 * and the settings store. Direct calls go through dispatch and return their reply; the ordering
 * tests mostly go through ipc_command, which replies by callback, and wait on a promise before
 * they look at the outcome. A verse is completed with its reference and the styles for the
 * windows, while the store remembers it as it was sent. Some tests also read the settings file,
 * because a change in the store can reach the disk later.
 */
#include "outputs/commands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <random>
#include <thread>

#include "core/dispatch.hpp"
#include "core/tasks.hpp"
#include "files.hpp"
#include "wiring/startup.hpp"
#include "outputs/outputs.hpp"
#include "support.hpp"

using app::json;
namespace fs = std::filesystem;

namespace {

// Lists the keys in the order the document holds them. The comparisons below rely on json keeping
// insertion order; sorted keys would put "chapter" before "verse".
std::vector<std::string> keys(const json& object) {
  std::vector<std::string> out;
  for (auto& [k, v] : object.items()) out.push_back(k);
  return out;
}

// Runs a command as the "main" window and returns its reply directly, without the ordered queue.
// Leaving out args passes an empty array, as for a send without a payload.
app::Reply call(test::OutputsFixture& f, std::string_view channel, json args = json::array()) {
  return app::dispatch(f.fake.host, "main", *f.shared, channel, args);
}

// "live" shown over the first display, and the console window present (moved to the second
// display, as the operator allowed).
void project(test::OutputsFixture& f) {
  ASSERT_TRUE(app::create_live(f.fake.host, 1920, 1080));
  f.fake.host.create_window(app::WindowOptions{.label = "main", .url = "index.html"});
  call(f, "set-live-display", json::array({app::monitor_id(f.screens[0])}));
  call(f, "toggle-live-window", json::array({true, true}));
  // The set-up emits events of its own; dropping them lets a test compare the whole log with what
  // its commands caused.
  f.clear_log();
}

std::vector<std::string> event_log(test::OutputsFixture& f) {
  // Commands can record events from another thread, so the list is copied under the fake's lock.
  std::scoped_lock lock(f.fake.mutex);
  std::vector<std::string> out;
  for (auto& e : f.fake.events) out.push_back(e.event + " " + e.label);
  return out;
}

}  // namespace

TEST(PayloadFor, CompletesChapterReferenceAndStylesInKeyOrder) {
  test::OutputsFixture f;
  json payload = {{"bookName", "John"}, {"chapterNumber", 3}, {"verse", 16}, {"translationShortName", "KJV"}};
  // The payload has only chapterNumber, so chapter is taken from it. The keys that were added
  // follow the ones that were sent.
  json done = app::payload_for(payload, *f.shared);
  EXPECT_EQ(keys(done), (std::vector<std::string>{"bookName", "chapterNumber", "verse", "translationShortName",
                                                  "chapter", "reference", "styles"}));
  EXPECT_EQ(done["chapter"], 3);
  EXPECT_EQ(done["reference"], "John 3:16");
  EXPECT_EQ(done["styles"], f.styles());

  // The short name needs both this setting and a text: "KJV" gives "John 3:16 (KJV)", while an
  // empty one leaves no brackets behind.
  f.shared->store.with([](app::Store& s) { s.set("showTranslationShortNameInReference", true); });
  EXPECT_EQ(app::payload_for(payload, *f.shared)["reference"], "John 3:16 (KJV)");
  payload["translationShortName"] = "";
  EXPECT_EQ(app::payload_for(payload, *f.shared)["reference"], "John 3:16");

  // An existing chapter (even null) keeps its place; the console's reference is replaced.
  json console = {{"translationId", "eng_kjv"}, {"bookName", "Psalms"}, {"chapter", 23}, {"verse", 1},
                  {"reference", "stale"}, {"chapterNumber", 99}};
  // chapter is present, so 23 wins over chapterNumber 99, in the field as well as in the reference
  // built from it.
  done = app::payload_for(console, *f.shared);
  EXPECT_EQ(keys(done), (std::vector<std::string>{"translationId", "bookName", "chapter", "verse", "reference",
                                                  "chapterNumber", "styles"}));
  EXPECT_EQ(done["chapter"], 23);
  EXPECT_EQ(done["reference"], "Psalms 23:1");
  EXPECT_TRUE(app::payload_for(json{{"chapter", nullptr}, {"chapterNumber", 4}}, *f.shared)["chapter"].is_null());

  // Only objects are completed; an array, a number, null or a text comes back as it was, without
  // styles.
  for (const json& other : {json::array({1, 2}), json(5), json(nullptr), json("text")}) {
    EXPECT_EQ(app::payload_for(other, *f.shared), other);
  }
}

TEST(SendToLive, OutputsThenConsoleThenRemembersThePayloadAsSent) {
  test::OutputsFixture f;
  project(f);
  json payload = {{"bookName", "John"}, {"chapter", 11}, {"verse", 35}, {"text", "Jesus wept."}};
  auto reply = call(f, "send-to-live", json::array({payload}));
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->is_null());
  EXPECT_EQ(event_log(f), (std::vector<std::string>{"display-verse live", "update-live main"}));
  auto shown = f.emitted("display-verse")[0].payload;
  EXPECT_EQ(shown["reference"], "John 11:35");
  EXPECT_TRUE(shown.contains("styles"));
  // Both windows receive the same completed payload.
  EXPECT_EQ(f.emitted("update-live")[0].payload, shown);
  // The store gets the bare payload, so what is remembered holds no copy of the styles of that
  // moment.
  EXPECT_EQ(f.stored(std::string(app::kLastVersePayloadKey)), payload);  // before completion
  EXPECT_EQ(app::last_verse_payload(*f.shared), payload);
  EXPECT_TRUE(f.stored("lastVerse").is_null());  // the console's own key is left alone
  EXPECT_EQ(f.stored(std::string(app::kLastLivePayloadKey)), payload);

  // A payload that is not an object travels unchanged; none at all removes the remembered one.
  f.clear_log();
  call(f, "send-to-live", json::array({json::array({1})}));
  EXPECT_EQ(f.emitted("display-verse")[0].payload, json::array({1}));
  EXPECT_EQ(f.stored(std::string(app::kLastVersePayloadKey)), json::array({1}));
  call(f, "send-to-live");
  EXPECT_TRUE(f.emitted("display-verse")[1].payload.is_null());
  EXPECT_FALSE(app::last_verse_payload(*f.shared));
}

TEST(SendToLive, AVerseSentWhileTheLivePageIsStoppedReachesNothingAndTheConsoleHearsWhatLiveHolds) {
  test::OutputsFixture f;
  std::atomic<bool> stopped = false;
  // Gives a reason for "live" while the flag is set and nothing otherwise. The flag is captured by
  // reference, so the test can stop the page and bring it back.
  f.fake.host.page_stopped = [&](const std::string& label) {
    return label == "live" && stopped ? std::optional<std::string>("The page stopped.") : std::nullopt;
  };
  project(f);
  json held = {{"bookName", "John"}, {"chapter", 3}, {"verse", 16}, {"text", "For God so loved the world"}};
  // Goes out while the page still runs, so there is a verse for the live output to hold when the
  // next one is refused.
  ASSERT_TRUE(call(f, "send-to-live", json::array({held})));
  stopped = true;
  f.clear_log();

  json next = {{"bookName", "John"}, {"chapter", 3}, {"verse", 17}, {"text", "For God sent not his Son"}};
  auto reply = call(f, "send-to-live", json::array({next}));
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), app::kLivePageStopped);
  EXPECT_EQ(event_log(f), (std::vector<std::string>{"update-live main"}));
  // The console is told John 3:16, the verse still held, and not the refused 3:17, so its view
  // agrees with the live output.
  EXPECT_EQ(f.emitted("update-live")[0].payload["reference"], "John 3:16");
  EXPECT_EQ(f.stored(std::string(app::kLastLivePayloadKey)), held);
  EXPECT_EQ(app::live_verse(*f.shared)["reference"], "John 3:16");

  // Cleared meanwhile, the live output holds nothing; loaded again, it takes sends again.
  call(f, "clear-live-output");
  f.clear_log();
  EXPECT_FALSE(call(f, "send-to-live", json::array({next})).has_value());
  EXPECT_TRUE(f.emitted("update-live")[0].payload.is_null());
  stopped = false;
  ASSERT_TRUE(call(f, "send-to-live", json::array({next})));
  EXPECT_EQ(f.emitted("display-verse")[0].payload["reference"], "John 3:17");
  EXPECT_EQ(f.stored(std::string(app::kLastLivePayloadKey)), next);
}

TEST(SendToPreview, OnlyTheConsoleHearsIt) {
  test::OutputsFixture f;
  project(f);
  json payload = {{"bookName", "Genesis"}, {"chapter", 1}, {"verse", 1}};
  call(f, "send-to-preview", json::array({payload}));
  EXPECT_EQ(event_log(f), (std::vector<std::string>{"update-preview main"}));
  EXPECT_EQ(f.emitted("update-preview")[0].payload["reference"], "Genesis 1:1");
  // A preview does count as the last verse sent, which is remembered apart from the last one live.
  EXPECT_EQ(app::last_verse_payload(*f.shared), payload);
  EXPECT_TRUE(f.stored(std::string(app::kLastLivePayloadKey)).is_null());  // preview never reaches the stream
}

TEST(Clear, ConsoleFirstThenTheActiveOutputsWithTheStyles) {
  test::OutputsFixture f;
  project(f);
  json live = {{"bookName", "John"}, {"chapter", 3}, {"verse", 16}};
  for (const char* channel : {"clear-preview-output", "clear-live-output", "clear-output"}) {
    // Sent again in each round, because two of the three clears empty the live payload and the
    // next check needs one to start from.
    call(f, "send-to-live", json::array({live}));
    call(f, channel);
    // Only clearing the live output forgets what is live; the last sent payload stays.
    EXPECT_EQ(f.stored(std::string(app::kLastLivePayloadKey)).is_null(), std::string(channel) != "clear-preview-output")
        << channel;
    EXPECT_EQ(app::last_verse_payload(*f.shared), live);
  }
  f.clear_log();
  call(f, "clear-output");
  call(f, "clear-live-output");
  call(f, "clear-preview-output");
  // Three commands give five events: the first two reach the console and then the live window,
  // while clearing the preview stays with the console.
  EXPECT_EQ(event_log(f), (std::vector<std::string>{"clear-output main", "clear-output live", "clear-live-output main",
                                                    "clear-live-output live", "clear-preview-output main"}));
  // A clear carries the styles and no verse fields.
  for (const auto& e : f.fake.events) EXPECT_EQ(e.payload, (json{{"styles", f.styles()}}));
  // Outputs that are not active hear nothing.
  call(f, "toggle-live-window", json::array({false}));
  f.clear_log();
  call(f, "clear-live-output");
  EXPECT_EQ(event_log(f), (std::vector<std::string>{"clear-live-output main"}));
}

TEST(LiveVerse, IsWhatWentLiveInThisRunUntilItIsCleared) {
  test::OutputsFixture f;
  project(f);
  // Remembered from an earlier run: not brought back onto a projector that is switched on.
  f.shared->store.with([](app::Store& s) {
    // Written straight into the store, past send-to-live, which leaves the key as an earlier run
    // would.
    s.set(std::string(app::kLastLivePayloadKey), json{{"bookName", "Psalms"}, {"chapter", 23}, {"verse", 1}});
  });
  // The stored key alone is not enough: the answer depends on what was sent during this run.
  EXPECT_TRUE(call(f, "get-live-verse")->is_null());

  call(f, "send-to-preview", json::array({json{{"bookName", "Genesis"}, {"chapter", 1}, {"verse", 1}}}));
  EXPECT_TRUE(call(f, "get-live-verse")->is_null()) << "a verse only in preview is not live";
  json live = {{"bookName", "John"}, {"chapter", 3}, {"verse", 16}};
  call(f, "send-to-live", json::array({live}));
  // Completed as "display-verse" carries it.
  EXPECT_EQ(*call(f, "get-live-verse"), f.emitted("display-verse").back().payload);
  EXPECT_EQ((*call(f, "get-live-verse"))["reference"], "John 3:16");
  call(f, "clear-preview-output");
  EXPECT_EQ((*call(f, "get-live-verse"))["reference"], "John 3:16");
  for (const char* clear : {"clear-live-output", "clear-output"}) {
    call(f, "send-to-live", json::array({live}));
    call(f, clear);
    // The verse was sent again just before, so null here is the work of this clear and not left
    // over from the round before.
    EXPECT_TRUE(call(f, "get-live-verse")->is_null()) << clear;
  }
}

TEST(OrderedQueue, StateWritesReachTheStoreInTheOrderTheConsoleMadeThem) {
  test::OutputsFixture f;
  // The console's fast stepping: each step saves the position, then the whole history.
  constexpr int kSteps = 150;
  std::atomic<int> answered{0};
  std::promise<void> done;
  json history = json::array();
  for (int i = 1; i <= kSteps; ++i) {
    // The position carries the history from before this step and the second patch the one after
    // it. If the last two patches changed places, the stored history would be one entry short.
    json position = {{"lastBookId", "JHN"}, {"lastChapter", 3}, {"lastVerse", i}, {"history", history}};
    history.insert(history.begin(), json{{"verse", i}});
    for (const json& patch : {position, json{{"history", history}}}) {
      app::ipc_command(f.fake.host, *f.shared, "main", "set-app-state", json::array({patch}), [&](app::Reply) {
        // fetch_add returns the count before this reply, so adding 1 gives its number. Only reply
        // 300 sets the promise, which may be set just once.
        if (answered.fetch_add(1) + 1 == 2 * kSteps) done.set_value();
      });
    }
  }
  // The callbacks refer to local variables of this test, and the store is complete only after the
  // last reply, so the checks have to wait for it.
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(f.stored("lastVerse"), kSteps);
  // Compares all 150 entries, newest first, so an older history that landed last is noticed even
  // if lastVerse is right.
  EXPECT_EQ(f.stored("history"), history);
  EXPECT_TRUE(app::runs_in_order("set-app-state"));
}

TEST(OrderedQueue, RunsTheOutputChannelsOneAtATimeInArrivalOrder) {
  for (const char* name : {"send-to-live", "send-to-preview", "clear-output", "clear-live-output", "clear-preview-output"}) {
    EXPECT_TRUE(app::runs_in_order(name)) << name;
  }
  EXPECT_TRUE(app::runs_in_order("set-styles"));
  // Reading the styles does not take a place in the queue.
  EXPECT_FALSE(app::runs_in_order("get-styles"));

  // A plain vector without a lock: the tasks may append to it only because the queue runs them one
  // at a time. This thread reads it after the promise is set.
  std::vector<int> seen;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::promise<void> all_done;
  constexpr int kTasks = 200;
  for (int i = 0; i < kTasks; ++i) {
    app::run_in_order([&, i] {
      // A count other than 0 before this task's own addition means that another task was still
      // running.
      if (running.fetch_add(1) != 0) overlapped = true;
      // Tasks 0, 50, 100 and 150 are slowed down, which gives later ones the chance to overtake
      // them if the queue allowed it.
      if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      seen.push_back(i);
      running.fetch_sub(1);
      // Tied to the last index, not to a count: if that task ran too early, seen would most likely
      // be incomplete and the size check would fail.
      if (i == kTasks - 1) all_done.set_value();
    });
  }
  ASSERT_EQ(all_done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(seen.size(), std::size_t(kTasks));
  for (int i = 0; i < kTasks; ++i) EXPECT_EQ(seen[i], i);
  // A task that throws does not stop the queue.
  std::promise<void> after;
  // The queue has to catch this itself, since an exception that leaves a thread's function ends
  // the process.
  app::run_in_order([] { throw std::runtime_error("boom"); });
  app::run_in_order([&] { after.set_value(); });
  EXPECT_EQ(after.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(OrderedQueue, SendsThroughTheCommandEntryReachTheOutputsAndTheStoreInOrder) {
  test::OutputsFixture f;
  project(f);
  constexpr int kSends = 50;
  std::atomic<int> answered{0};
  std::promise<void> done;
  for (int i = 1; i <= kSends; ++i) {
    json payload = {{"bookName", "Psalms"}, {"chapter", 119}, {"verse", i}};
    // Commands 7, 14 and so on up to 49 are clears: 7 clears among 43 sends, so the order between
    // different channels is tested too.
    app::ipc_command(f.fake.host, *f.shared, "main", i % 7 == 0 ? "clear-live-output" : "send-to-live",
                     json::array({payload}), [&](app::Reply) {
                       if (answered.fetch_add(1) + 1 == kSends) done.set_value();
                     });
  }
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  std::vector<int> order;
  for (const auto& e : f.fake.events) {
    if (e.label != "live") continue;
    // A clear is noted as -1, which no verse number uses, so sends and clears can be compared as
    // one sequence.
    order.push_back(e.event == "display-verse" ? e.payload["verse"].get<int>() : -1);
  }
  std::vector<int> expected;
  for (int i = 1; i <= kSends; ++i) expected.push_back(i % 7 == 0 ? -1 : i);
  EXPECT_EQ(order, expected);
  // 50 is not a multiple of 7, so the last command is a send and its verse is the one remembered.
  EXPECT_EQ((*app::last_verse_payload(*f.shared))["verse"], kSends);
}

TEST(OrderedQueue, QuickStyleWritesEndOnTheLastOneStoredAndShown) {
  // A slider sends one whole styles document per input event; the last one moved must win in
  // the settings document and in the windows' last "styles-changed".
  test::OutputsFixture f;
  f.fake.host.create_window(app::WindowOptions{.label = "main", .url = "index.html"});
  constexpr int kWrites = 300;
  std::atomic<int> answered{0};
  std::promise<void> done;
  for (int i = 1; i <= kWrites; ++i) {
    // Earlier writes may still be waiting when this is read, so its font size can be an old one.
    // Setting it to i marks the write with its place in the order.
    app::json styles = f.styles();
    styles["reference"]["fontSize"] = i;
    app::ipc_command(f.fake.host, *f.shared, "main", "set-styles", app::json::array({styles}), [&](app::Reply) {
      if (answered.fetch_add(1) + 1 == kWrites) done.set_value();
    });
  }
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(f.stored("styles")["reference"]["fontSize"], kWrites);
  auto shown = f.emitted("styles-changed");
  // No write is merged with another or dropped: 300 writes give 300 events, with sizes 1 to 300 in
  // turn.
  ASSERT_EQ(shown.size(), std::size_t(kWrites));
  for (int i = 0; i < kWrites; ++i) EXPECT_EQ(shown[i].payload["reference"]["fontSize"], i + 1);
}

TEST(OrderedQueue, StylesWrittenByAnyChannelAtOnceEndWithTheStoredDocumentShown) {
  // The chroma switch, the output size, the display choice and the background picker write the
  // styles too, while the Settings sliders send theirs: whichever lands last in the settings must
  // be what every window was told last.
  test::OutputsFixture f;
  f.fake.host.create_window(app::WindowOptions{.label = "main", .url = "index.html"});
  ASSERT_TRUE(app::create_live(f.fake.host, 1920, 1080));
  // The shell answers from the main thread, busy with other work now and then: between a write
  // and its telling passes a moment of a length of its own.
  f.fake.host.has_window = [has = f.fake.host.has_window](const std::string& label) {
    // One generator for each thread, seeded from its id, so the threads share no state and do not
    // pause in step. The pause is 0 to 2999 microseconds.
    thread_local std::minstd_rand jitter(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    std::this_thread::sleep_for(std::chrono::microseconds(jitter() % 3000));
    // has holds the function that was set before, so the wrapper ends in the fake's own answer and
    // does not call itself.
    return has(label);
  };
  test::TempDir pictures;
  const fs::path picture = pictures.path / "cross.png";
  // The length 8 takes exactly the PNG signature. What follows is not picture data, so these tests
  // need no picture that can be decoded.
  std::ofstream(picture, std::ios::binary) << std::string("\x89PNG\r\n\x1A\n", 8) + "data";
  f.fake.next_pick = picture;
  const std::uint64_t displays[] = {app::monitor_id(f.screens[0]), app::monitor_id(f.screens[1])};
  constexpr int kRounds = 60;
  int stale = 0;
  for (int i = 1; i <= kRounds; ++i) {
    // The first two writes come in each round and the third rotates: round 1 chooses the second
    // display, round 2 picks the picture, round 3 resizes to 1003 x 703.
    const std::pair<std::string, json> writes[] = {
        {"set-styles", json::array({{{"reference", {{"fontSize", i}}}}})},
        {"toggle-chroma", json::array({i % 2 == 0})},
        i % 3 == 0   ? std::pair<std::string, json>{"resize-live-output", json::array({1000 + i, 700 + i})}
        : i % 3 == 1 ? std::pair<std::string, json>{"set-live-display", json::array({displays[i % 2]})}
                     : std::pair<std::string, json>{"pick-background-image", json::array()},
    };
    std::atomic<int> answered{0};
    std::promise<void> done;
    for (const auto& [channel, args] : writes) {
      app::ipc_command(f.fake.host, *f.shared, "main", channel, args, [&](app::Reply reply) {
        EXPECT_TRUE(reply) << channel << ": " << reply.error();
        // The 3 is the number of entries in writes and has to change with it: the wait must cover
        // each callback, because they use variables that end with the round.
        if (answered.fetch_add(1) + 1 == 3) done.set_value();
      });
    }
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    for (const char* label : {"main", "live"}) {
      auto shown = f.fake.emitted(label, "styles-changed");
      ASSERT_FALSE(shown.empty());
      // Counted instead of asserted, so all 60 rounds run and the final check tells how many of
      // the 120 comparisons failed.
      if (shown.back().payload != f.styles()) ++stale;
    }
  }
  EXPECT_EQ(stale, 0) << "windows left with older styles than the stored ones";
}

TEST(OrderedQueue, EveryStylesWriterRepliesWithItsChangeOnDisk) {
  // The ordered step keeps the styles in memory only; each writer puts them on disk after it.
  test::OutputsFixture f;
  f.fake.host.create_window(app::WindowOptions{.label = "main", .url = "index.html"});
  ASSERT_TRUE(app::create_live(f.fake.host, 1920, 1080));
  test::TempDir pictures;
  const fs::path picture = pictures.path / "cross.png";
  std::ofstream(picture, std::ios::binary) << std::string("\x89PNG\r\n\x1A\n", 8) + "data";
  f.fake.next_pick = picture;
  // The path is copied out of the store, so the file can be read later without going through
  // with() again.
  const fs::path path = f.shared->store.with([](app::Store& s) { return s.path; });
  const std::pair<std::string, json> writes[] = {
      {"set-styles", json::array({{{"reference", {{"fontSize", 41}}}}})},
      {"toggle-chroma", json::array({true})},
      {"resize-live-output", json::array({1111, 777})},
      {"set-live-display", json::array({app::monitor_id(f.screens[1])})},
      {"pick-background-image", json::array()},
  };
  for (const auto& [channel, args] : writes) {
    auto reply = call(f, channel, args);
    ASSERT_TRUE(reply) << channel << ": " << reply.error();
    // Read directly after the reply, with no exit or other save in between, so a change held only
    // in memory would be missing here.
    const json written = json::parse(test::read_file(path));
    EXPECT_EQ(written["styles"], f.styles()) << channel;
    // value() gives null while the file has no such key, which matches what stored() returns for a
    // key that is not set.
    EXPECT_EQ(written.value("liveDisplayId", json()), f.stored("liveDisplayId")) << channel;
  }
}

TEST(SendToLive, AVerseShownWritesTheSettingsOnceWithTheConsolesOwnSave) {
  // The console shows a verse as preview, live and then its position and history: the payload
  // is remembered at once but reaches the file with that save, not with each send.
  test::OutputsFixture f;
  project(f);
  const fs::path path = f.shared->store.with([](app::Store& s) { return s.path; });
  // Puts the file on disk before it is first read, with a lastVerse of 15 that can be told from
  // the 16 saved later.
  ASSERT_TRUE(call(f, "set-app-state", json::array({{{"lastVerse", 15}}})));
  // Parses the file anew at each call, while stored() answers from the store in memory; the test
  // lives on the difference between the two.
  auto on_disk = [&] { return json::parse(test::read_file(path)); };
  json payload = {{"bookName", "John"}, {"chapter", 3}, {"verse", 16}, {"text", "For God so loved the world"}};
  call(f, "send-to-preview", json::array({payload}));
  call(f, "send-to-live", json::array({payload}));
  EXPECT_EQ(f.stored(std::string(app::kLastLivePayloadKey)), payload);
  EXPECT_FALSE(on_disk().contains(std::string(app::kLastVersePayloadKey))) << "no write of its own per send";
  EXPECT_FALSE(on_disk().contains(std::string(app::kLastLivePayloadKey)));
  // One save writes the whole store, so the payloads remembered by the two sends go out together
  // with the console's own 16.
  ASSERT_TRUE(call(f, "set-app-state", json::array({{{"lastVerse", 16}}})));
  json written = on_disk();
  EXPECT_EQ(written["lastVerse"], 16);
  EXPECT_EQ(written[std::string(app::kLastVersePayloadKey)], payload);
  EXPECT_EQ(written[std::string(app::kLastLivePayloadKey)], payload);

  // What no save followed reaches the file when the app ends: a verse sent, and the live
  // output cleared after it; neither writes on the way to the outputs.
  json next = payload;
  next["verse"] = 17;
  call(f, "send-to-live", json::array({next}));
  call(f, "clear-live-output");
  // The file still has verse 16 as live, although the store has since moved on to 17 and been
  // cleared.
  EXPECT_EQ(on_disk()[std::string(app::kLastLivePayloadKey)], payload);
  // Writes what is still waiting in memory. That includes the removal: the live key has to
  // disappear from the file, while verse 17 stays as the last one sent.
  app::on_exit(*f.shared);
  EXPECT_EQ(on_disk()[std::string(app::kLastVersePayloadKey)], next);
  EXPECT_FALSE(on_disk().contains(std::string(app::kLastLivePayloadKey)));
}
