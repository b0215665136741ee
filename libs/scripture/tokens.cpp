/*
 * Turns text into tokens in two passes. split_words lower-cases the text and cuts it into words,
 * parting letters from digits and deciding where a dash or colon becomes a word of its own.
 * tokenize then walks that list and uses up one or more words for each token. The order of its
 * tests matters: digits and ordinals come before "hundred" phrases, those before tens, and tens
 * before teens and ones; what no test takes becomes a Word. Spoken numbers come from small fixed
 * tables, and no state outlives a call.
 */
#include "scripture/tokens.hpp"

#include <array>

#include "scripture/unicode.hpp"

namespace scripture {

namespace {

struct Entry {
  std::string_view word;
  std::uint32_t value;
};

constexpr std::array<Entry, 9> kOnes{{{"one", 1}, {"two", 2}, {"three", 3}, {"four", 4}, {"five", 5},
                                      {"six", 6}, {"seven", 7}, {"eight", 8}, {"nine", 9}}};
constexpr std::array<Entry, 10> kTeens{{{"ten", 10}, {"eleven", 11}, {"twelve", 12}, {"thirteen", 13},
                                        {"fourteen", 14}, {"fifteen", 15}, {"sixteen", 16},
                                        {"seventeen", 17}, {"eighteen", 18}, {"nineteen", 19}}};
// Both "forty" and "fourty" are accepted, so the table has nine entries for eight values.
constexpr std::array<Entry, 9> kTens{{{"twenty", 20}, {"thirty", 30}, {"forty", 40}, {"fourty", 40},
                                      {"fifty", 50}, {"sixty", 60}, {"seventy", 70}, {"eighty", 80},
                                      {"ninety", 90}}};
constexpr std::array<Entry, 12> kOrdinals{{{"first", 1}, {"second", 2}, {"third", 3}, {"fourth", 4},
                                           {"fifth", 5}, {"sixth", 6}, {"seventh", 7}, {"eighth", 8},
                                           {"ninth", 9}, {"tenth", 10}, {"eleventh", 11},
                                           {"twelfth", 12}}};

// Compares bytes exactly, so the word must already be lower case; split_words sees to that for
// tokenize.
template <std::size_t N>
std::optional<std::uint32_t> lookup(const std::array<Entry, N>& table, std::string_view word) {
  for (const Entry& e : table)
    if (e.word == word) return e.value;
  return std::nullopt;
}

bool is_suffix(std::string_view s) { return s == "st" || s == "nd" || s == "rd" || s == "th"; }

bool all_digits(std::string_view s) {
  // Without this test digits_value would read an empty string as 0.
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<std::uint32_t> digits_value(std::string_view s) {
  if (!all_digits(s)) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps v within 32 bits before the next multiplication, so the
    // 64-bit sum cannot wrap. "4294967295" passes; "4294967296" gives no value and tokenize leaves
    // it as a Word.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

bool is_dash(char32_t c) { return c == U'-' || c == U'\u2013' || c == U'\u2014'; }

// White space ends a word but leaves a waiting dash alone, which is how "16 – 18" is read like
// "16-18".
bool is_space(char32_t c) {
  return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f' || c == U'\v' ||
         c == U'\u00A0';
}

// First pass: lower-cased text to words.
std::vector<std::string> split_words(std::string_view text) {
  std::string lowered = unicode::lower(text);
  std::u32string chars;
  chars.reserve(lowered.size());
  for (std::size_t pos = 0; pos < lowered.size();) {
    char32_t c = unicode::next(lowered, pos);
    // Apostrophes go, so that "john's" is the one word "johns".
    if (c == U'\'' || c == U'\u2019') continue;
    chars.push_back(c);
  }

  std::vector<std::string> words;
  std::string current;
  // A dash seen right after a word of digits (white space aside), waiting for the next word.
  bool dash_pending = false;
  // Ends the current word, if there is one. The clear is needed because a moved-from string has no
  // specified content.
  auto finish = [&] {
    if (!current.empty()) words.push_back(std::move(current));
    current.clear();
  };
  auto last_is_digits = [&] { return !words.empty() && all_digits(words.back()); };

  for (std::size_t i = 0; i < chars.size(); ++i) {
    char32_t c = chars[i];
    if (!unicode::is_alphanumeric(c)) {
      finish();
      if (is_dash(c)) {
        // finish has just stored the word before the dash, so "16-" sees "16" here. After "twenty"
        // or "3rd" the flag becomes false and the dash merely separates.
        dash_pending = last_is_digits();
      } else if (c == U':') {
        words.emplace_back(":");
        dash_pending = false;
      } else if (!is_space(c)) {
        // Other punctuation breaks the range: in "16-, 18" the comma drops the waiting dash.
        dash_pending = false;
      }
      continue;
    }
    if (current.empty()) {
      // The "-" is stored only now, when a digit proves that a number follows. "16 - john"
      // therefore gives "16" and "john" with no dash between them.
      if (dash_pending && unicode::is_ascii_digit(c)) words.emplace_back("-");
      dash_pending = false;
    } else {
      char32_t prev = chars[i - 1];
      bool prev_digit = unicode::is_ascii_digit(prev);
      bool this_digit = unicode::is_ascii_digit(c);
      if (!prev_digit && this_digit && unicode::is_alphabetic(prev)) {
        // A letter followed by a digit starts a new word, so "john3" becomes "john" and "3".
        finish();
      } else if (prev_digit && !this_digit && unicode::is_alphabetic(c)) {
        // An ordinal suffix stays on its digits ("3rd", "21st") when nothing alphanumeric
        // follows the two letters; otherwise the letters start a new word ("1stly").
        bool suffix = false;
        // Both characters must be ASCII before the casts to char below, which would otherwise cut
        // a wider code point down to an unrelated letter.
        if (i + 1 < chars.size() && chars[i] < 0x80 && chars[i + 1] < 0x80) {
          std::string two{static_cast<char>(chars[i]), static_cast<char>(chars[i + 1])};
          bool after = i + 2 < chars.size() && unicode::is_alphanumeric(chars[i + 2]);
          suffix = is_suffix(two) && !after;
        }
        // "16a" becomes "16" and "a", while "3rd" goes on growing as one word.
        if (!suffix) finish();
      }
    }
    unicode::append(current, c);
  }
  finish();
  return words;
}

}  // namespace

std::optional<std::uint32_t> ones(std::string_view word) { return lookup(kOnes, word); }
std::optional<std::uint32_t> teens(std::string_view word) { return lookup(kTeens, word); }
std::optional<std::uint32_t> tens(std::string_view word) { return lookup(kTens, word); }

std::pair<std::uint32_t, std::size_t> read_after_hundred(const std::vector<std::string>& words,
                                                         std::size_t position, std::uint32_t value,
                                                         std::size_t used) {
  std::size_t p = position;
  // Skipping "and" is provisional: p counts towards the result only on the two returns that found
  // a number.
  if (p < words.size() && words[p] == "and") ++p;
  if (p < words.size()) {
    // Tens are tried first because they alone can take a ones word after them: "twenty three" adds
    // 23 and uses two words.
    if (auto t = tens(words[p])) {
      value += *t;
      ++p;
      if (p < words.size()) {
        if (auto o = ones(words[p])) {
          value += *o;
          ++p;
        }
      }
      return {value, used + (p - position)};
    }
    // The test is whether a value was found, with ones tried only when teens has none.
    if (auto v = teens(words[p]); v || (v = ones(words[p]))) {
      value += *v;
      ++p;
      return {value, used + (p - position)};
    }
  }
  // Nothing numeric follows: the "and", if any, is left for the next token.
  return {value, used};
}

std::vector<Tok> tokenize(std::string_view text) {
  std::vector<std::string> words = split_words(text);
  std::vector<Tok> toks;
  toks.reserve(words.size());
  std::size_t i = 0;
  while (i < words.size()) {
    const std::string& w = words[i];
    const std::string* n = i + 1 < words.size() ? &words[i + 1] : nullptr;

    if (w == ":") {
      toks.push_back(Tok::colon());
      ++i;
      continue;
    }
    // A digit string too large for 32 bits falls through every number test to the Word case at the
    // end.
    if (auto v = digits_value(w)) {
      toks.push_back(Tok::num(*v));
      ++i;
      continue;
    }
    // The length test requires something before the suffix, so a bare "th" stays a Word. For
    // "21st" the part before it is "21", giving Ord 21.
    if (w.size() > 2 && is_suffix(std::string_view(w).substr(w.size() - 2))) {
      if (auto v = digits_value(std::string_view(w).substr(0, w.size() - 2))) {
        toks.push_back(Tok::ord(*v));
        ++i;
        continue;
      }
    }
    if (auto v = lookup(kOrdinals, w)) {
      toks.push_back(Tok::ord(*v));
      ++i;
      continue;
    }

    // Must be tested before the plain ones case below, or "two hundred" would come out as 2 and
    // 100.
    bool next_hundred = n && *n == "hundred";
    std::optional<std::pair<std::uint32_t, std::size_t>> hundred;
    if (w == "a" && next_hundred) {
      // The 2 counts the words already read. For "one hundred and nineteen" the call below starts
      // at the "and" with value 100, adds 19, and returns 119 with 4 words used.
      hundred = read_after_hundred(words, i + 2, 100, 2);
    } else if (auto o = ones(w); o && next_hundred) {
      hundred = read_after_hundred(words, i + 2, 100 * *o, 2);
    } else if (w == "hundred") {
      hundred = read_after_hundred(words, i + 1, 100, 1);
    }
    if (hundred) {
      toks.push_back(Tok::num(hundred->first));
      i += hundred->second;
      continue;
    }
    // A ones word right after a tens word joins it: "twenty three" is 23, as is "twenty-three",
    // whose hyphen split_words has dropped. "twenty ten" stays 20 and 10.
    if (auto t = tens(w)) {
      if (n) {
        if (auto o = ones(*n)) {
          toks.push_back(Tok::num(*t + *o));
          i += 2;
          continue;
        }
      }
      toks.push_back(Tok::num(*t));
      ++i;
      continue;
    }
    if (auto v = teens(w); v || (v = ones(w))) {
      toks.push_back(Tok::num(*v));
      ++i;
      continue;
    }
    toks.push_back(Tok::word(w));
    ++i;
  }
  return toks;
}

}  // namespace scripture
