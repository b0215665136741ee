/*
 * Finds the Bible verses that a text quotes, even loosely. Building turns each verse into a list
 * of word numbers, then finish_building derives a weight for each word and sorted lists of
 * three-word runs. find puts its text through the same words_of, picks candidates by shared runs
 * and scores each by the weighted words it has in common, in order, with the verse. Both sides
 * must be reduced alike, since words are compared by number alone. After building, find only reads
 * the index.
 */
#include "scripture/quote.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>

#include <unicode/unistr.h>
#include <unicode/locid.h>

#include "scripture/unicode.hpp"
#include "scripture/verse_rows.hpp"

namespace scripture {

namespace {

using namespace std::string_view_literals;

struct Archaic {
  std::string_view written, reduced;
};
// Looked up with the whole lower-case word before any suffix is cut. A word found here is final,
// so "hath" and "has" both end as "has".
constexpr std::array<Archaic, 15> kArchaic{{{"ye", "you"},      {"thee", "you"},   {"thou", "you"},
                                           {"thy", "your"},    {"thine", "your"}, {"art", "are"},
                                           {"hath", "has"},    {"doth", "does"},  {"unto", "to"},
                                           {"wilt", "will"},   {"shalt", "will"}, {"says", "say"},
                                           {"said", "say"},    {"saith", "say"},  {"whosoever", "whoever"}}};
// At most one suffix is cut, and only when four bytes or more remain: "walketh", "walked",
// "walking" and "walks" all become "walk", while "king" stays whole.
constexpr std::array kSuffixes{"eth"sv, "est"sv, "ing"sv, "ed"sv, "s"sv};

void append_lower(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    return;
  }
  icu::UnicodeString s(static_cast<UChar32>(c));
  s.toLower(icu::Locale::getRoot());
  s.toUTF8String(out);
}

std::string finish_reduction(std::string kept) {
  for (const Archaic& a : kArchaic)
    if (kept == a.written) return std::string(a.reduced);
  for (std::string_view suffix : kSuffixes) {
    if (kept.size() >= suffix.size() + 4 && std::string_view(kept).ends_with(suffix)) {
      kept.resize(kept.size() - suffix.size());
      break;
    }
  }
  return kept;
}

bool is_ascii_alnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

// Drops everything but letters and digits, so the result may be empty. Plain ASCII is handled
// without decoding, which gives the same result faster.
std::string reduce(std::string_view word) {
  std::string kept;
  kept.reserve(word.size());
  for (std::size_t pos = 0; pos < word.size();) {
    unsigned char b = static_cast<unsigned char>(word[pos]);
    if (b < 0x80) {
      if (is_ascii_alnum(b)) append_lower(kept, b);
      ++pos;
      continue;
    }
    char32_t c = unicode::next(word, pos);
    if (unicode::is_alphanumeric(c)) append_lower(kept, c);
  }
  return finish_reduction(std::move(kept));
}

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0, pos = 0;
  // Ends the piece that began at start. Two separators in a row give an empty piece, which is
  // skipped, and so is one that held only apostrophes.
  auto cut = [&](std::size_t end) {
    if (end > start) {
      std::string r = reduce(text.substr(start, end - start));
      if (!r.empty()) out.push_back(std::move(r));
    }
  };
  while (pos < text.size()) {
    std::size_t here = pos;
    unsigned char b = static_cast<unsigned char>(text[pos]);
    bool keep;
    if (b < 0x80) {
      keep = is_ascii_alnum(b) || b == '\'';
      ++pos;
    } else {
      char32_t c = unicode::next(text, pos);
      keep = c == U'\u2019' || unicode::is_alphanumeric(c);
    }
    if (!keep) {
      cut(here);
      start = pos;
    }
  }
  cut(text.size());
  return out;
}

// The entries of first word a lie between starts[a] and starts[a + 1], sorted by second word,
// third word and verse. Shifting the verse bits away leaves the two words to search for, so the
// matches form one stretch in ascending verse order. The span points into entries and is valid
// only while they are unchanged.
std::span<const std::uint64_t> Trigrams::find(std::uint32_t a, std::uint32_t b, std::uint32_t c) const {
  if (static_cast<std::size_t>(a) + 1 >= starts.size()) return {};
  const std::uint64_t* first = entries.data() + starts[a];
  const std::uint64_t* last = entries.data() + starts[a + 1];
  const std::uint64_t prefix = (std::uint64_t{b} << kWordBits) | c;
  auto lo = std::lower_bound(first, last, prefix,
                             [](std::uint64_t e, std::uint64_t p) { return (e >> kVerseBits) < p; });
  auto hi = std::upper_bound(lo, last, prefix,
                             [](std::uint64_t p, std::uint64_t e) { return p < (e >> kVerseBits); });
  return {lo, static_cast<std::size_t>(hi - lo)};
}

