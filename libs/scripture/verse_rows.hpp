// The verse rows of a Bible database as the quotation index and the word index read them: every
// ChapterVerse row of one translation, checked, with its book numbered in the caller's book list
// (ids in order of first appearance, shared across translations).
//
//   auto db = scripture::open_bible(path);
//   if (!db) return std::unexpected(db.error());
//   auto read = scripture::each_verse(db->get(), "eng_kjv", index.books, "quotation index",
//                                     [&](const scripture::VerseRow& row) { ... });
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace scripture {

struct VerseRow {
  std::uint16_t book = 0;  // index into the caller's book list
  std::uint16_t chapter = 0;
  std::uint16_t verse = 0;
  std::string_view text;   // valid during the call only
};

using Database = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;

// Opens the database file at `path`. Fails with the database library's text.
std::expected<Database, std::string> open_bible(const std::string& path);

// Calls `each` for every row of `translation_id`, in the file's order. Fails with the database
// library's text, a sentence naming a malformed row, or "Too many books for the <index>." when
// the book list would pass 65,536 entries.
std::expected<void, std::string> each_verse(sqlite3* db, std::string_view translation_id,
                                            std::vector<std::string>& books, std::string_view index,
                                            const std::function<void(const VerseRow&)>& each);

}  // namespace scripture
