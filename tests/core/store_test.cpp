/*
 * Drives the settings store from two sides: directly through Store, and through the app's channels
 * on a fake host. A change goes into the JSON document in memory and, unless it is refused, kept
 * for later or fails to save, into config.json, so the tests compare the document, the exact bytes
 * on disk and often a second Store opened on the same path. Steps expected to complain run between
 * a start and an end of stderr capture, which must be paired because googletest allows one capture
 * at a time. The depth and size cases work right at a limit and one step past it.
 */
#include "core/store.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>

#include "core/dispatch.hpp"
#include "core/store_testing.hpp"
#include "wiring/shared.hpp"
#include "wiring/startup.hpp"
#include "fake_app.hpp"
#include "fake_host.hpp"
#include "nested_json.hpp"

using app::json;
using test::nested;
using app::Store;
namespace fs = std::filesystem;

namespace {

// Reads in binary so the comparison is byte for byte. A file that is missing or cannot be opened
// comes back as an empty string, so a test that expects empty text has to prove by other means
// that the file is there.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates the parent folders first, because a file stream does not. The stream is a temporary that
// closes at the end of the statement, so the text can be read by the time this returns.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Lists the keys in the order the object holds them, which is also the order they are printed in.
// Tests about order compare this list instead of relying on how two objects compare.
std::vector<std::string> keys(const json& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

// Compared as a whole sentence, so a change of wording in the store has to be made here too. The
// 64 levels count the document's own object, which leaves 63 for a value stored directly under a
// key.
const std::string kTooDeep =
    "This change was not saved: your settings would be nested more than 64 levels deep, more than the app reads "
    "back at its next start. Your settings stay as they were.";
// The 61 levels are counted from the styles object itself. Styles of that depth reach level 62 in
// the document, so this bound is met before the 64 of the document and needs its own sentence.
const std::string kStylesTooDeep =
    "This change was not saved: the styles would be nested more than 61 levels deep, too deep to be saved in a "
    "profile. Your settings stay as they were.";

// Finds the copies by prefix, since what follows "broken-" differs from copy to copy. Callers
// check the count as well, because opening an unreadable file once must leave exactly one copy.
std::vector<fs::path> broken_copies(const fs::path& folder) {
  std::vector<fs::path> out;
  for (auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("config.json.broken-")) out.push_back(entry.path());
  }
  return out;
}

}  // namespace

TEST(Store, SavesPrettyJsonWithTwoSpacesAndNoTrailingNewline) {
  test::TempDir dir;
  // The folder "nested" does not exist yet, so the store has to create it before the file can be
  // written.
  Store store = Store::open(dir.path / "nested" / "config.json", std::nullopt);
  store.apply({{"translationId", "eng_kjv"},
               {"history", json::array()},
               {"empty", json::object()},
               {"nested", {{"a", {1, 2.5}}, {"b", "é"}}}});
  EXPECT_EQ(read(dir.path / "nested" / "config.json"),
            "{\n"
            "  \"translationId\": \"eng_kjv\",\n"
            "  \"history\": [],\n"
            "  \"empty\": {},\n"
            "  \"nested\": {\n"
            "    \"a\": [\n"
            "      1,\n"
            "      2.5\n"
            "    ],\n"
            "    \"b\": \"é\"\n"
            "  }\n"
            "}");
  EXPECT_FALSE(fs::exists(dir.path / "nested" / "config.json.tmp"));
}

// A null given to set means "remove this key" and is not stored as a value. Because the last key
// moves into the gap, a removal changes the order in the file too, and code that relies on
// position must expect that.
TEST(Store, KeepsKeyOrderAndMovesTheLastKeyIntoARemovedPlace) {
  test::TempDir dir;
  fs::path path = dir.path / "config.json";
  Store store = Store::open(path, std::nullopt);
  store.apply({{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}});
  store.set("b", 20);  // replaced in place
  EXPECT_EQ(keys(store.data), (std::vector<std::string>{"a", "b", "c", "d"}));
  store.set("b", nullptr);  // removed: the last key takes its place
  EXPECT_EQ(keys(store.data), (std::vector<std::string>{"a", "d", "c"}));
  store.set("b", 5);  // re-added at the end
  EXPECT_EQ(keys(store.data), (std::vector<std::string>{"a", "d", "c", "b"}));
  store.set("b", nullptr);  // removing the last key leaves the rest as they are
  EXPECT_EQ(keys(store.data), (std::vector<std::string>{"a", "d", "c"}));
  EXPECT_EQ(read(path), "{\n  \"a\": 1,\n  \"d\": 4,\n  \"c\": 3\n}");
  // Reopening reads the same order back.
  EXPECT_EQ(keys(Store::open(path, std::nullopt).data), (std::vector<std::string>{"a", "d", "c"}));
}

TEST(Store, ReadsTheLegacyFileWhenTheNewOneIsMissingAndWritesItAtOnce) {
  test::TempDir dir;
  fs::path legacy = dir.path / "old" / "config.json";
  write(legacy, R"({"translationId": "eng_web", "z": [1]})");
  // Nothing is changed after this line, so the new file checked below must have been written by
  // open itself. It is the document printed anew and not a byte copy: the old file is one line,
  // the new one is indented.
  Store store = Store::open(dir.path / "cfg" / "config.json", legacy);
  EXPECT_EQ(store.get("translationId"), json("eng_web"));
  EXPECT_EQ(read(dir.path / "cfg" / "config.json"), "{\n  \"translationId\": \"eng_web\",\n  \"z\": [\n    1\n  ]\n}");
}

TEST(Store, KeepsACopyOfAnUnreadableFileBeforeAnySaveReplacesIt) {
  // Three ways to be unreadable: text that does not parse, valid JSON that is not an object, and
  // an empty file. Each gets its own folder, so the count of copies starts from zero.
  for (std::string broken : {std::string("{not json"), std::string("[1, 2]"), std::string("")}) {
    test::TempDir dir;
    fs::path path = dir.path / "config.json";
    write(path, broken);
    testing::internal::CaptureStderr();
    Store store = Store::open(path, std::nullopt);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(store.data.empty());
    EXPECT_EQ(read(path), broken) << "an unreadable file is not touched at open";
    auto copies = broken_copies(dir.path);
    ASSERT_EQ(copies.size(), 1u) << broken;
    store.set("translationId", "eng_kjv");
    EXPECT_EQ(read(copies[0]), broken) << "the copy survives the next save";
    EXPECT_EQ(read(path), "{\n  \"translationId\": \"eng_kjv\"\n}");
  }
}

