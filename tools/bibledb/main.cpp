// bibledb: builds the shipped Bible database from the SWORD modules of Debian's sword-text-kjv
// and sword-text-web, exported verse by verse with mod2imp.
//
//   bibledb --output build/resources/bible.db [--mod2imp /usr/bin/mod2imp]
//
// The database is written beside the target and renamed over it only after every check has
// passed, so a failed build never leaves a half-made file behind. Exit status 0 on success,
// 1 with the reasons on standard error otherwise.
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "books.hpp"
#include "osis.hpp"

// Handed to posix_spawnp so that mod2imp runs with the environment of this process.
extern char** environ;

namespace bibledb {
namespace {

namespace fs = std::filesystem;

struct Module {
  std::string_view sword;  // module name for mod2imp
  std::string_view id;
  std::string_view english_name;
  std::string_view short_name;
};

// The King James entry must stay first: check() takes the first text as the reference grid and
// names it eng_kjv in its messages.
inline constexpr std::array<Module, 2> kModules{{
    {"engKJV2006eb", "eng_kjv", "King James Version", "KJV"},
    {"engWEB2015eb", "eng_web", "World English Bible", "WEB"},
}};

// What the 1769 King James text must come to; the other texts are held to its chapter grid.
inline constexpr std::size_t kKjvVerses = 31102;
// Compared with the sum of each book's last chapter number, not with a count of distinct chapters;
// check() looks for skipped chapters separately.
inline constexpr std::size_t kKjvChapters = 1189;
// A few verses of the critical-text translations are only a footnote (Luke 17:36, Acts 8:37).
inline constexpr std::size_t kMaxEmptyVerses = 40;
// The longest real verses (Esther 8:9, the WEB's Romans 14:23 with its doxology) come to about
// 550 characters. A verse far beyond that has swallowed something that is not verse text: a
// glossary, a preface, a block of notes.
inline constexpr std::size_t kMaxVerseChars = 1000;
// Both modules mark the words of Jesus in about two thousand places; far fewer means the
// markers got lost on the way.
inline constexpr std::size_t kMinJesusSpans = 1500;

struct Verse {
  int chapter = 0;
  int number = 0;
  std::string text;
};

struct Book {
  const BookName* name = nullptr;
  std::vector<Verse> verses;  // canonical order
  // Number of the last chapter that holds a verse, 0 for a book without verses.
  int chapters = 0;
};

struct Text {
  // Not owned; it points into kModules, which outlives every Text.
  const Module* module = nullptr;
  std::vector<Book> books;         // the 66 books in canonical order
  std::vector<std::string> empty;  // "LUK 17:36": verses that are only a note here
};

std::string verse_name(const Book& book, int chapter, int verse) {
  return std::string(book.name->id) + " " + std::to_string(chapter) + ":" + std::to_string(verse);
}

// Characters of a verse text, the words-of-Jesus markers left out.
std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    // UTF-8 continuation bytes have the form 10xxxxxx and are passed over, so a curly apostrophe
    // (E2 80 99) counts as one character, not three.
    if ((u & 0xC0) != 0x80 && c != kJesusOpen && c != kJesusClose) ++n;
  }
  return n;
}

