/*
 * Reads Bible databases kept in SQLite files and answers requests for translations, books,
 * chapters and searches. scan_bibles builds the translation list from the shipped file and the
 * user's folder, and Library::adopt installs it; a lookup then goes from a translation id to its
 * BibleFile and on to a statement on that file's connection. Rows pass through step and the column
 * readers, so a result is complete or an error. A progress handler stops statements that outlive
 * the connection's Deadline. The channel arms hold the library lock to find files, compare the
 * folder's stamp or adopt a scan, and query outside it.
 */
#include "bible.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "shared.hpp"

namespace app {

namespace fs = std::filesystem;

// The v2 close puts the real closing off until the last statement is finalized, so the order in
// which a Connection's members are destroyed does not matter.
void Connection::CloseDb::operator()(sqlite3* db) const { sqlite3_close_v2(db); }
void Connection::Finalize::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

namespace {

constexpr std::string_view kBooksSql =
    "SELECT id, commonName, \"order\", numberOfChapters FROM Book WHERE translationId = ?1 ORDER BY \"order\"";
// The join matches the translation as well as the book id: in a file with several translations
// that use the same book ids, the id alone would return each verse once per translation.
constexpr std::string_view kChapterSql =
    "SELECT cv.number, cv.text, b.commonName, cv.bookId, cv.chapterNumber FROM ChapterVerse cv "
    "JOIN Book b ON b.id = cv.bookId AND b.translationId = cv.translationId "
    "WHERE cv.translationId = ?1 AND cv.bookId = ?2 AND cv.chapterNumber = ?3 ORDER BY cv.number";
constexpr std::string_view kVerseSql =
    "SELECT cv.text, b.commonName FROM ChapterVerse cv "
    "JOIN Book b ON b.id = cv.bookId AND b.translationId = cv.translationId "
    "WHERE cv.translationId = ?1 AND cv.bookId = ?2 AND cv.chapterNumber = ?3 AND cv.number = ?4";
// The pattern comes from escape_like, so the two % signs added here are its only wildcards, and
// ESCAPE names the backslash that function inserts. search_hits reads the columns by position, so
// their order here and the indices there must change together.
constexpr std::string_view kSearchSql =
    "SELECT cv.bookId, cv.chapterNumber, cv.number, cv.text, b.commonName FROM ChapterVerse cv "
    "JOIN Book b ON b.id = cv.bookId AND b.translationId = cv.translationId "
    "WHERE cv.translationId = ?1 AND cv.text LIKE '%' || ?2 || '%' ESCAPE '\\' "
    "ORDER BY b.\"order\", cv.chapterNumber, cv.number LIMIT ?3";
constexpr std::string_view kCountSql =
    "SELECT COUNT(*) FROM ChapterVerse cv WHERE cv.translationId = ?1 AND cv.text LIKE '%' || ?2 || '%' ESCAPE '\\'";
constexpr std::string_view kTranslationsSql =
    "SELECT id, englishName, shortName FROM Translation ORDER BY englishName";
// Views are not enough: a view can be an endless recursive query that no deadline should ever
// have to stop during a lookup.
constexpr std::string_view kValiditySql =
    "SELECT COUNT(DISTINCT lower(name)) FROM sqlite_master WHERE type = 'table' "
    "AND lower(name) IN ('translation', 'book', 'chapterverse')";

// Reading helpers fail with this when a statement reads past kMaxRows or kMaxReadBytes; the file
// turns it into a sentence that names the file.
constexpr std::string_view kTooMuch = "The statement read more than a Bible holds.";

// search_across clamps the wanted number of translations to 1 through kAcrossMax, and
// kAcrossDefault stands in when the page sends no usable number. kSearchLimit caps the hits of the
// search channel within one translation.
constexpr std::uint64_t kAcrossMax = 12;
constexpr std::uint64_t kAcrossDefault = 6;
constexpr std::int64_t kSearchLimit = 50;

std::string db_error(sqlite3* db) { return sqlite3_errmsg(db); }

// A prepared statement in use: reset and unbound when the scope ends, so a cached statement is
// clean for its next caller. Owns the statement only when it did not come from the cache.
struct Use {
  sqlite3_stmt* statement = nullptr;
  bool owned = false;
  std::size_t rows = 0;   // read so far, against kMaxRows
  std::size_t bytes = 0;  // text read so far, against kMaxReadBytes
  Use() = default;
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  // Nulling the source's statement turns its destructor into a no-op. Without that, returning a
  // Use inside std::expected would finalize or reset the statement while the new owner still needs
  // it.
  Use(Use&& other) noexcept
      : statement(std::exchange(other.statement, nullptr)), owned(other.owned), rows(other.rows), bytes(other.bytes) {}
  ~Use() {
    if (!statement) return;
    if (owned) {
      sqlite3_finalize(statement);
    } else {
      // Readers return early on errors, so the statement may still stand on a row, and SQLite
      // refuses new bindings until it is reset. Clearing then drops the copied texts, which the
      // cache would otherwise hold until the next use.
      sqlite3_reset(statement);
      sqlite3_clear_bindings(statement);
    }
  }
};

// Compiles a statement for a single use; the returned Use finalizes it. When compiling fails,
// SQLite leaves the statement null, and the destructor of the local Use has nothing to do.
std::expected<Use, std::string> prepare(Connection& c, std::string_view sql) {
  Use use;
  if (sqlite3_prepare_v2(c.db.get(), sql.data(), static_cast<int>(sql.size()), &use.statement, nullptr) !=
      SQLITE_OK) {
    return std::unexpected(db_error(c.db.get()));
  }
  use.owned = true;
  return use;
}

// Finds a statement by its SQL text and compiles it at the first request. The connection goes on
// owning it, so the Use must end before the connection does, and two Uses of the same text at one
// time would share a single cursor and its bindings.
std::expected<Use, std::string> cached(Connection& c, std::string_view sql) {
  auto found = c.statements.find(std::string(sql));
  if (found == c.statements.end()) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(c.db.get(), sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &statement, nullptr) != SQLITE_OK) {
      return std::unexpected(db_error(c.db.get()));
    }
    found = c.statements.emplace(std::string(sql), statement).first;
  }
  Use use;
  use.statement = found->second.get();
  return use;
}

