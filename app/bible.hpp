#pragma once
// The Bible library: every translation in the shipped database and in the user's Bibles folder,
// one read-only connection per file, and the verse queries the pages call.
//
//   auto library = app::Library::open(resources / "resources/bible.db", documents / "SelvaneBibles");
//   if (!library) return library.error();              // "Bible database not found at ..."
//   auto verses = library->chapter("eng_kjv", "JHN", 3);  // array of chapter verse records
//
// A Bible file is a SQLite database with the tables Translation, Book and ChapterVerse; one
// file may hold several translations. Files of the user folder are untrusted: they are opened
// read-only, with SQLite's defensive mode on, the file's own schema untrusted (its views cannot
// call functions with side effects) and triggers off, so nothing stored in them can run in our
// process. A file that is not a Bible database is skipped, never fatal.
//
// Threads: a Library is not safe for concurrent use; the application keeps it behind one mutex
// and runs the queries one at a time. Every function answers a result or an error sentence and
// never throws.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "channel.hpp"
#include "json.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace app {

// One translation the library offers.
struct Translation {
  std::string id;
  std::string english_name;  // the englishName column, or the id when it is NULL
  std::string short_name;    // the shortName column, or the id when it is NULL
  std::filesystem::path path;
  std::string source;  // "builtin" (the shipped file) or "installed" (the user folder)
};

// An open read-only connection with its prepared-statement cache.
struct Connection {
  struct CloseDb {
    void operator()(sqlite3* db) const;
  };
  struct Finalize {
    void operator()(sqlite3_stmt* statement) const;
  };
  std::unique_ptr<sqlite3, CloseDb> db;
  std::unordered_map<std::string, std::unique_ptr<sqlite3_stmt, Finalize>> statements;
};

struct Library {
  std::filesystem::path shipped_db_path;
  std::filesystem::path user_bibles_dir;
  std::vector<Translation> translations;  // library order, from the last refresh
  std::map<std::filesystem::path, Connection> connections;  // opened on demand, one per file

  // An empty library over the two places, refreshed once; the refresh's error is the error.
  static std::expected<Library, std::string> open(std::filesystem::path shipped_db_path,
                                                  std::filesystem::path user_bibles_dir);

  // Drops every connection and reads the shipped file and the user folder again (creating the
  // folder when it is missing). Answers the translation list. On failure the previous list stays.
  std::expected<json, std::string> refresh();
  // [{id, englishName, shortName, source}] in library order.
  json translation_list() const;
  // The connection of the file holding the translation: "Unknown translation: {id}", or
  // "Could not open {path}: {error}" when the file cannot be opened.
  std::expected<Connection*, std::string> connection(std::string_view translation_id);

  // [{id, commonName, order, numberOfChapters}] in canonical order.
  std::expected<json, std::string> books(std::string_view translation_id);
  // [{verse, text, bookName, bookId, chapterNumber}] in verse order.
  std::expected<json, std::string> chapter(std::string_view translation_id, std::string_view book_id,
                                           std::int64_t chapter);
  // {bookId, chapterNumber, verse, text, bookName}, or nothing when there is no such verse.
  std::expected<std::optional<json>, std::string> verse(std::string_view translation_id,
                                                        std::string_view book_id, std::uint32_t chapter,
                                                        std::uint32_t verse);
  // Verses holding the query as a literal substring (ASCII letters in any case), in canonical
  // order, at most `limit`: [{bookId, chapterNumber, verse, text, bookName}]. An empty query
  // answers [] before the translation is looked up.
  std::expected<json, std::string> search_limited(std::string_view translation_id, std::string_view query,
                                                  std::int64_t limit);
  // The other translations that hold the query, most matches first, at most `limit` clamped
  // to 1..12: [{translationId, englishName, shortName, count, sample}].
  std::expected<json, std::string> search_across(std::string_view query,
                                                  std::string_view current_translation_id,
                                                  std::uint64_t limit);
};

// Opens a file with the read-only flag alone (never created, never written), defensively.
// Fails with "Could not open {path}: {error}".
std::expected<Connection, std::string> open_read_only(const std::filesystem::path& path);
// The translations of one file, by English name; the open error or the database's message.
std::expected<std::vector<Translation>, std::string> read_translations(const std::filesystem::path& path,
                                                                       std::string_view source);
// A name ending in .sqlite3, .sqlite or .db (any case); ".db" alone and "notes.db.bak" are not.
bool is_bible_file(const std::filesystem::path& path);
// Opens read-only and holds a table named Translation. Never reports an error.
bool is_valid_bible(const std::filesystem::path& path);

// The LIKE pattern piece for a query: trimmed, with "%", "_" and "\" escaped by a backslash.
std::string escape_like(std::string_view query);
// "John 3:16", "John 3:16 (KJV)" with the flag and a short name; "John 3" without a verse.
std::string format_reference(const json& payload, bool show_short_name);

// The channel bodies, over a library the caller has locked. `args` is the positional array.
Reply get_translations(Library& library);
Reply get_books(Library& library, const json& args);
Reply get_chapter(Library& library, const json& args);
Reply search_verses(Library& library, const json& args);
Reply search_verses_across_translations(Library& library, const json& args);

// "get-translations", "get-books", "get-chapter", "search-verses",
// "search-verses-across-translations": each takes the library lock for the whole call.
std::span<const Channel> bible_channels();

}  // namespace app
