// The spoken-number tokenizer: cuts a transcript or a typed text into words, numbers, ordinals
// and colons, with spoken number words already turned into values ("one hundred and nineteen"
// is one Num 119). It never joins two separate numbers ("three sixteen" stays 3 and 16): that
// is the reference finder's decision. It knows nothing of books.
//
//   auto toks = scripture::tokenize("John 3:16");  // Word john, Num 3, Colon, Num 16
//
// Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scripture {

struct Tok {
  enum class Kind : std::uint8_t { Word, Num, Ord, Colon };
  Kind kind = Kind::Word;
  std::string text;         // Word: the lower-case word
  std::uint32_t value = 0;  // Num, Ord: the value

  static Tok word(std::string text) { return Tok{Kind::Word, std::move(text), 0}; }
  static Tok num(std::uint32_t v) { return Tok{Kind::Num, {}, v}; }
  static Tok ord(std::uint32_t v) { return Tok{Kind::Ord, {}, v}; }
  static Tok colon() { return Tok{Kind::Colon, {}, 0}; }

  bool is_num() const { return kind == Kind::Num; }
  bool is_word() const { return kind == Kind::Word; }
  bool is_word(std::string_view w) const { return kind == Kind::Word && text == w; }
  bool operator==(const Tok&) const = default;
};

// Never fails; an empty or blank text gives an empty list. A hyphen or dash between two numbers
// written in digits ("16-18", "16 – 18") comes out as the Word "-", which the reference finder
// reads as a range word; between letters ("twenty-three") it only separates words.
std::vector<Tok> tokenize(std::string_view text);

std::optional<std::uint32_t> ones(std::string_view word);
std::optional<std::uint32_t> teens(std::string_view word);
std::optional<std::uint32_t> tens(std::string_view word);

// Reads what may follow "hundred", starting at `position`: an optional "and", then a tens word
// with an optional ones word, or a teens or ones word. Returns the value and the words used so
// far; an "and" followed by nothing numeric is not used up.
std::pair<std::uint32_t, std::size_t> read_after_hundred(const std::vector<std::string>& words,
                                                         std::size_t position, std::uint32_t value,
                                                         std::size_t used);

}  // namespace scripture
