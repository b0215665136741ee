// The Bibles tab's library operations: overview, catalogue marking, download targets, deletion.
#include "bible/catalog.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include <string>
#include <vector>

#include "wiring/shared.hpp"
#include "fixture.hpp"

namespace {

namespace fs = std::filesystem;
using app::json;
using app::Library;

// Drives the library functions of the Bibles tab against small SQLite files built in a temporary
// folder. A test puts its databases in the user folder first and then calls open(), so the library
// finds them when it scans. The replies are compared down to the order of their members, which
// pages receive as written. The cases cover what the tab lists, which copy of a duplicated id is
// used, how catalogue entries are marked, what names downloads get and what a deletion takes with
// it.
constexpr const char* kShipped = R"sql(
INSERT INTO Translation VALUES ('eng_kjv', 'King James Version', 'KJV'), ('eng_nkjv', 'New King James Version', 'NKJV');
)sql";

// The test framework builds a new fixture object for each test, so no files carry over from one
// test to the next. Here dir must stay the first member: shipped and user are computed from
// dir.path, and members are initialised in the order they are declared.
class CatalogTest : public testing::Test {
 protected:
  fixture::TempDir dir;
  fs::path shipped = dir.path / "resources" / "bible.db";
  fs::path user = dir.path / "Documents" / "SelvaneBibles";

  // The built-in database has to exist before open() runs, so it is written here and not in the
  // test bodies.
  void SetUp() override { fixture::bible(shipped, kShipped); }

  // ASSERT_TRUE can't be used in a function that returns a value, so a failed open is recorded
  // with EXPECT_TRUE and an empty Library is handed back. The test then goes on and its later
  // checks fail too; the first message holds the cause.
  Library open() {
    auto library = Library::open(shipped, user);
    EXPECT_TRUE(library) << library.error();
    return library ? std::move(*library) : Library{};
  }
};

TEST_F(CatalogTest, OverviewListsBuiltinInstalledAndEachUserFileWithItsTranslations) {
  // The rows go in as ASV, YLT, DBY, which is not their order by English name, so the sorted order
  // expected below can't come from insertion order. The doubled quote in Young''s is how SQL
  // writes one quote inside a string.
  fixture::bible(user / "three.db", R"sql(
    INSERT INTO Translation VALUES ('eng_asv', 'American Standard Version', 'ASV'),
                                   ('eng_ylt', 'Young''s Literal Translation', 'YLT'),
                                   ('eng_dby', 'Darby Bible', 'DBY');)sql");
  // The short name is NULL on purpose: the overview must then show the id in its place.
  fixture::bible(user / "web.sqlite", "INSERT INTO Translation VALUES ('eng_web', 'World English Bible', NULL);");
  Library library = open();
  auto view = std::optional<json>(app::bible_overview(library));
  std::vector<std::string> keys;
  for (auto& [key, value] : view->items()) keys.push_back(key);
  // The member order is part of the check. It is not alphabetical, so json has to be a type that
  // keeps insertion order.
  EXPECT_EQ(keys, (std::vector<std::string>{"bundledDbPath", "userBiblesDir", "builtin", "installed", "userFiles",
                                            "remoteCatalogUrl", "leftOut"}));
  EXPECT_EQ((*view)["leftOut"], json::array());
  EXPECT_EQ((*view)["bundledDbPath"], shipped.string());
  EXPECT_EQ((*view)["remoteCatalogUrl"], nullptr);  // the default build has no catalogue
  EXPECT_EQ((*view)["builtin"][0],
            json::parse(R"({"id":"eng_kjv","englishName":"King James Version","shortName":"KJV","source":"builtin",
                            "dbPath":")" + shipped.string() + R"(","year":null})"));
  // The year is a string or null, never a number in these two rows: null for eng_kjv above, "1982"
  // for eng_nkjv.
  EXPECT_EQ((*view)["builtin"][1]["year"], "1982");
  // Installed: by English name across files; the file entry keeps the same order.
  std::vector<std::string> installed;
  for (const json& t : (*view)["installed"]) installed.push_back(t["id"].get<std::string>() + "@" + t["fileName"].get<std::string>());
  EXPECT_EQ(installed, (std::vector<std::string>{"eng_asv@three.db", "eng_dby@three.db", "eng_web@web.sqlite",
                                                 "eng_ylt@three.db"}));
  // Index 2 is World English Bible, which sorts after Darby and before Young's; its NULL short
  // name has become the id.
  EXPECT_EQ((*view)["installed"][2]["shortName"], "eng_web");
  ASSERT_EQ((*view)["userFiles"].size(), 2u);
  EXPECT_EQ((*view)["userFiles"][0]["fileName"], "three.db");
  EXPECT_EQ((*view)["userFiles"][0]["path"], (user / "three.db").string());
  EXPECT_EQ((*view)["userFiles"][0]["translations"].size(), 3u);
  // Translations listed under a file don't repeat the file name, since the entry around them
  // already has it. The flat installed list does carry it.
  EXPECT_FALSE((*view)["userFiles"][0]["translations"][0].contains("fileName"));
  EXPECT_EQ((*view)["userFiles"][1]["translations"][0]["id"], "eng_web");
}