TEST(Store, AFailedSaveKeepsTheChangeInMemoryAndSaysSoOnce) {
  test::TempDir dir;
  write(dir.path / "blocker", "a file where the folder should be");
  // The parent of config.json is an ordinary file here, so neither the folder nor the settings
  // file can be created. Unlike a failure made with permissions, this one also happens when the
  // tests run as root.
  Store store = Store::open(dir.path / "blocker" / "config.json", std::nullopt);
  testing::internal::CaptureStderr();
  store.set("translationId", "eng_web");
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(store.get("translationId"), json("eng_web"));
  // One newline means one line of output for the one failed save. The value checked just above
  // shows that a failed write, unlike a refused change, is not rolled back in memory.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("Could not save settings"), std::string::npos);
}

TEST(StoreStyles, MergesEachSectionOneLevelDeep) {
  test::TempDir dir;
  Store store = Store::open(dir.path / "config.json", std::nullopt);
  // With nothing stored, the defaults are what a patch is merged into. That is why the first merge
  // below has a height of 1080 and the other output members although the patch names only the
  // width.
  EXPECT_EQ(store.styles(), app::default_settings()["styles"]);

  json merged = *store.set_styles({{"output", {{"width", 1280}}}});
  // Compared as text so that member order counts: the new width stays in the first place, where
  // the default had it.
  EXPECT_EQ(merged["output"].dump(), R"({"width":1280,"height":1080,"displayId":null,"chroma":false,"ndi":false})");
  EXPECT_EQ(store.get("styles"), merged) << "the whole merged document is stored";

  EXPECT_EQ(*store.set_styles({{"output", 5}}), merged) << "a section that is not an object changes nothing";
  EXPECT_EQ(*store.set_styles(json("x")), merged);

  // A section stored as null stays null: only a missing section is started as an object.
  json nulled = app::merge_sections({{"ui", nullptr}}, {{"ui", {{"themeId", "x"}}}, {"output", {{"ndi", true}}}});
  EXPECT_EQ(nulled.dump(), R"({"ui":null,"output":{"ndi":true}})");

  // A key the styles did not have takes a plain value and goes to the end, whereas the 5 given for
  // the existing output section above was ignored.
  json extra = *store.set_styles({{"extra", 1}});
  EXPECT_EQ(keys(extra).back(), "extra");
  EXPECT_EQ(Store::open(dir.path / "config.json", std::nullopt).styles()["extra"], 1);
}

TEST(StoreAppState, FillsDefaultsForcesProvidersAndMigratesVoiceSwitches) {
  struct Case {
    json stored;
    json expected;  // members checked in the read-out
  };
  // The two newer voice switches win over audioReadSearchEnabled. When it is stored alone as true,
  // both come out true; once one of them is stored, as in the third case, the old value no longer
  // counts. The old switch is then read out as "either of the two is on": true in the fourth case,
  // where scripture is on and "yes" counts as false because it is not a boolean. The last case
  // shows a stored llmModel losing to the one passed in and an unknown key being left out.
  const Case cases[] = {
      {json::object(),
       {{"sttProvider", "local-whisper"}, {"sttModel", "small.en"}, {"llmProvider", "local-llm"},
        {"llmModel", "the-ai-model"}, {"audioReadScriptureEnabled", false}, {"audioVoiceSearchEnabled", false},
        {"audioReadSearchEnabled", false}, {"bookmarks", json::array()}, {"translationId", "eng_kjv"}}},
      {{{"audioReadSearchEnabled", true}},
       {{"audioReadScriptureEnabled", true}, {"audioVoiceSearchEnabled", true}, {"audioReadSearchEnabled", true}}},
      {{{"audioReadSearchEnabled", true}, {"audioVoiceSearchEnabled", false}},
       {{"audioReadScriptureEnabled", false}, {"audioVoiceSearchEnabled", false}, {"audioReadSearchEnabled", false}}},
      {{{"audioReadScriptureEnabled", true}, {"audioVoiceSearchEnabled", "yes"}},
       {{"audioReadScriptureEnabled", true}, {"audioVoiceSearchEnabled", false}, {"audioReadSearchEnabled", true}}},
      {{{"bookmarks", {1}}, {"pageOnly", 1}, {"lastChapter", 5}, {"llmModel", "stored-ai-model"}},
       {{"bookmarks", {1}}, {"lastChapter", 5}, {"llmModel", "the-ai-model"}}},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    Store store = Store::open(dir.path / "config.json", std::nullopt);
    // Assigned past apply, so the store meets these values as if they had been in the file, with
    // no check and no save. The comparison at the end of the loop can then show whether reading
    // the state altered them.
    store.data = c.stored;
    json state = store.app_state("small.en", "the-ai-model");
    for (auto it = c.expected.begin(); it != c.expected.end(); ++it) {
      EXPECT_EQ(state[it.key()], *it) << it.key() << " from " << c.stored.dump();
    }
    EXPECT_FALSE(state.contains("pageOnly"));
    EXPECT_EQ(keys(state).back(), "bookmarks");
    EXPECT_EQ(store.data, c.stored) << "reading the state writes nothing back";
  }
}

