/*
 * Scores how strongly a verse's words match a topic's name and turns that into vote counts. Texts
 * go in through add, the first score after an add rebuilds the corpus statistics, and topic_votes
 * walks topics and links in table order, so votes[i][j] belongs to link j of topic i. Adding texts
 * between scores works but costs a full recount.
 */
#include "votes.hpp"

#include <algorithm>
#include <cmath>

#include "scripture/stem.hpp"
#include "scripture/topic.hpp"

namespace topical {

VerseWords::VerseWords() = default;
VerseWords::~VerseWords() = default;

void VerseWords::add(std::uint32_t code, std::string_view text) {
  std::unordered_map<std::string, std::uint16_t> counts;
  std::uint32_t length = 0;
  for (std::string& w : scripture::stems(text)) {
    ++counts[std::move(w)];
    ++length;
  }
  Document& doc = documents_[code];
  doc.length = std::max(doc.length, length);
  // Taking the maximum, not the sum, keeps a stem found twice in one text and once in another at
  // 2, so extra translations do not inflate it.
  for (auto& [w, n] : counts) {
    auto& kept = doc.counts[w];
    kept = std::max(kept, n);
  }
  counted_ = false;
}

void VerseWords::count() const {
  if (counted_) return;
  frequency_.clear();
  double total = 0;
  for (const auto& [code, doc] : documents_) {
    total += doc.length;
    for (const auto& [w, n] : doc.counts) ++frequency_[w];
  }
  average_ = documents_.empty() ? 1.0 : std::max(total / static_cast<double>(documents_.size()), 1.0);
  counted_ = true;
}

float VerseWords::score(std::uint32_t code, const std::vector<std::string>& words) const {
  count();
  auto doc = documents_.find(code);
  if (doc == documents_.end()) return 0;
  const double n = static_cast<double>(documents_.size());
  double score = 0;
  int matched = 0;
  for (const std::string& w : words) {
    auto f = doc->second.counts.find(w);
    if (f == doc->second.counts.end()) continue;
    // The lookup cannot throw: count has tallied the stems of every document, this one included.
    const double df = frequency_.at(w);
    const double idf = std::log((n - df + 0.5) / (df + 0.5) + 1.0);
    const double tf = f->second;
    // At average length a single occurrence gives 2.2 / (1 + 1.2) = 1, so the stem adds exactly
    // its idf; a longer verse gets less.
    score += idf * tf * 2.2 / (tf + 1.2 * (0.5 + 0.5 * doc->second.length / average_));
    ++matched;
  }
  if (matched == 0) return 0;
  // Three matched stems double the sum: 1 + 0.5 * 2 = 2.
  return static_cast<float>(score * (1.0 + 0.5 * (matched - 1)));
}

std::vector<std::string> topic_words(std::string_view name) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t space = std::min(name.find(' ', start), name.size());
    std::string_view piece = name.substr(start, space - start);
    start = space + 1;
    if (piece.empty() || scripture::key_words(piece).empty()) continue;  // a stop word
    for (std::string& s : scripture::stems(piece))
      if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
  }
  return out;
}

std::vector<std::vector<std::uint32_t>> topic_votes(const Table& table, const VerseWords& words) {
  std::vector<std::vector<std::uint32_t>> votes;
  votes.reserve(table.topics.size());
  for (const Topic& topic : table.topics) {
    const std::vector<std::string> keys = topic_words(topic.name);
    auto& links = votes.emplace_back();
    links.reserve(topic.links.size());
    for (const Link& link : topic.links) {
      const float s = keys.empty() ? 0.0f : words.score(link.start, keys);
      // A score of 1.26 gives 10 + lround(12.6) = 23 votes.
      links.push_back(kBaseVotes + static_cast<std::uint32_t>(std::lround(kVotesPerPoint * s)));
    }
  }
  return votes;
}

}  // namespace topical
