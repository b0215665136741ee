/*
 * Builds small SQLite Bible files out of SQL rows in a temporary folder and checks what the
 * library reads back from them. Each library test starts from one shipped file and a user folder,
 * adds or damages files there, and then opens the library, which lists the translations it finds.
 * Files put in before opening are listed at once; a later change to the folder shows after a
 * refresh. Queries go either to the library itself or through functions that take a JSON argument
 * array, and both report failure as an error value. The last part checks pure text work: file
 * names, search patterns and verse references.
 */
#include "bible/bible.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "fixture.hpp"

namespace {

namespace fs = std::filesystem;
using app::json;
using app::Library;

// The ids of a translation list, with their sources: "eng_kjv/builtin".
std::vector<std::string> ids(const json& list) {
  std::vector<std::string> out;
  for (const json& t : list) out.push_back(t["id"].get<std::string>() + "/" + t["source"].get<std::string>());
  return out;
}

// Search hits as "GEN 1:2".
std::vector<std::string> refs(const json& hits) {
  std::vector<std::string> out;
  for (const json& h : hits) {
    out.push_back(h["bookId"].get<std::string>() + " " + std::to_string(h["chapterNumber"].get<int>()) + ":" +
                  std::to_string(h["verse"].get<int>()));
  }
  return out;
}

// The rows are stored out of order on purpose: NKJV before KJV, Revelation before Genesis, and
// verse 3 before verse 1, so a correct order in a result must come from sorting. The texts also
// carry the search traps: 50% beside 500, an underscore, a single backslash (the raw string keeps
// it as one character), LORD beside lord, and É beside é. The markers around "Jesus wept." are
// made with char(30) and char(31) because control characters would not be visible here.
constexpr const char* kShippedRows = R"sql(
INSERT INTO Translation VALUES ('eng_nkjv', 'New King James Version', 'NKJV'),
                               ('eng_kjv', 'King James Version', 'KJV');
INSERT INTO Book VALUES ('GEN', 'eng_kjv', 'Genesis', 1, 50), ('1SA', 'eng_kjv', '1 Samuel', 9, 31),
                        ('JHN', 'eng_kjv', 'John', 43, 21), ('REV', 'eng_kjv', 'Revelation', 66, 22),
                        ('GEN', 'eng_nkjv', 'Genesis', 1, 50);
INSERT INTO ChapterVerse VALUES
  ('eng_kjv', 'REV', 22, 21, 'The grace of our Lord Jesus Christ be with you all. Amen.'),
  ('eng_kjv', 'GEN', 1, 3, 'A tower of 500 cubits and 50 men'),
  ('eng_kjv', 'GEN', 1, 1, 'In the beginning God created the heaven and the earth.'),
  ('eng_kjv', 'GEN', 1, 2, 'The LORD is my shepherd; 50% of the flock'),
  ('eng_kjv', 'GEN', 1, 5, 'the lord of hosts'),
  ('eng_kjv', 'GEN', 1, 4, 'snake_case and back\slash'),
  ('eng_kjv', '1SA', 3, 10, 'Speak; for thy servant heareth. Élan'),
  ('eng_kjv', '1SA', 3, 11, 'élan'),
  ('eng_kjv', 'JHN', 11, 35, char(30) || 'Jesus wept.' || char(31)),
  ('eng_nkjv', 'GEN', 1, 1, 'In the beginning God created the heavens and the earth.');
)sql";

// Gives every test its own shipped file with the rows above. A test may still change that file or
// the user folder before it calls open().
class BibleTest : public fixture::LibraryTest {
 protected:
  BibleTest() : LibraryTest(kShippedRows) {}
};

