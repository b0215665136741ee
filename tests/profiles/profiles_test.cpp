// The profile library over a temporary folder: safe names and shared files, stamps, the index
// (pruned, tolerated, rebuilt when torn), import and export, background images, summaries,
// and saves from many threads at once.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_host.hpp"
#include "profiles/profiles.hpp"

namespace {

namespace fs = std::filesystem;
using app::json;
using app::Profiles;

std::string read(const fs::path& path) {
  // Binary, so comparisons are byte for byte. A file that cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write(const fs::path& path, std::string_view text) {
  // Goes past the Profiles object, which lets a test plant broken files or change the index behind
  // its back.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

struct Library {
  // The order matters: dir is built from root and profiles from dir, and members are initialised
  // as declared. The folder also outlives the library that uses it.
  test::TempDir root;
  fs::path dir = root.path / "SelvaneBibleProfiles";
  Profiles profiles{dir};

  json save(json doc) {
    auto saved = profiles.save(doc);
    // A failed save marks the test as failed but lets it go on with a null document.
    EXPECT_TRUE(saved.has_value()) << (saved ? "" : saved.error());
    return saved ? (*saved)["profile"] : json();
  }
};

TEST(SafeName, KeepsLettersDigitsSpaceDashUnderscoreAndReplacesEachOtherCharacter) {
  const std::pair<std::string, std::string> cases[] = {
      {"Sunday AM", "Sunday AM"}, {"Youth/Night", "Youth_Night"}, {"Youth?Night", "Youth_Night"},
      {"Caf\u00e9", "Caf_"},        {"a.b", "a_b"},                {"..", "__"},
      {"\xF0\x9F\x99\x8F x", "_ x"}, {"bad\xFFutf", "bad_utf"},    {"x-y_z 9", "x-y_z 9"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(app::safe_name(name), expected) << name;
}

TEST(TimeStamp, WholeSecondsInUtcWithZeroMilliseconds) {
  EXPECT_EQ(app::time_stamp(0), "1970-01-01T00:00:00.000Z");
  // A time before the epoch is held at zero.
  EXPECT_EQ(app::time_stamp(-5), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(app::time_stamp(1772355907), "2026-03-01T09:05:07.000Z");
  // 2000 is divisible by 100 but also by 400, so it does have a 29 February.
  EXPECT_EQ(app::time_stamp(951782400), "2000-02-29T00:00:00.000Z");
}

TEST(Save, WritesTheSafeFileKeepsTheGivenNameAndMovesTheStampsButNotCreatedAt) {
  Library lib;
  json first = lib.save({{"name", " Evening "}, {"translationId", "eng_kjv"}});
  EXPECT_TRUE(fs::exists(lib.dir / "Evening.json"));
  // The spaces around the name are dropped for the file and the index, while the document keeps
  // the name as it was given.
  EXPECT_EQ(first["name"], " Evening ");
  EXPECT_EQ(lib.profiles.read_index(), std::vector<std::string>{"Evening"});
  // Members stay in their order, the stamps are appended.
  std::vector<std::string> keys;
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "translationId", "createdAt", "updatedAt", "savedAt"}));
  // The file holds exactly the returned document with an indent of 2 and no newline at the end.
  EXPECT_EQ(read(lib.dir / "Evening.json"), first.dump(2));

  // The trimmed name is the same, so this is a second save of the first profile. The null
  // createdAt gives way to the stored one, and the caller's updatedAt is overwritten.
  json again = lib.save({{"name", "Evening"}, {"createdAt", nullptr}, {"updatedAt", "old"}});
  EXPECT_EQ(again["createdAt"], first["createdAt"]);
  // Compared with "old" and not with the first stamp: stamps have whole seconds, and two saves
  // within one second would be equal.
  EXPECT_NE(again["updatedAt"], "old");
  EXPECT_EQ(lib.profiles.read_index(), std::vector<std::string>{"Evening"});

  // Null, an array, a blank name and a name that is not a string get the same refusal.
  for (json bad : {json(nullptr), json::array(), json{{"name", "   "}}, json{{"name", 3}}}) {
    auto refused = lib.profiles.save(bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Profile name is required");
  }
}

TEST(Save, TwoNamesSharingOneFileNeverOverwriteEachOther) {
  Library lib;
  lib.save({{"name", "Youth/Night"}, {"translationId", "eng_kjv"}});
  // Both names turn into Youth_Night.json. The save compares the name inside the existing file and
  // refuses, where replacing a profile of the same name is allowed.
  auto refused = lib.profiles.save({{"name", "Youth?Night"}, {"translationId", "eng_web"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "The profile \u201cYouth/Night\u201d is already saved under the file name Youth_Night.json. "
            "Choose a different name for \u201cYouth?Night\u201d.");
  EXPECT_EQ((*lib.profiles.load("Youth/Night"))["translationId"], "eng_kjv");
  EXPECT_EQ(lib.profiles.read_index(), std::vector<std::string>{"Youth/Night"});
  // Deleting the other name cleans its index entry but leaves the file that is not its own.
  ASSERT_TRUE(lib.profiles.remove("Youth?Night"));
  EXPECT_TRUE(fs::exists(lib.dir / "Youth_Night.json"));
  // This name is the one inside the file, so now the file goes too.
  ASSERT_TRUE(lib.profiles.remove("Youth/Night"));
  EXPECT_FALSE(fs::exists(lib.dir / "Youth_Night.json"));
  EXPECT_TRUE(lib.profiles.list().empty());
}

TEST(Save, AnUnreadableFileOfTheSameNameIsSetAsideNotLost) {
  Library lib;
  // Cut off in the middle of a string, so the name of its owner cannot be read from it.
  write(lib.dir / "Evening.json", "{\"name\": \"Eve");
  lib.save({{"name", "Evening"}});
  bool aside = false;
  for (const auto& entry : fs::directory_iterator(lib.dir)) {
    // The end of the new name is not fixed, so the folder is searched by prefix, and the content
    // shows that the old bytes were kept whole.
    if (entry.path().filename().string().starts_with("Evening.json.unreadable-")) {
      aside = read(entry.path()) == "{\"name\": \"Eve";
    }
  }
  EXPECT_TRUE(aside);
}

TEST(Load, ErrorsAndAnyJsonValue) {
  Library lib;
  EXPECT_EQ(lib.profiles.load("  ").error(), "Profile name is required");
  EXPECT_EQ(lib.profiles.load(" Evening ").error(), "Profile not found: Evening");
  write(lib.dir / "Broken.json", "{\n  \"name\": tru\n}");
  auto broken = lib.profiles.load("Broken");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "The profile \u201cBroken\u201d is not valid JSON at line 2 column 14.");
  write(lib.dir / "List.json", "[1, 2]");
  // Loading accepts any valid JSON value; the demand for an object is made on save and import.
  EXPECT_EQ(*lib.profiles.load("List"), json::array({1, 2}));
}

TEST(Names, ANameTooLongForAFileNameIsRefusedByItsLength) {
  Library lib;
  const std::string longest(app::kMaxProfileName, 'a');
  const std::string over = std::string(app::kMaxProfileName, 'b') + "\u00e9";  // 201 characters, 202 bytes
  // The longest allowed name has to work throughout, from saving to listing, so the limit itself
  // is included.
  lib.save({{"name", longest}});
  EXPECT_EQ((*lib.profiles.load(longest))["name"], longest);
  EXPECT_EQ(lib.profiles.list(), std::vector<std::string>{longest});

  const std::string refused = "A profile name may have at most 200 characters; this one has 201.";
  // Gives a plain text on success, so a wrongly accepted name shows up as a failed comparison;
  // error() may not be called on a reply that holds a value.
  auto error_of = [](const std::expected<json, std::string>& reply) { return reply ? "(taken)" : reply.error(); };
  EXPECT_EQ(error_of(lib.profiles.save({{"name", over}})), refused);
  EXPECT_EQ(error_of(lib.profiles.load(over)), refused);
  fs::path outside = lib.root.path / "outside";
  // The file has a short name of its own: the length that counts is that of the name inside the
  // document.
  write(outside / "long.json", json{{"name", over}}.dump());
  EXPECT_EQ(error_of(lib.profiles.import_from(outside / "long.json", false)), refused);
  // None of the three refusals has left an entry behind.
  EXPECT_EQ(lib.profiles.list(), std::vector<std::string>{longest});

  // A long name standing in a hand-edited index is still deleted from it.
  ASSERT_TRUE(lib.profiles.write_index({longest, over}));
  // Removing does not apply the length limit and succeeds although no file of that name exists;
  // otherwise such an entry could not be got rid of.
  ASSERT_TRUE(lib.profiles.remove(over));
  EXPECT_EQ(lib.profiles.read_index(), std::vector<std::string>{longest});
  ASSERT_TRUE(lib.profiles.remove(longest));
  EXPECT_TRUE(lib.profiles.list().empty());
}

TEST(Import, AFileThatIsNotJsonIsToldWhereNotWhatItHolds) {
  Library lib;
  fs::path outside = lib.root.path / "outside";
  struct Case {
    const char* file;
    std::string text;
    std::string error;
  } cases[] = {
      {"notes.txt", "hello world", "The file notes.txt is not valid JSON at line 1 column 1."},
      {"cross.json", std::string("\x89PNG\r\n\x1A\n", 8) + "IHDR", "The file cross.json is not valid JSON at line 1 column 1."},
      {"cut.json", "{\n  \"name\": \"Secret sermon", "The file cut.json is not valid JSON at line 2 column 25."},
  };
  for (const Case& c : cases) {
    write(outside / c.file, c.text);
    auto refused = lib.profiles.import_from(outside / c.file, false);
    ASSERT_FALSE(refused) << c.file;
    EXPECT_EQ(refused.error(), c.error) << c.file;
  }
  EXPECT_TRUE(lib.profiles.list().empty());
}

TEST(Index, PrunedWhenFilesGoToleratesJunkAndIsRebuiltWhenTorn) {
  Library lib;
  lib.save({{"name", "Sunday AM"}});
  lib.save({{"name", "Youth"}});
  lib.save({{"name", "Evening"}});
  // Entries stand in the order of saving, not by alphabet.
  EXPECT_EQ(read(lib.dir / "profiles.json"), "[\n  \"Sunday AM\",\n  \"Youth\",\n  \"Evening\"\n]");

  fs::remove(lib.dir / "Youth.json");
  // Listing is not a pure read: it drops the name whose file is gone and writes the shorter index
  // back.
  EXPECT_EQ(lib.profiles.list(), (std::vector<std::string>{"Sunday AM", "Evening"}));
  EXPECT_EQ(read(lib.dir / "profiles.json"), "[\n  \"Sunday AM\",\n  \"Evening\"\n]");

  write(lib.dir / "profiles.json", R"([3, null, "", "  ", "Evening", {"name": "x"}])");
  // Entries that are not strings or are blank are passed over. Sunday AM still has its file but is
  // not listed, because an index that is a valid array is taken at its word.
  EXPECT_EQ(lib.profiles.list(), std::vector<std::string>{"Evening"});

  // A torn index (a crash of an older version mid-write) or none at all: the profiles stay.
  for (std::string torn : {"[\n  \"Sunday AM\",\n  \"Eve", "", "{}"}) {
    write(lib.dir / "profiles.json", torn);
    // A cut array, an empty file and valid JSON that is not an array all lead to a rebuild from
    // the files. The names then come out sorted, since the order of saving was known to the index
    // alone.
    EXPECT_EQ(lib.profiles.list(), (std::vector<std::string>{"Evening", "Sunday AM"})) << torn;
    EXPECT_EQ(json::parse(read(lib.dir / "profiles.json")), json::array({"Evening", "Sunday AM"}));
  }
  fs::remove(lib.dir / "profiles.json");
  // The index is missing when summaries is called, so the cards have to find the profiles without
  // it, and not just list.
  EXPECT_EQ(lib.profiles.summaries().size(), 2u);
  EXPECT_EQ(lib.profiles.list().size(), 2u);
}

TEST(Index, ParallelSavesKeepEveryName) {
  Library lib;
  constexpr int kThreads = 8, kEach = 12;
  std::vector<std::jthread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&lib, t] {
      // Each thread saves names of its own, which must all reach the one index, and one name
      // shared by all of them, which must be entered once. An update lost between reading and
      // writing the index would cost a name.
      for (int i = 0; i < kEach; ++i) {
        std::string name = "P" + std::to_string(t) + "-" + std::to_string(i);
        // A failing ASSERT leaves just this lambda: its thread ends early and the count below is
        // short.
        ASSERT_TRUE(lib.profiles.save({{"name", name}, {"n", i}}));
        // Saving the same profile again from another thread's point of view only moves stamps.
        ASSERT_TRUE(lib.profiles.save({{"name", "Shared"}, {"by", t}}));
      }
    });
  }
  // Destroying a jthread joins it, so all saves are finished before the results are read.
  threads.clear();
  auto names = lib.profiles.list();
  // 8 threads with 12 names each make 96, and the shared one makes 97.
  EXPECT_EQ(names.size(), std::size_t(kThreads * kEach + 1));
  EXPECT_EQ(std::count(names.begin(), names.end(), "Shared"), 1);
  // The saves competing for this file may finish in any order, but the result must be one whole
  // document.
  EXPECT_TRUE(json::parse(read(lib.dir / "Shared.json")).is_object());
  for (const auto& entry : fs::directory_iterator(lib.dir)) {
    // Temporary files of the saves must be gone once they are done.
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  }
}

TEST(Import, NamesFromTheFileStemAsksBeforeReplacingAndRefusesNonObjects) {
  Library lib;
  fs::path outside = lib.root.path / "outside";
  // An empty name falls back to the file name without its last extension, so "sermon.profile"
  // keeps its inner dot.
  write(outside / "sermon.profile.json", R"({"name": "", "translationId": "eng_web"})");
  auto imported = lib.profiles.import_from(outside / "sermon.profile.json", false);
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ((*imported)["profile"]["name"], "sermon.profile");
  // Importing does not add the savedAt stamp that a save sets.
  EXPECT_FALSE((*imported)["profile"].contains("savedAt"));
  // The name keeps its dot while the file name gets an underscore for it.
  EXPECT_TRUE(fs::exists(lib.dir / "sermon_profile.json"));

  // The match is made on the name inside the document; the file name other.json plays no part.
  write(outside / "other.json", R"({"name": "sermon.profile", "translationId": "eng_kjv"})");
  auto asked = lib.profiles.import_from(outside / "other.json", false);
  ASSERT_TRUE(asked);
  // The question is a successful result with ok false, not an error, so the caller has to look at
  // `exists`. It carries no token; that comes from hold_import.
  EXPECT_EQ(*asked, (json{{"ok", false}, {"exists", true}, {"name", "sermon.profile"}}));
  EXPECT_EQ((*lib.profiles.load("sermon.profile"))["translationId"], "eng_web");
  ASSERT_TRUE(lib.profiles.import_from(outside / "other.json", true));
  EXPECT_EQ((*lib.profiles.load("sermon.profile"))["translationId"], "eng_kjv");

  write(outside / "list.json", "[1]");
  EXPECT_EQ(lib.profiles.import_from(outside / "list.json", false).error(), "Profile must be an object");
  EXPECT_FALSE(lib.profiles.import_from(outside / "missing.json", false));

  // A held import is taken once, by its own token.
  std::string token = lib.profiles.hold_import(outside / "other.json");
  // A wrong token yields nothing and leaves the held path for the right one.
  EXPECT_FALSE(lib.profiles.take_import("wrong"));
  EXPECT_EQ(lib.profiles.take_import(token), outside / "other.json");
  // Taking the path used the token up, so a confirmation sent twice cannot import twice.
  EXPECT_FALSE(lib.profiles.take_import(token));
}

TEST(Export, WritesTheStoredDocumentOrPassesTheLoadError) {
  Library lib;
  json saved = lib.save({{"name", "Sunday AM"}});
  // The suggested file name is built from the profile's name and needs no stored profile.
  fs::path dest = lib.root.path / "out" / lib.profiles.export_file_name("Sunday AM");
  fs::create_directories(dest.parent_path());
  ASSERT_TRUE(lib.profiles.export_to("Sunday AM", dest));
  EXPECT_EQ(dest.filename(), "Sunday AM.json");
  EXPECT_EQ(json::parse(read(dest)), saved);
  // The text is the one load gives for a missing profile.
  EXPECT_EQ(lib.profiles.export_to("Nope", dest).error(), "Profile not found: Nope");
}

TEST(Background, OnlyImagesUnderTheCapAreCopiedIntoAssets) {
  Library lib;
  fs::path outside = lib.root.path / "outside";
  // Each begins with the signature of its format. The WebP entry contains zero bytes, so its
  // length of 16 is given; without it the string would end at the first zero.
  const std::pair<std::string, std::string> images[] = {
      {"a.png", std::string("\x89PNG\r\n\x1A\n", 8) + "rest"}, {"b.jpg", "\xFF\xD8\xFF\xE0rest"},
      {"c.gif", "GIF89a...."},                                  {"d.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16)},
  };
  for (const auto& [name, bytes] : images) {
    write(outside / name, bytes);
    auto copy = lib.profiles.store_background(outside / name);
    ASSERT_TRUE(copy) << name << ": " << copy.error();
    EXPECT_EQ(copy->parent_path(), lib.dir / "assets");
    // Something is put before the original name, joined by an underscore, and the ending is kept.
    EXPECT_TRUE(copy->filename().string().ends_with("_" + name));
    EXPECT_EQ(read(*copy), bytes);
  }
  // SVG text under a .png name: the first bytes decide, not the extension.
  write(outside / "fake.png", "<svg onload=alert(1)>");
  EXPECT_EQ(lib.profiles.store_background(outside / "fake.png").error(),
            "The chosen file is not a JPEG, PNG, WebP or GIF image.");
  {
    // The signature is valid, so size is the sole reason to refuse. Seeking to the cap plus 1 and
    // writing one byte makes a file of the cap plus 2 bytes without writing what lies between; the
    // block closes the stream so that the size is right before the check.
    std::ofstream big(outside / "big.png", std::ios::binary);
    big << std::string("\x89PNG\r\n\x1A\n", 8);
    big.seekp(static_cast<std::streamoff>(app::kMaxBackgroundBytes) + 1);
    big << 'x';
  }
  EXPECT_EQ(lib.profiles.store_background(outside / "big.png").error(), "The image is larger than 25 MB; choose a smaller one.");
  // Joining an empty name leaves a path that ends in a separator and has no file name.
  EXPECT_EQ(lib.profiles.store_background(outside / "").error(), "Image has no file name.");
}

TEST(Summary, FieldsFallbacksOutputAndTransitions) {
  json full = {{"name", "Sunday AM"}, {"translationId", "eng_kjv"}, {"lastBookId", "JHN"}, {"lastChapter", 3},
               {"lastVerse", 16},     {"goStraightToLive", true},  {"bookmarks", json::array({1, 2})},
               {"styles", {{"output", {{"width", 1280}, {"height", 720}, {"displayId", 7}, {"ndi", true}, {"chroma", false}}},
                           {"transitions", {{"intro", "fade"}, {"outro", "slide-up"}}}}},
               {"savedAt", "s"}};
  // The document has its own name, so the one passed in is not used.
  json summary = app::profile_summary(full, "ignored");
  // Output values come from the styles. With no updatedAt in the document the value of savedAt,
  // "s", stands in, while a missing createdAt stays null.
  EXPECT_EQ(summary, (json{{"name", "Sunday AM"}, {"translationId", "eng_kjv"}, {"lastBookId", "JHN"},
                          {"lastChapter", 3}, {"lastVerse", 16}, {"goStraightToLive", true}, {"outputWidth", 1280},
                          {"outputHeight", 720}, {"displayId", 7}, {"ndiEnabled", true}, {"chromaEnabled", false},
                          {"transition", "slide-up \u2192 fade"}, {"bookmarkCount", 2}, {"showSectionHelpIcons", false},
                          {"createdAt", nullptr}, {"updatedAt", "s"}, {"savedAt", "s"}}));

  // Without styles the output section at the top level is used, and displayId is passed on whether
  // it is a number or a string.
  json top = {{"output", {{"width", 800}, {"height", 600}, {"displayId", "virtual"}}}, {"createdAt", "c"}};
  json fallback = app::profile_summary(top, "From index");
  EXPECT_EQ(fallback["name"], "From index");
  EXPECT_EQ(fallback["translationId"], "\u2014");
  EXPECT_EQ(fallback["outputWidth"], 800);
  EXPECT_EQ(fallback["displayId"], "virtual");
  EXPECT_EQ(fallback["transition"], "fade");
  // savedAt falls back to createdAt, but updatedAt stays null: it looks at the document's own
  // savedAt and not at the value filled in here.
  EXPECT_EQ(fallback["savedAt"], "c");
  EXPECT_TRUE(fallback["updatedAt"].is_null());

  const std::pair<json, std::string> transitions[] = {
      {json{{"type", "zoom"}}, "zoom"}, {json{{"intro", "fade"}, {"outro", "slide-up"}}, "slide-up \u2192 fade"},
      {json("fade"), "fade"},            {json{{"outro", "zoom"}}, "zoom \u2192 fade"},
  };
  for (const auto& [t, expected] : transitions) {
    EXPECT_EQ(app::profile_summary(json{{"styles", {{"transitions", t}}}}, "x")["transition"], expected) << t.dump();
  }
  // A document that is not an object still gets a card, under the name from the index.
  EXPECT_EQ(app::profile_summary(json::array(), "Index")["name"], "Index");
}

}  // namespace