// SQLITE_TRANSIENT makes SQLite copy the text at once. That is needed because callers pass
// temporaries, such as the result of escape_like, which are gone before the first step. Parameter
// indices start at 1, whereas the column readers count from 0.
void bind_text(Use& use, int index, std::string_view text) {
  sqlite3_bind_text(use.statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}
void bind_int(Use& use, int index, std::int64_t value) { sqlite3_bind_int64(use.statement, index, value); }

// One step: true for a row, false when done, or the database's message.
std::expected<bool, std::string> step(Use& use) {
  int rc = sqlite3_step(use.statement);
  if (rc == SQLITE_ROW) {
    // The count lives in the Use, so it covers the statement's whole run: row number kMaxRows
    // still passes and the one after it ends the read.
    if (++use.rows > kMaxRows) return std::unexpected(std::string(kTooMuch));
    return true;
  }
  if (rc == SQLITE_DONE) return false;
  // A statement interrupted by the progress handler ends here too, with SQLite's own wording.
  // Callers that want to tell a timeout from other errors have to look at the deadline's expired
  // flag.
  return std::unexpected(db_error(sqlite3_db_handle(use.statement)));
}

// Takes the length of each character from its lead byte, gathers six bits from each continuation
// byte, and then checks the decoded value. Empty text is valid.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n;
    std::uint32_t cp;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      n = 2;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      n = 3;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      n = 4;
      cp = b & 0x07;
    } else {
      return false;
    }
    // A character cut off by the end of the text is invalid, and testing this first keeps the loop
    // below inside the string.
    if (i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // The smallest value allowed for each length, indexed by n. The bytes C0 AF decode to 0x2F,
    // below the 0x80 that two bytes must reach, so this overlong slash is refused. ED A0 80 gives
    // 0xD800, a surrogate, and F4 90 80 80 gives 0x110000, past the last code point.
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// SQLite can answer null here, for instance when memory runs out, and a std::string must not be
// built from null.
std::string column_name(Use& use, int i) {
  const char* name = sqlite3_column_name(use.statement, i);
  return name ? name : "?";
}

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

// Call this before reading the value: once SQLite has converted a column, the type it reports for
// it is undefined.
std::string wrong_type(Use& use, int i) {
  return "Invalid column type " + std::string(type_name(sqlite3_column_type(use.statement, i))) +
         " at index: " + std::to_string(i) + ", name: " + column_name(use, i);
}

// Column readers: a text column must hold valid UTF-8 text, an integer column an integer;
// anything else is the row's error, so no partial list ever leaves a query.
std::expected<std::string, std::string> text_at(Use& use, int i) {
  if (sqlite3_column_type(use.statement, i) != SQLITE_TEXT) return std::unexpected(wrong_type(use, i));
  // The text is fetched before its length, so that sqlite3_column_bytes counts the UTF-8 form just
  // produced. The pointer lasts only until the statement moves on, hence the copy into a
  // std::string below.
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(use.statement, i));
  auto size = static_cast<std::size_t>(sqlite3_column_bytes(use.statement, i));
  // Summed over the whole run of the statement and checked before the copy is made, so a great
  // many middling texts are stopped as well as a single huge one.
  use.bytes += size;
  if (use.bytes > kMaxReadBytes) return std::unexpected(std::string(kTooMuch));
  std::string text(p ? p : "", size);
  if (!valid_utf8(text)) {
    return std::unexpected("Invalid UTF-8 text at index: " + std::to_string(i) + ", name: " + column_name(use, i));
  }
  return text;
}

// Only a database NULL counts as absent. An empty text stays an empty text, and a number or blob
// is still an error, through text_at.
std::expected<std::optional<std::string>, std::string> optional_text_at(Use& use, int i) {
  if (sqlite3_column_type(use.statement, i) == SQLITE_NULL) return std::optional<std::string>();
  auto text = text_at(use, i);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

std::expected<std::int64_t, std::string> integer_at(Use& use, int i) {
  if (sqlite3_column_type(use.statement, i) != SQLITE_INTEGER) return std::unexpected(wrong_type(use, i));
  return sqlite3_column_int64(use.statement, i);
}

json text_or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// What Unicode counts as white space. The words-of-Jesus markers U+001E and U+001F are not,
// although some libraries treat them so; a query never loses them.
bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Returns the character at i and the number of bytes it takes; i must lie inside s. Unlike
// valid_utf8 it does not refuse bad input: a stray or cut-off lead byte comes back alone with
// length 1, so a caller's scan moves forward on every call.
std::pair<std::uint32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
  if (n == 1 || i + n > s.size()) return {b, 1};
  std::uint32_t cp = n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {cp, n};
}

// Characters differ in length, so the end is found by walking forward and remembering where the
// last character other than white space stopped. With two spaces, then "a b", then one space,
// begin is 2 and end moves to 3 and then to 5. The result is a view into s and must not outlive
// it; text of nothing but white space gives an empty view.
std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    auto [cp, n] = decode_at(s, begin);
    if (!is_white_space(cp)) break;
    begin += n;
  }
  std::size_t end = begin;  // one past the last character that is not white space
  for (std::size_t i = begin; i < s.size();) {
    auto [cp, n] = decode_at(s, i);
    i += n;
    if (!is_white_space(cp)) end = i;
  }
  return s.substr(begin, end - begin);
}