TEST_F(BibleTest, OrdersBuiltinFirstThenKjvNkjvThenByNameAndDropsDuplicateIds) {
  // Named Aaa, this translation would come first in a plain sort by name. It must still follow KJV
  // and NKJV, and as a built-in it must stay ahead of the installed ones.
  fixture::sql(shipped, "INSERT INTO Translation VALUES ('zzz', 'Aaa', 'Z');");
  // Installed: the built-in eng_kjv loses to the shipped one; abc from a.sqlite (its name sorts
  // first) wins over b.db;
  // a translation without names is listed under its id and sorts by it (bytes: "X" < "n").
  fixture::bible(user / "Extra.DB", "INSERT INTO Translation VALUES ('eng_kjv', 'Other KJV', 'K'), ('xyz', 'Xyz Bible', 'XYZ');");
  // The id abc stands twice within this file and once more in b.db. The first row wins, which the
  // short name A1 shows below; A2 or B there would mean that a later duplicate had replaced it.
  fixture::bible(user / "a.sqlite", "INSERT INTO Translation VALUES ('abc', 'Aab', 'A1'), ('abc', 'Again', 'A2');");
  fixture::bible(user / "b.db", "INSERT INTO Translation VALUES ('abc', 'Aab', 'B');");
  fixture::bible(user / "c.sqlite3", "INSERT INTO Translation VALUES ('nul', NULL, NULL);");
  Library library = open();
  auto list = library.refresh();
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(ids(*list), (std::vector<std::string>{"eng_kjv/builtin", "eng_nkjv/builtin", "zzz/builtin",
                                                   "abc/installed", "xyz/installed", "nul/installed"}));
  EXPECT_EQ((*list)[3].dump(), R"({"id":"abc","englishName":"Aab","shortName":"A1","source":"installed"})");
  EXPECT_EQ((*list)[5].dump(), R"({"id":"nul","englishName":"nul","shortName":"nul","source":"installed"})");
  // The list does not say which file a translation comes from, so the path is checked here:
  // queries for abc must go to the file whose row won.
  EXPECT_EQ(library.translations[3].path, user / "a.sqlite");
  EXPECT_EQ(*list, library.translation_list());
}

TEST_F(BibleTest, SkipsWhatIsNotABibleFileWithoutError) {
  fixture::bible(user / ".db", "INSERT INTO Translation VALUES ('hidden', 'Hidden', 'H');");
  fixture::bible(user / "notes.db.bak", "INSERT INTO Translation VALUES ('bak', 'Backup', 'B');");
  fs::create_directories(user / "a.db");
  fixture::write(user / "b.sqlite", "just some text\n");
  // The literal is 15 characters and a NUL, so its length of 16 must be given or the header would
  // be cut at the NUL. With 4080 bytes of 0xff behind it the file is 4096 bytes long: it starts
  // like a database, and everything after the opening text is garbage.
  fixture::write(user / "c.db", std::string("SQLite format 3\0", 16) + std::string(4080, '\xff'));
  fixture::sql(user / "d.db", "CREATE TABLE Other (x);");
  // This table has the right name but lacks the two name columns, and its id is NULL. The next
  // file has all the columns but offers them through a view, and that is left out of the list too.
  fixture::sql(user / "e.db", "CREATE TABLE Translation (id TEXT); INSERT INTO Translation VALUES (NULL);");
  fixture::sql(user / "f.db", "CREATE TABLE T (id TEXT, englishName TEXT, shortName TEXT);"
                              "CREATE VIEW Translation AS SELECT * FROM T; INSERT INTO T VALUES ('view', 'V', 'V');");
  // A database cut off half way.
  fs::copy_file(shipped, user / "g.db");
  // The header of the copy is intact while half of its content is gone, so looking at the first
  // bytes would not be enough to turn it away.
  fs::resize_file(user / "g.db", fs::file_size(shipped) / 2);
  Library library = open();
  EXPECT_EQ(ids(library.translation_list()), (std::vector<std::string>{"eng_kjv/builtin", "eng_nkjv/builtin"}));
}

TEST_F(BibleTest, MissingShippedFileEndsOpenWithItsPath) {
  fs::remove(shipped);
  // Library::open is called directly because the fixture's open() hands back a finished Library,
  // and this test needs the failed result.
  auto library = Library::open(shipped, user);
  ASSERT_FALSE(library);
  EXPECT_EQ(library.error(), "Bible database not found at " + shipped.string());

  fs::create_directories(shipped);  // a folder in its place is no better
  library = Library::open(shipped, user);
  ASSERT_FALSE(library);
  EXPECT_EQ(library.error(), "Bible database not found at " + shipped.string());
}

TEST_F(BibleTest, ShippedFileThatIsNotADatabaseFailsOpen) {
  fixture::write(shipped, "not a database at all, not even close to one");
  auto library = Library::open(shipped, user);
  ASSERT_FALSE(library);
  // The wording is left open here; what counts is that the failure carries some message.
  EXPECT_FALSE(library.error().empty());
}