// Runs mod2imp without a shell and answers its standard output.
std::expected<std::string, std::string> export_module(const std::string& mod2imp,
                                                      std::string_view module) {
  int fds[2];
  if (pipe(fds) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the write end of the pipe. Both original descriptors are
  // closed only after this copy, since the actions run in the order they were added.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  // argv needs a writable, null-terminated string, which a string_view does not promise.
  std::string name(module);
  char* argv[] = {const_cast<char*>(mod2imp.c_str()), name.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, mod2imp.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write end before reading: while any copy stays open, read() would
  // never report the end of the output.
  close(fds[1]);
  // posix_spawnp returns its error number instead of setting errno, hence strerror(rc).
  if (rc != 0) {
    close(fds[0]);
    return std::unexpected("cannot run " + mod2imp + ": " + std::strerror(rc));
  }
  std::string out;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  // Waiting comes after the pipe is drained. The other way round, a child with more output than
  // the pipe holds would block on writing while we block on its exit.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal counts as failure too, and the output read so far is then discarded.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::unexpected(mod2imp + " " + name + " failed (is the module installed?)");
  }
  return out;
}

// Sorts the exported entries into one slot per canonical book, turning each body into plain text
// on the way. Entries that are not canonical verses are skipped silently, empty verses are only
// noted, and a verse that appears twice rejects the whole text.
std::expected<Text, std::string> collect(const Module& module, std::string_view exported) {
  std::unordered_map<std::string_view, std::size_t> by_name;
  for (std::size_t i = 0; i < kBooks.size(); ++i) by_name.emplace(kBooks[i].sword, i);
  Text text;
  text.module = &module;
  // Every book gets its slot up front, so slot i matches kBooks[i] even when the module has no
  // verse for it; check_texts reports such a book later.
  text.books.resize(kBooks.size());
  for (std::size_t i = 0; i < kBooks.size(); ++i) text.books[i].name = &kBooks[i];

  for (const ImpEntry& entry : parse_imp(exported)) {
    auto key = parse_key(entry.key);
    if (!key) continue;  // module and testament headings
    auto found = by_name.find(key->book);
    if (found == by_name.end()) continue;  // books outside the Protestant canon
    if (key->chapter <= 0 || key->verse <= 0) continue;  // book and chapter introductions
    Book& book = text.books[found->second];
    std::string plain = plain_text(entry.body);
    // The verse stays out of the book and so out of the database; its name is kept for the limit
    // in check() and the final summary.
    if (plain.empty()) {
      text.empty.push_back(verse_name(book, key->chapter, key->verse));
      continue;
    }
    book.verses.push_back({key->chapter, key->verse, std::move(plain)});
  }

  for (Book& book : text.books) {
    // Chapter and verse compare as numbers, so 2:1 comes before 10:1. The order is needed by the
    // duplicate test below, by the last-chapter lookup and by write_db, which inserts verses as
    // they stand here.
    std::stable_sort(book.verses.begin(), book.verses.end(), [](const Verse& a, const Verse& b) {
      return std::pair(a.chapter, a.number) < std::pair(b.chapter, b.number);
    });
    // After sorting, equal positions are neighbours, so comparing each verse with the one before
    // finds every duplicate.
    for (std::size_t i = 1; i < book.verses.size(); ++i) {
      const Verse& a = book.verses[i - 1];
      const Verse& b = book.verses[i];
      if (a.chapter == b.chapter && a.number == b.number) {
        return std::unexpected(std::string(module.id) + ": " + verse_name(book, b.chapter, b.number) +
                               " appears twice");
      }
    }
    book.chapters = book.verses.empty() ? 0 : book.verses.back().chapter;
  }
  return text;
}

// Last verse number of every chapter, by book id.
using Grid = std::map<std::string_view, std::map<int, int>>;

Grid grid_of(const Text& text) {
  Grid grid;
  for (const Book& book : text.books) {
    // Creates the entry even for a book without verses, which then has an empty chapter map.
    auto& chapters = grid[book.name->id];
    // A chapter seen for the first time starts at 0, so verses 1, 2 and 5 leave 5; gaps inside a
    // chapter do not show in the grid.
    for (const Verse& v : book.verses) chapters[v.chapter] = std::max(chapters[v.chapter], v.number);
  }
  return grid;
}

// Tests each verse for traces of a failed conversion and appends everything it finds, so one run
// shows all the problems of a text.
void check_texts(const Text& text, std::vector<std::string>& problems) {
  std::string_view id = text.module->id;
  auto problem = [&](std::string what) { problems.push_back(std::string(id) + ": " + what); };
  std::size_t spans = 0;
  for (const Book& book : text.books) {
    if (book.verses.empty()) {
      problem(std::string(book.name->id) + " has no verses");
      continue;
    }
    for (const Verse& v : book.verses) {
      std::string_view t = v.text;
      std::string where = verse_name(book, v.chapter, v.number);
      if (!markers_balanced(t)) problem(where + " has unbalanced words-of-Jesus markers");
      if (std::size_t n = characters(t); n > kMaxVerseChars) {
        problem(where + " holds " + std::to_string(n) + " characters (at most " +
                std::to_string(kMaxVerseChars) + " for a verse): it is not verse text alone");
      }
      // plain_text decodes entities, so a literal &lt; in the source is reported here just like a
      // leftover tag.
      if (t.find_first_of("<>") != std::string_view::npos) problem(where + " still holds markup");
      // plain_text replaces the raw pilcrow bytes, but one written as the entity &#182; would get
      // through to this test.
      if (t.find("\xC2\xB6") != std::string_view::npos) problem(where + " still holds a pilcrow");
      // front() and back() need a non-empty text; collect() has kept empty ones out.
      if (t.find("  ") != std::string_view::npos || t.front() == ' ' || t.back() == ' ') {
        problem(where + " has stray spaces");
      }
      for (char c : t) {
        auto u = static_cast<unsigned char>(c);
        // The two markers are control characters themselves and must be let through.
        if (u < 0x20 && c != kJesusOpen && c != kJesusClose) {
          problem(where + " holds a control character");
          break;
        }
        if (c == kJesusOpen) ++spans;
      }
    }
  }
  if (spans < kMinJesusSpans) {
    problem("only " + std::to_string(spans) + " words-of-Jesus spans (expected at least " +
            std::to_string(kMinJesusSpans) + ")");
  }
}

// Runs every test on the collected texts before anything is written; an empty result means they
// passed. Needs at least one text, with the King James first.
std::vector<std::string> check(const std::vector<Text>& texts) {
  std::vector<std::string> problems;
  const Text& kjv = texts.front();
  std::size_t verses = 0, chapters = 0;
  for (const Book& book : kjv.books) {
    verses += book.verses.size();
    chapters += static_cast<std::size_t>(book.chapters);
  }
  if (verses != kKjvVerses) {
    problems.push_back("eng_kjv: " + std::to_string(verses) + " verses (expected " +
                       std::to_string(kKjvVerses) + ")");
  }
  if (chapters != kKjvChapters) {
    problems.push_back("eng_kjv: " + std::to_string(chapters) + " chapters (expected " +
                       std::to_string(kKjvChapters) + ")");
  }
  // Unlike the other texts, this one may have no empty verse at all; only the first is named.
  if (!kjv.empty.empty()) problems.push_back("eng_kjv: empty verse " + kjv.empty.front());
  Grid reference = grid_of(kjv);
  for (const Book& book : kjv.books) {
    // Every chapter from 1 to the last must hold verses.
    auto& grid = reference[book.name->id];
    // The grid counts distinct chapters while book.chapters is the highest number. Chapters 1, 2
    // and 4 give 3 against 4, so the gap is reported.
    if (static_cast<int>(grid.size()) != book.chapters) {
      problems.push_back("eng_kjv: " + std::string(book.name->id) + " skips a chapter");
    }
  }

  for (std::size_t i = 1; i < texts.size(); ++i) {
    const Text& other = texts[i];
    std::string id(other.module->id);
    Grid grid = grid_of(other);
    for (const Book& book : other.books) {
      const auto& want = reference[book.name->id];
      const auto& have = grid[book.name->id];
      // Sizes are compared first because this form of std::equal would otherwise run past the end
      // of a shorter map. Only chapter numbers must agree; the last verse numbers may differ.
      if (want.size() != have.size() || !std::equal(want.begin(), want.end(), have.begin(),
                                                    [](auto& a, auto& b) { return a.first == b.first; })) {
        problems.push_back(id + ": the chapters of " + std::string(book.name->id) +
                           " differ from eng_kjv");
        // Without matching chapters, want.at() below could throw for a chapter the reference
        // lacks.
        continue;
      }
      for (const Verse& v : book.verses) {
        // Only verses past the reference's last one are reported: where that chapter ends at 25,
        // verse 26 is a problem, while a chapter ending at 24 passes.
        if (v.number > want.at(v.chapter)) {
          problems.push_back(id + ": " + verse_name(book, v.chapter, v.number) +
                             " lies outside the eng_kjv grid");
        }
      }
    }
    if (other.empty.size() > kMaxEmptyVerses) {
      problems.push_back(id + ": " + std::to_string(other.empty.size()) + " empty verses");
    }
  }
  for (const Text& text : texts) check_texts(text, problems);

  // Answers a pointer into the given text, or null when the verse is absent, which both callers
  // treat as a problem.
  auto find = [](const Text& text, std::string_view book, int chapter, int verse) -> const Verse* {
    for (const Book& b : text.books) {
      if (b.name->id != book) continue;
      for (const Verse& v : b.verses) {
        if (v.chapter == chapter && v.number == verse) return &v;
      }
    }
    return nullptr;
  };
  const Verse* wept = find(kjv, "JHN", 11, 35);
  // Exact equality makes this a test of the conversion as well: a leftover marker, note or space
  // would fail it.
  if (!wept || wept->text != "Jesus wept.") problems.push_back("eng_kjv: JHN 11:35 is not \"Jesus wept.\"");
  for (const Text& text : texts) {
    const Verse* poor = find(text, "MAT", 5, 3);
    if (!poor || poor->text.find(kJesusOpen) == std::string::npos) {
      problems.push_back(std::string(text.module->id) + ": MAT 5:3 lacks the words-of-Jesus markers");
    }
  }
  return problems;
}

struct Db {
  sqlite3* handle = nullptr;
  // SQLite refuses to close a connection that still has open statements, so a Statement must be
  // declared after its Db and is then destroyed first. Closing a null handle does nothing.
  ~Db() { sqlite3_close(handle); }
  // Copies the message, since SQLite may overwrite its buffer at the next call on the connection.
  std::string error() const { return sqlite3_errmsg(handle); }
};

struct Statement {
  sqlite3_stmt* handle = nullptr;
  ~Statement() { sqlite3_finalize(handle); }
};

constexpr std::string_view kSchema = R"sql(
CREATE TABLE Translation (
  id TEXT NOT NULL PRIMARY KEY,
  englishName TEXT,
  shortName TEXT
);
CREATE TABLE Book (
  id TEXT NOT NULL,
  translationId TEXT NOT NULL,
  commonName TEXT,
  "order" INTEGER NOT NULL,
  numberOfChapters INTEGER NOT NULL,
  PRIMARY KEY (translationId, id)
);
CREATE TABLE ChapterVerse (
  translationId TEXT NOT NULL,
  bookId TEXT NOT NULL,
  chapterNumber INTEGER NOT NULL,
  number INTEGER NOT NULL,
  text TEXT NOT NULL
);
-- Rows are stored translation by translation in canonical order, and no index starts with
-- translationId: a plain scan of one translation therefore meets the books in canonical order,
-- which readers that index verses by first appearance rely on. Chapter and verse look-ups go
-- through this index.
CREATE UNIQUE INDEX ChapterVerse_position ON ChapterVerse (bookId, chapterNumber, number, translationId);
-- Lets a search walk the books in canonical order and stop at its limit.
CREATE INDEX Book_order ON Book (translationId, "order");
)sql";

