/*
 * Recognises a search text that is nothing but one Bible reference and puts its verses ahead of
 * the word hits. typed_reader supplies the finder, typed_passage uses it to turn the text into a
 * range of verses, and passage_first merges that range, taken from the chapter's rows, with the
 * hits. The finder is kept in Shared, where a failed attempt is remembered too.
 */
#include "bible/typed_reference.hpp"

#include <filesystem>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "bible/shared_part.hpp"
#include "core/shared_part.hpp"
#include "scripture/reference.hpp"
#include "scripture/shipped.hpp"

namespace app {

namespace {

// A missing or non-integer value reads as 0.
std::uint32_t number_of(const json& row, const char* key) {
  auto it = row.find(key);
  if (it == row.end() || !it->is_number_integer()) return 0;
  return static_cast<std::uint32_t>(it->get<std::int64_t>());
}

std::string verse_of(const json& row) {
  auto book = row.find("bookId");
  if (book == row.end() || !book->is_string()) return {};
  return scripture::verse_key(book->get<std::string>(), number_of(row, "chapterNumber"), number_of(row, "verse"));
}

}  // namespace

std::optional<Passage> typed_passage(const scripture::ReferenceFinder& finder, std::string_view text) {
  auto found = finder.find(text);
  // Exactly one reference must be found, and it must reach the end of the text.
  if (found.size() != 1 || !found.front().at_end) return std::nullopt;
  const scripture::Reference& reference = found.front();
  // The one reference must also start the text: its book is the first thing written, and the
  // numbers after that name run to the end.
  auto tokens = finder.tokens_of(text);
  auto book = finder.match_book(tokens, 0);
  if (!book || finder.canon.books[book->book].id != reference.book_id) return std::nullopt;
  if (scripture::read_numbers(tokens, book->next).end < tokens.size()) return std::nullopt;
  // A missing verse becomes 1 and a missing end becomes the first verse: "psalm 119:105-112" gives
  // 105 to 112, "john 3:16" gives 16 to 16, and "john 3" gives 1 to 1.
  Passage passage{reference.book_id, reference.chapter, reference.verse.value_or(1), 0};
  passage.last = reference.verse_end.value_or(passage.first);
  return passage;
}

json passage_first(const Passage& passage, const json& chapter_rows, const json& hits, std::size_t limit) {
  json rows = json::array();
  std::unordered_set<std::string> taken;
  auto add = [&](json row) {
    // A verse is kept the first time it is seen. The passage is added before the hits, so a hit
    // for one of its verses is dropped and uses none of the limit.
    if (rows.size() >= limit || !taken.insert(verse_of(row)).second) return;
    rows.push_back(std::move(row));
  };
  if (chapter_rows.is_array()) {
    for (const json& verse : chapter_rows) {
      std::uint32_t number = number_of(verse, "verse");
      if (number < passage.first || number > passage.last) continue;
      // As a search hit: bookId, chapterNumber, verse, text, bookName.
      json hit = json::object();
      hit["bookId"] = verse.value("bookId", passage.book_id);
      hit["chapterNumber"] = verse.value("chapterNumber", static_cast<std::int64_t>(passage.chapter));
      hit["verse"] = number;
      hit["text"] = verse.value("text", std::string());
      hit["bookName"] = verse.contains("bookName") ? verse["bookName"] : json();
      add(std::move(hit));
    }
  }
  if (hits.is_array()) {
    for (const json& hit : hits) add(hit);
  }
  return rows;
}

std::shared_ptr<const scripture::ReferenceFinder> typed_reader(Shared& shared) {
  auto& slot = reference_finder_of(shared);
  // An empty optional means not tried yet; a null pointer inside it means tried without success,
  // and is returned as it is.
  if (auto tried = slot.with([](auto& finder) { return finder; })) return *tried;
  // A missing file is not opened: opening would create it.
  const std::filesystem::path& db = bible_db_of(shared);
  std::error_code ec;
  std::shared_ptr<const scripture::ReferenceFinder> finder;
  if (std::filesystem::is_regular_file(db, ec)) {
    auto built = scripture::build_finder(db.string());
    // A finder without books could match nothing, so it is treated like a file that could not be
    // read.
    if (built && !built->canon.books.empty()) {
      finder = std::make_shared<const scripture::ReferenceFinder>(std::move(*built));
    }
  }
  // A file that cannot be read is not read again on every search.
  return slot.with([&](auto& kept) {
    // The finder is built between the two calls to slot.with, so two first searches may both build
    // one. The first to arrive here is kept, and both return it.
    if (!kept) kept = std::move(finder);
    return *kept;
  });
}

}  // namespace app
