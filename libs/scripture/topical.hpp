// The topical table: topic names with the verses linked to each and a vote count per link,
// built into the application as tab-separated text, and its search for a free-text question.
//
//   auto table = scripture::Topical::parse(table_text, canon);
//   for (const auto& hit : table.search("verses about forgiveness", 20))
//     std::printf("%s %u:%u %.2f\n", hit.book.c_str(), hit.chapter, hit.verse, hit.score);
//
// Table text: a "#" notice line, then topic<TAB>start<TAB>end<TAB>votes lines; start and end
// are BBCCCVVV (book number in canon order, chapter, verse), end empty for a single verse.
// A table never changes after parse; search only reads and may run on several threads at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scripture/canon.hpp"

namespace scripture {

struct Link {
  std::uint8_t book = 0;  // index into Topical::books
  std::uint16_t chapter = 0;
  std::uint16_t verse = 0;
  std::optional<std::uint16_t> end;  // end verse in the same chapter
  std::uint32_t votes = 0;
};

struct TopicalTopic {
  std::vector<std::string> key_words;  // those of the topic's name, sorted, no repeats
  std::vector<Link> links;
};

struct TopicalHit {
  std::string book;  // book id
  std::optional<std::uint32_t> end;
  std::uint32_t chapter = 0;
  std::uint32_t verse = 0;
  float score = 0;
};

struct Topical {
  std::vector<std::string> books;    // the canon's book ids; book number n is element n - 1
  std::vector<TopicalTopic> topics;  // one per distinct name, in order of first appearance
  std::unordered_map<std::string, std::vector<std::uint32_t>> words;  // key word -> topics, ascending
  std::unordered_map<std::string, std::vector<std::uint32_t>> stems;  // stem of a key word -> topics, ascending

  // Never fails: lines that do not read are skipped without a message.
  static Topical parse(std::string_view text, const Canon& canon);

  // At most `limit` verses, best first (score, then book, chapter and verse). A query without
  // key words finds nothing. A query word that is no topic's key word is compared by its stem
  // ("enemies" finds the topic "enemy"). Scores are always finite, also for links without votes.
  std::vector<TopicalHit> search(std::string_view query, std::size_t limit) const;
};

}  // namespace scripture
