// selvane-topical: writes the topical table that the application embeds.
//
//   selvane-topical NAVE.imp BIBLE.db OUT.tsv
//
// NAVE.imp is the export of the SWORD module "Nave" (`mod2imp Nave`), BIBLE.db the shipped
// Bible database, whose "eng_kjv" canon gives the book order and the chapter sizes and whose
// verse texts give the links their votes (votes.hpp). The counts
// of what was read, repaired and dropped go to standard output for the build log.
#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "nave.hpp"
#include "scripture/shipped.hpp"
#include "votes.hpp"

namespace {

// Chapters per book in the Protestant canon; a database whose books differ in order or count
// would put the table's book numbers out of step with the canon that reads it.
constexpr std::array<int, 66> expected_chapters = {
    50, 40, 27, 36, 34, 24, 21, 4,  31, 24, 22, 25, 29, 36, 10, 13, 10, 42, 150, 31, 12, 8,
    66, 52, 5,  48, 12, 14, 3,  9,  1,  4,  7,  3,  3,  3,  2,  14, 4,  28,  16, 24, 21, 28,
    16, 16, 13, 6,  6,  4,  4,  5,  3,  6,  4,  3,  1,  13, 5,  5,  3,  5,   1,  1,  1,  22};

// Recorded in the table's first line.
constexpr const char* notice =
    "Nave's Topical Bible (Orville J. Nave, 1896), Public Domain; SWORD module \"Nave\" 3.0 "
    "(Debian package sword-dict-naves, https://gitlab.com/crosswire-bible-society/nave, "
    "text from https://ccel.org/ccel/n/nave/bible.xml); the source has no votes: a link's votes "
    "are 10 plus 10 times the word-index score (BM25) of its first verse's text in the shipped "
    "translations for the words of the topic's name, compared by their Snowball stems";

// Fills `out` with the verse count of each chapter and `ids` with the database's book ids, both in
// canon order, so index i stands for book number i + 1 in each. `read_verses` relies on that to
// turn an id back into a number. True is returned only after the result has matched
// `expected_chapters`; on false the two vectors may be partly filled and `error` says why.
bool read_canon(const char* path, topical::ChapterSizes& out, std::vector<std::string>& ids, std::string& error) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    error = std::string("cannot open ") + path + ": " + sqlite3_errmsg(db);
    // A failed open can still leave a handle that holds the message, so the message is copied
    // first and the handle closed after it.
    sqlite3_close(db);
    return false;
  }
  sqlite3_stmt* books = nullptr;
  sqlite3_stmt* chapters = nullptr;
  // If the first prepare fails the second is not tried and its pointer stays null, which
  // `sqlite3_finalize` accepts.
  bool ok =
      sqlite3_prepare_v2(db, "SELECT id FROM Book WHERE translationId = 'eng_kjv' ORDER BY \"order\"",
                         -1, &books, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db,
                         "SELECT chapterNumber, MAX(number) FROM ChapterVerse WHERE translationId "
                         "= 'eng_kjv' AND bookId = ?1 GROUP BY chapterNumber ORDER BY chapterNumber",
                         -1, &chapters, nullptr) == SQLITE_OK;
  while (ok && sqlite3_step(books) == SQLITE_ROW) {
    std::string id = reinterpret_cast<const char*>(sqlite3_column_text(books, 0));
    ids.push_back(id);
    // One prepared statement serves all books. SQLite refuses a new binding on a statement that is
    // still being stepped, so the reset comes before the bind.
    sqlite3_reset(chapters);
    sqlite3_bind_text(chapters, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::uint16_t> sizes;
    int expect = 1;
    while (sqlite3_step(chapters) == SQLITE_ROW) {
      // A chapter's size is later looked up at index chapter - 1, so a gap would shift all that
      // follow. With chapters 1, 2, 4 the third row gives 4 where 3 is expected, and reading
      // stops.
      if (sqlite3_column_int(chapters, 0) != expect++) {
        error = "chapters of " + id + " are not numbered 1, 2, 3...";
        ok = false;
        break;
      }
      sizes.push_back(static_cast<std::uint16_t>(sqlite3_column_int(chapters, 1)));
    }
    out.push_back(std::move(sizes));
  }
  // A message set in the loop is kept; otherwise SQLite's own is taken, while the connection it
  // belongs to is still open.
  if (!ok && error.empty()) error = sqlite3_errmsg(db);
  sqlite3_finalize(books);
  sqlite3_finalize(chapters);
  sqlite3_close(db);
  if (!ok) return false;
  // The book count is settled first, which keeps the index into `expected_chapters` in range
  // below.
  if (out.size() != expected_chapters.size()) {
    error = "the eng_kjv canon has " + std::to_string(out.size()) + " books, not 66";
    return false;
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (static_cast<int>(out[i].size()) != expected_chapters[i]) {
      error = "book " + std::to_string(i + 1) + " of the eng_kjv canon has " +
              std::to_string(out[i].size()) + " chapters, not " +
              std::to_string(expected_chapters[i]);
      return false;
    }
  }
  return true;
}

