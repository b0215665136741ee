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
// read-only and immutable (nothing is ever written beside them, not even a -wal or -shm file),
// with SQLite's defensive mode on, the file's own schema untrusted (its views cannot call
// functions with side effects) and triggers off, so nothing stored in them can run in our
// process. Every query runs under a deadline and size limits, so a file built to never answer
// (an endless recursive view, a 100 MB verse, millions of rows) fails that one query with a
// sentence instead of freezing the app. A file that is not a Bible database is skipped.
//
// Threads: the Library (the translation list and the open files) is kept behind the `library`
// lock of Shared, which is held only to look a file up or to install a new list. Each open file
// is a BibleFile with a lock of its own; its queries run under that lock alone, so a slow file
// holds up only the calls that read it, never the shipped one. Every function answers a result
// or an error sentence and never throws.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/channel.hpp"
#include "core/json.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace app {

struct Shared;

// One translation the library offers.
struct Translation {
  std::string id;
  std::string english_name;  // the englishName column, or the id when it is NULL
  std::string short_name;    // the shortName column, or the id when it is NULL
  std::filesystem::path path;
  std::string source;  // "builtin" (the shipped file) or "installed" (the user folder)
};

// How long one query (or the few statements of one library operation) may run on a file.
inline constexpr std::chrono::milliseconds kQueryDeadline{2000};
// The largest text or blob a file may hand us, and the most rows and text one statement reads.
inline constexpr int kMaxValueBytes = 1 << 20;
inline constexpr std::size_t kMaxRows = 5000;
inline constexpr std::size_t kMaxReadBytes = 16u << 20;

// An open read-only connection with its prepared-statement cache and its query deadline.
struct Connection {
  struct CloseDb {
    void operator()(sqlite3* db) const;
  };
  struct Finalize {
    void operator()(sqlite3_stmt* statement) const;
  };
  // Read by SQLite's progress handler while a statement runs; apart from the connection, so its
  // address stays put when the connection moves.
  struct Deadline {
    std::chrono::steady_clock::time_point until{};  // none while zero
    bool expired = false;
  };
  std::unique_ptr<sqlite3, CloseDb> db;
  std::unordered_map<std::string, std::unique_ptr<sqlite3_stmt, Finalize>> statements;
  std::unique_ptr<Deadline> deadline = std::make_unique<Deadline>();
};

// Arms a connection's deadline for the statements run while it lives.
class Timed {
 public:
  Timed(Connection& c, std::chrono::milliseconds budget);
  ~Timed();
  Timed(const Timed&) = delete;
  Timed& operator=(const Timed&) = delete;
  bool expired() const;

 private:
  Connection& c_;
};