TEST_F(BibleTest, RefreshRecreatesTheUserFolderAndKeepsTheOldListOnFailure) {
  Library library = open();
  EXPECT_TRUE(fs::is_directory(user));
  fixture::bible(user / "x.db", "INSERT INTO Translation VALUES ('xyz', 'Xyz', 'X');");
  ASSERT_TRUE(library.refresh());
  // Three are the two shipped translations and xyz, which was added after opening and is seen
  // through the refresh.
  ASSERT_EQ(library.translations.size(), 3u);

  fs::remove_all(user);
  auto list = library.refresh();
  ASSERT_TRUE(list) << list.error();
  EXPECT_TRUE(fs::is_directory(user));
  EXPECT_EQ(ids(*list), (std::vector<std::string>{"eng_kjv/builtin", "eng_nkjv/builtin"}));

  // A file where the folder should be: the refresh fails, the list stays, the cache is gone.
  ASSERT_TRUE(library.books("eng_kjv"));
  // The books call just before has put a connection in the cache; without it the check that the
  // cache is empty would pass for no reason.
  fs::remove_all(user);
  fixture::write(user, "in the way");
  EXPECT_FALSE(library.refresh());
  // The two translations are those of the last refresh that worked. The connections are dropped
  // even though this refresh failed, so a later query has to open its file again.
  EXPECT_EQ(library.translations.size(), 2u);
  EXPECT_TRUE(library.files.empty());
}

TEST_F(BibleTest, TranslationsOfOneFileShareOneConnection) {
  Library library = open();
  ASSERT_TRUE(library.books("eng_kjv"));
  ASSERT_TRUE(library.books("eng_nkjv"));
  EXPECT_EQ(library.files.size(), 1u);
  // file() gives a pointer-like handle inside its result, so after one dereference this compares
  // the connection objects themselves and not their contents.
  EXPECT_EQ(*library.file("eng_kjv"), *library.file("eng_nkjv"));

  auto unknown = library.books("eng_xyz");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Unknown translation: eng_xyz");
}

TEST_F(BibleTest, FileGoneAfterRefreshGivesCouldNotOpen) {
  fixture::bible(user / "x.db", "INSERT INTO Translation VALUES ('xyz', 'Xyz', 'X');");
  Library library = open();
  // The translation was listed while its file existed, so the query gets past the lookup by id and
  // fails at opening. That is why the error is "Could not open" and not "Unknown translation".
  fs::remove(user / "x.db");
  auto books = library.books("xyz");
  ASSERT_FALSE(books);
  EXPECT_TRUE(books.error().starts_with("Could not open " + (user / "x.db").string() + ": ")) << books.error();
  // A failed opening still leaves a connection object to ask for; it has to report that it is not
  // open.
  EXPECT_FALSE((*library.file("xyz"))->is_open());
  EXPECT_FALSE(fs::exists(user / "x.db"));  // never created by the attempt
}

TEST_F(BibleTest, FilesAreOpenedReadOnlyAndDefensively) {
  auto c = app::open_read_only(shipped);
  ASSERT_TRUE(c) << c.error();
  sqlite3* db = c->db.get();
  // Passing -1 as the new value makes sqlite3_db_config report a setting without changing it. The
  // variables start at -1, so a call that wrote nothing could not be taken for a 0 or a 1.
  int defensive = -1, trusted = -1, triggers = -1;
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &trusted);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &triggers);
  EXPECT_EQ(defensive, 1);
  EXPECT_EQ(trusted, 0);
  EXPECT_EQ(triggers, 0);
  EXPECT_EQ(sqlite3_db_readonly(db, "main"), 1);
  // The settings above are what the connection claims; this tries a real write and expects it to
  // be refused.
  EXPECT_NE(sqlite3_exec(db, "DELETE FROM ChapterVerse", nullptr, nullptr, nullptr), SQLITE_OK);

  auto missing = app::open_read_only(dir.path / "none.db");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Could not open " + (dir.path / "none.db").string() + ": "));
  EXPECT_FALSE(fs::exists(dir.path / "none.db"));

  // The length of 6 keeps the NUL inside the name: a, NUL, b, ., d, b. C functions would read this
  // path as just "a", so it must be refused and not opened under the shorter name. The message is
  // compared as far as the a before the NUL.
  auto nul = app::open_read_only(fs::path(std::string("a\0b.db", 6)));
  ASSERT_FALSE(nul);
  EXPECT_TRUE(nul.error().starts_with("Could not open a"));
}

