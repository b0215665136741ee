// "resolve-ai-search" as the back end answers it, on the shipped database and the embedded table.
#include "topic_search.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <tuple>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "bible.hpp"

namespace {

using app::VerseRef;

// The tables are built from the shipped database on the first call and shared by the later ones in
// this process, so tests have to treat them as read-only.
const app::TopicTables& tables() {
  static const app::TopicPair pair = [] {
    auto built = app::build_topic_tables(SELVANE_BIBLE_DB);
    EXPECT_TRUE(built) << built.error();
    // After a failed build the tests go on with empty tables: the failure is already recorded
    // above, and the dereference below still has an object to refer to.
    return built ? *built : std::make_shared<app::TopicTables>();
  }();
  return *pair;
}

TEST(TopicMerge, RanksBothSearchesTogether) {
  using T = scripture::TopicalHit;
  using I = scripture::Hit;
  // Together the cases fix how the two kinds of score compare. The best index hit beats a topical
  // 0.5 whether its raw score is small or large, but stands behind 0.75: 9.4 comes before 0.5,
  // while 5.0 comes after 0.75 and 20.0 after 1.0.
  struct Case {
    const char* what;
    // The second value of a topical hit does not show in the merged verse: {"PSA", 3, 32, 1, 1.0f}
    // is expected as PSA 32:1.
    std::vector<T> topical;
    std::vector<I> indexed;
    // Counts merged verses, not hits from each side: in the limit case one topical and three index
    // hits go in, and two verses come out.
    std::size_t limit;
    std::vector<VerseRef> expected;
  };
  const Case cases[] = {
      {"a verse found by both comes first, listed once",
       {{"PSA", 3, 32, 1, 1.0f}, {"MAT", std::nullopt, 6, 14, 1.0f}},
       {{"MAT", 6, 14, 9.0f}, {"LUK", 17, 3, 8.0f}},
       20,
       {{"MAT", 6, 14}, {"PSA", 32, 1}, {"LUK", 17, 3}}},
      {"the best index hit outranks a topic that names half the question",
       {{"EPH", std::nullopt, 4, 30, 0.5f}},
       {{"2CO", 1, 4, 9.4f}, {"ISA", 40, 1, 4.0f}},
       20,
       {{"2CO", 1, 4}, {"EPH", 4, 30}, {"ISA", 40, 1}}},
      {"a topic that names the whole question outranks the best index hit",
       {{"EPH", std::nullopt, 4, 32, 1.0f}},
       {{"GEN", 50, 17, 20.0f}},
       20,
       {{"EPH", 4, 32}, {"GEN", 50, 17}}},
      {"equal ranks keep the topical order, then the index order",
       {{"COL", std::nullopt, 3, 13, 0.75f}, {"LUK", std::nullopt, 6, 37, 0.75f}},
       {{"MRK", 11, 25, 5.0f}, {"ACT", 2, 38, 5.0f}},
       20,
       {{"COL", 3, 13}, {"LUK", 6, 37}, {"MRK", 11, 25}, {"ACT", 2, 38}}},
      {"index scores of zero add nothing and stay in order",
       {{"PSA", std::nullopt, 1, 1, 0.1f}},
       {{"GEN", 1, 1, 0.0f}, {"GEN", 1, 2, 0.0f}},
       20,
       {{"PSA", 1, 1}, {"GEN", 1, 1}, {"GEN", 1, 2}}},
      {"at most the limit",
       {{"PSA", std::nullopt, 32, 1, 1.0f}},
       {{"LUK", 17, 3, 8.0f}, {"ACT", 2, 38, 7.0f}, {"ACT", 3, 19, 6.0f}},
       2,
       {{"PSA", 32, 1}, {"LUK", 17, 3}}},
      {"nothing from nothing", {}, {}, 20, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(app::merge_hits(c.topical, c.indexed, c.limit), c.expected) << c.what;
}

// The verses as the channel orders them, before the translation lookup.
std::vector<std::string> ranked_keys(std::string_view query) {
  std::vector<std::string> keys;
  // Each search gives up to 20 hits before the merge, so a verse low in both lists can still rise
  // on its joint rank.
  for (const auto& v : app::merge_hits(tables().topical.search(query, 20), tables().index.search(query, {}, 20)))
    keys.push_back(v.book + " " + std::to_string(v.chapter) + ":" + std::to_string(v.verse));
  return keys;
}

TEST(TopicSearchRanking, BringsTheVersesAReaderExpectsNearTheTop) {
  struct Case {
    const char* query;
    // Order inside this range is left free, so a small change in scores does not fail the test as
    // long as the verses stay near the top.
    std::size_t within;                 // these verses stand among the first `within`
    std::vector<std::string> expected;
    std::vector<std::string> not_there;  // and these do not
  };
  const Case cases[] = {
      // The Lord's teaching on forgiving, not the stories that stand first in Bible order.
      {"verses about forgiveness", 10, {"MAT 6:14", "MAT 6:15", "EPH 4:32"}, {"GEN 33:4"}},
      // "enemies" meets the topic "enemy"; the verses that say both words rank high.
      {"love your enemies", 10, {"MAT 5:44", "LUK 6:27"}, {}},
      // No topic is named "comfort": the verses of comfort outrank the three links of "grief",
      // which tell of grieving the Spirit.
      {"comfort in grief", 5, {"2CO 1:4", "ISA 40:1"}, {"EPH 4:30"}},
  };
  for (const Case& c : cases) {
    auto keys = ranked_keys(c.query);
    // The min matters when fewer verses come back than `within`: a plain resize would pad the list
    // with empty strings.
    keys.resize(std::min(keys.size(), c.within));
    const std::set<std::string> top(keys.begin(), keys.end());
    for (const std::string& v : c.expected) EXPECT_TRUE(top.contains(v)) << c.query << ": " << v;
    // This also holds when the verse was not found at all, so the expected verses above are what
    // prove that the search answered.
    for (const std::string& v : c.not_there) EXPECT_FALSE(top.contains(v)) << c.query << ": " << v;
  }
}

// Opens a library of its own for each test, over the shipped database and a temporary user folder,
// and hands out lookups that read verses from it.
class ShippedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at once out of each other's folder. Tests within
    // one process reuse the name, which TearDown clears between them.
    user_ = std::filesystem::temp_directory_path() / ("topics-test-" + std::to_string(::getpid()));
    auto opened = app::Library::open(SELVANE_BIBLE_DB, user_);
    // A fatal failure here makes GoogleTest skip the test body, so library_ is not used while
    // null; TearDown still runs.
    ASSERT_TRUE(opened) << opened.error();
    library_ = std::make_unique<app::Library>(std::move(*opened));
  }
  void TearDown() override { std::filesystem::remove_all(user_); }

  app::VerseLookup lookup(std::string translation) {
    // The translation is captured by value because the lookup outlives this call. It also holds
    // `this`, so it must not be used after the fixture is gone.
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
  // Compares names and order, so a field added, dropped or moved fails. The order is not
  // alphabetical, which means app::json has to keep fields as they were inserted.
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "summary", "keywords", "results", "hubUsed", "provider"}));
  EXPECT_EQ((*reply)["ok"], true);
  EXPECT_EQ((*reply)["summary"], "");
  EXPECT_EQ((*reply)["keywords"], app::json::array());
  EXPECT_EQ((*reply)["hubUsed"], false);
  EXPECT_EQ((*reply)["provider"], "bible-text");

  // The first verses are those the topical index lists for forgiveness.
  std::set<std::tuple<std::string, std::uint32_t, std::uint32_t>> linked;
  const auto& topical = tables().topical;
  // The word map is keyed by reduced forms, hence "forgivenes" with one s. Each entry leads to
  // topic positions, and each link's book is a position in `books`. A missing key throws and fails
  // the test.
  for (std::uint32_t t : topical.words.at("forgivenes"))
    for (const auto& link : topical.topics[t].links) linked.insert({topical.books[link.book], link.chapter, link.verse});

  const auto& results = (*reply)["results"];
  // Fatal, because the loop below indexes the first five results without checking the size.
  ASSERT_EQ(results.size(), 20u);
  // The fields are checked before they are read: `results` is const, and operator[] on a const
  // JSON object requires the key to exist.
  for (const auto& verse : results)
    ASSERT_TRUE(verse.contains("bookId") && verse.contains("chapterNumber") && verse.contains("verse") &&
                verse.contains("text") && verse.contains("bookName"));
  // Only the first five must be linked verses, since hits from the word index may be mixed in
  // further down.
  for (std::size_t i = 0; i < 5; ++i)
    EXPECT_TRUE(linked.contains({results[i]["bookId"].get<std::string>(), results[i]["chapterNumber"].get<std::uint32_t>(),
                                 results[i]["verse"].get<std::uint32_t>()}))
        << results[i].dump();
}