TEST_F(CatalogTest, CatalogueDocumentsOfEveryShapeAreReadAndMarkedInstalled) {
  // One user file serves two kinds of match: an entry can name kjv.sqlite, or it can name the id
  // eng_kjva that the file holds.
  fixture::bible(user / "kjv.sqlite", "INSERT INTO Translation VALUES ('eng_kjva', 'KJV with Apocrypha', 'KJVA');");
  Library library = open();
  // Ten entries, of which five survive: eng_kjv, other, eng_kjva, eng_asv and eng_tr. The string,
  // the numeric id, the empty array, the empty object and the empty id are dropped.
  json items = json::parse(R"([
    {"id": "eng_kjv", "installed": "stale", "name": "x"},
    {"id": "other", "fileName": "KJV.SQLite"},
    {"id": "eng_kjva"},
    {"id": "eng_asv", "fileName": "asv.db"},
    "not an object",
    {"id": 7, "fileName": ["kjv.sqlite"]},
    [], {}, {"id": "", "name": "No id"},
    {"translationId": "eng_tr"}
  ])");
  struct Case {
    const char* name;
    json document;
    std::size_t count;
    bool online;  // false: a document without a list says so
  };
  // When both lists are present, items wins even though bibles is empty. An items member that
  // isn't an array does not fall back to bibles: that document counts as having no list, although
  // its bibles would have given five entries. An empty list is still a list, so it stays online
  // with no message.
  const Case cases[] = {
      {"bare array", items, 5, true},
      {"items", json{{"items", items}, {"bibles", json::array()}}, 5, true},
      {"bibles", json{{"bibles", items}}, 5, true},
      {"empty list", json{{"items", json::array()}}, 0, true},
      {"items not an array", json{{"items", "nope"}, {"bibles", items}}, 0, false},
      {"no list at all", json{{"name", "x"}}, 0, false},
      {"number", json(42), 0, false},
  };
  for (const Case& c : cases) {
    json reply = app::catalog_result(library, "https://catalog.test/list", c.document);
    EXPECT_EQ(reply["online"], c.online) << c.name;
    EXPECT_EQ(reply["url"], "https://catalog.test/list") << c.name;
    EXPECT_EQ(reply["items"].size(), c.count) << c.name;
    EXPECT_EQ(reply["message"], c.online ? json(nullptr) : json(std::string(app::kNoCatalogueList))) << c.name;
  }
  json reply = app::catalog_result(library, "u", items);
  const json& marked = reply["items"];
  // An existing member keeps its place; new ones go at the end.
  EXPECT_EQ(marked[0].dump(), R"({"id":"eng_kjv","installed":true,"name":"x","installedSource":"builtin"})");
  EXPECT_EQ(marked[1]["installedSource"], "installed");  // matched by file name, any case
  EXPECT_EQ(marked[2]["installedSource"], "installed");  // matched by id
  EXPECT_EQ(marked[3]["installed"], false);
  EXPECT_EQ(marked[3]["installedSource"], nullptr);
  // What names no translation is not an item: no empty row, nothing more to download.
  EXPECT_EQ(marked[4]["translationId"], "eng_tr");
  EXPECT_EQ(marked[4]["installed"], false);
  // The count includes the built-in match: eng_kjv, other and eng_kjva make 3, while eng_asv and
  // eng_tr are not installed.
  EXPECT_EQ(reply["installedCount"], 3);
}

