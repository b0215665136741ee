// The word index of topic search: every verse of the shipped translations as one document,
// ranked for a free-text question with BM25 (k1 = 1.2, b = 0.5). Also the word forms that the
// topical table is searched with (`normal`, `key_words`).
//
//   auto index = scripture::TopicIndex::from_db("resources/bible.db", scripture::kShippedTranslations);
//   for (const auto& hit : index->search("verses about forgiveness", {}, 20))
//     std::printf("%s %u:%u %.2f\n", hit.book.c_str(), hit.chapter, hit.verse, hit.score);
//
// An index never changes after from_db; search only reads and may run on several threads at
// once. Scores are computed in single precision and are always finite.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace scripture {

// One word as the topical search compares it: lower case, apostrophes removed, the seven
// British spellings turned American ("honour" -> "honor"), then `reduce`. May be empty.
std::string normal(std::string_view word);

// The key words of a text: its words without the 54 stop words, without "lord", "christ" and
// "jesus" unless nothing else is left, in `normal` form, sorted in byte order, no repeats.
std::vector<std::string> key_words(std::string_view text);

struct Entry {
  std::uint16_t book = 0;  // index into TopicIndex::books
  std::uint16_t chapter = 0;
  std::uint16_t verse = 0;
  std::uint16_t length = 0;  // the larger word count of the verse's texts
};

struct Posting {
  std::uint32_t document = 0;
  std::uint16_t count = 0;  // occurrences of the word in the document
};

struct DocumentKey {
  std::uint16_t book = 0, chapter = 0, verse = 0;
  bool operator==(const DocumentKey&) const = default;
};

struct DocumentKeyHash {
  std::size_t operator()(const DocumentKey& k) const {
    return std::hash<std::uint64_t>{}((std::uint64_t{k.book} << 32) | (std::uint64_t{k.chapter} << 16) | k.verse);
  }
};

struct Hit {
  std::string book;  // book id
  std::uint32_t chapter = 0;
  std::uint32_t verse = 0;
  float score = 0;
};

struct TopicIndex {
  std::vector<std::string> books;  // book ids in order of first appearance
  std::vector<Entry> entries;      // one document per verse; position = document index
  std::unordered_map<std::string, std::vector<Posting>> postings;  // reduced word -> documents
  std::unordered_map<DocumentKey, std::uint32_t, DocumentKeyHash> documents;
  float average_length = 0;

  // Reads every verse of the given translations, in order (one that the file does not hold
  // adds nothing); a verse met again in a later translation is the same document. Opens the
  // file in SQLite's ordinary mode and only reads. Fails with the database library's message.
  static std::expected<TopicIndex, std::string> from_db(const std::string& path,
                                                        const std::vector<std::string>& translation_ids);

  // At most `limit` verses, best first. Extra terms count half as much as the query's words;
  // words in more than 8% of the documents are ignored. Never fails.
  std::vector<Hit> search(std::string_view query, std::span<const std::string> extra_terms,
                          std::size_t limit) const;
};

}  // namespace scripture