TEST(StoreChannels, SetAppStateRemovesNullKeysAndGetAppStateShowsDefaults) {
  test::FakeHost fake;
  fake.add_bible_db();
  auto shared = std::move(*app::build_state(fake.host));
  // Channels take their arguments as a JSON array. The outermost braces in the calls below make
  // that array, with the settings object as its one element.
  auto call = [&](std::string_view channel, json args) {
    return app::dispatch(fake.host, "main", *shared, channel, args);
  };
  EXPECT_EQ(*call("set-app-state", {{{"translationId", "eng_web"}, {"lastChapter", 3}, {"pageKey", true}}}),
            json({{"ok", true}}));
  EXPECT_EQ((*call("get-app-state", json::array()))["translationId"], "eng_web");
  EXPECT_EQ(*call("set-app-state", {{{"translationId", nullptr}}}), json({{"ok", true}}));
  json state = *call("get-app-state", json::array());
  EXPECT_EQ(state["translationId"], "eng_kjv");
  // The state built by the store ends with "bookmarks", as the test above checks, so the channel
  // adds this key after it.
  EXPECT_EQ(keys(state).back(), "ndiAvailable");
  // The removed translationId was the first key, so the last one, pageKey, took its place ahead of
  // lastChapter. The default shown by get-app-state is made up on reading and does not get into
  // the file.
  EXPECT_EQ(read(fake.host.folders.config / "config.json"), "{\n  \"pageKey\": true,\n  \"lastChapter\": 3\n}");
  // An argument of the wrong type, or none at all, is still answered with ok instead of an error,
  // so callers cannot tell from the reply that nothing was stored.
  EXPECT_EQ(*call("set-app-state", {"not an object"}), json({{"ok", true}}));
  EXPECT_EQ(*call("set-app-state", json::array()), json({{"ok", true}}));
}

TEST(StoreChannels, SetStylesTellsTheStyledWindowsThatExist) {
  test::FakeHost fake;
  fake.add_bible_db();
  auto shared = std::move(*app::build_state(fake.host));
  // Creates just the main window. The event must reach it once, and sending must cope with a live
  // window that is not there.
  ASSERT_TRUE(app::create_main(fake.host));
  auto reply = app::dispatch(fake.host, "main", *shared, "set-styles", {{{"transitions", {{"durationMs", 300}}}}});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ((*reply)["transitions"]["durationMs"], 300);
  auto sent = fake.emitted("main", "styles-changed");
  ASSERT_EQ(sent.size(), 1u);
  // Windows receive the full merged styles, the same document the caller gets back, not the patch
  // that was sent in.
  EXPECT_EQ(sent[0].payload, *reply);
  EXPECT_TRUE(fake.emitted("live", "styles-changed").empty()) << "no live window exists here";
  EXPECT_EQ(*app::dispatch(fake.host, "main", *shared, "get-styles", json::array()), *reply);
}

TEST(Store, RefusesADeepOrHugeFileAsUnreadableAndTellsWhy) {
  struct Case {
    std::string text;
    std::string why;
  };
  // The first two texts are well-formed JSON, so only the limits can turn them away. In the
  // second, the string alone fills the allowed size and the few characters around it push the file
  // over. The third pairs broken syntax with its own reason, so the three messages cannot be mixed
  // up.
  for (const Case& c : std::vector<Case>{
           {"{\"history\": " + std::string(100000, '[') + std::string(100000, ']') + "}",
            "config.json is nested more than 64 levels deep"},
           {"{\"x\": \"" + std::string(app::kMaxSettingsBytes, 'a') + "\"}", "config.json is larger than 8 MB"},
           {"{not json", "config.json is not valid JSON"},
       }) {
    test::TempDir dir;
    fs::path path = dir.path / "config.json";
    write(path, c.text);
    testing::internal::CaptureStderr();
    Store store = Store::open(path, std::nullopt);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(store.data.empty());
    ASSERT_TRUE(store.problem()) << c.why;
    EXPECT_NE(store.problem()->find("Your settings could not be read (" + c.why + ")"), std::string::npos)
        << *store.problem();
    EXPECT_EQ(broken_copies(dir.path).size(), 1u);
    EXPECT_FALSE(store.keep_file);  // the copy holds it, so saving over config.json is safe
  }
}

TEST(Store, AnUnreadableFileWithoutACopyIsNeverSavedOver) {
  // A config.json its owner cannot read: no copy can be made, but a save could still replace it.
  // Permissions mean nothing to root, so as root the case runs in a child as the user nobody.
  test::TempDir dir;
  // Replacing a file by renaming another over it needs write access to the folder, not to the
  // file. Opening up the folder therefore makes a save possible for the user nobody, and the test
  // shows that the store holds back by its own choice.
  fs::permissions(dir.path, fs::perms::all);
  fs::path path = dir.path / "config.json";
  write(path, "{\"translationId\": \"eng_web\"}");
  // Reports through a return code because it may run in a forked child, where a failed googletest
  // check would be recorded in the child's memory and lost to the parent. Each code stands for one
  // broken promise, spelled out in the last check.
  auto scenario = [&]() -> int {
    fs::permissions(path, fs::perms::none);
    testing::internal::CaptureStderr();
    Store store = Store::open(path, std::nullopt);
    testing::internal::GetCapturedStderr();
    if (!store.keep_file || !store.problem()) return 2;
    if (store.problem()->find("saves no settings until it is restarted") == std::string::npos) return 3;
    store.set("translationId", "eng_kjv");
    if (store.get("translationId") != json("eng_kjv")) return 4;
    // Reading has to be allowed again before the contents can be checked; otherwise read would
    // return an empty string and the result would be 5 whatever the store had done.
    fs::permissions(path, fs::perms::owner_read);
    if (read(path) != "{\"translationId\": \"eng_web\"}") return 5;  // saved over the only copy
    return 0;
  };
  int status = 0;
  if (::geteuid() != 0) {
    status = scenario();
  } else {
    // The child has to own the file, because changing the permissions inside the scenario is
    // reserved for the owner and for root.
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The group is given up before the user, since setgid would fail once root is gone. Code 9
    // keeps that failure apart from the scenario's own codes. Leaving through _exit skips
    // destructors and exit handlers, so the child does not clean up what the parent still uses or
    // carry on with further tests.
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(9);
      ::_exit(scenario());
    }
    int wait_status = 0;
    ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
    // A child ended by a signal has no exit code, so this has to hold before the status is taken
    // apart.
    ASSERT_TRUE(WIFEXITED(wait_status));
    status = WEXITSTATUS(wait_status);
  }
  EXPECT_EQ(status, 0) << "2: no keep, 3: not told, 4: change lost, 5: saved over the file";
}

