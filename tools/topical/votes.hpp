// The votes of the topical table: how central each linked verse is to its topic, measured as
// the word-index score (BM25, k1 = 1.2, b = 0.5, as topic search ranks verse texts) of the
// verse's text for the words of the topic's name. Words are compared by their stems
// (scripture/stem.hpp, which topic search also uses for a query word no topic names),
// so "forgiveness" meets "forgive", "forgiving" and the King James "forgiveth"; a verse is
// scored on the better of its texts in the shipped translations.
//
//   topical::VerseWords words;
//   words.add(40006014, "For if ye forgive men their trespasses, ...");   // every verse text
//   auto votes = topical::topic_votes(table, words);                      // one per link
//
// A link that ends later scores on its first verse, the one topic search shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "nave.hpp"

namespace topical {

// The votes of a link whose verse holds none of the topic's words, and the votes per point of
// score above it: every link keeps a vote, and a verse that names its topic outweighs one that
// only tells of it.
inline constexpr std::uint32_t kBaseVotes = 10;
inline constexpr std::uint32_t kVotesPerPoint = 10;

// The stemmed words of every verse, by BBCCCVVV code; texts of one verse in several
// translations make one document with the larger count of each word and the larger length.
class VerseWords {
 public:
  VerseWords();
  ~VerseWords();
  VerseWords(const VerseWords&) = delete;
  VerseWords& operator=(const VerseWords&) = delete;

  void add(std::uint32_t code, std::string_view text);
  // BM25 of the verse for the given stems, times 1 + 0.5 for every stem found beyond the first;
  // 0 for a verse never added or without any of them.
  float score(std::uint32_t code, const std::vector<std::string>& words) const;

 private:
  struct Document {
    std::unordered_map<std::string, std::uint16_t> counts;
    std::uint32_t length = 0;
  };
  std::unordered_map<std::uint32_t, Document> documents_;
  mutable std::unordered_map<std::string, std::uint32_t> frequency_;  // documents holding a stem
  mutable double average_ = 0;
  mutable bool counted_ = false;
  void count() const;
};

// The words of a topic name that topic search keys on (its stop words left out), stemmed.
std::vector<std::string> topic_words(std::string_view name);

// For every topic in order, for every link in order, its votes:
// kBaseVotes + round(kVotesPerPoint * score of the link's first verse).
std::vector<std::vector<std::uint32_t>> topic_votes(const Table& table, const VerseWords& words);

}  // namespace topical
