/*
 * Fills a canon from two queries: the first lists the books of a translation, and the second, run
 * for each book in turn, gives the highest verse number of each chapter. from_db opens a
 * connection, lends it to from_connection for the reading and closes it afterwards. A step that
 * fails returns at once with a message, and the half-filled canon is dropped with the other
 * locals.
 */
#include "scripture/canon.hpp"

#include <memory>

#include <sqlite3.h>

namespace scripture {

namespace {

// Ties a statement to its scope, so the early returns below need no clean-up of their own. It must
// be finalized before its connection closes, because sqlite3_close refuses while statements are
// open.
struct StatementCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

std::expected<Statement, std::string> prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return std::unexpected(std::string(sqlite3_errmsg(db)));
  }
  return Statement(raw);
}

// SQLITE_TRANSIENT makes SQLite take its own copy, so value need not outlive the call. Parameter
// indexes count from 1.
std::expected<void, std::string> bind_text(sqlite3* db, sqlite3_stmt* s, int index,
                                           const std::string& value) {
  if (sqlite3_bind_text(s, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) !=
      SQLITE_OK)
    return std::unexpected(std::string(sqlite3_errmsg(db)));
  return {};
}

// The text is fetched before its length, because that call may convert the value and the byte
// count must describe the converted form. The column must not be NULL, which would give a null
// pointer; the caller checks the type first.
std::string column_text(sqlite3_stmt* s, int index) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, index));
  return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, index)));
}

}  // namespace

std::expected<Canon, std::string> Canon::from_db(const std::string& path,
                                                 const std::string& translation_id) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                               SQLITE_OPEN_NOMUTEX,
                           nullptr);
  // Owned before rc is checked, since SQLite usually hands back a handle even when opening fails,
  // and that one must be closed too.
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
  if (rc != SQLITE_OK)
    return std::unexpected(std::string(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  return from_connection(db.get(), translation_id);
}

std::expected<Canon, std::string> Canon::from_connection(sqlite3* db,
                                                         const std::string& translation_id) {
  auto books = prepare(db, "SELECT id, commonName FROM Book WHERE translationId = ?1 ORDER BY \"order\"");
  if (!books) return std::unexpected(books.error());
  if (auto b = bind_text(db, books->get(), 1, translation_id); !b) return std::unexpected(b.error());

  Canon canon;
  for (;;) {
    int rc = sqlite3_step(books->get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return std::unexpected(std::string(sqlite3_errmsg(db)));
    if (sqlite3_column_type(books->get(), 0) != SQLITE_TEXT ||
        sqlite3_column_type(books->get(), 1) != SQLITE_TEXT)
      return std::unexpected(std::string("Invalid book row: id and commonName must be text"));
    canon.books.push_back(Book{column_text(books->get(), 0), column_text(books->get(), 1), {}});
  }
  if (canon.books.empty()) return canon;

  // Prepared once and run once per book with new bindings.
  auto chapters = prepare(db,
                          "SELECT chapterNumber, MAX(number) FROM ChapterVerse "
                          "WHERE translationId = ?1 AND bookId = ?2 "
                          "GROUP BY chapterNumber ORDER BY chapterNumber");
  if (!chapters) return std::unexpected(chapters.error());
  for (Book& book : canon.books) {
    // A statement that has been stepped refuses new bindings until it is reset.
    sqlite3_reset(chapters->get());
    if (auto b = bind_text(db, chapters->get(), 1, translation_id); !b) return std::unexpected(b.error());
    if (auto b = bind_text(db, chapters->get(), 2, book.id); !b) return std::unexpected(b.error());
    for (;;) {
      int rc = sqlite3_step(chapters->get());
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return std::unexpected(std::string(sqlite3_errmsg(db)));
      // MAX gives NULL when a chapter has no numbers at all, and SQLite sorts text above numbers,
      // so a stray text value surfaces here too.
      if (sqlite3_column_type(chapters->get(), 1) != SQLITE_INTEGER)
        return std::unexpected("Invalid verse number in " + book.id + " chapter " +
                               std::to_string(sqlite3_column_int64(chapters->get(), 0)) +
                               ": not an integer");
      sqlite3_int64 last = sqlite3_column_int64(chapters->get(), 1);
      // Checked before the narrowing below, where 65536 would turn into 0.
      if (last < 0 || last > 65535)
        return std::unexpected("Verse number " + std::to_string(last) + " out of range in " +
                               book.id + " chapter " +
                               std::to_string(sqlite3_column_int64(chapters->get(), 0)));
      book.chapters.push_back(static_cast<std::uint16_t>(last));
    }
  }
  return canon;
}

}  // namespace scripture