TEST_F(CatalogTest, TheFileWhoseNameSortsFirstKeepsADuplicatedIdWhateverTheDatesAndTheTabSaysWhichCopyIsLeftOut) {
  // SQL for one translation with a single verse, John 11:35. The id doubles as English name and
  // short name, so sorting by name equals sorting by id. The text is pasted into a quoted SQL
  // string and must not contain a single quote.
  auto rows = [](const std::string& id, const std::string& text) {
    return "INSERT INTO Translation VALUES ('" + id + "', '" + id + "', '" + id + "');"
           "INSERT INTO Book VALUES ('JHN', '" + id + "', 'John', 43, 21);"
           "INSERT INTO ChapterVerse VALUES ('" + id + "', 'JHN', 11, 35, '" + text + "');";
  };
  const fs::path original = user / "shadowme.db";
  fixture::bible(original, rows("shadow1", "Jesus wept."));
  const auto installed_at = fs::last_write_time(original);
  // Returns the error text when the chapter can't be read, so a failed lookup shows up in the
  // comparison instead of ending the test.
  auto text = [](Library& library, const std::string& id) {
    auto chapter = app::get_chapter(library, json::array({id, "JHN", 11}));
    return chapter ? (*chapter)[0]["text"].get<std::string>() : chapter.error();
  };
  auto installed = [](const json& view) {
    std::vector<std::string> out;
    for (const json& t : view["installed"]) out.push_back(t["id"].get<std::string>() + "@" + t["fileName"].get<std::string>());
    return out;
  };

  // A copy comes with whatever date it had (cp -p, an unzip), older or newer: only the names
  // decide, so no date can move a translation from one file to another.
  struct Case {
    std::string name;
    std::chrono::hours age;
    bool keeps;
  };
  // The age is subtracted from the original's date: 5 makes the copy five hours older, -5 five
  // hours newer. Both zzz cases lose to shadowme.db and both aaa cases win, so the date changes
  // nothing.
  const Case cases[] = {{"zzz-extra.db", std::chrono::hours(5), false},
                        {"zzz-extra.db", std::chrono::hours(-5), false},
                        {"aaa-extra.db", std::chrono::hours(5), true},
                        {"aaa-extra.db", std::chrono::hours(-5), true}};
  for (const Case& c : cases) {
    const std::string name = c.name, label = name + " " + std::to_string(c.age.count()) + "h";
    // The copy also holds netextra, which no other file has. It must stay readable in every case:
    // only the duplicated translation is left out, not the whole file.
    fixture::bible(user / name, rows("netextra", "Extra text.") + rows("shadow1", "Other text."));
    fs::last_write_time(user / name, installed_at - c.age);
    Library library = open();
    EXPECT_EQ(text(library, "shadow1"), c.keeps ? "Other text." : "Jesus wept.") << label;
    EXPECT_EQ(text(library, "netextra"), "Extra text.") << label;
    json view = app::bible_overview(library);
    const std::string used = c.keeps ? name : "shadowme.db", left = c.keeps ? "shadowme.db" : name;
    EXPECT_EQ(installed(view), (std::vector<std::string>{"netextra@" + name, "shadow1@" + used})) << label;
    // Exactly one entry is expected, for the losing copy of shadow1. Comparing dumps also fixes
    // the order of its members.
    EXPECT_EQ(view["leftOut"].dump(),
              json::array({{{"translationId", "shadow1"}, {"fileName", left}, {"path", (user / left).string()},
                            {"message", left + " holds shadow1 too, which is already installed from " + used +
                                            ", whose name comes first: the text of " + used +
                                            " is used and the copy in " + left + " is left out."}}})
                  .dump())
        << label;
    // Each case must start with shadowme.db alone. A leftover zzz-extra.db would still offer its
    // own netextra and shadow1 in the aaa cases and change the lists.
    fs::remove(user / name);
  }

  // And the shipped translations keep their own text against every user file.
  fixture::bible(user / "Extra.DB", rows("eng_kjv", "Not the shipped text."));
  fs::last_write_time(user / "Extra.DB", installed_at - std::chrono::hours(5));
  Library library = open();
  EXPECT_EQ(text(library, "shadow1"), "Jesus wept.");
  std::vector<std::string> messages;
  json view = app::bible_overview(library);
  // A clash with a built-in translation has its own wording, which speaks of the built-in text and
  // not of whose name comes first.
  for (const json& l : view["leftOut"]) messages.push_back(l["message"]);
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "Extra.DB holds eng_kjv too, which is built in: the built-in text is used and the copy in "
                          "Extra.DB is left out."}));
}