// Creates the schema and inserts all texts in one transaction, stopping at the first error. A
// failure may leave a partial file at the path, which the caller removes.
std::expected<void, std::string> write_db(const fs::path& path, const std::vector<Text>& texts) {
  Db db;
  if (sqlite3_open_v2(path.c_str(), &db.handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    return std::unexpected("cannot create " + path.string() + ": " + db.error());
  }
  auto exec = [&](std::string_view sql) -> std::expected<void, std::string> {
    // sqlite3_exec wants a null-terminated string, hence the copy.
    if (sqlite3_exec(db.handle, std::string(sql).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      return std::unexpected(db.error());
    }
    return {};
  };
  if (auto r = exec(kSchema); !r) return r;
  // One transaction spares a separate commit for each of the many thousand rows. On an early
  // return the connection closes without COMMIT and the inserts are rolled back.
  if (auto r = exec("BEGIN"); !r) return r;

  auto prepare = [&](const char* sql, Statement& s) {
    return sqlite3_prepare_v2(db.handle, sql, -1, &s.handle, nullptr) == SQLITE_OK;
  };
  Statement translation, book, verse;
  if (!prepare("INSERT INTO Translation (id, englishName, shortName) VALUES (?1, ?2, ?3)", translation) ||
      !prepare("INSERT INTO Book (id, translationId, commonName, \"order\", numberOfChapters) "
               "VALUES (?1, ?2, ?3, ?4, ?5)",
               book) ||
      !prepare("INSERT INTO ChapterVerse (translationId, bookId, chapterNumber, number, text) "
               "VALUES (?1, ?2, ?3, ?4, ?5)",
               verse)) {
    return std::unexpected(db.error());
  }
  auto bind = [](sqlite3_stmt* s, int i, std::string_view v) {
    // The length is passed because views need not be null-terminated; SQLITE_TRANSIENT makes
    // SQLite take its own copy.
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  };
  auto step = [&](sqlite3_stmt* s) -> bool {
    bool ok = sqlite3_step(s) == SQLITE_DONE;
    // A statement must be reset before it can be bound and run again for the next row.
    sqlite3_reset(s);
    return ok;
  };
  for (const Text& text : texts) {
    const Module& m = *text.module;
    bind(translation.handle, 1, m.id);
    bind(translation.handle, 2, m.english_name);
    bind(translation.handle, 3, m.short_name);
    if (!step(translation.handle)) return std::unexpected(db.error());
    for (std::size_t i = 0; i < text.books.size(); ++i) {
      const Book& b = text.books[i];
      bind(book.handle, 1, b.name->id);
      bind(book.handle, 2, m.id);
      bind(book.handle, 3, b.name->common);
      // The stored order starts at 1, one above the slot index.
      sqlite3_bind_int(book.handle, 4, static_cast<int>(i + 1));
      sqlite3_bind_int(book.handle, 5, b.chapters);
      if (!step(book.handle)) return std::unexpected(db.error());
    }
  }
  // Verses after all books, translation by translation, book by book in canonical order.
  for (const Text& text : texts) {
    // ChapterVerse declares no primary key, so its rows get rising rowids as they are inserted.
    // These nested loops therefore fix the order in which a plain table scan returns them.
    for (const Book& b : text.books) {
      for (const Verse& v : b.verses) {
        bind(verse.handle, 1, text.module->id);
        bind(verse.handle, 2, b.name->id);
        sqlite3_bind_int(verse.handle, 3, v.chapter);
        sqlite3_bind_int(verse.handle, 4, v.number);
        bind(verse.handle, 5, v.text);
        if (!step(verse.handle)) return std::unexpected(db.error());
      }
    }
  }
  if (auto r = exec("COMMIT"); !r) return r;
  return {};
}

// Reads the written file back the way the application does and compares it with what went in.
std::vector<std::string> check_db(const fs::path& path, const std::vector<Text>& texts) {
  std::vector<std::string> problems;
  Db db;
  if (sqlite3_open_v2(path.c_str(), &db.handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    problems.push_back("cannot reopen " + path.string() + ": " + db.error());
    return problems;
  }
  Statement scan;
  // There is no ORDER BY on purpose: the order in which rows arrive is itself under test, and
  // sorting would hide a wrong one.
  if (sqlite3_prepare_v2(db.handle,
                         "SELECT bookId, chapterNumber, number, text FROM ChapterVerse WHERE translationId = ?1",
                         -1, &scan.handle, nullptr) != SQLITE_OK) {
    problems.push_back(db.error());
    return problems;
  }
  for (const Text& text : texts) {
    std::string id(text.module->id);
    sqlite3_bind_text(scan.handle, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::string> order;
    std::size_t rows = 0, markers = 0, expected_rows = 0, expected_markers = 0;
    while (sqlite3_step(scan.handle) == SQLITE_ROW) {
      ++rows;
      std::string book(reinterpret_cast<const char*>(sqlite3_column_text(scan.handle, 0)));
      // Records a book only when it changes, so a scan that returns to an earlier book lists it
      // twice and no longer equals the canonical list.
      if (order.empty() || order.back() != book) order.push_back(book);
      // The pointer is good only until the next step, so the markers are counted at once.
      auto t = reinterpret_cast<const char*>(sqlite3_column_text(scan.handle, 3));
      markers += static_cast<std::size_t>(std::count(t, t + std::strlen(t), kJesusOpen));
    }
    // Needed before the next translation's id can be bound.
    sqlite3_reset(scan.handle);
    for (const Book& b : text.books) {
      expected_rows += b.verses.size();
      for (const Verse& v : b.verses) {
        expected_markers += static_cast<std::size_t>(std::count(v.text.begin(), v.text.end(), kJesusOpen));
      }
    }
    if (rows != expected_rows) problems.push_back(id + ": the file holds " + std::to_string(rows) + " verses");
    if (markers != expected_markers) problems.push_back(id + ": markers were lost in the file");
    std::vector<std::string> canonical;
    for (const Book& b : text.books) canonical.emplace_back(b.name->id);
    // The list holds all 66 books, which works because check() has already refused a text with an
    // empty book.
    if (order != canonical) problems.push_back(id + ": a scan does not meet the books in canonical order");
  }
  return problems;
}

// Exports and collects every module, checks the texts in memory, writes and rereads a temporary
// file, then renames it. Each stage relies on the one before, and a failure in any of them returns
// 1.
int run(int argc, char** argv) {
  fs::path output;
  std::string mod2imp = "mod2imp";
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // An option given last, without its value, falls through to the usage message.
    if (a == "--output" && i + 1 < argc) {
      output = argv[++i];
    } else if (a == "--mod2imp" && i + 1 < argc) {
      mod2imp = argv[++i];
    } else {
      std::fprintf(stderr, "usage: bibledb --output PATH [--mod2imp PATH]\n");
      return 1;
    }
  }
  if (output.empty()) {
    std::fprintf(stderr, "usage: bibledb --output PATH [--mod2imp PATH]\n");
    return 1;
  }

  std::vector<Text> texts;
  for (const Module& m : kModules) {
    auto exported = export_module(mod2imp, m.sword);
    if (!exported) {
      std::fprintf(stderr, "bibledb: %s\n", exported.error().c_str());
      return 1;
    }
    auto text = collect(m, *exported);
    if (!text) {
      std::fprintf(stderr, "bibledb: %s\n", text.error().c_str());
      return 1;
    }
    texts.push_back(std::move(*text));
  }
  auto fail = [](const std::vector<std::string>& problems) {
    for (const std::string& p : problems) std::fprintf(stderr, "bibledb: %s\n", p.c_str());
    return 1;
  };
  if (auto problems = check(texts); !problems.empty()) return fail(problems);

  std::error_code ec;
  // A bare file name has no parent to create. The error code is not examined here; if the
  // directory is missing, opening the database fails and that is reported.
  if (!output.parent_path().empty()) fs::create_directories(output.parent_path(), ec);
  fs::path temp = output;
  // Gives "bible.db.tmp" for "bible.db". Staying in the same directory keeps both on one file
  // system, which rename() needs.
  temp += ".tmp";
  // A file left by an interrupted run would be opened as it is, and CREATE TABLE would then fail
  // on the existing tables.
  fs::remove(temp, ec);
  if (auto written = write_db(temp, texts); !written) {
    fs::remove(temp, ec);
    std::fprintf(stderr, "bibledb: %s\n", written.error().c_str());
    return 1;
  }
  // write_db has closed its connection by now, so this reads what was committed to the file.
  if (auto problems = check_db(temp, texts); !problems.empty()) {
    fs::remove(temp, ec);
    return fail(problems);
  }
  fs::rename(temp, output, ec);
  if (ec) {
    std::fprintf(stderr, "bibledb: cannot replace %s: %s\n", output.c_str(), ec.message().c_str());
    return 1;
  }

  for (const Text& text : texts) {
    std::size_t verses = 0;
    for (const Book& b : text.books) verses += b.verses.size();
    std::string empty;
    // The separator goes before every name but the first, as in "LUK 17:36, ACT 8:37".
    for (const std::string& e : text.empty) empty += (empty.empty() ? "" : ", ") + e;
    std::printf("bibledb: %s %zu verses%s%s\n", std::string(text.module->id).c_str(), verses,
                text.empty.empty() ? "" : "; only a note: ", empty.c_str());
  }
  std::printf("bibledb: wrote %s\n", output.c_str());
  return 0;
}

}  // namespace
}  // namespace bibledb

int main(int argc, char** argv) { return bibledb::run(argc, argv); }
