// The verse queries: books, a chapter, one verse, a text search in one translation and across
// the others; on one file, or through the library for a caller that owns it.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "bible/bible.hpp"
#include "bible/statement.hpp"
#include "bible/text.hpp"

namespace app {

namespace {

// books() reads these columns by position, 0 to 3 in the order written here, so a change to the
// list must be made in both places. The name order is quoted because it is an SQL keyword.
constexpr std::string_view kBooksSql =
    "SELECT id, commonName, \"order\", numberOfChapters FROM Book WHERE translationId = ?1 ORDER BY \"order\"";
// The join matches the book on translationId as well as id, so the name comes from the same
// translation as the verse. Being an inner join, it leaves out a verse whose book has no row in
// Book.
constexpr std::string_view kChapterSql =
    "SELECT cv.number, cv.text, b.commonName, cv.bookId, cv.chapterNumber FROM ChapterVerse cv "
    "JOIN Book b ON b.id = cv.bookId AND b.translationId = cv.translationId "
    "WHERE cv.translationId = ?1 AND cv.bookId = ?2 AND cv.chapterNumber = ?3 ORDER BY cv.number";
// The book, chapter and verse numbers are not selected: verse() fills them in from the arguments
// it matched on.
constexpr std::string_view kVerseSql =
    "SELECT cv.text, b.commonName FROM ChapterVerse cv "
    "JOIN Book b ON b.id = cv.bookId AND b.translationId = cv.translationId "
    "WHERE cv.translationId = ?1 AND cv.bookId = ?2 AND cv.chapterNumber = ?3 AND cv.number = ?4";
// The value bound to ?2 must have passed through escape_like, which puts a backslash before %, _
// and the backslash itself. The text "50%" is bound as "50\%" and then matches a literal percent
// sign instead of any run of characters. The first five columns must stay in the order hit_at
// reads them.
constexpr std::string_view kSearchSql =
    "SELECT cv.bookId, cv.chapterNumber, cv.number, cv.text, b.commonName FROM ChapterVerse cv "
    "JOIN Book b ON b.id = cv.bookId AND b.translationId = cv.translationId "
    "WHERE cv.translationId = ?1 AND cv.text LIKE '%' || ?2 || '%' ESCAPE '\\' "
    "ORDER BY b.\"order\", cv.chapterNumber, cv.number LIMIT ?3";
// The first hit of a translation and how many verses hold the query, from one scan of its
// verses: the matching verses are set aside once, then counted and joined with their books.
// The count is of verses, as a COUNT over ChapterVerse alone would give, and the sample is the
// first hit in book order, as the search statement with LIMIT 1 would give.
constexpr std::string_view kFirstAndCountSql =
    "WITH hits AS MATERIALIZED (SELECT cv.translationId, cv.bookId, cv.chapterNumber, cv.number, cv.text "
    "FROM ChapterVerse cv WHERE cv.translationId = ?1 AND cv.text LIKE '%' || ?2 || '%' ESCAPE '\\') "
    "SELECT h.bookId, h.chapterNumber, h.number, h.text, b.commonName, (SELECT COUNT(*) FROM hits) FROM hits h "
    "JOIN Book b ON b.id = h.bookId AND b.translationId = h.translationId "
    "ORDER BY b.\"order\", h.chapterNumber, h.number LIMIT 1";

// Bounds how many translations search_across returns, not how many it scans: every file asked is
// read before the list is ranked and cut.
constexpr std::uint64_t kAcrossMax = 12;

// One search hit from the columns bookId, chapterNumber, number, text, commonName.
std::expected<json, std::string> hit_at(Use& use) {
  // Both search statements begin with these five columns in this order, which lets one reader
  // serve them. The count in kFirstAndCountSql comes sixth, at index 5, and is read by its caller.
  auto book = text_at(use, 0);
  if (!book) return std::unexpected(book.error());
  auto chapter = integer_at(use, 1);
  if (!chapter) return std::unexpected(chapter.error());
  auto number = integer_at(use, 2);
  if (!number) return std::unexpected(number.error());
  auto text = text_at(use, 3);
  if (!text) return std::unexpected(text.error());
  // Only the book's name may be NULL, and it then becomes a JSON null. A NULL in any of the other
  // four columns is an error, and the whole search fails with it.
  auto name = optional_text_at(use, 4);
  if (!name) return std::unexpected(name.error());
  json hit = json::object();
  hit["bookId"] = std::move(*book);
  hit["chapterNumber"] = *chapter;
  hit["verse"] = *number;
  hit["text"] = std::move(*text);
  hit["bookName"] = text_or_null(*name);
  return hit;
}

std::expected<json, std::string> search_hits(Use& use) { return json_rows(use, hit_at); }

}  // namespace

// A translation id that no book carries gives an empty array, not an error; errors come from the
// database or from a column of the wrong type.
std::expected<json, std::string> books(BibleFile& file, std::string_view translation_id) {
  return file.with([&](Connection& c) -> std::expected<json, std::string> {
    // The Use lives inside the callback, so its destructor resets the statement before file.with
    // returns. The statement itself belongs to the connection and must not be kept beyond this
    // scope.
    auto use = cached(c, kBooksSql);
    if (!use) return std::unexpected(use.error());
    bind_text(*use, 1, translation_id);
    // json_rows stops at the first row this reader refuses and returns its error, so the caller
    // gets the complete list or none of it.
    return json_rows(*use, [](Use& use) -> std::expected<json, std::string> {
      auto id = text_at(use, 0);
      if (!id) return std::unexpected(id.error());
      auto name = optional_text_at(use, 1);
      if (!name) return std::unexpected(name.error());
      auto order = integer_at(use, 2);
      if (!order) return std::unexpected(order.error());
      auto chapters = integer_at(use, 3);
      if (!chapters) return std::unexpected(chapters.error());
      json book = json::object();
      book["id"] = std::move(*id);
      book["commonName"] = text_or_null(*name);
      book["order"] = *order;
      book["numberOfChapters"] = *chapters;
      return book;
    });
  });
}

// Verses come back in the order of their numbers. A book or chapter that is not there matches no
// row and gives an empty array, so the caller has to test for emptiness if it wants to tell the
// user.
std::expected<json, std::string> chapter(BibleFile& file, std::string_view translation_id, std::string_view book_id,
                                         std::int64_t chapter) {
  return file.with([&](Connection& c) -> std::expected<json, std::string> {
    auto use = cached(c, kChapterSql);
    if (!use) return std::unexpected(use.error());
    bind_text(*use, 1, translation_id);
    bind_text(*use, 2, book_id);
    bind_int(*use, 3, chapter);
    return json_rows(*use, [](Use& use) -> std::expected<json, std::string> {
      auto number = integer_at(use, 0);
      if (!number) return std::unexpected(number.error());
      auto text = text_at(use, 1);
      if (!text) return std::unexpected(text.error());
      auto name = optional_text_at(use, 2);
      if (!name) return std::unexpected(name.error());
      auto book = text_at(use, 3);
      if (!book) return std::unexpected(book.error());
      auto chapter_number = integer_at(use, 4);
      if (!chapter_number) return std::unexpected(chapter_number.error());
      json verse = json::object();
      verse["verse"] = *number;
      verse["text"] = std::move(*text);
      verse["bookName"] = text_or_null(*name);
      verse["bookId"] = std::move(*book);
      verse["chapterNumber"] = *chapter_number;
      return verse;
    });
  });
}

// There are three outcomes: an error when the database or a column fails, an empty optional when
// no such verse exists, and otherwise the record. Callers must test both layers before reading the
// JSON.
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
    // A single step is enough, since one verse is wanted; were several rows to match, the first
    // would be taken. The statement is then left in the middle of its result, and the reset in the
    // destructor of Use ends it.
    auto row = step(*use);
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<json>();
    auto text = text_at(*use, 0);
    if (!text) return std::unexpected(text.error());
    auto name = optional_text_at(*use, 1);
    if (!name) return std::unexpected(name.error());
    json record = json::object();
    // The row was selected by equality with these arguments, so they are repeated here instead of
    // being read back from the database.
    record["bookId"] = std::string(book_id);
    record["chapterNumber"] = chapter;
    record["verse"] = verse;
    record["text"] = std::move(*text);
    record["bookName"] = text_or_null(*name);
    return std::optional<json>(std::move(record));
  });
}