TEST(Store, SaveFailuresAreToldAndClearedWhenSavingWorksAgain) {
  test::TempDir dir;
  fs::path path = dir.path / "config.json";
  std::vector<std::optional<std::string>> told;
  Store store = Store::open(path, std::nullopt);
  // The callback gets a sentence when a new problem appears and an empty optional when it has
  // gone. It is set after open, so it records only what the saves below cause.
  store.on_problem = [&](const std::optional<std::string>& problem) { told.push_back(problem); };

  fs::create_directories(path);  // config.json is a folder: the rename fails
  testing::internal::CaptureStderr();
  store.set("a", 1);
  store.set("a", 2);  // the same problem is told once
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(told.size(), 1u);
  ASSERT_TRUE(told[0]);
  EXPECT_TRUE(told[0]->starts_with("Settings could not be saved (")) << *told[0];

  // The folder is empty, so a plain remove is enough, and the next save finds its path free. That
  // save reports the empty optional and writes the latest value, 3; the values 1 and 2 stayed in
  // memory and never reached the file.
  fs::remove(path);
  store.set("a", 3);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_FALSE(told[1]);
  EXPECT_EQ(read(path), "{\n  \"a\": 3\n}");

  // A document past the size limit is not written; the file keeps the last one that fits.
  testing::internal::CaptureStderr();
  // The string by itself is as long as the limit, so with its key and the rest of the document it
  // must go over. Unlike the failed rename above, this makes set return an error.
  EXPECT_FALSE(store.set("big", std::string(app::kMaxSettingsBytes, 'x')));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(read(path), "{\n  \"a\": 3\n}");
  ASSERT_TRUE(store.problem());
  EXPECT_NE(store.problem()->find("larger than 8 MB"), std::string::npos);
}

TEST(Store, RefusesAChangeTheNextStartCouldNotReadAndKeepsWhatItHad) {
  test::TempDir dir;
  fs::path path = dir.path / "config.json";
  std::vector<std::optional<std::string>> told;
  Store store = Store::open(path, std::nullopt);
  store.on_problem = [&](const std::optional<std::string>& problem) { told.push_back(problem); };
  ASSERT_TRUE(store.set("translationId", "eng_web"));

  // At the limits: 64 levels with the document's own object, and styles of 61 levels.
  ASSERT_TRUE(store.set("deep", nested(63)));
  ASSERT_TRUE(store.set_styles({{"extra", nested(60)}}));
  const std::string saved = read(path);
  Store reopened = Store::open(path, std::nullopt);
  // The message after << is evaluated only when the check fails, which means a problem is present,
  // so the dereference does not touch an empty optional. The same pattern is used further down
  // with errors and replies.
  EXPECT_FALSE(reopened.problem()) << *reopened.problem();
  EXPECT_EQ(reopened.data, store.data);

  // One level over, by any key, alone or among good changes: nothing of it is kept.
  auto styled = [&](const json& patch) -> std::expected<void, std::string> {
    if (auto merged = store.set_styles(patch); !merged) return std::unexpected(merged.error());
    return {};
  };
  // The levels add up like this: a value of 64 under a key makes 65 with the document, over 64. An
  // "extra" of 61 makes 62 with the styles object, and a chroma of 60 also makes 62, counting
  // styles and output. In the second case the good translationId must be dropped together with the
  // deep history, as a change is kept whole or not at all.
  struct Case {
    const char* name;
    std::function<std::expected<void, std::string>()> change;
    std::string sentence;
  } cases[] = {
      {"a value one level deeper", [&] { return store.set("deeper", nested(64)); }, kTooDeep},
      {"a good key with a deep one",
       [&] { return store.apply({{"translationId", "eng_kjv"}, {"history", nested(64)}}); }, kTooDeep},
      {"styles one level deeper",
       [&] { return styled({{"extra", nested(61)}}); }, kStylesTooDeep},
      {"a style section one level deeper",
       [&] { return styled({{"output", {{"chroma", nested(60)}}}}); },
       kStylesTooDeep},
  };
  for (const Case& c : cases) {
    const json before = store.data;
    testing::internal::CaptureStderr();
    auto refused = c.change();
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error(), c.sentence) << c.name;
    EXPECT_EQ(store.problem(), c.sentence) << c.name;
    EXPECT_EQ(store.data, before) << c.name;
    EXPECT_EQ(read(path), saved) << c.name;
  }
  // Four refusals give two calls: the first two share one sentence and the last two the other, and
  // a repeated sentence is not told again. The successful sets before them told nothing, as there
  // was no problem to clear.
  ASSERT_EQ(told.size(), 2u) << "each new sentence is told once";
  EXPECT_EQ(told[0], kTooDeep);
  EXPECT_EQ(told[1], kStylesTooDeep);
  ASSERT_TRUE(store.set("translationId", "eng_kjv"));
  EXPECT_FALSE(store.problem()) << "a change that is kept clears the sentence";
  EXPECT_EQ(Store::open(path, std::nullopt).get("translationId"), json("eng_kjv"));
}

TEST(Store, WhatAnOlderBuildLeftOverALimitStopsNoOtherChange) {
  // Styles a level too deep for a profile, in a file that still reads.
  test::TempDir dir;
  fs::path path = dir.path / "config.json";
  // The styles are 62 levels deep here, one too many: the styles object, output, and 60 in chroma.
  // The whole document has 63, within its 64, so the file still opens without a problem.
  write(path, json{{"styles", {{"output", {{"chroma", nested(60)}}}}}}.dump());
  Store store = Store::open(path, std::nullopt);
  ASSERT_FALSE(store.problem());
  EXPECT_TRUE(store.set("translationId", "eng_web"));
  // The merged styles are still 62 deep because of the old chroma value, yet they are taken: going
  // over the limit is refused only when the change makes the styles deeper than they already were.
  EXPECT_TRUE(store.set_styles({{"output", {{"width", 1280}}}}));
  testing::internal::CaptureStderr();
  EXPECT_TRUE(store.set_styles({{"extra", nested(61)}})) << "as deep as it was";
  // An "extra" of 61 gives 62 levels, the depth already stored. One of 62 gives 63 and is refused,
  // so the tolerance does not let the depth creep upwards.
  EXPECT_FALSE(store.set_styles({{"extra", nested(62)}})) << "deeper than it was is still refused";
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(store.set_styles({{"output", {{"chroma", true}}}}));
  EXPECT_EQ(Store::open(path, std::nullopt).styles()["output"]["width"], 1280);
}