// Every verse text of the shipped translations, by BBCCCVVV code; books outside the canon's
// ids are skipped.
bool read_verses(const char* path, const std::vector<std::string>& ids, topical::VerseWords& words,
                 std::string& error) {
  // Reverses `ids`: the id at index 0 maps to book 1, the one at index 65 to book 66.
  std::unordered_map<std::string, std::uint32_t> number;
  for (std::size_t i = 0; i < ids.size(); ++i) number.emplace(ids[i], static_cast<std::uint32_t>(i + 1));
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    error = std::string("cannot open ") + path + ": " + sqlite3_errmsg(db);
    sqlite3_close(db);
    return false;
  }
  sqlite3_stmt* verses = nullptr;
  bool ok = sqlite3_prepare_v2(db,
                               "SELECT bookId, chapterNumber, number, text FROM ChapterVerse WHERE translationId = ?1",
                               -1, &verses, nullptr) == SQLITE_OK;
  std::size_t read = 0;
  for (const std::string& translation : scripture::kShippedTranslations) {
    if (!ok) break;
    sqlite3_reset(verses);
    sqlite3_bind_text(verses, 1, translation.c_str(), -1, SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(verses)) == SQLITE_ROW) {
      auto book = number.find(reinterpret_cast<const char*>(sqlite3_column_text(verses, 0)));
      if (book == number.end()) continue;
      const auto chapter = static_cast<std::uint32_t>(sqlite3_column_int(verses, 1));
      const auto verse = static_cast<std::uint32_t>(sqlite3_column_int(verses, 2));
      // Book 43, chapter 3, verse 16 gives 43003016, the same form as the start of a link in the
      // table. Each translation adds its text under the same code.
      words.add(book->second * 1'000'000u + chapter * 1'000u + verse,
                reinterpret_cast<const char*>(sqlite3_column_text(verses, 3)));
      ++read;
    }
    // The loop ends on any result but a row; only SQLITE_DONE means that all rows were read, so an
    // error midway is not taken for a short translation.
    ok = rc == SQLITE_DONE;
  }
  if (!ok) error = sqlite3_errmsg(db);
  sqlite3_finalize(verses);
  sqlite3_close(db);
  // A query without matching rows succeeds too, and would leave no words to compute votes from.
  if (ok && read == 0) {
    error = std::string("no verse texts in ") + path;
    ok = false;
  }
  return ok;
}

}  // namespace

// Returns 2 for a wrong argument count and 1 for input or output that fails a check.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s NAVE.imp BIBLE.db OUT.tsv\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  std::stringstream imp;
  imp << in.rdbuf();

  topical::ChapterSizes chapters;
  std::vector<std::string> ids;
  topical::VerseWords words;
  std::string error;
  // The order matters: `read_verses` needs the ids that `read_canon` fills, and is not run if that
  // fails.
  if (!read_canon(argv[2], chapters, ids, error) || !read_verses(argv[2], ids, words, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }

  auto table = topical::build(imp.str(), chapters);
  const auto& c = table.counts;
  // `links` is counted after repeats are removed. An empty or unrelated export ends here, before
  // any output is touched.
  if (c.links == 0) {
    std::fprintf(stderr, "%s: no links read from %s\n", argv[0], argv[1]);
    return 1;
  }

  std::filesystem::path out = argv[3];
  // The table is written beside its target, as OUT.tsv.tmp, and then renamed over it, so a failed
  // write leaves an earlier OUT.tsv as it was.
  std::filesystem::path tmp = out;
  tmp += ".tmp";
  {
    std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
    file << topical::write(table, notice, topical::topic_votes(table, words));
    // Flushing brings out errors still hidden by buffering, and a failed open shows here as well.
    // The block's end closes the file before the rename.
    if (!file.flush()) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], tmp.c_str());
      return 1;
    }
  }
  std::filesystem::rename(tmp, out);

  // The arguments match the placeholders by position, so a new count must go into both at the same
  // place. Headwords that reduce to one name share a topic, so topics can be fewer than the
  // headwords kept.
  std::printf(
      "topical table: %zu headwords, %zu references -> %zu topics, %zu links\n"
      "  repaired: %zu one-chapter references (\"Jude 1\" + \":9\"), %zu numbered-book "
      "references (\"Azariah 2\" + \"Ch 31:10\")\n"
      "  dropped: %zu outside the 66 books, %zu not in the canon, %zu unreadable, %zu repeats; "
      "%zu range ends cut back\n"
      "  headwords left out: %zu without references, %zu without a name\n",
      c.headwords, c.references, c.topics, c.links, c.repaired_one_chapter,
      c.repaired_numbered_book, c.outside_canon, c.not_in_canon, c.unreadable, c.duplicates,
      c.ends_clamped, c.headwords_without_links, c.headwords_without_name);
  return 0;
}
