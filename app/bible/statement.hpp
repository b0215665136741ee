#pragma once
// The statement helpers the library's files share: a prepared statement in use, its steps under
// the row limit, and column readers that check what a file hands back (an untrusted file may put
// any type or any bytes in any column).
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bible/bible.hpp"

namespace app {

// Reading helpers fail with this when a statement reads past kMaxRows or kMaxReadBytes; the file
// turns it into a sentence that names the file.
inline constexpr std::string_view kTooMuch = "The statement read more than a Bible holds.";

std::string db_error(sqlite3* db);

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
  Use(Use&& other) noexcept
      : statement(std::exchange(other.statement, nullptr)), owned(other.owned), rows(other.rows), bytes(other.bytes) {}
  ~Use();
};

// A statement of its own, finalized when the Use ends.
std::expected<Use, std::string> prepare(Connection& c, std::string_view sql);
// The connection's cached statement for `sql`, prepared on first use.
std::expected<Use, std::string> cached(Connection& c, std::string_view sql);

void bind_text(Use& use, int index, std::string_view text);
void bind_int(Use& use, int index, std::int64_t value);

// One step: true for a row, false when done, or the database's message.
std::expected<bool, std::string> step(Use& use);

// Column readers: a text column must hold valid UTF-8 text, an integer column an integer;
// anything else is the row's error, so no partial list ever leaves a query.
std::expected<std::string, std::string> text_at(Use& use, int i);
std::expected<std::optional<std::string>, std::string> optional_text_at(Use& use, int i);
std::expected<std::int64_t, std::string> integer_at(Use& use, int i);

json text_or_null(const std::optional<std::string>& text);

// Every row of `use`, each made into one JSON value by `read` (which answers it or an error).
template <class Read>
std::expected<json, std::string> json_rows(Use& use, Read read) {
  json out = json::array();
  for (;;) {
    auto row = step(use);
    if (!row) return std::unexpected(row.error());
    if (!*row) return out;
    auto item = read(use);
    if (!item) return std::unexpected(item.error());
    out.push_back(std::move(*item));
  }
}

}  // namespace app