TEST(BibleFile, NamesAndValidity) {
  struct Case {
    const char* name;
    bool bible;
  };
  // Upper and lower case do not matter in the ending, and something must stand before it: ".db" is
  // refused, while ".hidden.db" has ".hidden" in front and is accepted. The names are judged as
  // text; none of these files exists.
  for (const Case& c : std::vector<Case>{{"KJV.DB", true}, {"kjv.db", true}, {"a.sqlite", true},
                                         {"a.SQLite3", true}, {"notes.db.bak", false}, {".db", false},
                                         {"..", false}, {"a.", false}, {"db", false}, {"a.dbx", false},
                                         {"dir/.hidden.db", true}}) {
    EXPECT_EQ(app::is_bible_file(c.name), c.bible) << c.name;
  }
  fixture::TempDir dir;
  fixture::bible(dir.path / "ok.db", "");
  fixture::sql(dir.path / "no.db", "CREATE TABLE Other (x);");
  fixture::write(dir.path / "text.db", "hello");
  EXPECT_TRUE(app::is_valid_bible(dir.path / "ok.db"));
  EXPECT_FALSE(app::is_valid_bible(dir.path / "no.db"));
  EXPECT_FALSE(app::is_valid_bible(dir.path / "text.db"));
  EXPECT_FALSE(app::is_valid_bible(dir.path / "missing.db"));
  // A folder is not a valid Bible either, and like the missing file it gives false instead of an
  // exception.
  EXPECT_FALSE(app::is_valid_bible(dir.path));
}

TEST_F(BibleTest, BooksAndChapterRecords) {
  Library library = open();
  auto books = app::get_books(library, json::array({"eng_kjv"}));
  ASSERT_TRUE(books) << books.error();
  ASSERT_EQ(books->size(), 4u);
  // Comparing the dumped text also fixes the order of the keys, which comparing JSON objects key
  // by key might not show.
  EXPECT_EQ((*books)[0].dump(), R"({"id":"GEN","commonName":"Genesis","order":1,"numberOfChapters":50})");
  EXPECT_EQ((*books)[1]["id"], "1SA");  // by canonical order, not by id
  EXPECT_EQ((*books)[3]["id"], "REV");

  // The chapter may arrive as a number or as numeric text, with a plus sign allowed, and a
  // fraction is cut off: 1.9 reads chapter 1 and is not rounded to 2.
  for (const json& chapter : {json(1), json("1"), json("+1"), json(1.9)}) {
    auto verses = app::get_chapter(library, json::array({"eng_kjv", "GEN", chapter}));
    ASSERT_TRUE(verses) << verses.error();
    ASSERT_EQ(verses->size(), 5u) << chapter;
    EXPECT_EQ((*verses)[0].dump(),
              R"({"verse":1,"text":"In the beginning God created the heaven and the earth.","bookName":"Genesis","bookId":"GEN","chapterNumber":1})");
    EXPECT_EQ((*verses)[4]["verse"], 5);
  }
  // A chapter without verses is an empty list and not an error, unlike an unknown translation.
  auto none = app::get_chapter(library, json::array({"eng_kjv", "GEN", 2}));
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, json::array());

  auto marked = app::get_chapter(library, json::array({"eng_kjv", "JHN", 11}));
  ASSERT_TRUE(marked);
  EXPECT_EQ((*marked)[0]["text"], "\x1eJesus wept.\x1f");

  struct Bad {
    json args;
    std::string error;
  };
  // A missing argument reads as null. The chapter is checked before the translation is looked up:
  // the empty argument list names no translation either, yet the complaint is about the number.
  // "1a" is refused whole and not read as 1.
  for (const Bad& bad : std::vector<Bad>{{json::array({"eng_kjv", "GEN"}), "Expected a number, got null"},
                                         {json::array({"eng_kjv", "GEN", "1a"}), "Expected a number, got \"1a\""},
                                         {json::array({"eng_kjv", "GEN", true}), "Expected a number, got true"},
                                         {json::array({"nope", "GEN", 1}), "Unknown translation: nope"},
                                         {json::array(), "Expected a number, got null"}}) {
    auto r = app::get_chapter(library, bad.args);
    ASSERT_FALSE(r) << bad.args;
    EXPECT_EQ(r.error(), bad.error);
  }
}

