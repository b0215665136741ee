// "resolve-ai-search" as the back end answers it, on the shipped database and the embedded table.
#include "topic_search.hpp"

#include <filesystem>
#include <set>
#include <tuple>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "bible.hpp"

namespace {

using app::VerseRef;

const app::TopicTables& tables() {
  static const app::TopicPair pair = [] {
    auto built = app::build_topic_tables(SELVANE_BIBLE_DB);
    EXPECT_TRUE(built) << built.error();
    return built ? *built : std::make_shared<app::TopicTables>();
  }();
  return *pair;
}

TEST(TopicMerge, KeepsTopicalOrderThenNewIndexHitsUpToTheLimit) {
  std::vector<scripture::TopicalHit> topical = {{"PSA", 3, 32, 1, 2.0f}, {"MAT", std::nullopt, 6, 14, 1.0f}};
  std::vector<scripture::Hit> indexed = {{"MAT", 6, 14, 9.0f}, {"LUK", 17, 3, 8.0f}, {"ACT", 2, 38, 7.0f}};
  EXPECT_EQ(app::merge_hits(topical, indexed, 3),
            (std::vector<VerseRef>{{"PSA", 32, 1}, {"MAT", 6, 14}, {"LUK", 17, 3}}));
  EXPECT_EQ(app::merge_hits({}, indexed).size(), 3u);
  EXPECT_TRUE(app::merge_hits({}, {}).empty());
}

class ShippedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    user_ = std::filesystem::temp_directory_path() / ("topics-test-" + std::to_string(::getpid()));
    auto opened = app::Library::open(SELVANE_BIBLE_DB, user_);
    ASSERT_TRUE(opened) << opened.error();
    library_ = std::make_unique<app::Library>(std::move(*opened));
  }
  void TearDown() override { std::filesystem::remove_all(user_); }

  app::VerseLookup lookup(std::string translation) {
    return [this, translation](const VerseRef& v) { return library_->verse(translation, v.book, v.chapter, v.verse); };
  }

  std::filesystem::path user_;
  std::unique_ptr<app::Library> library_;
};

TEST_F(ShippedLibrary, VersesAboutForgivenessAreForgivenessVerses) {
  auto reply = app::topic_search_reply(tables(), "verses about forgiveness", lookup("eng_kjv"));
  ASSERT_TRUE(reply) << reply.error();
  std::vector<std::string> keys;
  for (const auto& [key, value] : reply->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "summary", "keywords", "results", "hubUsed", "provider"}));
  EXPECT_EQ((*reply)["ok"], true);
  EXPECT_EQ((*reply)["summary"], "");
  EXPECT_EQ((*reply)["keywords"], app::json::array());
  EXPECT_EQ((*reply)["hubUsed"], false);
  EXPECT_EQ((*reply)["provider"], "bible-text");

  // Forgiveness verses as the topical index lists them: links of its topics named for it.
  std::set<std::tuple<std::string, std::uint32_t, std::uint32_t>> linked;
  const auto& topical = tables().topical;
  for (std::uint32_t t : topical.words.at("forgivenes"))
    for (const auto& link : topical.topics[t].links) linked.insert({topical.books[link.book], link.chapter, link.verse});

  const auto& results = (*reply)["results"];
  ASSERT_EQ(results.size(), 20u);
  for (const auto& verse : results) {
    ASSERT_TRUE(verse.contains("bookId") && verse.contains("chapterNumber") && verse.contains("verse") &&
                verse.contains("text") && verse.contains("bookName"));
    EXPECT_TRUE(linked.contains({verse["bookId"].get<std::string>(), verse["chapterNumber"].get<std::uint32_t>(),
                                 verse["verse"].get<std::uint32_t>()}))
        << verse.dump();
  }
  // What a reader looks for first: the Lord's teaching on forgiving (Matthew 6:14-15) and
  // Ephesians 4:32, not the stories of forgiving that stand first in Bible order.
  std::set<std::string> first_ten;
  for (std::size_t i = 0; i < 10; ++i)
    first_ten.insert(results[i]["bookId"].get<std::string>() + " " + std::to_string(results[i]["chapterNumber"].get<int>()) +
                     ":" + std::to_string(results[i]["verse"].get<int>()));
  for (const char* key : {"MAT 6:14", "MAT 6:15", "EPH 4:32"}) EXPECT_TRUE(first_ten.contains(key)) << key;
  EXPECT_FALSE(first_ten.contains("GEN 33:4"));
}

TEST_F(ShippedLibrary, WordIndexAnswersWhatNoTopicNames) {
  auto reply = app::topic_search_reply(tables(), "the God of the Bible wept", lookup("eng_web"));
  ASSERT_TRUE(reply) << reply.error();
  const auto& results = (*reply)["results"];
  ASSERT_FALSE(results.empty());
  bool john_11_35 = false;
  for (const auto& v : results)
    john_11_35 |= v["bookId"] == "JHN" && v["chapterNumber"] == 11 && v["verse"] == 35;
  EXPECT_TRUE(john_11_35) << results.dump(1);
}

TEST_F(ShippedLibrary, AnUnknownTranslationFailsTheCall) {
  auto reply = app::topic_search_reply(tables(), "forgiveness", lookup("xx_none"));
  ASSERT_FALSE(reply);
  EXPECT_NE(reply.error().find("xx_none"), std::string::npos) << reply.error();
}

TEST(TopicSearchReply, AVerseTheTranslationLacksIsLeftOutAndNotReplaced) {
  int asked = 0;
  auto reply = app::topic_search_reply(tables(), "verses about forgiveness",
                                       [&](const VerseRef& v) -> std::expected<std::optional<app::json>, std::string> {
                                         if (asked++ == 0) return std::nullopt;
                                         return app::json{{"bookId", v.book}};
                                       });
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(asked, 20);
  EXPECT_EQ((*reply)["results"].size(), 19u);
}

}  // namespace
