/*
 * Runs SQL on a SQLite connection and reads the results with checks on their size and type. A
 * caller gets a Use from cached or prepare, binds its values, then calls step and reads the
 * columns of each row until step answers false. The Use carries the row and byte totals that step
 * and text_at hold against the limits, so the limits apply to one run of a statement. When it
 * ends, a statement of its own is finalized, while one from the cache is reset for the next
 * caller.
 */
#include "bible/statement.hpp"

namespace app {

// With sqlite3_close_v2 the connection may be closed while statements are still open: SQLite
// releases it once the last of them is finalized.
void Connection::CloseDb::operator()(sqlite3* db) const { sqlite3_close_v2(db); }
void Connection::Finalize::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

std::string db_error(sqlite3* db) { return sqlite3_errmsg(db); }

Use::~Use() {
  // Null after a move or a failed prepare, when there is nothing to release.
  if (!statement) return;
  if (owned) {
    sqlite3_finalize(statement);
  } else {
    // The reset ends a read that stopped before its last row, which would otherwise stay open on
    // the connection. Clearing the bindings keeps one caller's values from reaching the next.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
  }
}

std::expected<Use, std::string> prepare(Connection& c, std::string_view sql) {
  Use use;
  if (sqlite3_prepare_v2(c.db.get(), sql.data(), static_cast<int>(sql.size()), &use.statement, nullptr) !=
      SQLITE_OK) {
    return std::unexpected(db_error(c.db.get()));
  }
  use.owned = true;
  return use;
}

std::expected<Use, std::string> cached(Connection& c, std::string_view sql) {
  // The key is the SQL text itself, so two uses of the same text on one connection share one
  // statement. Let the first Use end before asking for it again, or they would disturb each
  // other's rows.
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

void bind_text(Use& use, int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller may pass a temporary.
  // Parameters are numbered from 1, while the column readers count from 0.
  sqlite3_bind_text(use.statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}
void bind_int(Use& use, int index, std::int64_t value) { sqlite3_bind_int64(use.statement, index, value); }

std::expected<bool, std::string> step(Use& use) {
  int rc = sqlite3_step(use.statement);
  if (rc == SQLITE_ROW) {
    // The row numbered kMaxRows is still delivered; the one after it is an error.
    if (++use.rows > kMaxRows) return std::unexpected(std::string(kTooMuch));
    return true;
  }
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(db_error(sqlite3_db_handle(use.statement)));
}

namespace {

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
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // The smallest code point each length may encode, indexed by that length. The bytes C0 AF
    // decode to 2F, below the 80 that two bytes require, so this overlong form is refused.
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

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

std::string wrong_type(Use& use, int i) {
  return "Invalid column type " + std::string(type_name(sqlite3_column_type(use.statement, i))) +
         " at index: " + std::to_string(i) + ", name: " + column_name(use, i);
}

}  // namespace

std::expected<std::string, std::string> text_at(Use& use, int i) {
  // The type is tested first because sqlite3_column_text would convert a number to text and hide
  // the mismatch.
  if (sqlite3_column_type(use.statement, i) != SQLITE_TEXT) return std::unexpected(wrong_type(use, i));
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(use.statement, i));
  auto size = static_cast<std::size_t>(sqlite3_column_bytes(use.statement, i));
  use.bytes += size;
  // The total is checked before the text is copied into a string.
  if (use.bytes > kMaxReadBytes) return std::unexpected(std::string(kTooMuch));
  std::string text(p ? p : "", size);
  if (!valid_utf8(text)) {
    return std::unexpected("Invalid UTF-8 text at index: " + std::to_string(i) + ", name: " + column_name(use, i));
  }
  return text;
}

std::expected<std::optional<std::string>, std::string> optional_text_at(Use& use, int i) {
  // Only NULL is excused; a number or blob still fails in text_at.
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

}  // namespace app