TEST_F(BibleTest, VerseLookupAnswersNothingWhenAbsent) {
  Library library = open();
  auto found = library.verse("eng_kjv", "JHN", 11, 35);
  // There are two layers: the outer one says whether the query worked, the inner one whether the
  // verse exists. Both must be tested before the verse is read.
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->dump(),
            R"({"bookId":"JHN","chapterNumber":11,"verse":35,"text":"\u001eJesus wept.\u001f","bookName":"John"})");
  // Verse 36 is not stored, so the query succeeds and holds nothing. A caller that tests only the
  // outer layer would take this for a found verse.
  auto absent = library.verse("eng_kjv", "JHN", 11, 36);
  ASSERT_TRUE(absent);
  EXPECT_FALSE(*absent);
  EXPECT_EQ(library.verse("nope", "JHN", 1, 1).error(), "Unknown translation: nope");
}

TEST_F(BibleTest, WrongColumnTypesRejectTheWholeQuery) {
  // SQLite accepts values that do not fit a column's purpose, so such rows can occur in an
  // installed file. Chapter 1 of Genesis has a good verse beside the NULL one, and the whole
  // chapter must fail rather than come back with a verse silently left out. CAST(x'ff' AS TEXT)
  // stores a byte that is not valid UTF-8.
  fixture::bible(user / "bad.db", R"sql(
    INSERT INTO Translation VALUES ('bad', 'Bad', 'B');
    INSERT INTO Book VALUES ('GEN', 'bad', 'Genesis', 1, 1), ('LEV', 'bad', NULL, 3, 1);
    INSERT INTO ChapterVerse VALUES ('bad', 'GEN', 1, 1, 'fine'), ('bad', 'GEN', 1, 2, NULL),
                                    ('bad', 'GEN', 2, 1, CAST(x'ff' AS TEXT)), ('bad', 'LEV', 1, 1, 'named');
  )sql");
  Library library = open();
  EXPECT_FALSE(library.chapter("bad", "GEN", 1));  // a NULL text
  EXPECT_FALSE(library.chapter("bad", "GEN", 2));  // not UTF-8
  auto unnamed = library.chapter("bad", "LEV", 1);  // a NULL book name is allowed
  ASSERT_TRUE(unnamed) << unnamed.error();
  EXPECT_TRUE((*unnamed)[0]["bookName"].is_null());
  ASSERT_TRUE(library.books("bad"));
  EXPECT_TRUE((*library.books("bad"))[1]["commonName"].is_null());

  // The word two cannot be turned into a number, so SQLite keeps it as text in the order column.
  // The same books query worked before this row was added.
  fixture::sql(user / "bad.db", "INSERT INTO Book VALUES ('EXO', 'bad', 'Exodus', 'two', 1);");
  ASSERT_TRUE(library.refresh());  // files are opened immutable: a changed file is read afresh
  EXPECT_FALSE(library.books("bad"));  // an order that is text
}

TEST(EscapeLike, TrimsAndEscapes) {
  struct Case {
    const char* query;
    const char* pattern;
  };
  // White space is trimmed from both ends, then each %, _ and backslash gets a backslash in front
  // so that LIKE reads it literally. In the fifth case the tab, the line break and the last space
  // go, and the three characters left become six.
  for (const Case& c : std::vector<Case>{{"  love  ", "love"},
                                         {"50%", "50\\%"},
                                         {"a_b", "a\\_b"},
                                         {"back\\slash", "back\\\\slash"},
                                         {"\t\n%_\\ ", "\\%\\_\\\\"},
                                         {"\xC2\xA0wept\xE3\x80\x80", "wept"},  // no-break and ideographic spaces
                                         {"\x1eJesus", "\x1eJesus"},           // markers are not white space
                                         {"   ", ""}}) {
    EXPECT_EQ(app::escape_like(c.query), c.pattern) << c.query;
  }
}