// One Bible database file: its connection (opened on first use) and the lock its queries run
// under. The shipped file is ours and runs without the deadline (a loaded machine must not turn
// a long search of it into a failure); files from the user folder run under it.
class BibleFile {
 public:
  explicit BibleFile(std::filesystem::path path, bool deadline = true)
      : path_(std::move(path)), deadline_(deadline) {}
  BibleFile(const BibleFile&) = delete;
  BibleFile& operator=(const BibleFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Whether queries on this file run under the query deadline.
  bool has_deadline() const { return deadline_; }
  // Whether a query on this file ran out of time; a cross-translation search passes it by.
  bool timed_out() const { return timed_out_; }
  bool is_open() const;
  // Called by a refresh that keeps this file: its next query first makes sure the file on disk
  // is still the one it opened (same device, inode, size, modification and change time) and
  // opens it afresh when not, so a replaced, rewritten, removed or re-permissioned file is read
  // as it is now. A file that ran out of time is asked again, as a newly listed file would be.
  void recheck();

  // Runs `query` (Connection& -> std::expected<T, std::string>) under this file's lock and the
  // query deadline. Fails with "Could not open {path}: {error}" when the file cannot be opened;
  // a query that runs out of time or reads past the limits fails with a sentence naming the file.
  template <class F>
  auto with(F&& query) -> std::invoke_result_t<F, Connection&> {
    std::scoped_lock lock(mutex_);
    auto c = open_locked();
    if (!c) return std::unexpected(c.error());
    std::optional<Timed> timed;
    if (deadline_) timed.emplace(**c, kQueryDeadline);
    auto result = std::forward<F>(query)(**c);
    if (!result) {
      bool expired = timed && timed->expired();
      if (expired) timed_out_ = true;
      return std::unexpected(explain(**c, expired, result.error()));
    }
    return result;
  }

 private:
  // What the file on disk was: SQLite opens it immutable and would never notice a change.
  struct Stamp {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0, modified_ns = 0, changed_ns = 0;
    bool operator==(const Stamp&) const = default;
  };
  static std::optional<Stamp> stamp(const std::filesystem::path& path);

  std::expected<Connection*, std::string> open_locked();
  std::string explain(Connection& c, bool expired, const std::string& error) const;

  std::filesystem::path path_;
  bool deadline_ = true;
  std::mutex mutex_;
  std::optional<Connection> connection_;
  std::optional<Stamp> opened_as_;  // taken just before the connection was opened
  std::atomic<bool> recheck_{false};
  std::atomic<bool> timed_out_{false};
};

using FileRef = std::shared_ptr<BibleFile>;

// A translation with the file that holds it, for work done after the library lock is released.
struct Source {
  Translation translation;
  FileRef file;
};

// What the user folder looked like at a scan: its entries' names, sizes and change times.
struct FolderStamp {
  bool listed = false;
  std::vector<std::string> entries;
  bool operator==(const FolderStamp&) const = default;
};
FolderStamp stamp_folder(const std::filesystem::path& folder);

// A translation of a user file that is not used because another file holds the same id: the
// shipped file always keeps its own, and between user files the one whose name sorts first keeps
// it: neither the date a copied file comes with nor an update of the file in use can move a
// translation to another file (downloads that would hold an id of another file are refused).
struct LeftOut {
  std::string translation_id;
  std::filesystem::path path;                 // the file whose copy is not used
  std::optional<std::filesystem::path> used;  // the user file whose copy is used; none: the shipped one
};
// "extra.db holds shadow1 too, which is already installed from shadowme.db, whose name comes first: ..."
std::string left_out_sentence(const LeftOut& left_out);

// The slow half of a refresh, which opens every candidate file: run it without the library lock.
struct Scan {
  std::expected<std::vector<Translation>, std::string> translations;
  std::vector<LeftOut> left_out;  // in the order of the files' names
  FolderStamp stamp;  // taken before the files were read
};
Scan scan_bibles(const std::filesystem::path& shipped_db_path, const std::filesystem::path& user_bibles_dir);

struct Library {
  std::filesystem::path shipped_db_path;
  std::filesystem::path user_bibles_dir;
  std::vector<Translation> translations;  // library order, from the last refresh
  std::vector<LeftOut> left_out;          // duplicate ids found by the last refresh
  std::map<std::filesystem::path, FileRef> files;  // one per file, looked up on demand
  std::optional<FolderStamp> scanned;  // the user folder at the last refresh that succeeded

  // An empty library over the two places, refreshed once; the refresh's error is the error.
  static std::expected<Library, std::string> open(std::filesystem::path shipped_db_path,
                                                  std::filesystem::path user_bibles_dir);

  // Reads the shipped file and the user folder again (creating the folder when it is missing)
  // and answers the translation list. The open files that are still listed stay open, each
  // checked against the disk before its next query (BibleFile::recheck), so the first search
  // after a refresh finds their pages in memory; the others are closed. On failure the previous
  // list stays and every open file is dropped.
  std::expected<json, std::string> refresh();
  // Installs the outcome of scan_bibles as refresh does.
  std::expected<json, std::string> adopt(Scan scan);
  // Whether the user folder changed since the last refresh (or there was none).
  bool folder_changed() const;
  // Forgets the open file at `path` (before it is deleted); queries still running keep it.
  void forget(const std::filesystem::path& path);
  // [{id, englishName, shortName, source}] in library order.
  json translation_list() const;
  // The file holding the translation: "Unknown translation: {id}".
  std::expected<FileRef, std::string> file(std::string_view translation_id);
  // Every translation in library order with its file.
  std::vector<Source> sources();