TEST(Store, ADocumentOfExactly8MbIsKeptAndReadBackOneByteMoreIsRefused) {
  test::TempDir dir;
  fs::path path = dir.path / "config.json";
  Store store = Store::open(path, std::nullopt);
  ASSERT_TRUE(store.set("translationId", "eng_web"));
  // Measures the document with an empty note, so the key, quotes, comma and indentation are
  // already counted. Each x then adds exactly one byte, and room is the note length that lands on
  // the limit itself.
  json empty = store.data;
  empty["notes"] = "";
  const std::size_t room = app::kMaxSettingsBytes - app::settings_text(empty).size();

  testing::internal::CaptureStderr();
  auto over = store.set("notes", std::string(room + 1, 'x'));
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(),
            "This change was not saved: your settings would be larger than 8 MB, more than the app reads back at "
            "its next start. Your settings stay as they were.");
  // The refused key must not linger in memory, or the next save of something else would carry it
  // along.
  EXPECT_FALSE(store.get("notes"));

  ASSERT_TRUE(store.set("notes", std::string(room, 'x')));
  EXPECT_EQ(fs::file_size(path), app::kMaxSettingsBytes);
  Store reopened = Store::open(path, std::nullopt);
  EXPECT_FALSE(reopened.problem()) << *reopened.problem();
  EXPECT_EQ(reopened.get("notes")->get_ref<const std::string&>().size(), room);
}

TEST(StoreChannels, EveryChannelThatWritesSettingsIsHeldToTheLimits) {
  // Each route into the settings, at its limit and one level over. The stored place decides:
  // a state key sits one level down, the chroma switch three, a remembered verse one.
  test::FakeApp app;
  ASSERT_TRUE(app::create_main(app.fake.host));
  const fs::path config = app.fake.host.folders.config / "config.json";
  // The limits follow from where each value ends up. State: document plus 63 is 64. Styles: the
  // styles object plus 60 is 61. Chroma: styles and output plus 59 is 61. Live verse: document and
  // lastVersePayload plus 62 is 64. A route that stored its value elsewhere would need another
  // number here.
  struct Route {
    const char* channel;
    std::function<json(std::size_t levels)> args;
    std::size_t limit;  // the deepest value taken
    std::string sentence;
  } routes[] = {
      {"set-app-state", [](std::size_t n) { return json::array({{{"history", nested(n)}}}); }, 63, kTooDeep},
      {"set-styles", [](std::size_t n) { return json::array({{{"extra", nested(n)}}}); }, 60, kStylesTooDeep},
      {"toggle-chroma", [](std::size_t n) { return json::array({nested(n)}); }, 59, kStylesTooDeep},
      {"send-to-live", [](std::size_t n) { return json::array({{{"verse", nested(n)}}}); }, 62, kTooDeep},
  };
  for (const Route& r : routes) {
    auto taken = app.call(r.channel, r.args(r.limit));
    ASSERT_TRUE(taken) << r.channel << ": " << taken.error();
    const std::string saved = read(config);
    // From the second route on, this also shows that an accepted change clears the sentence left
    // by the refusal of the route before.
    EXPECT_EQ((*app.call("get-settings-status"))["ok"], true) << r.channel;
    // Counted before the refused call, so the comparison below proves that windows are not told
    // about styles that were not kept.
    const std::size_t styled = app.fake.emitted("main", "styles-changed").size();

    testing::internal::CaptureStderr();
    auto refused = app.call(r.channel, r.args(r.limit + 1));
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(refused) << r.channel;
    EXPECT_EQ(refused.error(), r.sentence) << r.channel;
    EXPECT_EQ((*app.call("get-settings-status"))["message"], r.sentence) << r.channel;
    EXPECT_EQ(app.fake.emitted("main", "styles-changed").size(), styled) << r.channel;
    if (std::string_view(r.channel) == "send-to-live") {
      // Shown, but not remembered: an output that loads later shows nothing, not the verse before.
      EXPECT_EQ(app.fake.emitted("main", "update-live").back().payload["verse"], nested(r.limit + 1));
      EXPECT_EQ(*app.call("get-live-verse"), nullptr);
      EXPECT_FALSE(Store::open(config, std::nullopt).get("lastVersePayload"));
    } else {
      EXPECT_EQ(read(config), saved) << r.channel;
    }
    // Opens the file afresh after each refusal, since the purpose of the limits is that the next
    // start can read what was saved.
    EXPECT_FALSE(Store::open(config, std::nullopt).read_problem) << r.channel;
  }
}

TEST(Store, EverySaveHasATemporaryFileOfItsOwnAndLeftoversGo) {
  test::TempDir dir;
  fs::path path = dir.path / "config.json";
  write(dir.path / "config.json.tmp", "{\"half\":");            // an older build's leftover
  write(dir.path / "config.json.tmp-999999-3", "{\"half\":");   // a save killed half way
  write(dir.path / "config.json.tmpfile-of-someone", "kept");   // not ours
  // Opening is what clears leftovers. The plain ".tmp" name and the one with two numbers go, while
  // a name that merely begins the same way stays, so the match has to be stricter than a prefix.
  Store store = Store::open(path, std::nullopt);
  EXPECT_FALSE(fs::exists(dir.path / "config.json.tmp"));
  EXPECT_FALSE(fs::exists(dir.path / "config.json.tmp-999999-3"));
  EXPECT_TRUE(fs::exists(dir.path / "config.json.tmpfile-of-someone"));

  // A temporary file someone else holds open under a name like ours cannot be reused.
  for (int i = 0; i < 3; ++i) store.set("n", i);
  std::vector<std::string> left;
  for (auto& entry : fs::directory_iterator(dir.path)) left.push_back(entry.path().filename().string());
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  // Three saves must leave no temporary file behind.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"config.json", "config.json.tmpfile-of-someone"}));
  EXPECT_EQ(read(path), "{\n  \"n\": 2\n}");
}