std::expected<QuoteIndex, std::string> QuoteIndex::from_db(const std::string& path,
                                                           const std::vector<std::string>& translation_ids) {
  auto db = open_bible(path);
  if (!db) return std::unexpected(db.error());

  QuoteIndex index;
  index.vocabulary.reserve(1 << 15);
  for (const std::string& id : translation_ids) {
    // The position must fit the 16 bits in which a verse stores its translation.
    if (index.translations.size() > 0xFFFF) return std::unexpected(std::string("Too many translations for the quotation index."));
    const auto translation = static_cast<std::uint16_t>(index.translations.size());
    index.translations.push_back(id);

    auto read = each_verse(db->get(), id, index.books, "quotation index", [&](const VerseRow& row) {
      Verse verse;
      verse.text.assign(row.text);
      std::vector<std::string> words = words_of(verse.text);
      verse.words.reserve(words.size());
      for (std::string& w : words) {
        // A new word takes the current size as its number, so numbers run from 0 without gaps and
        // can index the arrays in finish_building. A known word keeps its number.
        auto [it, added] = index.vocabulary.try_emplace(std::move(w), static_cast<std::uint32_t>(index.vocabulary.size()));
        verse.words.push_back(it->second);
      }
      verse.translation = translation;
      verse.book = row.book;
      verse.chapter = row.chapter;
      verse.verse = row.verse;
      index.verses.push_back(std::move(verse));
    });
    if (!read) return std::unexpected(read.error());
  }
  if (auto built = index.finish_building(); !built) return std::unexpected(built.error());
  return index;
}

std::expected<void, std::string> QuoteIndex::finish_building() {
  const std::size_t vocab = vocabulary.size();
  // Word and verse numbers are packed into fixed bit fields below; a larger one would spill into
  // its neighbour.
  if (vocab > (std::size_t{1} << Trigrams::kWordBits) || verses.size() > (std::size_t{1} << Trigrams::kVerseBits))
    return std::unexpected(std::string("Too many words or verses for the quotation index."));

  // Document frequency: each verse counts once for every distinct word it holds.
  std::vector<std::uint32_t> df(vocab, 0);
  // Holds the last verse that counted each word, so a repeat within the verse is recognised
  // without a set. UINT32_MAX stands for none yet.
  std::vector<std::uint32_t> seen_in(vocab, UINT32_MAX);
  for (std::uint32_t v = 0; v < verses.size(); ++v) {
    for (std::uint32_t w : verses[v].words) {
      if (seen_in[w] != v) {
        seen_in[w] = v;
        ++df[w];
      }
    }
  }
  const float n = static_cast<float>(std::max<std::size_t>(verses.size(), 1));
  idf.assign(vocab, 0.0f);
  // The weight is ln(n / df): with 1000 verses, a word in 10 of them weighs about 4.6. A word in
  // every verse would weigh 0, and the floor of 0.1 still lets it count as matched.
  for (std::size_t w = 0; w < vocab; ++w)
    idf[w] = std::max(std::log(n / static_cast<float>(std::max<std::uint32_t>(df[w], 1))), 0.1f);
  std::vector<std::uint32_t>().swap(seen_in);
  std::vector<std::uint32_t>().swap(df);

  // Trigram lists: count the windows per first word, place them, then sort each bucket and drop
  // a verse's repeats of one window.
  std::vector<std::uint32_t> starts(vocab + 1, 0);
  // Counts are stored one place further on, so that the running sum turns them into start
  // positions: counts of 2 and 3 become 0, 2, 5.
  for (const Verse& verse : verses)
    for (std::size_t k = 0; k + 2 < verse.words.size(); ++k) ++starts[verse.words[k] + 1];
  for (std::size_t w = 0; w < vocab; ++w) starts[w + 1] += starts[w];
  std::vector<std::uint64_t> entries(starts[vocab]);
  std::vector<std::uint32_t> fill(starts.begin(), starts.end() - 1);
  for (std::uint32_t v = 0; v < verses.size(); ++v) {
    const auto& words = verses[v].words;
    for (std::size_t k = 0; k + 2 < words.size(); ++k) {
      // Second word highest, then third, then verse: plain numeric order is then the order that
      // Trigrams::find searches by.
      std::uint64_t e = (std::uint64_t{words[k + 1]} << (Trigrams::kWordBits + Trigrams::kVerseBits)) |
                        (std::uint64_t{words[k + 2]} << Trigrams::kVerseBits) | v;
      entries[fill[words[k]]++] = e;
    }
  }
  std::vector<std::uint32_t>().swap(fill);
  std::size_t out = 0;
  for (std::size_t w = 0; w < vocab; ++w) {
    // Both bounds are read before starts[w] is overwritten, and starts[w + 1] still holds its old
    // value. Since out never passes the old start of the bucket, closing the gaps overwrites no
    // entry still to be read.
    auto first = entries.begin() + starts[w], last = entries.begin() + starts[w + 1];
    std::sort(first, last);
    auto end = std::unique(first, last);
    starts[w] = static_cast<std::uint32_t>(out);
    out = static_cast<std::size_t>(std::move(first, end, entries.begin() + out) - entries.begin());
  }
  starts[vocab] = static_cast<std::uint32_t>(out);
  entries.resize(out);
  entries.shrink_to_fit();
  trigrams.starts = std::move(starts);
  trigrams.entries = std::move(entries);
  return {};
}