  // The queries below look the file up and run on it at once: for callers that own the library
  // (tests, tools). The channels look the file up under the library lock and query after it.
  std::expected<json, std::string> books(std::string_view translation_id);
  std::expected<json, std::string> chapter(std::string_view translation_id, std::string_view book_id,
                                           std::int64_t chapter);
  std::expected<std::optional<json>, std::string> verse(std::string_view translation_id,
                                                        std::string_view book_id, std::uint32_t chapter,
                                                        std::uint32_t verse);
  std::expected<json, std::string> search_limited(std::string_view translation_id, std::string_view query,
                                                  std::int64_t limit);
  std::expected<json, std::string> search_across(std::string_view query,
                                                  std::string_view current_translation_id,
                                                  std::uint64_t limit);
};

// Queries on one file, under its lock and deadline.
// [{id, commonName, order, numberOfChapters}] in canonical order.
std::expected<json, std::string> books(BibleFile& file, std::string_view translation_id);
// [{verse, text, bookName, bookId, chapterNumber}] in verse order.
std::expected<json, std::string> chapter(BibleFile& file, std::string_view translation_id, std::string_view book_id,
                                         std::int64_t chapter);
// {bookId, chapterNumber, verse, text, bookName}, or nothing when there is no such verse.
std::expected<std::optional<json>, std::string> verse(BibleFile& file, std::string_view translation_id,
                                                      std::string_view book_id, std::uint32_t chapter,
                                                      std::uint32_t verse);
// The longest search text, in characters after trimming: nearly four times the longest verse
// of the shipped translations, so a pasted verse is always found, while a text no verse can
// hold is refused before it reaches a file (where it would read as a fault of the file).
inline constexpr std::size_t kMaxQueryChars = 2000;
// The sentence refusing a query longer than kMaxQueryChars, or nothing.
std::optional<std::string> query_refusal(std::string_view query);

// Verses holding the query as a literal substring (ASCII letters in any case), in canonical
// order, at most `limit`: [{bookId, chapterNumber, verse, text, bookName}]. An empty query
// answers [] and a query too long is refused (query_refusal) before the file is touched.
std::expected<json, std::string> search_limited(BibleFile& file, std::string_view translation_id,
                                                std::string_view query, std::int64_t limit);
// The other translations that hold the query, most matches first, at most `limit` clamped to
// 1..12: [{translationId, englishName, shortName, count, sample}]. A translation whose file fails
// or ran out of time before is passed by, so one bad file never fails or stalls the search.
std::expected<json, std::string> search_across(std::span<const Source> sources, std::string_view query,
                                               std::string_view current_translation_id, std::uint64_t limit);

// Opens a file read-only and immutable (never created, never written, nothing beside it),
// defensively and with the size limits. Fails with "Could not open {path}: {error}".
std::expected<Connection, std::string> open_read_only(const std::filesystem::path& path);
// The translations of one file, by English name; the open error or the database's message.
std::expected<std::vector<Translation>, std::string> read_translations(const std::filesystem::path& path,
                                                                       std::string_view source);
// A name ending in .sqlite3, .sqlite or .db (any case); ".db" alone and "notes.db.bak" are not.
bool is_bible_file(const std::filesystem::path& path);
// Opens read-only and holds real tables (not views) named Translation, Book and ChapterVerse.
// Never reports an error.
bool is_valid_bible(const std::filesystem::path& path);

// The LIKE pattern piece for a query: trimmed, with "%", "_" and "\" escaped by a backslash.
std::string escape_like(std::string_view query);
// "John 3:16", "John 3:16 (KJV)" with the flag and a short name; "John 3" without a verse.
std::string format_reference(const json& payload, bool show_short_name);

// The channel bodies over a library the caller owns (tests, benchmarks). `args` is the
// positional array.
Reply get_translations(Library& library);
Reply get_books(Library& library, const json& args);
Reply get_chapter(Library& library, const json& args);
Reply search_verses(Library& library, const json& args);
Reply search_verses_across_translations(Library& library, const json& args);

// The shared library's list: "get-translations" rescans only when the user folder changed since
// the last scan; refresh_library always rescans ("refresh-bibles", after an install or a
// deletion). The files are read without the library lock; the lock is held only to install the
// new list.
std::expected<json, std::string> current_translations(Shared& shared);
std::expected<json, std::string> refresh_library(Shared& shared);
// The file of a translation in the shared library, looked up under the library lock.
std::expected<FileRef, std::string> file_of(Shared& shared, std::string_view translation_id);

}  // namespace app
