// Shared test fixtures: a canon shaped like the shipped one (real book ids, names and chapter
// counts; verse counts real where the tests look, 40 elsewhere), the bundled vocabulary, small
// Bible database files, and the path of the real shipped database when it is built.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include "scripture/canon.hpp"
#include "scripture/reference.hpp"
#include "scripture/terms.hpp"

namespace fixture {

// The last verse of chapter c ends up at chapters[c - 1]. John, for instance, gets 21 entries that
// begin 40, 40, 36, because only its chapter 3 is in the map of exact figures.
inline scripture::Canon kjv_like_canon() {
  struct Entry {
    const char* id;
    const char* name;
    int chapters;
  };
  // The order of this table becomes the order of canon.books, so moving an entry moves the book.
  static const Entry entries[] = {
      {"GEN", "Genesis", 50},        {"EXO", "Exodus", 40},          {"LEV", "Leviticus", 27},
      {"NUM", "Numbers", 36},        {"DEU", "Deuteronomy", 34},     {"JOS", "Joshua", 24},
      {"JDG", "Judges", 21},         {"RUT", "Ruth", 4},             {"1SA", "1 Samuel", 31},
      {"2SA", "2 Samuel", 24},       {"1KI", "1 Kings", 22},         {"2KI", "2 Kings", 25},
      {"1CH", "1 Chronicles", 29},   {"2CH", "2 Chronicles", 36},    {"EZR", "Ezra", 10},
      {"NEH", "Nehemiah", 13},       {"EST", "Esther", 10},          {"JOB", "Job", 42},
      {"PSA", "Psalms", 150},        {"PRO", "Proverbs", 31},        {"ECC", "Ecclesiastes", 12},
      {"SNG", "Song of Solomon", 8}, {"ISA", "Isaiah", 66},          {"JER", "Jeremiah", 52},
      {"LAM", "Lamentations", 5},    {"EZK", "Ezekiel", 48},         {"DAN", "Daniel", 12},
      {"HOS", "Hosea", 14},          {"JOL", "Joel", 3},             {"AMO", "Amos", 9},
      {"OBA", "Obadiah", 1},         {"JON", "Jonah", 4},            {"MIC", "Micah", 7},
      {"NAM", "Nahum", 3},           {"HAB", "Habakkuk", 3},         {"ZEP", "Zephaniah", 3},
      {"HAG", "Haggai", 2},          {"ZEC", "Zechariah", 14},       {"MAL", "Malachi", 4},
      {"MAT", "Matthew", 28},        {"MRK", "Mark", 16},            {"LUK", "Luke", 24},
      {"JHN", "John", 21},           {"ACT", "Acts", 28},            {"ROM", "Romans", 16},
      {"1CO", "1 Corinthians", 16},  {"2CO", "2 Corinthians", 13},   {"GAL", "Galatians", 6},
      {"EPH", "Ephesians", 6},       {"PHP", "Philippians", 4},      {"COL", "Colossians", 4},
      {"1TH", "1 Thessalonians", 5}, {"2TH", "2 Thessalonians", 3},  {"1TI", "1 Timothy", 6},
      {"2TI", "2 Timothy", 4},       {"TIT", "Titus", 3},            {"PHM", "Philemon", 1},
      {"HEB", "Hebrews", 13},        {"JAS", "James", 5},            {"1PE", "1 Peter", 5},
      {"2PE", "2 Peter", 3},         {"1JN", "1 John", 5},           {"2JN", "2 John", 1},
      {"3JN", "3 John", 1},          {"JUD", "Jude", 1},             {"REV", "Revelation", 22},
  };
  // (book, chapter) -> verses, where the tests depend on the exact figure.
  static const std::map<std::pair<std::string, int>, int> real = {
      {{"GEN", 1}, 31}, {{"GEN", 2}, 25}, {{"GEN", 3}, 24}, {{"JHN", 3}, 36}, {{"ROM", 8}, 39},
      {{"PSA", 23}, 6}, {{"PSA", 119}, 176}, {{"JUD", 1}, 25}, {{"MAT", 5}, 48}, {{"GAL", 5}, 26},
      {{"1JN", 3}, 24}, {{"PHM", 1}, 25}, {{"EPH", 2}, 22}, {{"SNG", 2}, 17},
  };
  scripture::Canon canon;
  for (const Entry& e : entries) {
    scripture::Book book{e.id, e.name, {}};
    for (int c = 1; c <= e.chapters; ++c) {
      auto it = real.find({e.id, c});
      book.chapters.push_back(static_cast<std::uint16_t>(it == real.end() ? 40 : it->second));
    }
    canon.books.push_back(std::move(book));
  }
  return canon;
}

// The finder is built on the first call and then shared by all tests in the process. It is handed
// out as const, so one test cannot change what the next one sees.
inline const scripture::ReferenceFinder& finder() {
  static const scripture::ReferenceFinder f(kjv_like_canon(), scripture::bundled_terms());
  return f;
}

// A temporary SQLite file in the Bible database format, removed when the fixture goes.
class TempBible {
 public:
  // The process id keeps test programs that run side by side apart, and the counter does the same
  // for several fixtures within one process.
  TempBible() {
    path_ = std::filesystem::temp_directory_path() /
            ("scripture-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++) + ".db");
    // Process ids get reused, and CREATE TABLE fails if a file left by an earlier run already
    // holds the tables.
    std::filesystem::remove(path_);
    // The ASSERT macros contain a return statement that a constructor does not allow, so a failed
    // open is only recorded here and the constructor goes on.
    EXPECT_EQ(sqlite3_open(path_.c_str(), &db_), SQLITE_OK);
    // The column name order is an SQL keyword and needs its quotes. Neither table has a key or a
    // unique constraint, so a test can insert the same row twice.
    exec("CREATE TABLE Book (id TEXT, translationId TEXT, commonName TEXT, \"order\" INTEGER, numberOfChapters INTEGER);"
         "CREATE TABLE ChapterVerse (translationId TEXT, bookId TEXT, chapterNumber INTEGER, number INTEGER, text TEXT);");
  }
  // The connection is closed before its file is removed. sqlite3_close refuses while a statement
  // is still open, which is why book() and verse() finalize theirs before they return.
  ~TempBible() {
    sqlite3_close(db_);
    std::filesystem::remove(path_);
  }
  // A copy would close the same connection and remove the same file a second time.
  TempBible(const TempBible&) = delete;
  TempBible& operator=(const TempBible&) = delete;

  // ASSERT_EQ needs a function that returns void, and on failure it leaves only exec(), not the
  // test that called it. The message pointer can still be null, hence the fallback to an empty
  // text.
  void exec(const std::string& sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  }
  // The table has the id before the translation while the arguments come the other way round, so
  // the bind numbers matter. The chapter count is stored as 0 whatever verses follow. Outside a
  // transaction SQLite commits each insert by itself, so a second connection opened on path() sees
  // the row at once.
  void book(const std::string& translation, const std::string& id, const std::string& name, int order) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO Book VALUES (?1, ?2, ?3, ?4, 0)", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, translation.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 3, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 4, order);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
  }
  // The columns follow the argument order here, unlike in book(). Nothing ties the row to the Book
  // table, so verses may be added for a book that was never inserted.
  void verse(const std::string& translation, const std::string& book, int chapter, int verse, const std::string& text) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO ChapterVerse VALUES (?1, ?2, ?3, ?4, ?5)", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, translation.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, book.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 3, chapter);
    sqlite3_bind_int(s, 4, verse);
    sqlite3_bind_text(s, 5, text.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
  }
  std::string path() const { return path_.string(); }

 private:
  // A static local in an inline member function is one object for the whole program, so test
  // sources that include this header share the count and do not reuse a file name.
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::filesystem::path path_;
  sqlite3* db_ = nullptr;
};

// The shipped database as the build makes it, or empty when it is not built yet.
inline std::string shipped_db() {
  // An unset variable, a missing file and a directory all give the same empty string, so a caller
  // has a single case to test for.
  const char* p = std::getenv("SCRIPTURE_BIBLE_DB");
  if (!p || !std::filesystem::is_regular_file(p)) return {};
  return p;
}

}  // namespace fixture