std::vector<Quote> QuoteIndex::find(std::string_view text) const {
  constexpr std::uint32_t kUnknown = UINT32_MAX;
  std::vector<std::string> words = words_of(text);
  const std::size_t n = words.size();
  std::vector<std::uint32_t> query(n, kUnknown);
  for (std::size_t i = 0; i < n; ++i)
    if (auto it = vocabulary.find(words[i]); it != vocabulary.end()) query[i] = it->second;

  // Hits: verses sharing three-word runs with the query. Runs found in more than 60 verses are
  // too common to choose candidates.
  std::vector<std::uint32_t> hits;
  if (n >= 3 && !trigrams.empty()) {
    for (std::size_t i = 0; i + 2 < n; ++i) {
      // An unknown word keeps its place in the query, so the words on either side of it do not
      // join into a false run.
      if (query[i] == kUnknown || query[i + 1] == kUnknown || query[i + 2] == kUnknown) continue;
      auto list = trigrams.find(query[i], query[i + 1], query[i + 2]);
      if (list.empty() || list.size() > 60) continue;
      for (std::uint64_t e : list) hits.push_back(Trigrams::verse_of(e));
    }
  }
  if (hits.empty()) return {};
  // Sorting brings equal verses together to be counted: hits 4, 7, 4, 4 become verse 4 with three
  // and verse 7 with one.
  std::sort(hits.begin(), hits.end());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> candidates;  // (verse, hit count)
  for (std::size_t k = 0; k < hits.size();) {
    std::size_t e = k;
    while (e < hits.size() && hits[e] == hits[k]) ++e;
    candidates.emplace_back(hits[k], static_cast<std::uint32_t>(e - k));
    k = e;
  }
  // Ties go to the lower verse number, which keeps the cut to 24 candidates repeatable.
  std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  if (candidates.size() > 24) candidates.resize(24);

  // Weighted longest common subsequence of query and verse, keeping the matched word count.
  struct Cell {
    float score = 0;
    std::uint32_t matched = 0;
  };
  std::vector<Quote> quotes;
  std::vector<Cell> above, row;
  for (const auto& [index, count] : candidates) {
    const Verse& verse = verses[index];
    const std::size_t m = verse.words.size();
    above.assign(m + 1, Cell{});
    row.assign(m + 1, Cell{});
    for (std::size_t i = 1; i <= n; ++i) {
      row[0] = Cell{};
      const std::uint32_t q = query[i - 1];
      for (std::size_t j = 1; j <= m; ++j) {
        // The best of three choices: leave out this query word, leave out this verse word, or
        // match the two and add the word's weight to the diagonal. Words skipped on either side
        // cost nothing, so altered or missing words do not break a match.
        Cell chosen = above[j];
        if (row[j - 1].score > chosen.score) chosen = row[j - 1];
        if (q != kUnknown && q == verse.words[j - 1]) {
          Cell diagonal{above[j - 1].score + idf[q], above[j - 1].matched + 1};
          if (diagonal.score > chosen.score) chosen = diagonal;
        }
        row[j] = chosen;
      }
      std::swap(above, row);
    }
    // The last swap left the finished row in above; its last cell covers the whole query and the
    // whole verse.
    const Cell result = above[m];
    // Five matches need an average weight of 3.2 to reach 16, so a handful of very common words
    // does not pass as a quotation.
    if (result.score >= 16.0f && result.matched >= 5) {
      quotes.push_back(Quote{translations[verse.translation], books[verse.book], verse.text, result.matched,
                             verse.chapter, verse.verse,
                             static_cast<float>(result.matched) / static_cast<float>(std::max<std::size_t>(m, 1)),
                             result.score});
    }
  }
  std::stable_sort(quotes.begin(), quotes.end(), [](const Quote& a, const Quote& b) { return a.score > b.score; });

  // The same verse matched in another translation: keep the better one only.
  std::vector<Quote> out;
  // The list runs from the best score down, so the first entry for a verse is the one to keep.
  for (Quote& q : quotes) {
    bool repeat = std::any_of(out.begin(), out.end(), [&](const Quote& o) {
      return o.book == q.book && o.chapter == q.chapter && o.verse == q.verse;
    });
    if (!repeat) out.push_back(std::move(q));
  }
  return out;
}

}  // namespace scripture