namespace {

// Expects a query that is not blank and a connection held through file.with. An empty query would
// turn the pattern into '%%', which matches every text, so the callers answer blank queries before
// they get here.
std::expected<json, std::string> search_on(Connection& c, std::string_view translation_id, std::string_view query,
                                           std::int64_t limit) {
  auto use = cached(c, kSearchSql);
  if (!use) return std::unexpected(use.error());
  bind_text(*use, 1, translation_id);
  // escape_like trims the query too, so spaces typed around it take no part in the match. Its
  // result is a temporary string; that is fine because bind_text has SQLite make its own copy.
  bind_text(*use, 2, escape_like(query));
  bind_int(*use, 3, limit);
  return search_hits(*use);
}

// A translation's first hit and its number of matching verses; nothing when no verse holds the
// query within a book of the translation.
std::expected<std::optional<std::pair<json, std::int64_t>>, std::string> first_and_count_on(
    Connection& c, std::string_view translation_id, std::string_view query) {
  auto use = cached(c, kFirstAndCountSql);
  if (!use) return std::unexpected(use.error());
  bind_text(*use, 1, translation_id);
  bind_text(*use, 2, escape_like(query));
  auto row = step(*use);
  if (!row) return std::unexpected(row.error());
  // The books are joined after the hits are counted, so verses that match but have no book row
  // yield no row here, and the translation then counts as having no match.
  if (!*row) return std::nullopt;
  auto hit = hit_at(*use);
  if (!hit) return std::unexpected(hit.error());
  // The count comes from a subquery over all hits, so neither LIMIT 1 nor the join lowers it: with
  // 40 matching verses the single row carries the first of them and the number 40.
  auto count = integer_at(*use, 5);
  if (!count) return std::unexpected(count.error());
  return std::make_pair(std::move(*hit), *count);
}

}  // namespace