TEST_F(BibleTest, SearchMatchesLiteralSubstringsInCanonicalOrder) {
  Library library = open();
  struct Case {
    const char* query;
    std::vector<std::string> hits;
  };
  // Unescaped, "50%" would also find the 500 cubits of GEN 1:3, and "_" would match every verse
  // that has a character. Letter case is ignored for ASCII letters only: "lord" finds LORD, lord
  // and Lord, while É and é stay apart. Hits follow the book order, so 1 Samuel or John comes
  // before Revelation, which is stored first.
  for (const Case& c : std::vector<Case>{
           {"50%", {"GEN 1:2"}},
           {"50", {"GEN 1:2", "GEN 1:3"}},
           {"_", {"GEN 1:4"}},
           {"\\", {"GEN 1:4"}},
           {"LORD", {"GEN 1:2", "GEN 1:5", "REV 22:21"}},
           {"lord", {"GEN 1:2", "GEN 1:5", "REV 22:21"}},
           {"\xC3\x89lan", {"1SA 3:10"}},  // É matches only itself
           {"\xC3\xA9lan", {"1SA 3:11"}},
           {"Jesus", {"JHN 11:35", "REV 22:21"}},
           {"\x1eJesus", {"JHN 11:35"}},
           {"  wept.  ", {"JHN 11:35"}},
           {"nowhere", {}},
       }) {
    auto hits = app::search_verses(library, json::array({"eng_kjv", c.query}));
    ASSERT_TRUE(hits) << hits.error();
    EXPECT_EQ(refs(*hits), c.hits) << c.query;
  }
  auto hit = app::search_verses(library, json::array({"eng_kjv", "wept"}));
  EXPECT_EQ((*hit)[0].dump(),
            R"({"bookId":"JHN","chapterNumber":11,"verse":35,"text":"\u001eJesus wept.\u001f","bookName":"John"})");

  // An empty query answers before the translation is looked up.
  auto blank = app::search_verses(library, json::array({"no-such-translation", "   "}));
  ASSERT_TRUE(blank);
  EXPECT_EQ(*blank, json::array());
  EXPECT_EQ(app::search_verses(library, json::array({"no-such-translation", "x"})).error(),
            "Unknown translation: no-such-translation");

  // Revelation 22:21 is stored first and contains an e as well. Getting the first three verses of
  // Genesis shows that the limit is applied after sorting, not to the rows as they are stored.
  auto limited = library.search_limited("eng_kjv", "e", 3);
  ASSERT_TRUE(limited);
  EXPECT_EQ(refs(*limited), (std::vector<std::string>{"GEN 1:1", "GEN 1:2", "GEN 1:3"}));
}

TEST_F(BibleTest, ASearchTextLongerThanAnyVerseIsRefusedWithASentenceAboutTheText) {
  Library library = open();
  const std::string refusal = "The search text is too long: search for at most 2,000 characters.";
  const std::string e_acute = "\xC3\xA9";
  std::string two_thousand_e;
  // Each é takes two bytes, so this text is 4,000 bytes but 2,000 characters. A limit counted in
  // bytes would wrongly refuse it.
  for (int i = 0; i < 2000; ++i) two_thousand_e += e_acute;
  struct Case {
    const char* name;
    json query;
    bool refused;
  };
  // The first case is 2,004 characters long with its spaces and passes, so the length is measured
  // after trimming. The accepted texts occur in no verse and must give an empty list, which keeps
  // them apart from the refused ones.
  const Case cases[] = {
      {"at the limit, spaces around", "  " + std::string(2000, 'a') + "  ", false},
      {"at the limit in characters, twice as many bytes", two_thousand_e, false},
      {"one over", std::string(2001, 'a'), true},
      {"a megabyte", std::string(1 << 20, 'a'), true},
      {"a long text that is not a string", json::array({std::string(600000, '%')}), true},
  };
  for (const Case& c : cases) {
    auto within = app::search_verses(library, json::array({"eng_kjv", c.query}));
    json options = json::object();
    // The search across translations answers a query that is not a string with an empty list, as
    // the number 5 shows in a later test. The array is therefore handed over as its JSON text, so
    // that both searches meet the same length check.
    options["query"] = c.query.is_string() ? c.query : json(c.query.dump());
    auto across = app::search_verses_across_translations(library, json::array({options}));
    for (const auto* reply : {&within, &across}) {
      if (c.refused) {
        ASSERT_FALSE(*reply) << c.name;
        EXPECT_EQ(reply->error(), refusal) << c.name;
      } else {
        ASSERT_TRUE(*reply) << c.name << ": " << reply->error();
        EXPECT_EQ(**reply, json::array()) << c.name;
      }
    }
  }
}