std::string path_text(const fs::path& path) { return path.string(); }

// Settings for a file that may come from anywhere: its schema is not trusted (views and
// triggers of the file cannot call functions with side effects), defensive mode blocks the
// features that can corrupt or reshape a database, no trigger fires, no extension loads, no
// value larger than kMaxValueBytes is ever built, and corrupt pages are caught early rather than
// read.
void harden(sqlite3* db) {
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  // A longer value makes the step fail with SQLITE_TOOBIG, which BibleFile::explain turns into a
  // sentence that names the file.
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
  sqlite3_exec(db, "PRAGMA cell_size_check = ON", nullptr, nullptr, nullptr);
}

// SQLite calls this every few hundred virtual-machine steps; a non-zero answer interrupts the
// statement.
int past_deadline(void* data) {
  auto* deadline = static_cast<Connection::Deadline*>(data);
  // The zero time point means that no Timed is in force, so statements run without a limit.
  if (deadline->until == std::chrono::steady_clock::time_point{}) return 0;
  if (std::chrono::steady_clock::now() < deadline->until) return 0;
  // Remembered because the interrupted statement reports just a general error. The flag stays set
  // after the statement has ended, until the next Timed clears it.
  deadline->expired = true;
  return 1;
}

// The URI of a file opened immutable: SQLite then takes no locks and never creates the -wal
// and -shm files beside it, even for a database left in WAL mode.
std::string immutable_uri(const std::string& native) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  // The loop variable is unsigned so that bytes above 0x7F give table indices from 8 to 15 and not
  // negative ones. Escaping keeps a ? or # in a file name from ending the path: "/a b?.db" becomes
  // "file:/a%20b%3F.db?immutable=1".
  for (unsigned char c : native) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                 c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri + "?immutable=1";
}

std::expected<json, std::string> search_hits(Use& use) {
  json hits = json::array();
  for (;;) {
    auto row = step(use);
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto book = text_at(use, 0);
    if (!book) return std::unexpected(book.error());
    auto chapter = integer_at(use, 1);
    if (!chapter) return std::unexpected(chapter.error());
    auto number = integer_at(use, 2);
    if (!number) return std::unexpected(number.error());
    auto text = text_at(use, 3);
    if (!text) return std::unexpected(text.error());
    auto name = optional_text_at(use, 4);
    if (!name) return std::unexpected(name.error());
    json hit = json::object();
    hit["bookId"] = std::move(*book);
    hit["chapterNumber"] = *chapter;
    hit["verse"] = *number;
    hit["text"] = std::move(*text);
    hit["bookName"] = text_or_null(*name);
    hits.push_back(std::move(hit));
  }
  return hits;
}

// A lower rank sorts earlier among translations of the same kind of source. Ids other than the two
// named tie at 2 and are ordered by name in scan_bibles.
int id_rank(std::string_view id) {
  if (id == "eng_kjv") return 0;
  if (id == "eng_nkjv") return 1;
  return 2;
}


// Three outcomes: the tables are there, they are not, or the file could not be asked. SQLite reads
// a file lazily, so one that is no database may open without complaint and fail only at this
// query.
std::expected<bool, std::string> has_bible_tables(Connection& c) {
  auto use = prepare(c, kValiditySql);
  if (!use) return std::unexpected(use.error());
  auto row = step(*use);
  if (!row) return std::unexpected(row.error());
  // Names are lower-cased and counted once each, so 3 means that all three tables are present,
  // whatever their letter case.
  return *row && sqlite3_column_int64(use->statement, 0) == 3;
}

std::expected<std::vector<Translation>, std::string> translations_in(Connection& c, const fs::path& path,
                                                                     std::string_view source) {
  auto use = prepare(c, kTranslationsSql);
  if (!use) return std::unexpected(use.error());
  std::vector<Translation> out;
  for (;;) {
    auto row = step(*use);
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto id = text_at(*use, 0);
    if (!id) return std::unexpected(id.error());
    auto english = optional_text_at(*use, 1);
    if (!english) return std::unexpected(english.error());
    auto short_name = optional_text_at(*use, 2);
    if (!short_name) return std::unexpected(short_name.error());
    Translation t;
    // Both names fall back to the id when the column is NULL. The id is moved away only
    // afterwards; moved first, it would leave the fall-backs empty.
    t.english_name = english->value_or(*id);
    t.short_name = short_name->value_or(*id);
    t.id = std::move(*id);
    t.path = path;
    t.source = std::string(source);
    out.push_back(std::move(t));
  }
  return out;
}

// A user file's translations, or why it is left out.
std::expected<std::vector<Translation>, std::string> installed_translations(const fs::path& path) {
  auto c = open_read_only(path);
  if (!c) return std::unexpected(c.error());
  // One budget covers both the table check and the listing. The guard is declared after the
  // connection, so it is destroyed first, while the connection it refers to still exists.
  Timed timed(*c, kQueryDeadline);
  auto valid = has_bible_tables(*c);
  if (valid && !*valid) return std::unexpected(std::string("it has no Translation, Book and ChapterVerse tables"));
  if (valid) {
    auto list = translations_in(*c, path, "installed");
    if (list) return list;
    // Carries the listing's error over so that both failures are worded in one place below. The
    // timeout is asked about first, since an interrupted statement brings just SQLite's general
    // message.
    valid = std::unexpected(list.error());
  }
  if (timed.expired()) return std::unexpected(std::string("it took too long to answer"));
  if (valid.error() == kTooMuch) return std::unexpected(std::string("it lists more translations than a Bible file can"));
  return std::unexpected(valid.error());
}

}  // namespace

