// The shipped database as the application reads it.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>

#include "bible/bible.hpp"
#include "fixture.hpp"

namespace {

namespace fs = std::filesystem;
using app::json;

// Opens the shipped file together with a folder for installed translations inside a new temporary
// directory, so translations installed on the machine can't change the expected lists.
class ShippedTest : public testing::Test {
 protected:
  // Declared before the library, so it is destroyed after it and the directory outlives the open
  // library.
  fixture::TempDir dir;
  app::Library library;

  void SetUp() override {
    fs::path db = SELVANE_BIBLE_DB;
    // A fatal failure in SetUp keeps the test body from running, so no test queries a library that
    // was never opened.
    ASSERT_TRUE(fs::exists(db)) << "no shipped database at " << db;
    auto opened = app::Library::open(db, dir.path / "SelvaneBibles");
    ASSERT_TRUE(opened) << opened.error();
    library = std::move(*opened);
  }
};

TEST_F(ShippedTest, ListsKjvAndWeb) {
  // Comparing the dumped text pins the order of the translations and of the keys inside each
  // object, not just their values.
  EXPECT_EQ(library.translation_list().dump(),
            R"([{"id":"eng_kjv","englishName":"King James Version","shortName":"KJV","source":"builtin"},)"
            R"({"id":"eng_web","englishName":"World English Bible","shortName":"WEB","source":"builtin"}])");
}

TEST_F(ShippedTest, BooksInCanonicalOrderWithEnglishNames) {
  for (const char* translation : {"eng_kjv", "eng_web"}) {
    auto books = library.books(translation);
    ASSERT_TRUE(books) << books.error();
    ASSERT_EQ(books->size(), 66u);
    // Summed over all 66 books, so a book with a wrong chapter count shows up even though only the
    // first and last are compared in full.
    std::int64_t chapters = 0;
    for (const json& b : *books) chapters += b["numberOfChapters"].get<std::int64_t>();
    EXPECT_EQ(chapters, 1189);
    EXPECT_EQ((*books)[0].dump(), R"({"id":"GEN","commonName":"Genesis","order":1,"numberOfChapters":50})");
    // Indexes start at 0 and the order field at 1, so index 8 is the ninth book and index 65 has
    // order 66.
    EXPECT_EQ((*books)[8]["commonName"], "1 Samuel");
    EXPECT_EQ((*books)[18]["id"], "PSA");
    EXPECT_EQ((*books)[21]["commonName"], "Song of Solomon");
    EXPECT_EQ((*books)[65].dump(), R"({"id":"REV","commonName":"Revelation","order":66,"numberOfChapters":22})");
  }
}

TEST_F(ShippedTest, KnownVerses) {
  auto wept = library.verse("eng_kjv", "JHN", 11, 35);
  // Two layers are checked before the double dereference: the outer one tells whether the lookup
  // worked, the inner one whether the verse exists.
  ASSERT_TRUE(wept && *wept);
  EXPECT_EQ((**wept)["text"], "Jesus wept.");
  EXPECT_EQ((**wept)["bookName"], "John");

  for (const char* translation : {"eng_kjv", "eng_web"}) {
    auto poor = library.verse(translation, "MAT", 5, 3);
    ASSERT_TRUE(poor && *poor) << translation;
    std::string text = (**poor)["text"];
    // The whole verse is spoken by Jesus, so the marks must be its very first and last characters.
    EXPECT_EQ(text.front(), '\x1e') << translation;
    EXPECT_EQ(text.back(), '\x1f') << translation;
    EXPECT_NE(text.find("poor in spirit"), std::string::npos);
  }
  auto chapter = library.chapter("eng_kjv", "PSA", 119);
  ASSERT_TRUE(chapter);
  EXPECT_EQ(chapter->size(), 176u);
  // Index 8 is verse 9, as the list starts with verse 1.
  EXPECT_EQ((*chapter)[8]["text"], "Wherewithal shall a young man cleanse his way? by taking heed thereto according to thy word.");

  auto hits = library.search_limited("eng_kjv", "Jesus wept", 50);
  ASSERT_TRUE(hits);
  // The limit of 50 is far above the single hit, so the count comes from the match and not from
  // the limit.
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ((*hits)[0]["bookId"], "JHN");
}

// The last verse of a book is where back matter would hide (the WEB's glossary followed
// Revelation 22:21 in its module); no verse of the file is longer than real verses are.
TEST_F(ShippedTest, VersesHoldVerseTextOnly) {
  for (const char* translation : {"eng_kjv", "eng_web"}) {
    auto last = library.verse(translation, "REV", 22, 21);
    ASSERT_TRUE(last && *last) << translation;
    std::string text = (**last)["text"];
    EXPECT_TRUE(text.starts_with("The grace of ")) << text;
    EXPECT_TRUE(text.ends_with("Amen.")) << text;
    auto glossary = library.search_limited(translation, "Abaddon is Hebrew for destruction", 5);
    ASSERT_TRUE(glossary);
    EXPECT_TRUE(glossary->empty()) << glossary->dump();
  }
  // Asks SQLite directly so that one query covers every row of the table, whatever its
  // translation.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(SELVANE_BIBLE_DB, &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* longest = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT MAX(LENGTH(text)) FROM ChapterVerse", -1, &longest, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(longest), SQLITE_ROW);
  EXPECT_LT(sqlite3_column_int(longest, 0), 600);
  // The statement has to go first: sqlite3_close refuses to close a connection that still has
  // unfinalized statements.
  sqlite3_finalize(longest);
  sqlite3_close(db);
}

}  // namespace
