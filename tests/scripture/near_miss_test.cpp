// The fast near-miss comparison against the plain one it replaced: the similarity measures over
// freshly decoded code points and a book match that scores every candidate name, kept here only
// as the reference. Both must agree exactly on every pair and on every position of many random
// lines, since the live spotter and the notes checking read the same references from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "scripture/reference.hpp"
#include "scripture/similarity.hpp"
#include "scripture/tokens.hpp"
#include "scripture/unicode.hpp"

namespace {

namespace plain {

// Counts the letters that both words share at nearly the same place, then averages three ratios.
// For "jon" and "john" the window is 1 and all three letters of "jon" match in order, which gives
// (3/3 + 3/4 + 3/3) / 3, about 0.917.
double jaro(const std::u32string& a, const std::u32string& b) {
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  std::size_t window = std::max(a.size(), b.size()) / 2;
  // The sizes are unsigned, so taking 1 from a window of 0, as two one-letter words give, would
  // wrap to a huge number.
  window = window > 0 ? window - 1 : 0;
  std::vector<bool> a_hit(a.size(), false), b_hit(b.size(), false);
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::size_t lo = i > window ? i - window : 0;
    std::size_t hi = std::min(b.size(), i + window + 1);
    for (std::size_t j = lo; j < hi; ++j) {
      // A letter of b that is already taken cannot match again, so a doubled letter in a needs a
      // second one in b.
      if (!b_hit[j] && a[i] == b[j]) {
        a_hit[i] = b_hit[j] = true;
        ++matches;
        break;
      }
    }
  }
  if (matches == 0) return 0.0;
  std::size_t transpositions = 0;
  for (std::size_t i = 0, j = 0; i < a.size(); ++i) {
    // Both words have the same number of hits, so for each hit in a the search in b stops before
    // its end.
    if (!a_hit[i]) continue;
    while (!b_hit[j]) ++j;
    // Two swapped letters are counted twice, as with "jhon" and "john", and the formula below
    // therefore halves the count: (4/4 + 4/4 + (4 - 1)/4) / 3, again about 0.917.
    if (a[i] != b[j]) ++transpositions;
    ++j;
  }
  double m = static_cast<double>(matches);
  // The test compares the doubles for exact equality, so even a rearrangement that is equal on
  // paper may change the last bit and fail it.
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
          (m - static_cast<double>(transpositions) / 2.0) / m) /
         3.0;
}

// Raises a Jaro score above 0.7 for a shared beginning of up to four code points. "jon" and "john"
// share two, so about 0.917 becomes 0.917 + 0.2 * 0.083, about 0.933.
double jaro_winkler(std::string_view a, std::string_view b) {
  std::u32string x = scripture::unicode::code_points(a), y = scripture::unicode::code_points(b);
  double j = jaro(x, y);
  if (j <= 0.7) return j;
  std::size_t prefix = 0;
  while (prefix < 4 && prefix < x.size() && prefix < y.size() && x[prefix] == y[prefix]) ++prefix;
  return j + 0.1 * static_cast<double>(prefix) * (1.0 - j);
}