// Starts a budget shared by the statements run on the connection while this object lives;
// past_deadline enforces it. Do not nest two on one connection: the inner one replaces the outer
// deadline and, when it ends, leaves none.
Timed::Timed(Connection& c, std::chrono::milliseconds budget) : c_(c) {
  c_.deadline->until = std::chrono::steady_clock::now() + budget;
  c_.deadline->expired = false;
}

// Only the time is cleared. The expired flag stays, so the reason for a failure can still be read
// from the connection's Deadline.
Timed::~Timed() { c_.deadline->until = {}; }

bool Timed::expired() const { return c_.deadline->expired; }

bool BibleFile::is_open() const { return connection_.has_value(); }

// Opens the file on first need and keeps the connection for later calls. A failed open stores
// nothing, so the next call tries again. The pointer leads into connection_ and must not outlive
// this object.
std::expected<Connection*, std::string> BibleFile::open_locked() {
  if (!connection_) {
    auto opened = open_read_only(path_);
    if (!opened) return std::unexpected(opened.error());
    connection_ = std::move(*opened);
  }
  return &*connection_;
}

// Rewords limits and timeouts into sentences that name the file, and passes other errors on
// unchanged. It asks the connection for its latest error code, so it has to run before another
// statement on that connection replaces the code.
std::string BibleFile::explain(Connection& c, bool expired, const std::string& error) const {
  std::string file = "The Bible file " + path_text(path_);
  if (expired) return file + " took too long to answer.";
  if (sqlite3_errcode(c.db.get()) == SQLITE_TOOBIG) return file + " holds a text too large to read.";
  if (error == kTooMuch) return file + " holds more than a Bible can.";
  return error;
}

