/*
 * Follows topic search from words to ranked verses: `key_words` and `normal` reduce text to
 * matching keys, `TopicIndex::from_db` counts words per verse, and `search` scores the verses that
 * hold the query's words. Most index tests write a few verses to a temporary database first, so
 * that lengths, counts and scores can be worked out by hand. The last test needs the shipped
 * database and fails, rather than skips, when it is absent.
 */
#include "scripture/topic.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace {

using Words = std::vector<std::string>;

TEST(KeyWords, FollowTheStopWordsNamesAndSpellingRules) {
  struct Case {
    const char* text;
    Words expected;
  };
  // Expected words are sorted and free of duplicates. The spelling table is consulted before the
  // final "s" is dropped and not again afterwards, which is why "honours" ends as "honour" and not
  // "honor".
  const Case cases[] = {
      {"the God of the Bible", {}},  // stop words only
      {"", {}},
      {"Jesus", {"jesu"}},  // the names stay when nothing else is left
      {"Lord Jesus Christ", {"christ", "jesu", "lord"}},
      {"Jesus wept", {"wept"}},
      {"What does the Bible say about forgiveness?", {"forgivenes"}},
      {"honour", {"honor"}},  // a British form becomes American
      {"honours", {"honour"}},  // not one of the seven: only reduced
      {"Neighbours NEIGHBOUR", {"neighbor"}},
      {"love, LOVE and loving", {"love", "loving"}},
      {"God's people", {"gods"}},  // "god's" is not the stop word "god"
      {"don\u2019t fear", {"dont", "fear"}},
      {"--- ???", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(scripture::key_words(c.text), c.expected) << c.text;
}

TEST(Normal, LowerCasesDropsApostrophesAndReduces) {
  EXPECT_EQ(scripture::normal("Honour"), "honor");
  EXPECT_EQ(scripture::normal("Behaviour"), "behavior");
  EXPECT_EQ(scripture::normal("LORD's"), "lord");
  EXPECT_EQ(scripture::normal("Believeth"), "believ");
  EXPECT_EQ(scripture::normal("saith"), "say");
  // Text made only of apostrophes reduces to an empty key, so callers have to expect one.
  EXPECT_EQ(scripture::normal("''"), "");
}

// 25 verses: "mercy" in two of them (8% of the documents, still searched), filler words in the
// other 23 (too common to search).
class TinyCorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    bible.verse("eng_kjv", "GEN", 1, 1, "Mercy endures");
    bible.verse("eng_kjv", "GEN", 1, 2, "mercy and mercy again");
    for (int v = 3; v <= 25; ++v) bible.verse("eng_kjv", "GEN", 1, v, "plain filler words");
    auto built = scripture::TopicIndex::from_db(bible.path(), {"eng_kjv"});
    ASSERT_TRUE(built) << built.error();
    index = std::move(*built);
  }
  fixture::TempBible bible;
  scripture::TopicIndex index;
};

TEST_F(TinyCorpus, ScoresWithBm25AndRewardsMatchingSeveralTerms) {
  EXPECT_EQ(index.entries.size(), 25u);
  // (2 + 4 + 23 x 3) / 25 = 3. The second verse counts 4 words, so "and" adds to the length
  // although it is a stop word.
  EXPECT_FLOAT_EQ(index.average_length, 3.0f);

  auto hits = index.search("mercy", {}, 10);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].verse, 2u);  // two occurrences beat one
  // Fits BM25 with k1 = 1.2 and b = 0.5: the rarity of a word in 2 of 25 documents is ln(1 + 23.5
  // / 2.5) = 2.3418, and two occurrences in 4 words give 2 x 2.2 / (2 + 1.2 x (0.5 + 0.5 x 4 / 3))
  // = 1.2941.
  EXPECT_NEAR(hits[0].score, 3.0305722f, 1e-5);
  EXPECT_EQ(hits[1].verse, 1u);
  EXPECT_NEAR(hits[1].score, 2.5759864f, 1e-5);

  hits = index.search("mercy endures", {}, 10);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].book, "GEN");
  EXPECT_EQ(hits[0].verse, 1u);
  // "mercy" adds 2.5760 and the rarer "endures" 3.1379; their sum 5.7139 times 1.5 is 8.5708.
  EXPECT_NEAR(hits[0].score, 8.5708214f, 1e-4);  // both terms, times 1.5
  EXPECT_NEAR(hits[1].score, 3.0305722f, 1e-5);
}

