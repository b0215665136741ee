// The eight profile channels through the dispatcher: replies, the dialogs over the calling
// window, the import that asks before replacing, and the background image in the styles.
#include <gtest/gtest.h>

#include <fstream>

#include "core/dispatch.hpp"
#include "wiring/shared.hpp"
#include "wiring/startup.hpp"
#include "fake_app.hpp"
#include "nested_json.hpp"

namespace {

namespace fs = std::filesystem;
using app::json;
using test::nested;

struct Fixture : test::FakeApp {
  Fixture() {
    // The tests below expect this window as the parent of the dialogs and as a receiver of the
    // styles broadcast.
    app::WindowOptions console;
    console.label = "main";
    console.url = "index.html";
    fake.host.create_window(console);
  }
  fs::path dir() const { return shared->profiles.dir(); }
  void answer(std::optional<fs::path> path) {
    std::scoped_lock lock(fake.mutex);
    // An empty path plays the user cancelling the dialog.
    fake.next_pick = std::move(path);
  }
  fs::path outside(const std::string& name, std::string_view text) {
    // A sibling of the profile folder's tree, so what is written here reaches the library only
    // through an import or a pick.
    fs::path path = fake.root.path / "outside" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
};

TEST(ProfileChannels, SaveListLoadDeleteWithTheirReplies) {
  Fixture f;
  EXPECT_EQ(f.dir(), *f.fake.host.folders.home / "Documents" / "SelvaneBibleProfiles");
  // The assets folder is there before anything was saved.
  EXPECT_TRUE(fs::is_directory(f.dir() / "assets"));
  // Arguments travel as an array; the extra braces make its single element an object rather than a
  // list of pairs.
  auto saved = f.call("save-profile", json::array({{{"name", "Sunday AM"}, {"bookmarks", json::array({1})}}}));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ((*saved)["ok"], true);
  EXPECT_EQ(*f.call("list-profiles"), json::array({"Sunday AM"}));
  auto cards = *f.call("list-profile-summaries");
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0]["bookmarkCount"], 1);
  EXPECT_EQ((*f.call("load-profile", json::array({"Sunday AM"})))["name"], "Sunday AM");
  // A missing profile is an ordinary reply with ok false, whereas a missing name below comes back
  // as an error of the call itself.
  EXPECT_EQ(*f.call("load-profile", json::array({"Evening"})),
            (json{{"ok", false}, {"error", "Profile not found: Evening"}}));
  EXPECT_EQ(f.call("save-profile").error(), "Profile name is required");
  EXPECT_EQ(*f.call("delete-profile", json::array({"Sunday AM"})), (json{{"ok", true}}));
  EXPECT_EQ(*f.call("list-profiles"), json::array());
}

TEST(ProfileChannels, DialogsBelongToTheCallingWindowAndACancelAnswersCanceled) {
  Fixture f;
  f.answer(std::nullopt);
  const json canceled = {{"ok", false}, {"canceled", true}};
  EXPECT_EQ(*f.call("import-profile"), canceled);
  // No such profile exists yet, and the dialog still opens with a suggested name in which the
  // slash has become an underscore.
  EXPECT_EQ(*f.call("export-profile", json::array({"Youth/Night"})), canceled);
  EXPECT_EQ(*f.call("pick-background-image"), canceled);
  ASSERT_EQ(f.fake.dialogs.size(), 3u);
  EXPECT_EQ(f.fake.dialogs[0].parent, "main");
  EXPECT_EQ(f.fake.dialogs[0].title, "Import profile");
  EXPECT_EQ(f.fake.dialogs[0].filters[0].name, "JSON");
  EXPECT_EQ(f.fake.dialogs[1].title, "Export profile");
  EXPECT_EQ(f.fake.dialogs[1].suggested, "Youth_Night.json");
  EXPECT_EQ(f.fake.dialogs[2].title, "Choose background image");
  EXPECT_EQ(f.fake.dialogs[2].filters[0].extensions, (std::vector<std::string>{"jpg", "jpeg", "png", "webp", "gif"}));

  // A missing profile is found out only after the dialog.
  f.answer(f.fake.root.path / "out.json");
  // Unlike load-profile, export reports this as a failed call. The answer given above also serves
  // the second export, which writes to the same path.
  EXPECT_EQ(f.call("export-profile", json::array({"Evening"})).error(), "Profile not found: Evening");
  ASSERT_TRUE(f.call("save-profile", json::array({{{"name", "Evening"}}})));
  EXPECT_EQ(*f.call("export-profile", json::array({"Evening"})),
            (json{{"ok", true}, {"filePath", (f.fake.root.path / "out.json").string()}}));
}

