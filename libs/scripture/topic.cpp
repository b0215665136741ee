/*
 * Builds an inverted index of verses and ranks them against a question. from_db reads one
 * translation after another, gives each distinct verse one document number, and records in a
 * sorted list per word which documents hold it and how often; the average length is computed last.
 * search cuts the question with the same words_of that cut the verses, so both sides meet in the
 * same form, then adds up scores by document and keeps the best. normal and key_words stand apart
 * from the index: they apply their own spelling table and stop words.
 */
#include "scripture/topic.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <memory>
#include <utility>


#include "scripture/quote.hpp"
#include "scripture/unicode.hpp"
#include "scripture/verse_rows.hpp"

namespace scripture {

namespace {

using namespace std::string_view_literals;

// Matched against lower-cased pieces, so entries must be lower case. The assertion below has to
// change together with the list.
constexpr std::array kStopWords{
    "a"sv,     "about"sv,  "am"sv,     "an"sv,     "and"sv,    "are"sv,       "as"sv,
    "at"sv,    "be"sv,     "bible"sv,  "by"sv,     "can"sv,    "do"sv,        "does"sv,
    "for"sv,   "from"sv,   "god"sv,    "gods"sv,   "have"sv,   "how"sv,       "i"sv,
    "in"sv,    "is"sv,     "it"sv,     "me"sv,     "my"sv,     "not"sv,       "of"sv,
    "on"sv,    "one"sv,    "our"sv,    "people"sv, "say"sv,    "says"sv,      "should"sv,
    "that"sv,  "the"sv,    "their"sv,  "to"sv,     "us"sv,     "verse"sv,     "verses"sv,
    "scripture"sv, "scriptures"sv, "we"sv, "what"sv, "when"sv,  "where"sv,     "who"sv,
    "why"sv,   "will"sv,   "with"sv,   "you"sv,    "your"sv};
static_assert(kStopWords.size() == 54);

// Whole words are matched before reduce runs, so a plural is covered only if it is listed, as
// "neighbours" is.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kAmerican{{
    {"honour", "honor"},
    {"favour", "favor"},
    {"labour", "labor"},
    {"saviour", "savior"},
    {"neighbour", "neighbor"},
    {"neighbours", "neighbor"},
    {"behaviour", "behavior"},
}};

bool is_stop_word(std::string_view lower) {
  return std::find(kStopWords.begin(), kStopWords.end(), lower) != kStopWords.end();
}

bool is_name_of_christ(std::string_view lower) {
  return lower == "lord" || lower == "christ" || lower == "jesus";
}

// The pieces of a text as the quotation index cuts it, not reduced.
std::vector<std::string> pieces(std::string_view text) {
  std::vector<std::string> out;
  std::string piece;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t begin = pos;
    char32_t c = unicode::next(text, pos);
    if (c == U'\'' || c == U'\u2019' || unicode::is_alphanumeric(c)) {
      piece.append(text.substr(begin, pos - begin));
    } else if (!piece.empty()) {
      out.push_back(std::move(piece));
      piece.clear();
    }
  }
  if (!piece.empty()) out.push_back(std::move(piece));
  return out;
}

}  // namespace

// The order matters: the spelling table is lower case and without apostrophes, so both steps come
// before the lookup, and reduce sees the American form.
std::string normal(std::string_view word) {
  std::string lower = unicode::lower(word);
  std::string bare;
  bare.reserve(lower.size());
  for (std::size_t pos = 0; pos < lower.size();) {
    std::size_t begin = pos;
    char32_t c = unicode::next(lower, pos);
    if (c != U'\'' && c != U'\u2019') bare.append(lower, begin, pos - begin);
  }
  for (const auto& [british, american] : kAmerican) {
    if (bare == british) {
      bare = american;
      break;
    }
  }
  return reduce(bare);
}

