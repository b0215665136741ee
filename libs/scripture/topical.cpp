#include "scripture/topical.hpp"

#include <algorithm>
#include <charconv>
#include <compare>
#include <unordered_map>

#include "scripture/stem.hpp"
#include "scripture/topic.hpp"

namespace scripture {

namespace {

// An optional "+", then digits only, within 32 bits.
std::optional<std::uint32_t> read_u32(std::string_view field) {
  if (field.starts_with('+')) field.remove_prefix(1);
  if (field.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc{} || end != field.data() + field.size()) return std::nullopt;
  return value;
}

struct VerseKey {
  std::uint8_t book;
  std::uint16_t chapter, verse;
  bool operator==(const VerseKey&) const = default;
};

struct VerseKeyHash {
  std::size_t operator()(const VerseKey& k) const {
    return std::hash<std::uint64_t>{}((std::uint64_t{k.book} << 32) | (std::uint64_t{k.chapter} << 16) | k.verse);
  }
};

}  // namespace

Topical Topical::parse(std::string_view text, const Canon& canon) {
  Topical table;
  for (const Book& b : canon.books) table.books.push_back(b.id);
  // Links name books by an 8-bit index; a canon beyond 256 books cannot be addressed.
  const std::size_t book_count = std::min<std::size_t>(table.books.size(), 256);

  std::unordered_map<std::string_view, std::uint32_t> by_name;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with('#')) continue;

    std::string_view fields[4];
    std::size_t count = 0;
    for (std::size_t start = 0; count < 4;) {
      std::size_t tab = line.find('\t', start);
      fields[count++] = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    if (count < 4) continue;

    auto start = read_u32(fields[1]);
    auto votes = read_u32(fields[3]);
    if (!start || !votes || *start < 1'000'000) continue;
    const std::uint32_t book = *start / 1'000'000;
    if (book > book_count) continue;
    const auto chapter = static_cast<std::uint16_t>((*start / 1'000) % 1'000);
    const auto verse = static_cast<std::uint16_t>(*start % 1'000);

    Link link{static_cast<std::uint8_t>(book - 1), chapter, verse, std::nullopt, *votes};
    if (auto end = read_u32(fields[2]); end && *end >= 1'000'000) {
      const auto end_verse = static_cast<std::uint16_t>(*end % 1'000);
      if (*end / 1'000'000 == book && (*end / 1'000) % 1'000 == chapter && end_verse > verse) link.end = end_verse;
    }

    auto [it, fresh] = by_name.try_emplace(fields[0], static_cast<std::uint32_t>(table.topics.size()));
    if (fresh) {
      TopicalTopic topic;
      topic.key_words = key_words(fields[0]);
      for (const std::string& w : topic.key_words) {
        table.words[w].push_back(it->second);
        auto& by_stem = table.stems[stem(w)];
        // Two key words of one name may share a stem ("love loving"); the topic is listed once.
        if (by_stem.empty() || by_stem.back() != it->second) by_stem.push_back(it->second);
      }
      table.topics.push_back(std::move(topic));
    }
    table.topics[it->second].links.push_back(link);
  }
  return table;
}

std::vector<TopicalHit> Topical::search(std::string_view query, std::size_t limit) const {
  const std::vector<std::string> keys = key_words(query);
  if (keys.empty()) return {};
  const auto q = static_cast<float>(keys.size());

  // A word the topics do not name as it stands ("enemies" reduces to "enemie", the topic says
  // "enemy") is looked up by its stem; a word they do name keeps its exact topics only.
  std::unordered_map<std::uint32_t, std::uint32_t> matches;
  for (const std::string& w : keys) {
    const std::vector<std::uint32_t>* listed = nullptr;
    if (auto it = words.find(w); it != words.end()) {
      listed = &it->second;
    } else if (auto by_stem = stems.find(stem(w)); by_stem != stems.end()) {
      listed = &by_stem->second;
    }
    if (!listed) continue;
    for (std::uint32_t topic : *listed) ++matches[topic];
  }
  // Visit topics in index order so that the end a verse keeps does not depend on hashing.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> matched(matches.begin(), matches.end());
  std::sort(matched.begin(), matched.end());

  struct Scored {
    float score = 0;
    std::optional<std::uint16_t> end;
  };
  std::unordered_map<VerseKey, Scored, VerseKeyHash> verses;
  for (const auto& [index, count] : matched) {
    if (index >= topics.size()) continue;
    const TopicalTopic& topic = topics[index];
    const auto t = static_cast<float>(std::max<std::size_t>(topic.key_words.size(), 1));
    // Two query words may meet one key word, the one as written and the other by its stem
    // ("enemy enemies"); a topic never counts more matches than it has key words.
    const float m = std::min(static_cast<float>(count), t);
    const float mq = m / q;
    const float mt = m / t;
    if (!(mq >= 0.5f || mt >= 1.0f)) continue;
    const float weight = mq * mt;
    std::uint32_t top = 0;
    for (const Link& l : topic.links) top = std::max(top, l.votes);
    for (const Link& l : topic.links) {
      // With no votes at all in a topic, its links carry no weight (0 / 0 would be NaN).
      const float share = top == 0 ? 0.0f : static_cast<float>(l.votes) / static_cast<float>(top);
      auto [v, fresh] = verses.try_emplace(VerseKey{l.book, l.chapter, l.verse});
      if (fresh) v->second.end = l.end;
      v->second.score += weight * share;
    }
  }

  struct Ranked {
    VerseKey key;
    Scored value;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(verses.size());
  for (const auto& [key, value] : verses) ranked.push_back({key, value});
  auto better = [](const Ranked& a, const Ranked& b) {
    // strong_order is a total order on floats, so the sort stays valid whatever the scores.
    if (auto c = std::strong_order(b.value.score, a.value.score); c != 0) return c < 0;
    if (a.key.book != b.key.book) return a.key.book < b.key.book;
    if (a.key.chapter != b.key.chapter) return a.key.chapter < b.key.chapter;
    return a.key.verse < b.key.verse;
  };
  const std::size_t keep = std::min(limit, ranked.size());
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(keep), ranked.end(), better);

  std::vector<TopicalHit> hits;
  hits.reserve(keep);
  for (std::size_t i = 0; i < keep; ++i) {
    const Ranked& r = ranked[i];
    TopicalHit hit;
    hit.book = r.key.book < books.size() ? books[r.key.book] : std::string();
    if (r.value.end) hit.end = *r.value.end;
    hit.chapter = r.key.chapter;
    hit.verse = r.key.verse;
    hit.score = r.value.score;
    hits.push_back(std::move(hit));
  }
  return hits;
}

}  // namespace scripture