TEST_F(TinyCorpus, ExtraTermsWeighHalfAndCommonWordsAreIgnored) {
  auto hits = index.search("endures", std::vector<std::string>{"mercy"}, 10);
  ASSERT_EQ(hits.size(), 2u);
  // (3.1379 + 0.5 x 2.5760) x 1.5 = 6.6388. The other verse holds only the extra word and gets
  // half of its 3.0306.
  EXPECT_NEAR(hits[0].score, 6.6388316f, 1e-4);
  EXPECT_NEAR(hits[1].score, 1.5152861f, 1e-5);

  // A word of the query is taken once, with its first weight.
  auto again = index.search("mercy", std::vector<std::string>{"mercy"}, 10);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_NEAR(again[0].score, 3.0305722f, 1e-5);

  EXPECT_TRUE(index.search("plain filler", {}, 10).empty());  // in 92% of the documents
  EXPECT_TRUE(index.search("nothing here", {}, 10).empty());
  EXPECT_EQ(index.search("mercy", {}, 1).size(), 1u);
}

TEST(TopicIndex, SharesOneDocumentPerVerseAcrossTranslations) {
  fixture::TempBible bible;
  bible.verse("eng_kjv", "JHN", 1, 1, "light shines");
  bible.verse("eng_kjv", "JHN", 1, 2, "darkness");
  bible.verse("eng_web", "JHN", 1, 2, "the darkness darkness here");  // longer and more often
  bible.verse("eng_web", "JHN", 1, 3, "light glory");  // a verse only here
  bible.verse("eng_web", "JHN", 1, 1, "light glory");  // a new word for an earlier document
  // "eng_nkjv" has no verses in this database, and naming it must not make the build fail.
  auto index = scripture::TopicIndex::from_db(bible.path(), {"eng_kjv", "eng_nkjv", "eng_web"});
  ASSERT_TRUE(index) << index.error();

  ASSERT_EQ(index->entries.size(), 3u);
  EXPECT_EQ(index->books, std::vector<std::string>{"JHN"});
  EXPECT_EQ(index->entries[1].length, 4u);  // the larger of 1 and 4
  EXPECT_EQ(index->entries[0].length, 2u);
  const auto& dark = index->postings.at("darknes");
  ASSERT_EQ(dark.size(), 1u);
  EXPECT_EQ(dark[0].document, 1u);
  // The larger of the two translations' counts, 1 and 2, not their sum; otherwise a verse would
  // gain weight just by being in more translations.
  EXPECT_EQ(dark[0].count, 2u);
  const auto& light = index->postings.at("light");
  ASSERT_EQ(light.size(), 2u);
  EXPECT_EQ(light[0].document, 0u);
  EXPECT_EQ(light[1].document, 2u);
  const auto& glory = index->postings.at("glory");  // kept in document order
  ASSERT_EQ(glory.size(), 2u);
  EXPECT_EQ(glory[0].document, 0u);
  EXPECT_EQ(glory[1].document, 2u);
  EXPECT_FLOAT_EQ(index->average_length, 8.0f / 3.0f);
}

TEST(TopicIndex, DatabaseErrorsComeBackAsText) {
  // The folder itself is missing, so even an open that may create the file cannot succeed.
  auto missing = scripture::TopicIndex::from_db("/nonexistent-folder/none.db", {"eng_kjv"});
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().empty());

  fixture::TempBible bible;
  bible.exec("DROP TABLE ChapterVerse");
  auto no_table = scripture::TopicIndex::from_db(bible.path(), {"eng_kjv"});
  ASSERT_FALSE(no_table);
  EXPECT_NE(no_table.error().find("ChapterVerse"), std::string::npos);
}

TEST(TopicIndex, HandMadeIndexWithoutLengthsScoresFinitely) {
  scripture::TopicIndex index;
  index.books = {"GEN"};
  // The fields are book index, chapter, verse and length. Twenty entries keep "grace" rare, at 1
  // in 20, so that it is not passed over as too common. Lengths and average are both 0, and the
  // score must not turn into 0 / 0.
  for (std::uint16_t v = 1; v <= 20; ++v) index.entries.push_back({0, 1, v, 0});
  index.postings["grace"] = {{3, 1}};
  auto hits = index.search("grace", {}, 5);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_TRUE(std::isfinite(hits[0].score));
}

TEST(TopicIndex, ShippedDatabaseFindsForgiveness) {
  const std::string db = fixture::shipped_db();
  ASSERT_FALSE(db.empty()) << "the shipped Bible database is not built (SCRIPTURE_BIBLE_DB)";
  auto index = scripture::TopicIndex::from_db(db, {"eng_kjv", "eng_nkjv", "eng_web"});
  ASSERT_TRUE(index) << index.error();
  auto hits = index->search("forgiveness of sins", {}, 20);
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits.size(), 20u);
  for (std::size_t i = 1; i < hits.size(); ++i) EXPECT_GE(hits[i - 1].score, hits[i].score);
}

}  // namespace