std::vector<std::string> key_words(std::string_view text) {
  std::vector<std::string> kept;
  for (std::string& piece : pieces(text)) {
    if (!is_stop_word(unicode::lower(piece))) kept.push_back(std::move(piece));
  }
  // Decided after the stop words are gone: "the love of Jesus" keeps only "love", while "who is
  // Jesus Christ" has nothing but names left and keeps both.
  bool other_than_names = std::any_of(kept.begin(), kept.end(), [](const std::string& p) {
    return !is_name_of_christ(unicode::lower(p));
  });
  std::vector<std::string> words;
  for (const std::string& piece : kept) {
    if (other_than_names && is_name_of_christ(unicode::lower(piece))) continue;
    std::string w = normal(piece);
    // normal can leave nothing of a piece, and an empty key word must not enter the list.
    if (!w.empty()) words.push_back(std::move(w));
  }
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

std::expected<TopicIndex, std::string> TopicIndex::from_db(const std::string& path,
                                                           const std::vector<std::string>& translation_ids) {
  auto db = open_bible(path);
  if (!db) return std::unexpected(db.error());

  TopicIndex index;
  index.postings.reserve(1 << 15);
  // A word's list is ascending by document while one translation is read (new documents get
  // ascending indexes). Documents that a later translation adds to a list wait here and are
  // merged in after that translation, so every list stays sorted for the binary search below.
  std::unordered_map<const std::string*, std::vector<Posting>> pending;
  auto by_document = [](const Posting& a, const Posting& b) { return a.document < b.document; };

  std::vector<std::string> words;
  for (const std::string& id : translation_ids) {
    auto read = each_verse(db->get(), id, index.books, "word index", [&](const VerseRow& row) {
      DocumentKey key{row.book, row.chapter, row.verse};
      // The number offered is the position the next entry will take, so document numbers and
      // positions in entries stay equal. A verse already known keeps its number and the offer is
      // ignored.
      auto [doc_it, fresh] = index.documents.try_emplace(key, static_cast<std::uint32_t>(index.entries.size()));
      const std::uint32_t document = doc_it->second;
      if (fresh) index.entries.push_back({key.book, key.chapter, key.verse, 0});

      words = words_of(row.text);
      Entry& entry = index.entries[document];
      // The longest translation sets the length, capped at 65535 so that the cast cannot wrap.
      entry.length = static_cast<std::uint16_t>(std::max<std::size_t>(entry.length, std::min<std::size_t>(words.size(), 0xFFFF)));

      // Sorting puts equal words side by side, so each run from i to j is one word and its length
      // is the count. The count is taken before words[i] is moved into the map.
      std::sort(words.begin(), words.end());
      for (std::size_t i = 0; i < words.size();) {
        std::size_t j = i + 1;
        while (j < words.size() && words[j] == words[i]) ++j;
        auto count = static_cast<std::uint16_t>(std::min<std::size_t>(j - i, 0xFFFF));
        auto [list_it, added] = index.postings.try_emplace(std::move(words[i]));
        std::vector<Posting>& list = list_it->second;
        auto at = std::lower_bound(list.begin(), list.end(), Posting{document, 0}, by_document);
        if (at != list.end() && at->document == document) {
          // Takes the larger count, not the sum: a word found twice in one translation and three
          // times in another counts 3, so a verse gains nothing from being in many translations.
          at->count = std::max(at->count, count);
        } else if (list.empty() || list.back().document < document) {
          list.push_back({document, count});
        } else {
          // Reached when the list already ends beyond this document: with documents 3 and 9
          // listed, a later translation's 5 waits here, and the merge gives 3, 5, 9. The key is
          // the address of the map's own string, which stays valid because an unordered_map does
          // not move its elements when it grows.
          auto& waiting = pending[&list_it->first];
          if (!waiting.empty() && waiting.back().document == document)
            waiting.back().count = std::max(waiting.back().count, count);
          else
            waiting.push_back({document, count});
        }
        i = j;
      }
    });
    // A failed read discards the whole index; no partly built one is returned.
    if (!read) return std::unexpected(read.error());
    for (auto& [word, waiting] : pending) {
      std::vector<Posting>& list = index.postings.find(*word)->second;
      std::sort(waiting.begin(), waiting.end(), by_document);
      auto middle = list.insert(list.end(), waiting.begin(), waiting.end());
      std::inplace_merge(list.begin(), middle, list.end(), by_document);
    }
    pending.clear();
  }

  double total = 0;
  // The divisor is at least 1, so an index without verses gets an average of 0 instead of NaN.
  for (const Entry& e : index.entries) total += e.length;
  index.average_length =
      static_cast<float>(total) / static_cast<float>(std::max<std::size_t>(index.entries.size(), 1));
  return index;
}

std::vector<Hit> TopicIndex::search(std::string_view query, std::span<const std::string> extra_terms,
                                    std::size_t limit) const {
  struct Term {
    std::string word;
    float weight;
  };
  std::vector<Term> terms;
  // A word already taken keeps its first weight. The query therefore has to go first: an extra
  // term that repeats a query word changes nothing, and a word repeated in the query counts once.
  auto take = [&](std::string_view text, float weight) {
    for (std::string& w : words_of(text)) {
      if (std::none_of(terms.begin(), terms.end(), [&](const Term& t) { return t.word == w; }))
        terms.push_back({std::move(w), weight});
    }
  };
  take(query, 1.0f);
  for (const std::string& extra : extra_terms) take(extra, 0.5f);

  const auto n = static_cast<float>(entries.size());
  // A document length over an average of zero cannot arise from a built index (a posting
  // means a word, so a length above zero), but a hand-made one must not turn scores into NaN.
  const float average = average_length > 0 ? average_length : 1.0f;
  std::vector<float> score(entries.size(), 0.0f);
  std::vector<std::uint32_t> matched(entries.size(), 0);
  std::vector<std::uint32_t> touched;
  for (const Term& term : terms) {
    auto it = postings.find(term.word);
    if (it == postings.end() || it->second.empty()) continue;
    const auto df = static_cast<float>(it->second.size());
    // With 1000 documents a word in 80 of them is kept and one in 81 is skipped. With fewer than
    // 13 documents even a word found in a single verse is over the limit, so a tiny index returns
    // no hits.
    if (df / n > 0.08f) continue;
    // The added 1 keeps the logarithm above zero, so a match never lowers a score. For n = 1000
    // and df = 10 the result is about 4.56.
    const float idf = std::log((n - df + 0.5f) / (df + 0.5f) + 1.0f);
    for (const Posting& p : it->second) {
      if (p.document >= entries.size()) continue;
      const float f = p.count;
      const float length = entries[p.document].length;
      // For a verse of average length a single occurrence gives a factor of 2.2 / 2.2 = 1 and two
      // give 4.4 / 3.2 = 1.375, so repeats add less and less. At twice the average length a single
      // occurrence gives only 2.2 / 2.8, about 0.79.
      score[p.document] += term.weight * idf * f * 2.2f / (f + 1.2f * (0.5f + 0.5f * length / average));
      // Lists each document once, at its first matching term, so only verses with a match are
      // ranked.
      if (matched[p.document]++ == 0) touched.push_back(p.document);
    }
  }

  struct Ranked {
    float score;
    std::uint32_t document;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(touched.size());
  for (std::uint32_t d : touched) {
    // Rewards verses that match several different terms: one leaves the score as it is, two
    // multiply it by 1.5 and three by 2. An extra term counts fully here, although its own score
    // was halved.
    float final_score = score[d] * (1.0f + 0.5f * static_cast<float>(matched[d] - 1));
    ranked.push_back({final_score, d});
  }
  // strong_order is a total order on floats, so even a NaN could not break the sort.
  auto better = [](const Ranked& a, const Ranked& b) {
    auto c = std::strong_order(b.score, a.score);
    if (c != 0) return c < 0;
    return a.document < b.document;
  };
  // A limit of 0 gives an empty result, and one beyond the matches returns them all. Only the
  // first keep places are sorted.
  std::size_t keep = std::min(limit, ranked.size());
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(keep), ranked.end(), better);

  std::vector<Hit> hits;
  hits.reserve(keep);
  for (std::size_t i = 0; i < keep; ++i) {
    const Entry& e = entries[ranked[i].document];
    hits.push_back({e.book < books.size() ? books[e.book] : std::string(), e.chapter, e.verse, ranked[i].score});
  }
  return hits;
}

}  // namespace scripture