TEST(Store, TheFileIsTheWholeDocumentAfterEveryKindOfChange) {
  // Each change writes only its own members' text; the file must still read as the document
  // printed whole, with the key order the store keeps.
  test::TempDir dir;
  fs::path path = dir.path / "config.json";
  Store store = Store::open(path, std::nullopt);
  using Pairs = std::vector<std::pair<std::string, json>>;
  // A list of pairs and not a JSON object, because one step names the same key twice. Pairs apply
  // in order: lastVerse becomes 17 and is then removed, and x ends as 2. The steps build on each
  // other, so moving one changes what the later ones test.
  const Pairs steps[] = {
      {{"translationId", "eng_web"}},
      {{"history", json::array({{{"verse", 1}, {"text", "a \"quoted\"\nline"}}})}},
      {{"styles", {{"output", {{"width", 1280}}}, {"empty", json::object()}, {"none", json::array()}}}},
      {{"lastVerse", 16}, {"bookmarks", json::array({json::array({1, {{"deep", {2, 3}}}})})}},
      {{"history", json::array()}},                        // a member replaced in place, smaller
      {{"translationId", nullptr}},                        // removed from the middle: the last takes its place
      {{"k\u00e9y \"odd\"", "\xff broken"}},               // escaped key, text that is not UTF-8
      {{"lastVerse", 17}, {"lastVerse", nullptr}, {"x", 1}, {"x", 2}},  // one key twice in one change
      {{"x", nullptr}},                                    // the last one removed
  };
  for (const Pairs& step : steps) {
    ASSERT_TRUE(store.apply(step)) << step.front().first;
    // settings_text prints the document from scratch, so it serves as the reference for the text
    // that was pieced together from separate members.
    EXPECT_EQ(read(path), app::settings_text(store.data)) << "after " << step.front().first;
  }
  Store reopened = Store::open(path, std::nullopt);
  // Only the keys are compared, because the text with the \xff byte cannot come back unchanged
  // from a file that has to be valid UTF-8 to be read.
  EXPECT_EQ(keys(reopened.data), keys(store.data));
  // Walks the first store's document while removing from the second, so the removals cannot upset
  // the iterator. Removing down to nothing also covers the last member, where no comma or line may
  // remain.
  for (auto it = store.data.begin(); it != store.data.end(); ++it) {
    ASSERT_TRUE(reopened.apply({{it.key(), nullptr}}));
  }
  EXPECT_EQ(read(path), "{}");
}

TEST(Store, AChangeKeptForLaterIsWrittenWithTheNextSaveOrTheFlush) {
  test::TempDir dir;
  fs::path path = dir.path / "config.json";
  Store store = Store::open(path, std::nullopt);
  ASSERT_TRUE(store.set("lastVerse", 1));
  const std::string before = read(path);
  // Save::later puts the change in memory and leaves the file alone. Until another save or a flush
  // it would be lost if the process ended.
  ASSERT_TRUE(store.apply({{"lastVersePayload", {{"verse", 2}}}}, Store::Save::later));
  EXPECT_EQ(store.get("lastVersePayload"), (json{{"verse", 2}})) << "kept in memory at once";
  EXPECT_EQ(read(path), before) << "not written yet";
  ASSERT_TRUE(store.set("lastVerse", 2));
  EXPECT_EQ(Store::open(path, std::nullopt).data, store.data) << "the next save writes both";

  ASSERT_TRUE(store.apply({{"lastVersePayload", {{"verse", 3}}}}, Store::Save::later));
  // No other change is waiting, so the flush alone has to bring the postponed one to disk.
  store.flush();
  EXPECT_EQ(Store::open(path, std::nullopt).get("lastVersePayload"), (json{{"verse", 3}}));
}

TEST(Store, StylesAreRefusedWhenAProfileCouldNotHoldThem) {
  // A profile holds the styles with their output section twice, in at most 4 MB.
  test::TempDir dir;
  fs::path path = dir.path / "config.json";
  Store store = Store::open(path, std::nullopt);
  const std::string kTooLarge =
      "This change was not saved: the styles would be larger than a profile can hold (4 MB). Your settings stay as "
      "they were.";
  // The sizes are 5 MB for the font family, 2.5 MB for the output note, which counts twice and so
  // makes 5 MB, and 4 MB for the extra key, which the remaining styles push over. The second case
  // would pass if output were counted once. The accepted value after the loop stays 8 KB under the
  // bound, leaving space for the other styles and the second output section.
  struct Case {
    const char* name;
    json patch;
  } cases[] = {
      {"a 5 MB font family", {{"reference", {{"fontFamily", std::string(5u << 20, 'a')}}}}},
      {"an output note of 2.5 MB, twice in a profile", {{"output", {{"note", std::string(5u << 19, 'x')}}}}},
      {"a style key of its own", {{"extra", std::string(4u << 20, 'x')}}},
  };
  for (const Case& c : cases) {
    const json before = store.styles();
    testing::internal::CaptureStderr();
    auto refused = store.set_styles(c.patch);
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error(), kTooLarge) << c.name;
    EXPECT_EQ(store.styles(), before) << c.name;
  }
  // Just under the bound, they are kept.
  ASSERT_TRUE(store.set_styles({{"reference", {{"fontFamily", std::string(app::kMaxStylesBytes - (8u << 10), 'a')}}}}));
}