std::expected<Connection, std::string> open_read_only(const fs::path& path) {
  const std::string& native = path.native();
  // SQLite would cut the name at the NUL and could open a different file whose path is the part
  // before it.
  if (native.find('\0') != std::string::npos) {
    return std::unexpected("Could not open " + path_text(path) + ": path holds a NUL byte");
  }
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(immutable_uri(native).c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  Connection c;
  // Handed to c before rc is looked at: SQLite usually supplies a handle even when opening fails,
  // and that handle must be closed and also holds the error text. It is null only when none could
  // be allocated, and then sqlite3_errstr words the code.
  c.db.reset(raw);
  if (rc != SQLITE_OK) {
    std::string error = raw ? db_error(raw) : sqlite3_errstr(rc);
    return std::unexpected("Could not open " + path_text(path) + ": " + error);
  }
  harden(raw);
  // Runs past_deadline about every 1000 virtual-machine steps. The pointer goes to the object
  // behind c.deadline and not to c itself, because c is moved on return and again into BibleFile,
  // and the handler must still find its data then.
  sqlite3_progress_handler(raw, 1000, past_deadline, c.deadline.get());
  // Room for the pages of a few whole translations (the default is 2 MiB), so that a search, a
  // scan of every verse, finds them in memory on the next call. Pages are taken as they are read.
  sqlite3_exec(raw, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
  return c;
}

// Sets no deadline, so the progress handler lets the query run to its end. scan_bibles reads the
// shipped file this way, and user files through installed_translations, which does set one.
std::expected<std::vector<Translation>, std::string> read_translations(const fs::path& path,
                                                                       std::string_view source) {
  auto c = open_read_only(path);
  if (!c) return std::unexpected(c.error());
  return translations_in(*c, path, source);
}

bool is_bible_file(const fs::path& path) {
  // path::extension already follows the rule: ".db" and ".." have none, "notes.db.bak" has ".bak".
  std::string ext = path.extension().string();
  // Turns away names without an extension as well as a bare final dot: "notes." has the extension
  // "." and nothing after it.
  if (ext.size() < 2) return false;
  std::string lower;
  // Only A to Z are lowered, independent of the locale, so "Old.SQLite3" matches as sqlite3.
  for (char c : std::string_view(ext).substr(1)) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return lower == "sqlite3" || lower == "sqlite" || lower == "db";
}

// A file that cannot be opened, is no database or runs out of time counts as invalid, just like
// one that lacks a table. Use installed_translations where the reason matters.
bool is_valid_bible(const fs::path& path) {
  auto c = open_read_only(path);
  if (!c) return false;
  Timed timed(*c, kQueryDeadline);
  auto valid = has_bible_tables(*c);
  return valid && *valid;
}

// Puts a backslash before the characters that LIKE treats specially, so " 50%_a " becomes
// "50\%\_a" and matches literally. A blank query gives an empty result, and the pattern around it
// would then match every verse that has text; the search functions therefore answer blank queries
// before they get this far.
std::string escape_like(std::string_view query) {
  std::string out;
  for (char c : trim(query)) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Builds the reference line from whichever members are present: the book name John, chapter 3,
// verse 16 and short name KJV give "John 3:16 (KJV)", or "John 3:16" when show_short_name is
// false. Members of an unexpected type are treated as missing, so odd input does not throw.
std::string format_reference(const json& payload, bool show_short_name) {
  auto member = [&](std::string_view key) -> const json* {
    if (!payload.is_object()) return nullptr;
    auto found = payload.find(key);
    return found == payload.end() ? nullptr : &*found;
  };
  auto as_text = [](const json* value) -> std::optional<std::string> {
    if (value && value->is_number()) return value->dump();
    if (value && value->is_string()) return value->get<std::string>();
    return std::nullopt;  // the page would have shown "undefined"
  };
  const json* name = member("bookName");
  std::string reference = name && name->is_string() ? name->get<std::string>() : "";
  // Records produced by chapter and verse call this member chapterNumber, so both spellings are
  // accepted, and "chapter" wins when both are present.
  const json* chapter = member("chapter") ? member("chapter") : member("chapterNumber");
  reference += ' ';
  reference += as_text(chapter).value_or("undefined");
  // A reference without a verse names the chapter, rather than putting "undefined" on screen.
  if (auto verse = as_text(member("verse"))) {
    reference += ':';
    reference += *verse;
  }
  if (show_short_name) {
    const json* short_name = member("translationShortName");
    if (short_name && short_name->is_string() && !short_name->get<std::string>().empty()) {
      reference += " (" + short_name->get<std::string>() + ")";
    }
  }
  return reference;
}

FolderStamp stamp_folder(const fs::path& folder) {
  FolderStamp stamp;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  // listed stays false for a folder that cannot be read, which sets it apart from an empty folder.
  if (ec) return stamp;
  stamp.listed = true;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    std::string entry = it->path().filename().string();
    // A file replaced in place keeps its name; its size or change time tells.
    auto size = fs::file_size(it->path(), entry_ec);
    auto time = fs::last_write_time(it->path(), entry_ec);
    if (!entry_ec) {
      entry += '\n' + std::to_string(size) + '\n' + std::to_string(time.time_since_epoch().count());
    }
    stamp.entries.push_back(std::move(entry));
  }
  // Folders are listed in no fixed order. Sorted, two stamps of an unchanged folder come out
  // equal; unsorted, they could differ and cause a needless rescan.
  std::sort(stamp.entries.begin(), stamp.entries.end());
  return stamp;
}

// Works from paths alone and touches no Library, so it can run without the library lock. Trouble
// with the shipped file or with creating the user folder fails the whole scan, while a bad user
// file is only left out, with a line on standard error.
Scan scan_bibles(const fs::path& shipped_db_path, const fs::path& user_bibles_dir) {
  Scan scan;
  std::error_code ec;
  if (!fs::is_regular_file(shipped_db_path, ec)) {
    scan.translations = std::unexpected("Bible database not found at " + path_text(shipped_db_path));
    return scan;
  }
  fs::create_directories(user_bibles_dir, ec);
  if (ec) {
    scan.translations = std::unexpected(ec.message());
    return scan;
  }
  // Stamped before the files are read. A file that arrives or changes during the scan then differs
  // from the stamp, and the next folder_changed asks for a rescan; a stamp taken afterwards would
  // hide that change.
  scan.stamp = stamp_folder(user_bibles_dir);

  auto builtin = read_translations(shipped_db_path, "builtin");
  if (!builtin) {
    scan.translations = std::unexpected(builtin.error());
    return scan;
  }
  std::vector<Translation> list = std::move(*builtin);

  std::vector<fs::path> entries;
  for (fs::directory_iterator it(user_bibles_dir, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  // When two user files offer the same translation id, the first by path wins. Sorting makes that
  // choice the same on each scan, whatever order the folder is listed in.
  std::sort(entries.begin(), entries.end());

  std::unordered_set<std::string> seen;
  // The shipped ids go in first, so a user file cannot replace a shipped translation.
  for (const Translation& t : list) seen.insert(t.id);
  for (const fs::path& entry : entries) {
    std::error_code entry_ec;
    if (!fs::is_regular_file(entry, entry_ec) || !is_bible_file(entry)) continue;
    // The shipped file may itself lie in the user folder or be linked there. The path comparison
    // catches the plain case, and equivalent catches links and other spellings of the same file.
    if (entry == shipped_db_path || fs::equivalent(entry, shipped_db_path, entry_ec)) continue;
    auto installed = installed_translations(entry);
    if (!installed) {
      std::fprintf(stderr, "Left out the Bible file %s: %s\n", entry.c_str(), installed.error().c_str());
      continue;
    }
    for (Translation& t : *installed) {
      // insert reports false for an id already seen, and that translation is dropped while the
      // rest of its file still counts. If eng_kjv is shipped, a user file with eng_kjv and a new
      // id adds just the new one.
      if (seen.insert(t.id).second) list.push_back(std::move(t));
    }
  }

  // Shipped translations come first, then those with a lower id_rank, then by English name in byte
  // order. Being stable, the sort keeps translations with equal names in the order in which they
  // were found.
  std::stable_sort(list.begin(), list.end(), [](const Translation& a, const Translation& b) {
    bool a_builtin = a.source == "builtin", b_builtin = b.source == "builtin";
    if (a_builtin != b_builtin) return a_builtin;
    int ra = id_rank(a.id), rb = id_rank(b.id);
    if (ra != rb) return ra < rb;
    return a.english_name < b.english_name;
  });
  scan.translations = std::move(list);
  return scan;
}

std::expected<Library, std::string> Library::open(fs::path shipped_db_path, fs::path user_bibles_dir) {
  Library library;
  library.shipped_db_path = std::move(shipped_db_path);
  library.user_bibles_dir = std::move(user_bibles_dir);
  if (auto refreshed = library.refresh(); !refreshed) return std::unexpected(refreshed.error());
  return library;
}

// Scans on the calling thread, so whoever holds a lock on this Library holds it for the whole
// scan. refresh_library does the same work with the scan outside the lock.
std::expected<json, std::string> Library::refresh() { return adopt(scan_bibles(shipped_db_path, user_bibles_dir)); }

// Open files are dropped first, even when the scan failed: they were opened as immutable, and
// their contents may have changed since. A query in progress holds its own FileRef and finishes on
// the old connection. After a failed scan the previous translations stay listed, and their files
// are opened again on demand.
std::expected<json, std::string> Library::adopt(Scan scan) {
  files.clear();
  if (!scan.translations) return std::unexpected(scan.translations.error());
  translations = std::move(*scan.translations);
  scanned = std::move(scan.stamp);
  return translation_list();
}

// Also true while no scan has been adopted yet. Compares names, sizes and change times and opens
// no database.
bool Library::folder_changed() const { return !scanned || *scanned != stamp_folder(user_bibles_dir); }

// Drops the entries for a file, under whatever spelling of the path they were stored. The direct
// comparison is needed for a file already deleted, where equivalent can only report an error. The
// connection itself closes when the last FileRef to it is gone.
void Library::forget(const fs::path& path) {
  for (auto it = files.begin(); it != files.end();) {
    std::error_code ec;
    if (it->first == path || fs::equivalent(it->first, path, ec)) {
      it = files.erase(it);
    } else {
      ++it;
    }
  }
}

json Library::translation_list() const {
  json list = json::array();
  for (const Translation& t : translations) {
    json record = json::object();
    record["id"] = t.id;
    record["englishName"] = t.english_name;
    record["shortName"] = t.short_name;
    record["source"] = t.source;
    list.push_back(std::move(record));
  }
  return list;
}

// Files are keyed by path, so translations from one database share a single BibleFile and its
// connection. The index operator creates an empty slot for a new path, and the next line fills it.
// The database is opened later, by open_locked, which keeps this look-up short.
std::expected<FileRef, std::string> Library::file(std::string_view translation_id) {
  auto t = std::find_if(translations.begin(), translations.end(),
                        [&](const Translation& x) { return x.id == translation_id; });
  if (t == translations.end()) return std::unexpected("Unknown translation: " + std::string(translation_id));
  FileRef& slot = files[t->path];
  if (!slot) slot = std::make_shared<BibleFile>(t->path, t->source != "builtin");
  return slot;
}

// Pairs a copy of each translation with a shared reference to its file, so the result stays usable
// after the library lock is released and even after a rescan.
std::vector<Source> Library::sources() {
  std::vector<Source> out;
  for (const Translation& t : translations) {
    auto f = file(t.id);
    if (f) out.push_back({t, *f});
  }
  return out;
}

// An unknown translation id gives an empty list here, not an error; Library::file is what refuses
// unknown ids. The Use ends inside the callback, so the cached statement is reset before the
// connection is given back.
std::expected<json, std::string> books(BibleFile& file, std::string_view translation_id) {
  return file.with([&](Connection& c) -> std::expected<json, std::string> {
    auto use = cached(c, kBooksSql);
    if (!use) return std::unexpected(use.error());
    bind_text(*use, 1, translation_id);
    json books = json::array();
    for (;;) {
      auto row = step(*use);
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      auto id = text_at(*use, 0);
      if (!id) return std::unexpected(id.error());
      auto name = optional_text_at(*use, 1);
      if (!name) return std::unexpected(name.error());
      auto order = integer_at(*use, 2);
      if (!order) return std::unexpected(order.error());
      auto chapters = integer_at(*use, 3);
      if (!chapters) return std::unexpected(chapters.error());
      json book = json::object();
      book["id"] = std::move(*id);
      book["commonName"] = text_or_null(*name);
      book["order"] = *order;
      book["numberOfChapters"] = *chapters;
      books.push_back(std::move(book));
    }
    return books;
  });
}

// A chapter or book that does not exist gives an empty list. The column indices follow the order
// of kChapterSql.
std::expected<json, std::string> chapter(BibleFile& file, std::string_view translation_id, std::string_view book_id,
                                         std::int64_t chapter) {
  return file.with([&](Connection& c) -> std::expected<json, std::string> {
    auto use = cached(c, kChapterSql);
    if (!use) return std::unexpected(use.error());
    bind_text(*use, 1, translation_id);
    bind_text(*use, 2, book_id);
    bind_int(*use, 3, chapter);
    json verses = json::array();
    for (;;) {
      auto row = step(*use);
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      auto number = integer_at(*use, 0);
      if (!number) return std::unexpected(number.error());
      auto text = text_at(*use, 1);
      if (!text) return std::unexpected(text.error());
      auto name = optional_text_at(*use, 2);
      if (!name) return std::unexpected(name.error());
      auto book = text_at(*use, 3);
      if (!book) return std::unexpected(book.error());
      auto chapter_number = integer_at(*use, 4);
      if (!chapter_number) return std::unexpected(chapter_number.error());
      json verse = json::object();
      verse["verse"] = *number;
      verse["text"] = std::move(*text);
      verse["bookName"] = text_or_null(*name);
      verse["bookId"] = std::move(*book);
      verse["chapterNumber"] = *chapter_number;
      verses.push_back(std::move(verse));
    }
    return verses;
  });
}

// A missing verse is an empty optional, kept apart from a failure to read. The ids and numbers in
// the record are those of the request; the text and the book name come from the file.
std::expected<std::optional<json>, std::string> verse(BibleFile& file, std::string_view translation_id,
                                                      std::string_view book_id, std::uint32_t chapter,
                                                      std::uint32_t verse) {
  return file.with([&](Connection& c) -> std::expected<std::optional<json>, std::string> {
    auto use = cached(c, kVerseSql);
    if (!use) return std::unexpected(use.error());
    bind_text(*use, 1, translation_id);
    bind_text(*use, 2, book_id);
    bind_int(*use, 3, static_cast<std::int64_t>(chapter));
    bind_int(*use, 4, static_cast<std::int64_t>(verse));
    auto row = step(*use);
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<json>();
    auto text = text_at(*use, 0);
    if (!text) return std::unexpected(text.error());
    auto name = optional_text_at(*use, 1);
    if (!name) return std::unexpected(name.error());
    json record = json::object();
    record["bookId"] = std::string(book_id);
    record["chapterNumber"] = chapter;
    record["verse"] = verse;
    record["text"] = std::move(*text);
    record["bookName"] = text_or_null(*name);
    return std::optional<json>(std::move(record));
  });
}

namespace {

std::expected<json, std::string> search_on(Connection& c, std::string_view translation_id, std::string_view query,
                                           std::int64_t limit) {
  auto use = cached(c, kSearchSql);
  if (!use) return std::unexpected(use.error());
  bind_text(*use, 1, translation_id);
  bind_text(*use, 2, escape_like(query));
  bind_int(*use, 3, limit);
  return search_hits(*use);
}

// Prepared afresh on each call and finalized afterwards, unlike the search statement, which stays
// cached. COUNT yields one row even without a match, holding 0.
std::expected<std::int64_t, std::string> count_on(Connection& c, std::string_view translation_id,
                                                  std::string_view query) {
  auto use = prepare(c, kCountSql);
  if (!use) return std::unexpected(use.error());
  bind_text(*use, 1, translation_id);
  bind_text(*use, 2, escape_like(query));
  auto row = step(*use);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(std::string("COUNT answered no row"));
  return integer_at(*use, 0);
}

}  // namespace

// A blank query is answered before the file is touched, so it does not even open the database.
std::expected<json, std::string> search_limited(BibleFile& file, std::string_view translation_id,
                                                std::string_view query, std::int64_t limit) {
  if (trim(query).empty()) return json::array();
  return file.with([&](Connection& c) { return search_on(c, translation_id, query, limit); });
}

// Asks each translation except the current one for a first hit and a total, then returns the
// translations with the most matches. One that fails is reported on standard error and skipped, so
// the others still answer.
std::expected<json, std::string> search_across(std::span<const Source> sources, std::string_view query,
                                               std::string_view current_translation_id, std::uint64_t limit) {
  if (trim(query).empty()) return json::array();
  std::vector<std::pair<std::int64_t, json>> kept;
  for (const Source& source : sources) {
    const Translation& t = source.translation;
    if (t.id == current_translation_id) continue;
    // A file that ran out of time once is not asked again: the operator would wait for it on
    // every search.
    if (source.file->timed_out()) continue;
    // The probe and the count share one deadline.
    auto match = source.file->with([&](Connection& c) -> std::expected<std::optional<json>, std::string> {
      // The single hit serves twice: it becomes the sample shown for the translation, and when
      // there is none the count is not run at all.
      auto probe = search_on(c, t.id, query, 1);
      if (!probe) return std::unexpected(probe.error());
      if (probe->empty()) return std::optional<json>();
      auto count = count_on(c, t.id, query);
      if (!count) return std::unexpected(count.error());
      json m = json::object();
      m["translationId"] = t.id;
      m["englishName"] = t.english_name;
      m["shortName"] = t.short_name;
      m["count"] = *count;
      m["sample"] = std::move((*probe)[0]);
      return std::optional<json>(std::move(m));
    });
    if (!match) {
      std::fprintf(stderr, "Search across translations passed by %s: %s\n", t.id.c_str(), match.error().c_str());
      continue;
    }
    if (*match) {
      // Read out before the record is moved: as arguments of a single call, the order of the two
      // would not be fixed.
      std::int64_t count = (**match)["count"].get<std::int64_t>();
      kept.emplace_back(count, std::move(**match));
    }
  }
  // Most matches first. Stable, so translations with equal counts keep the order of sources, which
  // for a Library puts the shipped ones first.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  // A limit of 0 becomes 1, 6 stays 6 and 50 becomes 12. It is applied after all counts are in, so
  // it picks the best of all matches but does not shorten the search.
  std::size_t take = static_cast<std::size_t>(std::clamp<std::uint64_t>(limit, 1, kAcrossMax));
  json out = json::array();
  for (std::size_t i = 0; i < kept.size() && i < take; ++i) out.push_back(std::move(kept[i].second));
  return out;
}

std::expected<json, std::string> Library::books(std::string_view translation_id) {
  auto f = file(translation_id);
  if (!f) return std::unexpected(f.error());
  // The namespace is spelled out because the member function of the same name hides the free one.
  // The first star unwraps the expected value, the second the shared pointer.
  return app::books(**f, translation_id);
}

std::expected<json, std::string> Library::chapter(std::string_view translation_id, std::string_view book_id,
                                                  std::int64_t chapter) {
  auto f = file(translation_id);
  if (!f) return std::unexpected(f.error());
  return app::chapter(**f, translation_id, book_id, chapter);
}

std::expected<std::optional<json>, std::string> Library::verse(std::string_view translation_id,
                                                               std::string_view book_id, std::uint32_t chapter,
                                                               std::uint32_t verse) {
  auto f = file(translation_id);
  if (!f) return std::unexpected(f.error());
  return app::verse(**f, translation_id, book_id, chapter, verse);
}

std::expected<json, std::string> Library::search_limited(std::string_view translation_id, std::string_view query,
                                                         std::int64_t limit) {
  // Tested before the look-up, so a blank query with an unknown translation id gives an empty list
  // and not an error.
  if (trim(query).empty()) return json::array();
  auto f = file(translation_id);
  if (!f) return std::unexpected(f.error());
  return app::search_limited(**f, translation_id, query, limit);
}

std::expected<json, std::string> Library::search_across(std::string_view query,
                                                         std::string_view current_translation_id,
                                                         std::uint64_t limit) {
  if (trim(query).empty()) return json::array();
  return app::search_across(sources(), query, current_translation_id, limit);
}

// --- Channels --------------------------------------------------------------------------------------
//
// Each body reads its arguments, looks the file up through `file_of` and queries it. The arms
// pass a look-up that holds the library lock only for the look-up itself.

namespace {

template <class FileOf>
Reply books_body(FileOf&& file_of, const json& args) {
  std::string translation = text(args, 0);
  // Holding f until the query returns keeps the BibleFile alive, even if a rescan clears the
  // library's table meanwhile.
  auto f = file_of(translation);
  if (!f) return std::unexpected(f.error());
  return books(**f, translation);
}

template <class FileOf>
Reply chapter_body(FileOf&& file_of, const json& args) {
  std::string translation = text(args, 0);
  std::string book = text(args, 1);
  // The number is read before the look-up, so an unusable chapter number is reported ahead of an
  // unknown translation.
  auto number_read = number(arg(args, 2));
  if (!number_read) return std::unexpected(number_read.error());
  auto f = file_of(translation);
  if (!f) return std::unexpected(f.error());
  return chapter(**f, translation, book, *number_read);
}

template <class FileOf>
Reply search_body(FileOf&& file_of, const json& args) {
  std::string translation = text(args, 0);
  std::string query = text(args, 1);
  if (trim(query).empty()) return json::array();
  auto f = file_of(translation);
  if (!f) return std::unexpected(f.error());
  return search_limited(**f, translation, query, kSearchLimit);
}

struct AcrossArgs {
  std::string query;
  std::string current;
  std::uint64_t limit = kAcrossDefault;
};

// A maxResults that is missing, negative, fractional or no number leaves the default of 6 in
// place. 0 and very large values pass through unchanged, and search_across clamps them.
AcrossArgs across_args(const json& args) {
  const json& options = arg(args, 0);
  AcrossArgs out{field(options, "query"), field(options, "currentTranslationId")};
  if (options.is_object()) {
    auto found = options.find("maxResults");
    if (found != options.end()) {
      if (found->is_number_unsigned()) {
        out.limit = found->get<std::uint64_t>();
      } else if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
        out.limit = static_cast<std::uint64_t>(found->get<std::int64_t>());
      }
    }
  }
  return out;
}

}  // namespace

// Rescans on every call, whereas the channel's arm goes through current_translations and rescans
// only when the folder has changed.
Reply get_translations(Library& library) { return library.refresh(); }

Reply get_books(Library& library, const json& args) {
  return books_body([&](std::string_view id) { return library.file(id); }, args);
}

Reply get_chapter(Library& library, const json& args) {
  return chapter_body([&](std::string_view id) { return library.file(id); }, args);
}

Reply search_verses(Library& library, const json& args) {
  return search_body([&](std::string_view id) { return library.file(id); }, args);
}

Reply search_verses_across_translations(Library& library, const json& args) {
  AcrossArgs a = across_args(args);
  return library.search_across(a.query, a.current, a.limit);
}

// The lock is held for the look-up alone. The returned reference keeps the file usable after that,
// so a slow query does not hold up others that need the library.
std::expected<FileRef, std::string> file_of(Shared& shared, std::string_view translation_id) {
  return shared.library.with([&](Library& library) { return library.file(translation_id); });
}

// Copies the two paths under the lock, scans without it, and takes it again to adopt the result,
// so lookups go on with the old list during the scan. When two refreshes overlap, the one adopted
// last stays.
std::expected<json, std::string> refresh_library(Shared& shared) {
  auto [shipped, folder] = shared.library.with([](Library& library) {
    return std::pair(library.shipped_db_path, library.user_bibles_dir);
  });
  Scan scan = scan_bibles(shipped, folder);
  return shared.library.with([&](Library& library) { return library.adopt(std::move(scan)); });
}

std::expected<json, std::string> current_translations(Shared& shared) {
  // Listing the folder is cheap; opening every file in it is what a rescan costs.
  std::optional<json> unchanged = shared.library.with([](Library& library) -> std::optional<json> {
    if (library.folder_changed()) return std::nullopt;
    return library.translation_list();
  });
  // The rescan is started only after the callback above has returned, because refresh_library
  // takes the library lock itself.
  if (unchanged) return *unchanged;
  return refresh_library(shared);
}

namespace {

Reply arm_translations(Call& call) { return current_translations(call.shared); }

Reply arm_books(Call& call) {
  return books_body([&](std::string_view id) { return file_of(call.shared, id); }, call.args);
}

Reply arm_chapter(Call& call) {
  return chapter_body([&](std::string_view id) { return file_of(call.shared, id); }, call.args);
}

Reply arm_search(Call& call) {
  return search_body([&](std::string_view id) { return file_of(call.shared, id); }, call.args);
}

Reply arm_search_across(Call& call) {
  AcrossArgs a = across_args(call.args);
  if (trim(a.query).empty()) return json::array();
  // Only the list of sources is gathered under the lock; the searches, which may take up to a
  // deadline for each file, run after it is released.
  std::vector<Source> sources = call.shared.library.with([](Library& library) { return library.sources(); });
  return search_across(sources, a.query, a.current, a.limit);
}

constexpr Channel kChannels[] = {
    {"get-translations", arm_translations},
    {"get-books", arm_books},
    {"get-chapter", arm_chapter},
    {"search-verses", arm_search},
    {"search-verses-across-translations", arm_search_across},
};

}  // namespace

std::span<const Channel> bible_channels() { return kChannels; }

}  // namespace app
