#include "topics/search.hpp"

#include <algorithm>
#include <compare>

#include "scripture/canon.hpp"
#include "scripture/shipped.hpp"
#include "topical_table.hpp"

namespace app {

std::expected<TopicPair, std::string> build_topic_tables(const std::filesystem::path& bible_db) {
  auto canon = scripture::Canon::from_db(bible_db.string(), scripture::kCanonTranslation);
  if (!canon) return std::unexpected(canon.error());
  auto index = scripture::TopicIndex::from_db(bible_db.string(), scripture::kShippedTranslations);
  if (!index) return std::unexpected(index.error());
  auto tables = std::make_shared<TopicTables>();
  tables->topical = scripture::Topical::parse(scripture::embedded_topical_table(), *canon);
  tables->index = std::move(*index);
  return TopicPair(std::move(tables));
}

std::vector<VerseRef> merge_hits(const std::vector<scripture::TopicalHit>& topical,
                                 const std::vector<scripture::Hit>& indexed, std::size_t limit) {
  struct Ranked {
    VerseRef ref;
    float rank = 0;
  };
  std::vector<Ranked> ranked;
  auto add = [&](VerseRef ref, float rank) {
    auto it = std::find_if(ranked.begin(), ranked.end(), [&](const Ranked& r) { return r.ref == ref; });
    if (it == ranked.end()) {
      ranked.push_back({std::move(ref), rank});
    } else {
      it->rank += rank;
    }
  };
  for (const auto& hit : topical) add({hit.book, hit.chapter, hit.verse}, hit.score);
  // Index scores have no fixed scale (they grow with the rarity of the words), so they count
  // relative to the best of them; a best score that is not positive gives no weight at all.
  const float best = indexed.empty() ? 0.0f : indexed.front().score;
  for (const auto& hit : indexed)
    add({hit.book, hit.chapter, hit.verse}, best > 0 ? kIndexWeight * hit.score / best : 0.0f);

  // strong_order is a total order on floats, so the sort stays valid whatever the scores.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Ranked& a, const Ranked& b) { return std::strong_order(b.rank, a.rank) < 0; });
  std::vector<VerseRef> merged;
  for (auto& r : ranked) {
    if (merged.size() >= limit) break;
    merged.push_back(std::move(r.ref));
  }
  return merged;
}

std::expected<json, std::string> topic_search_reply(const TopicTables& tables, std::string_view query,
                                                    const VerseLookup& lookup) {
  auto merged = merge_hits(tables.topical.search(query, 20), tables.index.search(query, {}, 20));
  json results = json::array();
  for (const VerseRef& ref : merged) {
    auto found = lookup(ref);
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