TEST_F(ShippedLibrary, WordIndexAnswersWhatNoTopicNames) {
  auto reply = app::topic_search_reply(tables(), "the God of the Bible wept", lookup("eng_web"));
  ASSERT_TRUE(reply) << reply.error();
  const auto& results = (*reply)["results"];
  ASSERT_FALSE(results.empty());
  // John 11:35 may stand anywhere in the results; its rank is not tested.
  bool john_11_35 = false;
  for (const auto& v : results)
    john_11_35 |= v["bookId"] == "JHN" && v["chapterNumber"] == 11 && v["verse"] == 35;
  EXPECT_TRUE(john_11_35) << results.dump(1);
}

TEST_F(ShippedLibrary, AnUnknownTranslationFailsTheCall) {
  auto reply = app::topic_search_reply(tables(), "forgiveness", lookup("xx_none"));
  ASSERT_FALSE(reply);
  // The lookup's error has to reach the caller with the translation's name still in it, rather
  // than end as an empty result list.
  EXPECT_NE(reply.error().find("xx_none"), std::string::npos) << reply.error();
}

TEST(TopicSearchReply, AVerseTheTranslationLacksIsLeftOutAndNotReplaced) {
  int asked = 0;
  // The return type is written out because the two returns differ in type. An empty optional means
  // the translation lacks the verse, unlike an error, which fails the whole call.
  auto reply = app::topic_search_reply(tables(), "verses about forgiveness",
                                       [&](const VerseRef& v) -> std::expected<std::optional<app::json>, std::string> {
                                         if (asked++ == 0) return std::nullopt;
                                         return app::json{{"bookId", v.book}};
                                       });
  ASSERT_TRUE(reply) << reply.error();
  // Exactly 20 lookups show that no further verse was asked for to fill the gap: 20 asked, one
  // lacking, 19 in the reply.
  EXPECT_EQ(asked, 20);
  EXPECT_EQ((*reply)["results"].size(), 19u);
}

}  // namespace
