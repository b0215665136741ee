// Word reduction and the quotation index: finds the verse that a run of spoken or written words
// comes from, even with words missing, misheard or surrounded by other speech.
//
//   auto index = scripture::QuoteIndex::from_db("resources/bible.db", scripture::kShippedTranslations);
//   for (const auto& q : index->find("for god so loved the world that he gave his only son"))
//     std::printf("%s %u:%u %.1f\n", q.book.c_str(), q.chapter, q.verse, q.score);
//
// An index never changes after from_db; find only reads and may run on several threads at once.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace scripture {

// One word in comparison form: letters and digits only, lower case, archaic forms replaced by
// modern ones, at most one common suffix removed. May be empty (punctuation only).
std::string reduce(std::string_view word);

// The reduced words of a text, in order, empty ones dropped. Apostrophes stay inside a piece
// and vanish in the reduction ("LORD's" gives "lord").
std::vector<std::string> words_of(std::string_view text);

struct Verse {
  std::string text;                 // as stored, markup included
  std::vector<std::uint32_t> words;  // word ids in text order
  std::uint16_t translation = 0;    // index into QuoteIndex::translations
  std::uint16_t book = 0;           // index into QuoteIndex::books
  std::uint16_t chapter = 0;
  std::uint16_t verse = 0;
};

struct Quote {
  std::string translation;  // translation id
  std::string book;         // book id
  std::string text;         // the matched verse's stored text
  std::uint32_t matched = 0;  // query words aligned with verse words
  std::uint32_t chapter = 0;
  std::uint32_t verse = 0;
  float coverage = 0;  // matched / the verse's word count
  float score = 0;     // sum of the weights of the aligned words
};

// For every three consecutive word ids of a verse, the verses that hold them: one flat array per
// first word, sorted, each entry packing the second and third word ids and the verse index.
// Far smaller than a hash-map entry per trigram, and one binary search finds a list.
struct Trigrams {
  static constexpr unsigned kWordBits = 21;
  static constexpr unsigned kVerseBits = 64 - 2 * kWordBits;

  std::vector<std::uint32_t> starts;   // entries of first word w: [starts[w], starts[w + 1])
  std::vector<std::uint64_t> entries;  // (second << 43) | (third << 22) | verse, ascending

  bool empty() const { return entries.empty(); }
  // The verses holding (a, b, c), ascending, each once; their number is the list's size.
  std::span<const std::uint64_t> find(std::uint32_t a, std::uint32_t b, std::uint32_t c) const;
  static std::uint32_t verse_of(std::uint64_t entry) {
    return static_cast<std::uint32_t>(entry & ((std::uint64_t{1} << kVerseBits) - 1));
  }
};

struct QuoteIndex {
  std::vector<std::string> translations;  // as given to from_db
  std::vector<std::string> books;         // book ids in order of first appearance
  std::vector<Verse> verses;              // reading order; position = verse index
  std::vector<float> idf;                 // weight of each word id
  std::unordered_map<std::string, std::uint32_t> vocabulary;  // reduced word -> dense id
  Trigrams trigrams;

  // Reads every verse of the given translations, in order (one that the file does not hold
  // adds nothing). Opens the file in SQLite's ordinary mode and only reads. Fails with the
  // database library's message, or when a row holds a value of the wrong kind.
  static std::expected<QuoteIndex, std::string> from_db(const std::string& path,
                                                        const std::vector<std::string>& translation_ids);

  // The verses the text quotes, best first, at most 24 and one per book, chapter and verse.
  // Never fails; too few known words give an empty list.
  std::vector<Quote> find(std::string_view text) const;

  // Fills idf and trigrams from verses (after from_db has read them; tests build small indexes).
  std::expected<void, std::string> finish_building();
};

}  // namespace scripture
