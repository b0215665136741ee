#pragma once
// Topic search as the console asks for it ("resolve-ai-search"): the embedded topical table and
// the word index over the shipped translations, built once and shared read-only, and the reply
// that merges both searches and looks the verses up in the requested translation.
//
//   auto tables = app::build_topic_tables(bible_db);          // slow: run on the blocking pool
//   auto reply = app::topic_search_reply(**tables, "verses about forgiveness", lookup);
//
// Tables never change once built, so any number of searches may run on them at once.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "scripture/topic.hpp"
#include "scripture/topical.hpp"

namespace app {

struct Shared;

struct TopicTables {
  scripture::Topical topical;
  scripture::TopicIndex index;
};
using TopicPair = std::shared_ptr<const TopicTables>;

// Reads the canon of scripture::kCanonTranslation and the word index of scripture::kShippedTranslations from the database and parses the embedded
// table. Fails with the database library's error text.
std::expected<TopicPair, std::string> build_topic_tables(const std::filesystem::path& bible_db);

struct VerseRef {
  std::string book;
  std::uint32_t chapter = 0;
  std::uint32_t verse = 0;
  bool operator==(const VerseRef&) const = default;
};

// How much the best hit of the word index counts against a topical score: a topical link scores
// 1 at most for a topic that names the whole question and 0.5 for one that names half of it, so
// a verse whose text holds the question outranks a link that only shares part of its words.
inline constexpr float kIndexWeight = 0.75f;

// Both searches' verses, at most `limit`, ranked by topical score plus kIndexWeight times the
// index score relative to the best index hit; a verse found by both adds the two and is listed
// once. Equal ranks keep the topical order, then the index order.
std::vector<VerseRef> merge_hits(const std::vector<scripture::TopicalHit>& topical,
                                 const std::vector<scripture::Hit>& indexed, std::size_t limit = 20);

// One verse in the requested translation: the lookup record, nothing when the translation lacks
// it, or the library's error text.
using VerseLookup =
    std::function<std::expected<std::optional<json>, std::string>(const VerseRef& verse)>;

// {ok, summary, keywords, results, hubUsed, provider}; a failed lookup fails the whole reply.
std::expected<json, std::string> topic_search_reply(const TopicTables& tables, std::string_view query,
                                                    const VerseLookup& lookup);

// The pair cached in `Shared::topics`, built on the blocking pool on first use. Calls that find
// the slot empty at the same moment each build their own; the last one stored stays. A failed
// build stores nothing and fails with its error text.
std::expected<TopicPair, std::string> topic_search(Shared& shared);

// The longest query a topic search reads, in bytes. Both searches compare every word of the
// query with the others, so their time grows with the square of its length; a question is far
// shorter than this.
inline constexpr std::size_t kMaxTopicQueryBytes = 500;
// The query cut to kMaxTopicQueryBytes at the last white space before the limit (or at a
// character boundary when a single word is longer).
std::string cap_topic_query(std::string_view query);

}  // namespace app
