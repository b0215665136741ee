// The reference finder: reads scripture references out of free text (a transcript or a typed
// note), checks chapter and verse against the canon, and grades each with a confidence of
// 0 (weak), 1 (plausible) or 2 (certain).
//
//   scripture::ReferenceFinder finder(std::move(canon), scripture::bundled_terms());
//   for (const auto& r : finder.find("turn to john chapter three verse sixteen"))
//     std::puts(scripture::verse_key(r).c_str());  // "JHN 3:16"
//
// A finder never changes after construction; find, match_book and in_current_book only read
// and may run on several threads at once over one shared finder. Nothing here fails: invalid
// numbers make a candidate disappear.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scripture/canon.hpp"
#include "scripture/similarity.hpp"
#include "scripture/terms.hpp"
#include "scripture/tokens.hpp"

namespace scripture {

struct Alias {
  std::vector<std::string> words;       // lower case, split at white space
  std::size_t book = 0;                 // index into the canon
  std::optional<std::uint32_t> number;  // the leading number the alias requires
  bool homophone = false;               // made from a homophone of the vocabulary document
};

struct BookMatch {
  std::size_t book = 0;    // index into the canon
  std::size_t next = 0;    // first token after the name
  bool inexact = false;    // a homophone alias or a near miss
  bool ambiguous = false;  // a one-word name that is also an ordinary name or word
  // The name was one ordinary word of the vocabulary, not the book's name: a one-word
  // homophone ("number" for Numbers) or the extras "song" and "act".
  bool common = false;
};

struct Reference {
  std::string book_id;
  std::string book_name;
  std::uint32_t chapter = 0;
  std::optional<std::uint32_t> verse;
  std::optional<std::uint32_t> verse_end;  // only with a verse, and only when greater than it
  bool at_end = false;                     // nothing follows it in the text
  std::uint8_t confidence = 0;

  bool operator==(const Reference&) const = default;
};

// A chapter and verse named without a book ("chapter 3 verse 4", "verse 7").
struct InBook {
  std::optional<std::uint32_t> chapter;
  std::uint32_t verse = 0;

  bool operator==(const InBook&) const = default;
};

// The numbers that follow a book name, with the words around them: at most four numbers.
struct NumberRun {
  std::vector<std::uint32_t> nums;
  bool chapter_word = false;  // "chapter" before the first number
  bool verse_word = false;    // "verse" before a number
  bool colon = false;         // "3:16"
  bool range = false;         // "to", "through", "-" ... between two numbers
  std::size_t range_pos = 0;  // with range: the index in nums of the range's end
  std::size_t end = 0;        // the first token after the last number read

  bool operator==(const NumberRun&) const = default;
};

// A chapter, verse and range end that the canon has.
struct Place {
  std::uint32_t chapter = 0;
  std::optional<std::uint32_t> verse;
  std::optional<std::uint32_t> verse_end;

  bool operator==(const Place&) const = default;
};

struct BookName {
  std::string base;  // lower-case name without its leading number
  std::size_t book = 0;
  std::optional<std::uint32_t> number;
};

// A one-word base name that a heard word may be a near miss of, with its letters counted once.
struct NearName {
  std::string base;
  std::size_t book = 0;
  std::optional<std::uint32_t> number;
  Letters letters;
};

// The letters a word shares with every near name at once. Row (letter, k) has a byte 1 for each
// name with that letter at least k times, eight names to a 64-bit word: adding the rows of a
// word's letters gives, per name, the same count as shared_letters, in one pass for all names.
// A byte never overflows, as it counts at most the letters of its name.
struct SharedLetterIndex {
  static constexpr std::size_t kMostNames = 128;
  std::size_t names = 0;
  std::size_t words = 0;  // 64-bit words per row
  std::size_t most = 0;   // the highest count of one letter in one name
  std::vector<std::uint64_t> rows;  // [letter][k - 1][word]
  bool usable = false;    // at most kMostNames names, all of plain letters and short

  static SharedLetterIndex of(std::span<const NearName> names);
  // Byte i of the result is shared_letters(word, name i); the word must be of plain letters.
  void count(const Letters& word, std::array<std::uint64_t, kMostNames / 8>& out) const;
};

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct ReferenceFinder {
  Canon canon;
  std::vector<BookName> books;  // one per canon book, in canon order
  Terms terms;
  // Every spoken or written form of every book, keyed by its first word, most words first.
  std::unordered_map<std::string, std::vector<Alias>, StringHash, std::equal_to<>> aliases;
  // The entries of `books` without a space in their base name, in canon order.
  std::vector<NearName> near_names;
  SharedLetterIndex shared_letters;  // over near_names

  ReferenceFinder(Canon canon, Terms terms);

  std::vector<Reference> find(std::string_view text) const;
  std::optional<BookMatch> match_book(std::span<const Tok> toks, std::size_t position) const;
  std::optional<InBook> in_current_book(std::string_view text) const;
  // The tokens find reads: the text in lower case, without apostrophes, with the vocabulary's
  // fixes applied.
  std::vector<Tok> tokens_of(std::string_view text) const;
};

// The steps of find after a book name, in order. The numbers and number words from token `from`.
NumberRun read_numbers(std::span<const Tok> toks, std::size_t from);
// What the numbers name in `book`, or nothing when the canon does not have it. After an ordinary
// word (BookMatch::common) a number too large for a chapter is not split into chapter and verse.
std::optional<Place> place_numbers(const Book& book, const NumberRun& run, bool common);
// The confidence of a reference: 0 (weak), 1 (plausible) or 2 (certain). `verse`: the place has
// a verse; `cue`: the word before the name is a cue ("turn to", "the gospel of").
std::uint8_t grade(const BookMatch& m, const NumberRun& run, bool verse, bool cue);

// "JHN 3:16" with a verse, "JHN 3" without; the verse end is not part of it.
std::string verse_key(std::string_view book_id, std::uint32_t chapter, std::optional<std::uint32_t> verse);
std::string verse_key(const Reference& reference);

// "1 Samuel" -> (1, "samuel"); "Song of Solomon" -> (none, "song of solomon").
std::pair<std::optional<std::uint32_t>, std::string> split_numbered(std::string_view book_name);
std::span<const std::string_view> book_extras(std::string_view book_id);
bool is_verse_word(std::string_view word);

}  // namespace scripture