TEST(StoreChannels, ChangeBookmarkEditsTheListAndTheFileReadsAsTheDocumentPrintedWhole) {
  test::FakeHost fake;
  fake.add_bible_db();
  auto shared = std::move(*app::build_state(fake.host));
  auto call = [&](json change) {
    return app::dispatch(fake.host, "main", *shared, "change-bookmark", json::array({std::move(change)}));
  };
  const fs::path config = fake.host.folders.config / "config.json";
  auto entry = [](int verse) { return json{{"bookId", "JHN"}, {"verse", verse}, {"text", "a \"quoted\" line"}}; };
  const json deep = {{"bookId", "PSA"}, {"notes", json::array({{{"a", {1, 2}}}, json::object()})}};
  // A key after the list: the edit must land inside the list's own text.
  ASSERT_TRUE(app::dispatch(fake.host, "main", *shared, "set-app-state", {{{"bookmarks", json::array()}, {"x", 1}}}));
  json expected = json::array();
  // Compares three things after each step: the list the channel returns, the list in the file, and
  // the file's text against a fresh print of itself. The last one catches a misplaced comma or
  // indent that would still parse. "x" must stay behind the list, since an edit is not allowed to
  // move keys.
  auto check = [&](const char* step) {
    json stored = *app::dispatch(fake.host, "main", *shared, "get-app-state", json::array());
    EXPECT_EQ(stored["bookmarks"], expected) << step;
    json document = json::parse(read(config));
    EXPECT_EQ(read(config), app::settings_text(document)) << step;
    EXPECT_EQ(document["bookmarks"], expected) << step;
    EXPECT_EQ(keys(document), (std::vector<std::string>{"bookmarks", "x"})) << step;
  };
  // entry(1) is added twice on purpose: equal bookmarks are not merged, so a removal has to go by
  // position. The nested entry makes sure that brackets and commas inside an entry are not taken
  // for the list's own.
  for (const json& added : {entry(1), deep, entry(2), entry(1), entry(3)}) {
    auto reply = call({{"add", added}});
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, json({{"ok", true}}));
    expected.push_back(added);
    check("add");
  }
  // The second of two equal entries, one from the middle, the last, the first, the only one.
  for (std::size_t at : {3u, 1u, 2u, 0u, 0u}) {
    // The caller sends both the position and the entry it expects there. From [1, deep, 2, 1, 3],
    // removing 3 leaves [1, deep, 2, 3], then 1 leaves [1, 2, 3], then 2 leaves [1, 2], and two
    // removals at 0 empty it. Had the first removal taken the equal entry at 0, the order would
    // differ and the check would fail.
    EXPECT_EQ(*call({{"remove", at}, {"entry", expected[at]}}), json({{"ok", true}}));
    expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
    check("remove");
  }
  EXPECT_EQ(expected, json::array());

  // A list that is not the stored one, and an entry the next start could not read, change nothing.
  ASSERT_TRUE(call({{"add", entry(5)}}));
  expected.push_back(entry(5));
  const std::string saved = read(config);
  // Position 0 exists but holds another entry; position 1 in the next line is past the end of a
  // list of one. Both must be refused, not answered by removing something close.
  EXPECT_FALSE(call({{"remove", 0}, {"entry", entry(6)}}));
  EXPECT_FALSE(call({{"remove", 1}, {"entry", entry(5)}}));
  testing::internal::CaptureStderr();
  // An entry lies two levels down, inside the document and the list, so 63 more make 65 and exceed
  // the 64.
  auto refused = call({{"add", nested(63)}});
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kTooDeep);
  EXPECT_EQ(read(config), saved);
  check("refused");
}

TEST(Store, AListEditIsHeldToTheSizeLimitToTheByte) {
  // One entry added or removed is measured from the entry alone: at the limit it is kept, one
  // byte over it is refused, also after removals have moved the entries after them.
  test::TempDir dir;
  fs::path path = dir.path / "config.json";
  Store store = Store::open(path, std::nullopt);
  auto entry = [](int n) { return json{{"bookId", "JHN"}, {"verse", n}, {"text", "a \"quoted\" line"}}; };
  json list = json::array();
  for (int n = 0; n < 6; ++n) list.push_back(entry(n));
  ASSERT_TRUE(store.apply({{"bookmarks", list}, {"after", 1}}));
  // The positions refer to the list as it stands at that moment: from 0 to 5, removing 4, 0 and 2
  // takes out entries 4, 0 and 3 and leaves 1, 2 and 5. Later entries shift each time, so any
  // sizes or offsets kept per entry have to shift with them.
  for (std::size_t at : {4u, 0u, 2u}) ASSERT_TRUE(store.remove_from_list("bookmarks", at, store.data["bookmarks"][at]));
  ASSERT_TRUE(store.add_to_list("bookmarks", entry(7)));
  EXPECT_EQ(read(path), app::settings_text(store.data));

  // The stand-alone copy already has the new entry with an empty text, so its braces, comma and
  // indentation are counted and room is purely the number of letters that still fit.
  json empty = store.data;
  empty["bookmarks"].push_back({{"text", ""}});
  const std::size_t room = app::kMaxSettingsBytes - app::settings_text(empty).size();
  testing::internal::CaptureStderr();
  auto over = store.add_to_list("bookmarks", {{"text", std::string(room + 1, 'x')}});
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(),
            "This change was not saved: your settings would be larger than 8 MB, more than the app reads back at "
            "its next start. Your settings stay as they were.");
  // Uses the same room after a refused attempt, so it would fail if the refusal had left its
  // entry, or the entry's size, behind.
  ASSERT_TRUE(store.add_to_list("bookmarks", {{"text", std::string(room, 'x')}}));
  EXPECT_EQ(fs::file_size(path), app::kMaxSettingsBytes);
  EXPECT_EQ(read(path), app::settings_text(store.data));
  EXPECT_FALSE(Store::open(path, std::nullopt).problem());
}