TEST_F(BibleTest, SearchAcrossCountsTheOtherTranslations) {
  // t01 has 40 verses with "grace", t02 has 3, t03..t14 one each; the built-in eng_kjv one.
  std::string rows = "INSERT INTO Translation VALUES ";
  for (int i = 1; i <= 14; ++i) {
    char id[8];
    // Two digits keep the names in number order when they are sorted as text; without the zero,
    // t10 would come before t2 and the expected lists below would not hold.
    std::snprintf(id, sizeof id, "t%02d", i);
    rows += std::string(i > 1 ? "," : "") + "('" + id + "', 'Name " + id + "', 'S" + id + "')";
  }
  rows += ";";
  for (int i = 1; i <= 14; ++i) {
    char id[8];
    std::snprintf(id, sizeof id, "t%02d", i);
    int n = i == 1 ? 40 : i == 2 ? 3 : 1;
    rows += std::string("INSERT INTO Book VALUES ('ROM', '") + id + "', 'Romans', 45, 16);";
    for (int v = 1; v <= n; ++v) {
      rows += std::string("INSERT INTO ChapterVerse VALUES ('") + id + "', 'ROM', 1, " + std::to_string(v) +
              ", 'Grace to you " + std::to_string(v) + "');";
    }
  }
  fixture::bible(user / "many.db", rows);
  Library library = open();

  auto across = [&](json options) { return app::search_verses_across_translations(library, json::array({options})); };
  auto ids_of = [](const json& matches) {
    std::vector<std::string> out;
    for (const json& m : matches) out.push_back(m["translationId"]);
    return out;
  };

  auto all = across({{"query", "grace"}, {"currentTranslationId", "eng_kjv"}, {"maxResults", 100}});
  ASSERT_TRUE(all) << all.error();
  // Fourteen installed translations match, and eng_nkjv has no grace in its one verse. Twelve
  // results for a wish of 100 show the upper bound, and t13 and t14 fall off the end because the
  // rest have equal counts and come earlier in the library.
  ASSERT_EQ(all->size(), 12u);
  EXPECT_EQ((*all)[0].dump(),
            R"({"translationId":"t01","englishName":"Name t01","shortName":"St01","count":40,"sample":{"bookId":"ROM","chapterNumber":1,"verse":1,"text":"Grace to you 1","bookName":"Romans"}})");
  EXPECT_EQ((*all)[1]["translationId"], "t02");
  EXPECT_EQ((*all)[2]["translationId"], "t03");  // equal counts keep library order
  EXPECT_EQ((*all)[11]["translationId"], "t12");

  struct Case {
    json options;
    std::vector<std::string> ids;
  };
  // A maximum of 0 is raised to 1, while a missing, negative or text value falls back to 6. The
  // current translation is left out of its own results; with an empty id none is, so t01 appears.
  // eng_kjv has one match like t03, but built-in translations stand first in the library and win
  // the tie.
  for (const Case& c : std::vector<Case>{
           {{{"query", "grace"}, {"currentTranslationId", "eng_kjv"}, {"maxResults", 0}}, {"t01"}},
           {{{"query", "grace"}, {"currentTranslationId", "t01"}, {"maxResults", 2}}, {"t02", "eng_kjv"}},
           {{{"query", "grace"}, {"currentTranslationId", ""}, {"maxResults", 3}}, {"t01", "t02", "eng_kjv"}},
           {{{"query", "grace"}, {"currentTranslationId", "t01"}}, {"t02", "eng_kjv", "t03", "t04", "t05", "t06"}},
           {{{"query", "grace"}, {"currentTranslationId", "t01"}, {"maxResults", -1}},
            {"t02", "eng_kjv", "t03", "t04", "t05", "t06"}},
           {{{"query", "grace"}, {"currentTranslationId", "t01"}, {"maxResults", "2"}},
            {"t02", "eng_kjv", "t03", "t04", "t05", "t06"}},
           {{{"query", "  "}, {"currentTranslationId", "t01"}}, {}},
           {{{"query", "heavens"}, {"currentTranslationId", "eng_kjv"}}, {"eng_nkjv"}},
           {{{"query", 5}}, {}},
       }) {
    auto r = across(c.options);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(ids_of(*r), c.ids) << c.options;
  }
  // With no argument at all the answer is an empty list, the same as for a blank query.
  auto missing = app::search_verses_across_translations(library, json::array());
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, json::array());

  // A file that fails is passed by: here it is gone before its first query.
  library.files.clear();
  // Clearing the cache first matters: a connection still open could go on reading the removed
  // file, and the failure would not happen. Afterwards the fourteen installed translations fail
  // one by one, and the match in eng_kjv must still be returned.
  fs::remove(user / "many.db");
  auto rest = across({{"query", "grace"}, {"currentTranslationId", "t01"}});
  ASSERT_TRUE(rest) << rest.error();
  EXPECT_EQ(ids_of(*rest), (std::vector<std::string>{"eng_kjv"}));
}

