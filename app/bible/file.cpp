// Opening a Bible file: read-only, immutable and hardened against what the file may hold, with a
// deadline on every query; and the per-file lock and connection of BibleFile.
#include <sqlite3.h>
#include <sys/stat.h>

#include <string>

#include "bible/bible.hpp"
#include "bible/statement.hpp"
#include "bible/text.hpp"

namespace app {

namespace fs = std::filesystem;

namespace {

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
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
  sqlite3_exec(db, "PRAGMA cell_size_check = ON", nullptr, nullptr, nullptr);
}

// SQLite calls this every few hundred virtual-machine steps; a non-zero answer interrupts the
// statement.
int past_deadline(void* data) {
  auto* deadline = static_cast<Connection::Deadline*>(data);
  if (deadline->until == std::chrono::steady_clock::time_point{}) return 0;
  if (std::chrono::steady_clock::now() < deadline->until) return 0;
  deadline->expired = true;
  return 1;
}

// The URI of a file opened immutable: SQLite then takes no locks and never creates the -wal
// and -shm files beside it, even for a database left in WAL mode.
std::string immutable_uri(const std::string& native) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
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

}  // namespace

Timed::Timed(Connection& c, std::chrono::milliseconds budget) : c_(c) {
  c_.deadline->until = std::chrono::steady_clock::now() + budget;
  c_.deadline->expired = false;
}

Timed::~Timed() { c_.deadline->until = {}; }

bool Timed::expired() const { return c_.deadline->expired; }

bool BibleFile::is_open() const { return connection_.has_value(); }

void BibleFile::recheck() {
  timed_out_ = false;
  recheck_ = true;
}

std::optional<BibleFile::Stamp> BibleFile::stamp(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  Stamp s;
  s.device = static_cast<std::uint64_t>(st.st_dev);
  s.inode = static_cast<std::uint64_t>(st.st_ino);
  s.size = static_cast<std::int64_t>(st.st_size);
  s.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.changed_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return s;
}

std::expected<Connection*, std::string> BibleFile::open_locked() {
  if (connection_ && recheck_.exchange(false)) {
    // The change time moves with every write, rename and permission change, which the
    // modification time alone may not show. A file that cannot be looked at now is opened
    // afresh, so it fails as it would for a first query.
    std::optional<Stamp> now = stamp(path_);
    if (!now || !opened_as_ || *now != *opened_as_) {
      connection_.reset();
      opened_as_.reset();
    }
  }
  if (!connection_) {
    recheck_ = false;
    // Taken before the open: a file replaced in between looks changed at the next check, and is
    // opened once more, never the other way round.
    std::optional<Stamp> before = stamp(path_);
    auto opened = open_read_only(path_);
    if (!opened) return std::unexpected(opened.error());
    connection_ = std::move(*opened);
    opened_as_ = before;
  }
  return &*connection_;
}

std::string BibleFile::explain(Connection& c, bool expired, const std::string& error) const {
  std::string file = "The Bible file " + path_text(path_);
  if (expired) return file + " took too long to answer.";
  if (sqlite3_errcode(c.db.get()) == SQLITE_TOOBIG) return file + " holds a text too large to read.";
  if (error == kTooMuch) return file + " holds more than a Bible can.";
  return error;
}

std::expected<Connection, std::string> open_read_only(const fs::path& path) {
  const std::string& native = path.native();
  if (native.find('\0') != std::string::npos) {
    return std::unexpected("Could not open " + path_text(path) + ": path holds a NUL byte");
  }
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(immutable_uri(native).c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  Connection c;
  c.db.reset(raw);
  if (rc != SQLITE_OK) {
    std::string error = raw ? db_error(raw) : sqlite3_errstr(rc);
    return std::unexpected("Could not open " + path_text(path) + ": " + error);
  }
  harden(raw);
  sqlite3_progress_handler(raw, 1000, past_deadline, c.deadline.get());
  // Room for the pages of a few whole translations (the default is 2 MiB), so that a search, a
  // scan of every verse, finds them in memory on the next call. Pages are taken as they are read.
  sqlite3_exec(raw, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
  return c;
}

}  // namespace app