// Edit distance divided by the longer length and taken from 1, counted in code points and not
// bytes. "jon" and "john" are one insertion apart, which gives 1 - 1/4 = 0.75. Two empty words
// return early because the division would otherwise be by zero.
double normalized_levenshtein(std::string_view a, std::string_view b) {
  std::u32string x = scripture::unicode::code_points(a), y = scripture::unicode::code_points(b);
  if (x.empty() && y.empty()) return 1.0;
  std::vector<std::size_t> row(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      // A single row serves for the whole table. The old value must be saved before it is
      // overwritten, since it is the upper neighbour of this cell and the diagonal one of the
      // next.
      std::size_t above = row[j];
      std::size_t cost = x[i - 1] == y[j - 1] ? 0 : 1;
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return 1.0 - static_cast<double>(row[y.size()]) / static_cast<double>(std::max(x.size(), y.size()));
}

// The book match with every candidate name scored.
std::optional<scripture::BookMatch> match_book(const scripture::ReferenceFinder& f, std::span<const scripture::Tok> toks,
                                               std::size_t p) {
  using scripture::Tok;
  // The caller also asks for the position just past the last token, which is no match and not an
  // error.
  if (p >= toks.size()) return std::nullopt;
  std::optional<std::uint32_t> lead;
  std::size_t start = p;
  const Tok& t = toks[p];
  // A number or ordinal from 1 to 3 is taken as part of the book name, and then a word has to
  // follow it. Any other number cannot begin a book.
  if ((t.kind == Tok::Kind::Num || t.kind == Tok::Kind::Ord) && t.value >= 1 && t.value <= 3) {
    lead = t.value;
    start = p + 1;
    if (start >= toks.size() || !toks[start].is_word()) return std::nullopt;
  } else if (!t.is_word()) {
    return std::nullopt;
  }
  const std::string& first = toks[start].text;
  if (auto it = f.aliases.find(first); it != f.aliases.end()) {
    for (const scripture::Alias& alias : it->second) {
      // The numbers must agree both ways: an alias without a number is skipped after a leading
      // "2", and a numbered one is skipped without it. The length test keeps the word loop below
      // inside the tokens.
      if (alias.number != lead || start + alias.words.size() > toks.size()) continue;
      bool all = true;
      for (std::size_t k = 0; k < alias.words.size() && all; ++k) all = toks[start + k].is_word(alias.words[k]);
      if (all) return scripture::BookMatch{alias.book, start + alias.words.size(), alias.homophone};
    }
  }
  // Only the exact aliases above can match a first word of fewer than five bytes or one that ends
  // the line.
  if (first.size() < 5 || start + 1 >= toks.size()) return std::nullopt;
  const Tok& after = toks[start + 1];
  const bool marker = after.is_word("chapters") || after.is_word("chapter") || after.is_word("chap") ||
                      after.is_word("ch") || (after.is_word() && scripture::is_verse_word(after.text));
  // A word that merely resembles a book name counts only when a number or a chapter or verse word
  // comes right after it.
  if (!(after.is_num() || marker)) return std::nullopt;
  std::optional<std::size_t> best;
  double best_score = 0.0;
  for (const scripture::BookName& b : f.books) {
    // A near miss compares one token, so base names of several words are left out.
    if (b.base.find(' ') != std::string::npos || b.number != lead) continue;
    double j = jaro_winkler(first, b.base);
    double l = normalized_levenshtein(first, b.base);
    // These two limits, one inclusive and one exclusive, appear again as arguments of
    // may_be_similar in the measures test and have to change together with it.
    if (!(j >= 0.86 || l > 0.82)) continue;
    double score = std::max(j, l);
    // On equal scores the earlier entry of f.books stays, so the order of that list is part of the
    // result that the fast version must reproduce.
    if (!best || score > best_score) {
      best = b.book;
      best_score = score;
    }
  }
  if (!best) return std::nullopt;
  // The match ends after the single misheard word, and the marker or number behind it is left for
  // the caller. The last field marks the match as inexact.
  return scripture::BookMatch{*best, start + 1, true};
}

}  // namespace plain

// Book names with one or two slips of a recogniser (a letter changed, dropped, doubled or two
// swapped), the words of a sermon that stand before numbers, non-ASCII and very long words.
class Words {
 public:
  // A fixed seed repeats the same words on each run, so a failure can be reproduced. The
  // distributions are not fixed by the C++ standard, so another standard library may draw
  // different words.
  Words() : rng_(20240917) {
    for (const auto& b : fixture::finder().books) names_.push_back(b.base);
    ordinary_ = {"gospel",  "chapter", "verse",   "verses",  "heaven", "kingdom",   "shepherd", "promise",
                 "brothers", "people", "galatuns", "jonnah",  "romance", "phillipians", "revelations", "efficient",
                 "genisis", "exodis",  "levitikus", "psalmz", "mathew", "colosians", "ebrews",   "deuteronomy"};
    // The last entry is not valid UTF-8. Its literal is split because the b of "broken" is a hex
    // digit and would otherwise be read as part of the escape before it.
    foreign_ = {"génesis", "éxodo", "jóhn", "psalmé", "éphésiens", "über", "römer", "ñame", "ματθαῖος", "иоанн",
                "matthäus", "josué", "hébreux", "\xff\xfe" "broken"};
  }

