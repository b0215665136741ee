// The canon: the books of one translation, in canonical order, with the last verse number of
// every chapter, read from a Bible database. The reference finder and the topic table check
// chapter and verse numbers against it.
//
//   auto canon = scripture::Canon::from_db("resources/bible.db", "eng_kjv");
//   if (!canon) std::fprintf(stderr, "%s\n", canon.error().c_str());
//
// A canon is built once and then only read; it may be shared between threads without a lock.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

struct sqlite3;

namespace scripture {

struct Book {
  std::string id;    // the book's code in the database, such as "PSA"
  std::string name;  // its commonName as stored, such as "1 Samuel"
  // Element k is the highest verse number of chapter k + 1 (chapters are numbered without gaps).
  std::vector<std::uint16_t> chapters;
};

struct Canon {
  std::vector<Book> books;  // canonical order; a book's index is its position here

  // Opens the file in SQLite's ordinary mode (read and write, created when missing, URI names
  // accepted) and reads it; only reads are run. Fails with the database library's message and
  // returns no partial canon. A translation the file does not hold gives an empty canon.
  static std::expected<Canon, std::string> from_db(const std::string& path,
                                                   const std::string& translation_id);
  // The same over a connection the caller owns.
  static std::expected<Canon, std::string> from_connection(sqlite3* db,
                                                           const std::string& translation_id);
};

}  // namespace scripture