TEST_F(CatalogTest, DownloadTargetsStayInsideTheUserFolderWithSafeNames) {
  Library library = open();
  struct Case {
    const char* wanted;
    const char* file;
  };
  // Only the last part of the path counts, so "../../evil name.db" gives evil_name.db. A run of
  // unsuitable characters becomes one underscore, as the multi-byte dash in the Reina case shows.
  // A database suffix is kept as typed and any other ending gets .db added, hence notes.db.bak.db.
  // Names with nothing usable left become bible.db. A backslash is no separator here, just a
  // character to replace.
  const Case cases[] = {
      {"../../evil name.db", "evil_name.db"},
      {"My%20Bible", "My_20Bible.db"},
      {"", "bible.db"},
      {"files/", "files.db"},
      {"/", "bible.db"},
      {"a/..", "bible.db"},
      {".", "bible.db"},
      {"kjv.sqlite3", "kjv.sqlite3"},
      {"KJV.DB", "KJV.DB"},
      {"notes.db.bak", "notes.db.bak.db"},
      {"Reina–Valera 1909.SQLite", "Reina_Valera_1909.SQLite"},
      {"\xff\xfe.db", "bible.db"},
      {"..\\..\\win.db", ".._.._win.db"},
  };
  for (const Case& c : cases) {
    fs::path target = app::download_target(library, c.wanted);
    // Comparing the full path checks the folder as well as the name: the target must lie directly
    // in user.
    EXPECT_EQ(target, user / c.file) << c.wanted;
  }
}

TEST_F(CatalogTest, DeletingAFileRemovesEveryTranslationInItAndRefusesBuiltinOnes) {
  fixture::bible(user / "three.db", R"sql(
    INSERT INTO Translation VALUES ('eng_asv', 'American Standard Version', 'ASV'),
                                   ('eng_ylt', 'Young''s Literal Translation', 'YLT'),
                                   ('eng_dby', 'Darby Bible', 'DBY');)sql");
  fixture::bible(user / "web.db", "INSERT INTO Translation VALUES ('eng_web', 'World English Bible', 'WEB');");
  app::Shared shared;
  shared.library.unlocked() = open();
  // A file open for a query must not keep it.
  auto held = app::file_of(shared, "eng_ylt");
  ASSERT_TRUE(held) << held.error();
  // Runs a real query on the file that is about to go. The variable held lives to the end of the
  // test, so the database is still referenced when the deletion happens.
  ASSERT_TRUE(app::books(**held, "eng_ylt"));

  // A built-in id and an unknown id are refused with different messages. Both attempts come before
  // the real deletion, so the final list would also show if either had removed something.
  auto refused = app::delete_installed(shared, "eng_kjv");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Only installed Bibles can be deleted.");
  auto unknown = app::delete_installed(shared, "eng_zzz");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Unknown translation: eng_zzz");

  // One id is named, but its file holds three, so all three go and are reported by English name:
  // American, Darby, Young's.
  auto removed = app::delete_installed(shared, "eng_ylt");
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(removed->dump(), json::parse(R"({"ok":true,"fileName":"three.db","deletedPath":")" +
                                         (user / "three.db").string() +
                                         R"(","removedTranslationIds":["eng_asv","eng_dby","eng_ylt"]})")
                                 .dump());
  EXPECT_FALSE(fs::exists(user / "three.db"));
  EXPECT_TRUE(fs::exists(user / "web.db"));
  std::vector<std::string> left;
  // The shared library must already reflect the deletion, without being opened again by the test.
  for (const auto& t : shared.library.unlocked().translations) left.push_back(t.id);
  EXPECT_EQ(left, (std::vector<std::string>{"eng_kjv", "eng_nkjv", "eng_web"}));
}

}  // namespace