TEST(StoreChannels, ASlowSettingsWriteHoldsUpItsReplyButNotTheLiveSendsAfterIt) {
  test::FakeApp app;
  const fs::path config = app.fake.host.folders.config / "config.json";
  ASSERT_TRUE(app.call("set-app-state", {{{"lastVerse", 1}}}));
  // Keeps writes to disk blocked until unlock is called below. The store itself is released when
  // with returns, so the calls that follow can still change the document in memory.
  auto held = app.shared->store.with([](Store& store) { return app::hold_writes(store); });
  auto ipc = [&](const char* channel, json args) {
    // The reply may arrive after this lambda has returned, so the promise is shared with the
    // callback and lives until it has been answered.
    auto answered = std::make_shared<std::promise<app::Reply>>();
    app::ipc_command(app.fake.host, *app.shared, "main", channel, std::move(args),
                     [answered](app::Reply reply) { answered->set_value(std::move(reply)); });
    return answered->get_future();
  };
  auto position = ipc("set-app-state", {{{"lastVerse", 5}}});
  auto live = ipc("send-to-live", {{{"bookName", "John"}, {"chapter", 3}, {"verse", 16}}});
  auto bookmark = ipc("change-bookmark", {{{"add", {{"bookId", "JHN"}, {"chapter", 3}, {"verse", 16}}}}});
  auto styles = ipc("set-styles", {{{"output", {{"width", 1280}}}}});
  // The styles are told to the windows in order with the sends, but written after that step.
  auto live_after_styles = ipc("send-to-live", {{{"bookName", "John"}, {"chapter", 3}, {"verse", 17}}});
  auto newer = ipc("set-app-state", {{{"lastVerse", 6}}});
  // Looked at while the writes are held, checked once they are free again: a call stuck behind
  // the held write must not outlive the test.
  bool live_sent = true;
  for (auto* sent : {&live, &live_after_styles}) {
    // The wait stands on the left of && so that both sends are waited for even if the first one
    // timed out. The ten seconds only bound a hang; a working send finishes long before.
    live_sent = sent->wait_for(std::chrono::seconds(10)) == std::future_status::ready && live_sent;
  }
  std::vector<bool> replied_early;
  for (auto* waiting : {&position, &bookmark, &styles, &newer}) {
    // Here a timeout is the good result: 200 ms each gives a reply that wrongly skips the write a
    // chance to show up.
    replied_early.push_back(waiting->wait_for(std::chrono::milliseconds(200)) == std::future_status::ready);
  }
  const json file_meanwhile = json::parse(read(config));
  held.unlock();
  EXPECT_TRUE(live_sent) << "the live send waited behind the write";
  EXPECT_EQ(replied_early, std::vector<bool>(4, false)) << "a reply came before its change was on disk";
  EXPECT_EQ(file_meanwhile["lastVerse"], 1);
  for (auto* sent : {&live, &live_after_styles}) {
    ASSERT_EQ(sent->wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(sent->get());
  }
  EXPECT_EQ(app.fake.emitted("main", "update-live").back().payload["verse"], 17);
  // Each reply comes with its own change on disk.
  struct Saved {
    std::future<app::Reply>* reply;
    std::function<bool(const json& file)> holds;
  } saved[] = {
      {&position, [](const json& file) { return file["lastVerse"] == 5 || file["lastVerse"] == 6; }},
      {&bookmark, [](const json& file) { return file["bookmarks"].size() == 1; }},
      {&styles, [](const json& file) { return file["styles"]["output"]["width"] == 1280; }},
      {&newer, [](const json& file) { return file["lastVerse"] == 6; }},
  };
  for (const Saved& one : saved) {
    ASSERT_EQ(one.reply->wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto reply = one.reply->get();
    EXPECT_TRUE(reply) << reply.error();
    EXPECT_TRUE(one.holds(json::parse(read(config)))) << read(config);
  }
  // A write never puts an older document back, and the verse sent went with a later write.
  EXPECT_EQ(json::parse(read(config))["lastVersePayload"]["verse"], 17);
  // Once all replies are in, memory and file must agree to the byte, so no held write may have
  // been dropped or applied in the wrong order.
  EXPECT_EQ(read(config), app.shared->store.with([](Store& store) { return app::settings_text(store.data); }));
}

TEST(StoreChannels, ChangeBookmarkRemovesAnEntryStoredWithItsMembersInAnotherOrder) {
  // A hand edit or another program wrote the entries' members in an order of its own; the page
  // reads them without regard to that order and names the entry in its own.
  test::FakeHost fake;
  fake.add_bible_db();
  const fs::path config = fake.host.folders.config / "config.json";
  const json stored = json::array({
      {{"verse", 16}, {"bookId", "JHN"}, {"notes", {{"b", 1}, {"a", json::array({{{"y", 2}, {"x", 1}}})}}}},
      {{"text", "In the beginning"}, {"bookId", "GEN"}, {"verse", 1}},
      {{"verse", 8}, {"bookId", "ROM"}},
  });
  // Written before build_state, so the app starts with these entries and their member order as
  // they stand in the file.
  write(config, app::settings_text(json{{"bookmarks", stored}}));
  auto shared = std::move(*app::build_state(fake.host));
  auto remove = [&](std::size_t at, json entry) {
    return app::dispatch(fake.host, "main", *shared, "change-bookmark",
                         json::array({{{"remove", at}, {"entry", std::move(entry)}}}));
  };
  // Another value is still another entry.
  auto refused = remove(1, {{"bookId", "GEN"}, {"verse", 2}, {"text", "In the beginning"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "This bookmark is not among the saved ones; reload the bookmarks.");

  auto done = remove(1, {{"bookId", "GEN"}, {"verse", 1}, {"text", "In the beginning"}});
  ASSERT_TRUE(done) << done.error();
  // The order differs inside notes as well, both between a and b and between x and y one level
  // further down, so the comparison has to disregard member order at depth. After the removal at
  // 1, position 0 is still the John entry and the Romans one has moved up to 1.
  done = remove(0, {{"bookId", "JHN"}, {"verse", 16}, {"notes", {{"a", json::array({{{"x", 1}, {"y", 2}}})}, {"b", 1}}}});
  ASSERT_TRUE(done) << done.error();
  // What is left stays as it was written, member order and all.
  json document = json::parse(read(config));
  EXPECT_EQ(read(config), app::settings_text(document));
  EXPECT_EQ(document["bookmarks"], json::array({stored[2]}));
  EXPECT_EQ(keys(document["bookmarks"][0]), (std::vector<std::string>{"verse", "bookId"}));
}