TEST(ProfileChannels, ImportAsksBeforeReplacingAndGoesAheadWithTheHeldFile) {
  Fixture f;
  ASSERT_TRUE(f.call("save-profile", json::array({{{"name", "Evening"}, {"translationId", "eng_kjv"}}})));
  // The file has the stored profile's name but another translation, so the translation tells which
  // of the two documents is in the library at each step.
  f.answer(f.outside("evening.json", R"({"name": "Evening", "translationId": "eng_web"})"));
  auto asked = f.call("import-profile");
  ASSERT_TRUE(asked) << asked.error();
  EXPECT_EQ((*asked)["exists"], true);
  EXPECT_EQ((*asked)["name"], "Evening");
  ASSERT_TRUE((*asked)["token"].is_string());
  // Asking has changed nothing yet: the stored document still has its own translation.
  EXPECT_EQ((*f.call("load-profile", json::array({"Evening"})))["translationId"], "eng_kjv");

  // A wrong token is refused without dropping the waiting import, as the right token still works
  // just after.
  EXPECT_EQ(f.call("import-profile", json::array({{{"replace", "stale"}}})).error(),
            "The import to confirm is no longer waiting; import the file again.");
  auto replaced = f.call("import-profile", json::array({{{"replace", (*asked)["token"]}}}));
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ((*replaced)["ok"], true);
  EXPECT_EQ((*f.call("load-profile", json::array({"Evening"})))["translationId"], "eng_web");
  EXPECT_EQ(f.fake.dialogs.size(), 1u);  // the confirmation did not open the dialog again
}

TEST(ProfileChannels, AProfileTheSettingsOrTheNextSaveCouldNotHoldIsNeitherLoadedNorImported) {
  // Its styles go one level down into the settings and the next profile, which is sent back
  // inside a message two levels deep: a profile may nest 62 levels.
  Fixture f;
  auto profile = [](const std::string& name, std::size_t levels) {
    // The document is level 1 and styles level 2, so `extra` supplies the remaining levels - 2: 60
    // of them for a profile of 62. `levels` must be at least 2, or the unsigned subtraction wraps
    // around.
    return json{{"name", name}, {"styles", {{"reference", {{"fontSize", 50}}}, {"extra", nested(levels - 2)}}}};
  };
  auto plant = [&](const json& document) {
    // Written straight into the folder, past the checks of save-profile. The name becomes the file
    // name unchanged, so it must hold just characters that safe_name keeps.
    std::ofstream(f.dir() / (document["name"].get<std::string>() + ".json")) << document.dump(2);
  };
  // One profile on each side of the limit: 62 levels load, 63 do not.
  plant(profile("AtLimit", 62));
  plant(profile("Deep", 63));
  auto loaded = f.call("load-profile", json::array({"AtLimit"}));
  ASSERT_TRUE(loaded);
  EXPECT_EQ((*loaded)["styles"]["extra"], nested(60));
  // The name is trimmed before the lookup, and the message quotes the trimmed form.
  EXPECT_EQ(*f.call("load-profile", json::array({" Deep "})),
            (json{{"ok", false},
                  {"error", "The profile \u201cDeep\u201d was not loaded: it is nested more than 62 levels deep, too "
                            "deep to be saved again. Nothing of it was applied."}}));

  // A copy taken before the imports, to compare with afterwards: neither the refused import nor
  // the accepted one may touch the live styles.
  json styles = f.shared->store.with([](app::Store& s) { return s.styles(); });
  f.answer(f.outside("deep.json", profile("Deep import", 63).dump()));
  // An import is refused under the file's name, because the document has not become a profile of
  // the library.
  EXPECT_EQ(f.call("import-profile").error(),
            "The file deep.json was not imported: it is nested more than 62 levels deep, too deep to be saved again.");
  f.answer(f.outside("limit.json", profile("Limit import", 62).dump()));
  ASSERT_TRUE(f.call("import-profile"));
  // Deep stays in the list although it cannot be loaded; the depth check refuses the load and does
  // not remove the profile.
  EXPECT_EQ(f.shared->profiles.list(), (std::vector<std::string>{"AtLimit", "Deep", "Limit import"}));
  EXPECT_EQ(f.shared->store.with([](app::Store& s) { return s.styles(); }), styles) << "nothing was applied";

  // Sizes: what the settings would grow to with it, and the profile the next save would send
  // (the output section goes into it twice, as the console gathers it).
  const std::string mb3(3u << 20, 'x');
  // Two strings of 3 MB put about 6 MB into the settings, which is still accepted. The 3 MB of
  // bookmarks in Marks would make it about 9 MB, over the limit of 8, though the profile file by
  // itself is under its own limit of 4 MB.
  ASSERT_TRUE(f.call("set-app-state", json::array({{{"savedCompiledNotes", json::array({mb3, mb3})}}})));
  plant(json{{"name", "Marks"}, {"bookmarks", json::array({mb3})}});
  EXPECT_EQ((*f.call("load-profile", json::array({"Marks"})))["error"],
            "The profile \u201cMarks\u201d was not loaded: with it, your settings would be larger than 8 MB, more "
            "than the app reads back at its next start. Nothing of it was applied.");
  // With the notes gone the same profile brings the settings to about 3 MB, so the file was not
  // what stood in the way.
  ASSERT_TRUE(f.call("set-app-state", json::array({{{"savedCompiledNotes", json::array()}}})));
  EXPECT_EQ((*f.call("load-profile", json::array({"Marks"})))["name"], "Marks");
  // The note is 2.5 MB, so the file can be read; counted twice the output section makes 5 MB, over
  // the 4 MB a profile may have.
  plant(json{{"name", "Wide"}, {"styles", {{"output", {{"note", std::string(5u << 19, 'x')}}}}}});
  EXPECT_EQ((*f.call("load-profile", json::array({"Wide"})))["error"],
            "The profile \u201cWide\u201d was not loaded: with it, the styles would be larger than a profile can "
            "hold (4 MB). Nothing of it was applied.");
}

