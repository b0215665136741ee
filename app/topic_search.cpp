/*
 * Answers a topic question with Bible verses. The database is first turned into two search tables;
 * a query then runs through both, the hits are joined into one list without scores, and a
 * caller-supplied lookup turns each reference into a record. Errors come back as text, and the
 * first one ends the work.
 */
#include "topic_search.hpp"

#include <algorithm>

#include "scripture/canon.hpp"
#include "scripture/shipped.hpp"
#include "topical_table.hpp"

namespace app {

std::expected<TopicPair, std::string> build_topic_tables(const std::filesystem::path& bible_db) {
  auto canon = scripture::Canon::from_db(bible_db.string(), "eng_kjv");
  if (!canon) return std::unexpected(canon.error());
  auto index = scripture::TopicIndex::from_db(bible_db.string(), scripture::kShippedTranslations);
  if (!index) return std::unexpected(index.error());
  auto tables = std::make_shared<TopicTables>();
  tables->topical = scripture::Topical::parse(scripture::embedded_topical_table(), *canon);
  tables->index = std::move(*index);
  return TopicPair(std::move(tables));
}

// Topical hits go first in their own order; an indexed hit is added only if its verse is not
// listed yet. With limit 3, topical A, B and indexed B, C, D give A, B, C: B is skipped and D
// finds the list full.
std::vector<VerseRef> merge_hits(const std::vector<scripture::TopicalHit>& topical,
                                 const std::vector<scripture::Hit>& indexed, std::size_t limit) {
  std::vector<VerseRef> merged;
  for (const auto& hit : topical) {
    if (merged.size() >= limit) break;
    merged.push_back({hit.book, hit.chapter, hit.verse});
  }
  for (const auto& hit : indexed) {
    if (merged.size() >= limit) break;
    VerseRef ref{hit.book, hit.chapter, hit.verse};
    if (std::find(merged.begin(), merged.end(), ref) == merged.end()) merged.push_back(std::move(ref));
  }
  return merged;
}

std::expected<json, std::string> topic_search_reply(const TopicTables& tables, std::string_view query,
                                                    const VerseLookup& lookup) {
  auto merged = merge_hits(tables.topical.search(query, 20), tables.index.search(query, {}, 20));
  json results = json::array();
  for (const VerseRef& ref : merged) {
    auto found = lookup(ref);
    // Two levels are told apart here: an error drops the results gathered so far, while an empty
    // optional only skips this verse.
    if (!found) return std::unexpected(found.error());
    // A verse the translation does not have is left out; no other hit takes its place.
    if (*found) results.push_back(std::move(**found));
  }
  json reply = json::object();
  reply["ok"] = true;
  reply["summary"] = "";
  reply["keywords"] = json::array();
  reply["results"] = std::move(results);
  reply["hubUsed"] = false;
  reply["provider"] = "bible-text";
  return reply;
}

}  // namespace app
