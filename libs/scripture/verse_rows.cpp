/*
 * Opens a SQLite Bible database and streams one translation's verses to a callback. Each row is
 * checked for column types and number ranges, its book id is turned into an index in the caller's
 * list, and only then is it handed on. The book list is the state that lasts between calls, so
 * indexes given out earlier stay valid as long as the caller only appends to it.
 */
#include "scripture/verse_rows.hpp"

#include <algorithm>

#include <sqlite3.h>

namespace scripture {

namespace {

struct StatementCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

}  // namespace

// NOMUTEX leaves out SQLite's own locking of the connection, so two threads must not use it at the
// same time.
std::expected<Database, std::string> open_bible(const std::string& path) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  // Takes ownership before the result is checked, because SQLite usually hands back a handle even
  // when opening fails, and that handle must be closed too. The error text is copied before it
  // closes.
  Database db(raw, sqlite3_close);
  if (rc != SQLITE_OK) return std::unexpected(std::string(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  return db;
}

// Rows before a bad one have already reached `each` when an error is returned, so a caller must
// discard or tolerate partial results.
std::expected<void, std::string> each_verse(sqlite3* db, std::string_view translation_id,
                                            std::vector<std::string>& books, std::string_view index,
                                            const std::function<void(const VerseRow&)>& each) {
  auto error = [&] { return std::unexpected(std::string(sqlite3_errmsg(db))); };
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT bookId, chapterNumber, number, text FROM ChapterVerse WHERE translationId = ?1",
                         -1, &s, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s);
    return error();
  }
  std::unique_ptr<sqlite3_stmt, StatementCloser> stmt(s);
  if (sqlite3_bind_text(s, 1, translation_id.data(), static_cast<int>(translation_id.size()), SQLITE_TRANSIENT) !=
      SQLITE_OK)
    return error();

  std::size_t book_cache = 0;
  for (;;) {
    int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return error();
    // Types are tested before any value is read: SQLite converts values on reading, after which
    // the column type can no longer be relied on.
    if (sqlite3_column_type(s, 0) != SQLITE_TEXT)
      return std::unexpected(std::string("Invalid ChapterVerse row: bookId is not text"));
    if (sqlite3_column_type(s, 3) != SQLITE_TEXT)
      return std::unexpected(std::string("Invalid ChapterVerse row: text is not text"));
    std::uint16_t numbers[2];
    for (int col : {1, 2}) {
      if (sqlite3_column_type(s, col) != SQLITE_INTEGER)
        return std::unexpected(std::string("Invalid ChapterVerse row: ") + sqlite3_column_name(s, col) +
                               " is not an integer");
      sqlite3_int64 v = sqlite3_column_int64(s, col);
      // Without this test the cast below would wrap, turning 65536 into 0.
      if (v < 0 || v > 0xFFFF)
        return std::unexpected(std::string("Invalid ChapterVerse row: ") + sqlite3_column_name(s, col) + " " +
                               std::to_string(v) + " is out of range");
      numbers[col - 1] = static_cast<std::uint16_t>(v);
    }
    std::string_view book_id(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                             static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
    // Rows come book by book, so the last book found usually answers the linear search.
    if (book_cache >= books.size() || books[book_cache] != book_id) {
      auto it = std::find(books.begin(), books.end(), book_id);
      if (it == books.end()) {
        // Indexes are 16 bits wide: a list of 65,536 books already uses 0 to 65535, so one more
        // has no number.
        if (books.size() > 0xFFFF) return std::unexpected("Too many books for the " + std::string(index) + ".");
        books.emplace_back(book_id);
        it = books.end() - 1;
      }
      book_cache = static_cast<std::size_t>(it - books.begin());
    }
    VerseRow row;
    row.book = static_cast<std::uint16_t>(book_cache);
    row.chapter = numbers[0];
    row.verse = numbers[1];
    row.text = std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(s, 3)),
                                static_cast<std::size_t>(sqlite3_column_bytes(s, 3)));
    each(row);
  }
  return {};
}

}  // namespace scripture