// Returns the sentence to show when the query is too long, and nothing when it may run. A query of
// exactly kMaxQueryChars characters is accepted.
std::optional<std::string> query_refusal(std::string_view query) {
  std::size_t characters = 0;
  // Counts code points, not bytes: a UTF-8 continuation byte has the top bits 10 and adds nothing.
  // For "é", bytes C3 A9, C3 masked with C0 is C0 and counts, while A9 masked is 80 and does not,
  // giving 1. White space at the ends is trimmed off first and costs nothing.
  for (char c : trim(query)) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (characters <= kMaxQueryChars) return std::nullopt;
  static_assert(kMaxQueryChars == 2000, "the sentence names the limit");
  return std::string("The search text is too long: search for at most 2,000 characters.");
}

std::expected<json, std::string> search_limited(BibleFile& file, std::string_view translation_id,
                                                std::string_view query, std::int64_t limit) {
  // Blank text is answered before the length test and without touching the file, so it is an empty
  // result and not an error.
  if (trim(query).empty()) return json::array();
  if (auto refused = query_refusal(query)) return std::unexpected(*refused);
  return file.with([&](Connection& c) { return search_on(c, translation_id, query, limit); });
}

namespace {

// One translation's entry of a search across translations: {translationId, englishName,
// shortName, count, sample}, nothing when it holds no match, or why its file could not answer.
std::expected<std::optional<json>, std::string> across_entry(const Source& source, std::string_view query) {
  const Translation& t = source.translation;
  // This runs on helper threads, where an exception that left the thread's function would end the
  // whole process. Turned into an error, it costs the search only this translation's entry.
  try {
    return source.file->with([&](Connection& c) -> std::expected<std::optional<json>, std::string> {
      auto found = first_and_count_on(c, t.id, query);
      if (!found) return std::unexpected(found.error());
      // No match is a success with an empty optional, which search_across drops silently; an error
      // is written to stderr instead.
      if (!*found) return std::optional<json>();
      json m = json::object();
      m["translationId"] = t.id;
      m["englishName"] = t.english_name;
      m["shortName"] = t.short_name;
      m["count"] = (*found)->second;
      m["sample"] = std::move((*found)->first);
      return std::optional<json>(std::move(m));
    });
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// At most this many files are scanned at once by one search; files shared by several
// translations take their turns under the file's own lock.
constexpr std::size_t kAcrossThreads = 4;

}  // namespace

std::expected<json, std::string> search_across(std::span<const Source> sources, std::string_view query,
                                               std::string_view current_translation_id, std::uint64_t limit) {
  // The only error this function returns is the refusal of a too long query. A file that fails is
  // logged and passed over, so the caller may get fewer translations than hold the text, or an
  // empty array.
  if (trim(query).empty()) return json::array();
  if (auto refused = query_refusal(query)) return std::unexpected(*refused);
  // A file that ran out of time once is not asked again: the operator would wait for it on
  // every search.
  std::vector<const Source*> asked;
  for (const Source& source : sources)
    if (source.translation.id != current_translation_id && !source.file->timed_out()) asked.push_back(&source);

  // Each translation is a scan of its own file: they run side by side, and the answers are
  // then read in the order of the sources, so the result is the one a single pass gives.
  std::vector<std::expected<std::optional<json>, std::string>> answers(asked.size(), std::optional<json>());
  // Hands out the indexes of asked. fetch_add returns the value before the addition, so no two
  // workers get the same index, and a worker stops when it draws one past the end. A slow file
  // holds up one worker while the others go on with the rest.
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // Each worker writes only the elements whose index it drew, and the vector was given its full
    // size beforehand, so the answers need no lock.
    for (std::size_t i; (i = next.fetch_add(1)) < asked.size();) answers[i] = across_entry(*asked[i], query);
  };
  {
    // The helpers are declared in a block of their own because std::jthread joins in its
    // destructor. At the closing brace all scans have ended, and only then may the answers be read
    // below.
    std::vector<std::jthread> helpers;
    const std::size_t count = std::min(asked.size(), kAcrossThreads);
    // Counting starts at 1 because the calling thread works as well: 10 files give 3 helpers plus
    // this thread, and 1 file or none starts no helper.
    for (std::size_t k = 1; k < count; ++k) helpers.emplace_back(work);
    work();
  }

  std::vector<std::pair<std::int64_t, json>> kept;
  for (std::size_t i = 0; i < asked.size(); ++i) {
    auto& match = answers[i];
    if (!match) {
      std::fprintf(stderr, "Search across translations passed by %s: %s\n", asked[i]->translation.id.c_str(),
                   match.error().c_str());
      continue;
    }
    if (*match) {
      // The number is copied out before the entry is moved into the list, and it then serves as
      // the sort key.
      std::int64_t count = (**match)["count"].get<std::int64_t>();
      kept.emplace_back(count, std::move(**match));
    }
  }
  // Most matches first. The sort must be stable so that equal counts keep the order of the
  // sources: counts of 5, 9 and 5 from A, B and C come out as B, A, C on every run, whichever scan
  // ended first.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  // At least one translation is returned if any matched, and at most kAcrossMax: a limit of 0
  // takes 1, a limit of 5 takes 5 and a limit of 50 takes 12.
  std::size_t take = static_cast<std::size_t>(std::clamp<std::uint64_t>(limit, 1, kAcrossMax));
  json out = json::array();
  for (std::size_t i = 0; i < kept.size() && i < take; ++i) out.push_back(std::move(kept[i].second));
  return out;
}

// These members find the translation's file and pass the work to the free function of the same
// name. The app:: prefix is needed, as the plain name would find the member itself.
std::expected<json, std::string> Library::books(std::string_view translation_id) {
  auto f = file(translation_id);
  if (!f) return std::unexpected(f.error());
  return app::books(**f, translation_id);
}

std::expected<json, std::string> Library::chapter(std::string_view translation_id, std::string_view book_id,
                                                  std::int64_t chapter) {
  auto f = file(translation_id);
  if (!f) return std::unexpected(f.error());
  return app::chapter(**f, translation_id, book_id, chapter);
}

// A translation without a usable file is an error, while a verse missing from a file that opened
// is the empty optional.
std::expected<std::optional<json>, std::string> Library::verse(std::string_view translation_id,
                                                               std::string_view book_id, std::uint32_t chapter,
                                                               std::uint32_t verse) {
  auto f = file(translation_id);
  if (!f) return std::unexpected(f.error());
  return app::verse(**f, translation_id, book_id, chapter, verse);
}

std::expected<json, std::string> Library::search_limited(std::string_view translation_id, std::string_view query,
                                                         std::int64_t limit) {
  // Both tests come before the file lookup, so a blank or too long query gets its answer whatever
  // the translation id is. The free function repeats them for callers that hold a file themselves.
  if (trim(query).empty()) return json::array();
  if (auto refused = query_refusal(query)) return std::unexpected(*refused);
  auto f = file(translation_id);
  if (!f) return std::unexpected(f.error());
  return app::search_limited(**f, translation_id, query, limit);
}

std::expected<json, std::string> Library::search_across(std::string_view query,
                                                         std::string_view current_translation_id,
                                                         std::uint64_t limit) {
  // Answers a blank query before sources() is called. The length test is left to
  // app::search_across.
  if (trim(query).empty()) return json::array();
  return app::search_across(sources(), query, current_translation_id, limit);
}

}  // namespace app