TEST_F(BibleTest, SearchAcrossCountsVersesAndSamplesTheFirstInBookOrder) {
  // Stored out of order, with one verse whose book the file lacks: it is counted, never shown.
  fixture::bible(user / "t.db",
                 "INSERT INTO Translation VALUES ('t', 'T', 'T');"
                 "INSERT INTO Book VALUES ('ROM', 't', 'Romans', 45, 16), ('GEN', 't', 'Genesis', 1, 50);"
                 "INSERT INTO ChapterVerse VALUES ('t', 'ROM', 1, 7, 'grace to you'), ('t', 'XXX', 1, 1, 'grace'),"
                 " ('t', 'GEN', 6, 8, 'Noah found grace'), ('t', 'GEN', 2, 1, 'nothing here'),"
                 " ('u', 'GEN', 1, 1, 'grace in another translation');"
                 "INSERT INTO Translation VALUES ('orphan', 'O', 'O');"
                 "INSERT INTO ChapterVerse VALUES ('orphan', 'XXX', 1, 1, 'grace without a book');");
  Library library = open();
  // The count of 3 is made up of Romans 1:7, the verse under XXX and Genesis 6:8; the verse filed
  // under u belongs to another translation. The sample is Genesis 6:8 because Genesis has order 1
  // and Romans 45, although Romans is stored first. The translation orphan has a match but no
  // verse with a known book to show, so it is missing from the result.
  auto r = library.search_across("GRACE", "eng_kjv", 6);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 1u) << r->dump();
  EXPECT_EQ((*r)[0]["translationId"], "t");
  EXPECT_EQ((*r)[0]["count"], 3);
  EXPECT_EQ((*r)[0]["sample"].dump(),
            R"({"bookId":"GEN","chapterNumber":6,"verse":8,"text":"Noah found grace","bookName":"Genesis"})");
}

TEST(FormatReference, Table) {
  struct Case {
    json payload;
    bool flag;
    const char* reference;
  };
  // A chapter key wins over chapterNumber as soon as it is present, even when it is null, which
  // prints as undefined. A missing or null verse leaves out the colon and what follows. The
  // translation's short name is added when the flag is set and the name is not empty. A book name
  // that is not a string counts as empty, but the space after it stays, hence " 1.5:2" and "
  // undefined".
  for (const Case& c : std::vector<Case>{
           {{{"bookName", "John"}, {"chapterNumber", 3}, {"verse", 16}}, false, "John 3:16"},
           {{{"bookName", "John"}, {"chapter", "3a"}, {"chapterNumber", 3}, {"verse", 16}}, false, "John 3a:16"},
           {{{"bookName", "John"}, {"chapter", nullptr}, {"chapterNumber", 3}, {"verse", 16}}, false,
            "John undefined:16"},
           {{{"bookName", "John"}, {"chapterNumber", 3}}, false, "John 3"},
           {{{"bookName", "John"}, {"chapterNumber", 3}, {"verse", nullptr}}, false, "John 3"},
           {{{"bookName", "John"}, {"chapterNumber", 3}, {"verse", "16-18"}}, false, "John 3:16-18"},
           {{{"bookName", "John"}, {"chapterNumber", 3}, {"verse", 16}, {"translationShortName", "KJV"}}, true,
            "John 3:16 (KJV)"},
           {{{"bookName", "John"}, {"chapterNumber", 3}, {"verse", 16}, {"translationShortName", "KJV"}}, false,
            "John 3:16"},
           {{{"bookName", "John"}, {"chapterNumber", 3}, {"verse", 16}, {"translationShortName", ""}}, true,
            "John 3:16"},
           {{{"bookName", 7}, {"chapterNumber", 1.5}, {"verse", 2}}, false, " 1.5:2"},
           {json::array(), true, " undefined"},
       }) {
    EXPECT_EQ(app::format_reference(c.payload, c.flag), c.reference) << c.payload;
  }
}

}  // namespace
