#include "topics/channels.hpp"

#include <utility>

#include "bible/bible.hpp"
#include "core/channel.hpp"
#include "core/shared_part.hpp"
#include "core/tasks.hpp"
#include "topics/search.hpp"
#include "topics/shared_part.hpp"

namespace app {

namespace {

std::string trimmed(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

Reply resolve_ai_search(Call& call) {
  const json& request = arg(call.args, 0);
  const std::string query = cap_topic_query(trimmed(field(request, "query")));
  const std::string translation = trimmed(field(request, "translationId"));
  if (query.empty() || translation.empty()) return std::unexpected(std::string("Missing search query or translation."));

  auto tables = topic_search(call.shared);
  if (!tables) return std::unexpected(tables.error());
  // The library lock is taken only to find the translation's file, so Bible queries of other
  // calls run alongside.
  return topic_search_reply(**tables, query, [&](const VerseRef& v) -> std::expected<std::optional<json>, std::string> {
    auto file = file_of(call.shared, translation);
    if (!file) return std::unexpected(file.error());
    return verse(**file, translation, v.book, v.chapter, v.verse);
  });
}

const Channel kChannels[] = {
    {"resolve-ai-search", resolve_ai_search},
};

}  // namespace

std::string cap_topic_query(std::string_view query) {
  if (query.size() <= kMaxTopicQueryBytes) return std::string(query);
  std::size_t cut = kMaxTopicQueryBytes;
  // Back to the start of a UTF-8 character, then to the white space before the cut word.
  while (cut > 0 && (static_cast<unsigned char>(query[cut]) & 0xC0) == 0x80) --cut;
  std::size_t space = query.find_last_of(" \t\n\r\v\f", cut);
  if (space != std::string_view::npos && space > 0) cut = space;
  return trimmed(query.substr(0, cut));
}

std::expected<TopicPair, std::string> topic_search(Shared& shared) {
  if (TopicPair cached = topics_of(shared).with([](TopicPair& slot) { return slot; })) return cached;
  // Built without the lock: two calls that find the slot empty each build, and the last one
  // stored stays. A failed build stores nothing, so the next call tries again.
  auto built = blocking([path = bible_db_of(shared)] { return build_topic_tables(path); });
  if (!built) return std::unexpected(built.error());
  if (!*built) return std::unexpected(built->error());
  TopicPair tables = std::move(**built);
  topics_of(shared).with([&](TopicPair& slot) { slot = tables; });
  return tables;
}

std::span<const Channel> topic_channels() { return kChannels; }

}  // namespace app