TEST(ProfileChannels, StylesTheSettingsAcceptFitInTheProfileThatSavesThem) {
  Fixture f;
  // 5 MB in a single style is over the limit even without the second copy of the output section.
  EXPECT_EQ(f.call("set-styles", json::array({{{"reference", {{"fontFamily", std::string(5u << 20, 'a')}}}}})).error(),
            "This change was not saved: the styles would be larger than a profile can hold (4 MB). Your settings "
            "stay as they were.");
  // The most they take, with the output section that a profile carries twice.
  auto merged = f.call("set-styles", json::array({{{"output", {{"note", std::string((1u << 21) - (48u << 10), 'x')}}}}}));
  // The note has 2,097,152 - 49,152 = 2,048,000 characters. Two copies take 4,096,000 bytes and
  // leave 98,304 of the 4 MB for the other styles and the profile's remaining members.
  ASSERT_TRUE(merged) << merged.error();
  // The output section appears inside styles and again at the top level. If the limit on
  // set-styles counted it once, this save could be refused after the styles had been accepted.
  json profile = {{"name", "Full"}, {"styles", *merged}, {"output", (*merged)["output"]},
                  {"bookmarks", json::array()}, {"translationId", "eng_kjv"}, {"lastBookId", "JHN"},
                  {"lastBookName", "John"}, {"lastChapter", 3}, {"lastVerse", 16}};
  auto saved = f.call("save-profile", json::array({profile}));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ((*f.call("load-profile", json::array({"Full"})))["styles"], *merged);
}

TEST(ProfileChannels, BackgroundImageIsCopiedStoredInTheStylesAndBroadcast) {
  Fixture f;
  // The eight bytes are the PNG signature; the rest need not be a real picture to be accepted.
  f.answer(f.outside("cross.png", std::string("\x89PNG\r\n\x1A\n", 8) + "data"));
  auto reply = f.call("pick-background-image");
  ASSERT_TRUE(reply) << reply.error();
  fs::path copy = (*reply)["path"].get<std::string>();
  EXPECT_EQ(copy.parent_path(), f.dir() / "assets");
  EXPECT_TRUE(fs::exists(copy));
  json styles = f.shared->store.with([](app::Store& s) { return s.styles(); });
  // The styles hold the path of the copy, so they do not depend on the picked file staying where
  // it was.
  EXPECT_EQ(styles["background"]["imagePath"], copy.string());
  EXPECT_EQ(f.fake.emitted("main", "styles-changed").back().payload["background"]["imagePath"], copy.string());

  // The name ends in .png but the content is text: the content decides.
  f.answer(f.outside("notes.png", "just text"));
  EXPECT_EQ(f.call("pick-background-image").error(), "The chosen file is not a JPEG, PNG, WebP or GIF image.");
  // Read again, because `with` handed out a copy earlier. The refused pick must leave the former
  // image in place.
  styles = f.shared->store.with([](app::Store& s) { return s.styles(); });
  EXPECT_EQ(styles["background"]["imagePath"], copy.string());
}

}  // namespace