  // Of ten equal chances, three go to a book name with slips and one to an exact name, so lines
  // often come close to a book without naming it.
  std::string word() {
    switch (pick(10)) {
      case 0:
      case 1:
      case 2: return slip(names_[pick(names_.size())]);
      case 3: return names_[pick(names_.size())];
      case 4:
      case 5: return ordinary_[pick(ordinary_.size())];
      case 6: return slip(foreign_[pick(foreign_.size())]);
      case 7: return std::string(60 + pick(20), static_cast<char>('a' + pick(26)));
      case 8: return std::to_string(1 + pick(200));
      default: {
        static const char* const between[] = {"chapter", "verse", "1", "2", "3", "first", "second", ":", "and", "to"};
        return between[pick(std::size(between))];
      }
    }
  }

  std::string line() {
    std::string out;
    for (std::size_t n = 2 + pick(8); n > 0; --n) out += word() + " ";
    return out;
  }

  // Here n must be at least 1, because n - 1 would wrap for 0 and the index drawn would be far out
  // of range.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

 private:
  // The edits work on bytes, so a slip inside a foreign word can break a multi-byte character and
  // yield invalid UTF-8. The word can also come back unchanged, for instance when the swap falls
  // on its last byte. An emptied word ends the loop, as pick() cannot take 0.
  std::string slip(std::string w) {
    for (std::size_t edits = 1 + pick(2); edits > 0 && !w.empty(); --edits) {
      std::size_t at = pick(w.size());
      char letter = static_cast<char>('a' + pick(26));
      switch (pick(4)) {
        case 0: w[at] = letter; break;
        case 1: w.erase(at, 1); break;
        case 2: w.insert(at, 1, letter); break;
        default:
          if (at + 1 < w.size()) std::swap(w[at], w[at + 1]);
      }
    }
    return w;
  }

  std::mt19937 rng_;
  std::vector<std::string> names_, ordinary_, foreign_;
};

TEST(NearMiss, MeasuresEqualThePlainOnesExactly) {
  Words words;
  const auto& names = fixture::finder().books;
  for (int k = 0; k < 20000; ++k) {
    std::string a = words.word();
    // Two rounds in three compare with a real book name, and the third with another random word,
    // which may be foreign, very long or empty.
    std::string b = k % 3 ? names[words.pick(names.size())].base : words.word();
    ASSERT_EQ(scripture::jaro_winkler(a, b), plain::jaro_winkler(a, b)) << a << " / " << b;
    ASSERT_EQ(scripture::normalized_levenshtein(a, b), plain::normalized_levenshtein(a, b)) << a << " / " << b;
    const bool close = plain::jaro_winkler(a, b) >= 0.86 || plain::normalized_levenshtein(a, b) > 0.82;
    const auto la = scripture::Letters::of(a), lb = scripture::Letters::of(b);
    // The prefilter is tested in one direction only. It may let a distant pair through, which
    // costs time, but turning away a close pair would lose a match.
    if (close) ASSERT_TRUE(scripture::may_be_similar(a, la, b, lb, 0.86, 0.82)) << a << " / " << b;
  }
}

TEST(NearMiss, BookMatchesEqualThePlainFinderOnRandomLines) {
  const auto& f = fixture::finder();
  Words words;
  std::size_t near_misses = 0;
  for (int k = 0; k < 20000; ++k) {
    const std::string line = words.line();
    const std::vector<scripture::Tok> toks = scripture::tokenize(scripture::unicode::lower(line));
    // The upper bound is inclusive so that the position after the last token is compared as well.
    for (std::size_t p = 0; p <= toks.size(); ++p) {
      auto fast = f.match_book(toks, p);
      auto want = plain::match_book(f, toks, p);
      ASSERT_EQ(fast.has_value(), want.has_value()) << line << " at " << p;
      if (!fast) continue;
      ASSERT_EQ(fast->book, want->book) << line << " at " << p;
      ASSERT_EQ(fast->next, want->next) << line << " at " << p;
      ASSERT_EQ(fast->inexact, want->inexact) << line << " at " << p;
      // Homophone aliases are inexact too, so a match counts as a near miss only if its last word
      // is not a key of the alias table.
      near_misses += fast->inexact && !f.aliases.contains(toks[fast->next - 1].text);
    }
  }
  // The lines really exercise the near-miss path, not only exact names.
  EXPECT_GT(near_misses, 1000u);
}

}  // namespace
