#include "scripture/topical.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace {

using scripture::Topical;

const scripture::Canon& canon() {
  static const scripture::Canon c = fixture::kjv_like_canon();
  return c;
}

TEST(TopicalParse, ReadsLinksAndSkipsBadLines) {
  const std::string text =
      "# Example table, public domain, https://example.org\n"
      "forgiveness\t40006014\t40006015\t10\n"  // Matthew 6:14-15
      "forgiveness\t19032001\t\t20\n"
      "forgiveness\t+19051001\t19052001\t5\n"  // end in another chapter: start verse only
      "bad start\t0\t\t5\n"
      "bad book\t67001001\t\t5\n"
      "bad votes\t01001001\t\t\n"
      "bad number\tabc\t\t5\n"
      "bad votes two\t01001001\t\tx\n"
      "bad minus\t-1001001\t\t5\n"
      "too short\t01001001\t\n"
      "\n"
      "love\t62004008\tzzz\t7\n"       // unreadable end: no end
      "love\t62004008\t62004008\t7\n"  // not beyond the start: no end
      "love\t62004007\t62004012\t7\textra\tfields\n"
      "forgiveness\t42017003\t42017004\t10\r\n"  // a name met before joins its topic
      "10 commandments\t02020001\t02020017\t3";  // no final line feed
  Topical t = Topical::parse(text, canon());

  ASSERT_EQ(t.books.size(), 66u);
  EXPECT_EQ(t.books[39], "MAT");
  ASSERT_EQ(t.topics.size(), 3u);
  EXPECT_EQ(t.topics[0].key_words, std::vector<std::string>{"forgivenes"});
  EXPECT_EQ(t.topics[1].key_words, std::vector<std::string>{"love"});
  EXPECT_EQ(t.topics[2].key_words, (std::vector<std::string>{"10", "commandment"}));

  const auto& f = t.topics[0].links;
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0].book, 39);
  EXPECT_EQ(f[0].chapter, 6);
  EXPECT_EQ(f[0].verse, 14);
  EXPECT_EQ(f[0].end, std::optional<std::uint16_t>(15));
  EXPECT_EQ(f[0].votes, 10u);
  EXPECT_EQ(f[1].end, std::nullopt);
  EXPECT_EQ(f[2].chapter, 51);
  EXPECT_EQ(f[2].end, std::nullopt);
  EXPECT_EQ(f[3].book, 41);
  EXPECT_EQ(f[3].votes, 10u);  // the carriage return is not part of the votes

  const auto& l = t.topics[1].links;
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0].end, std::nullopt);
  EXPECT_EQ(l[1].end, std::nullopt);
  EXPECT_EQ(l[2].end, std::optional<std::uint16_t>(12));

  EXPECT_EQ(t.words.at("forgivenes"), std::vector<std::uint32_t>{0});
  EXPECT_EQ(t.words.at("commandment"), std::vector<std::uint32_t>{2});
  EXPECT_EQ(t.words.count("bad"), 0u);
}

TEST(TopicalSearch, WeighsTopicsByTheShareOfMatchedKeyWords) {
  const std::string text =
      "forgiveness\t19032001\t\t20\n"
      "forgiveness\t19032005\t\t10\n"  // half the topic's top vote
      "forgiveness of sins\t19032005\t\t4\n"
      "forgiveness of sins\t44002038\t\t4\n"
      "joy peace hope\t45015013\t\t4\n";
  Topical t = Topical::parse(text, canon());

  // q = 1: "forgiveness" weighs 1, "forgiveness of sins" (1 of 2 key words) 0.5.
  auto hits = t.search("verses about forgiveness", 20);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].book, "PSA");
  EXPECT_EQ(hits[0].verse, 1u);
  EXPECT_FLOAT_EQ(hits[0].score, 1.0f);  // 1 x 20/20
  EXPECT_EQ(hits[1].book, "PSA");
  EXPECT_EQ(hits[1].verse, 5u);
  EXPECT_FLOAT_EQ(hits[1].score, 1.0f);  // 1 x 10/20 + 0.5 x 4/4; ties go in canon order
  EXPECT_EQ(hits[2].book, "ACT");
  EXPECT_FLOAT_EQ(hits[2].score, 0.5f);

  // A topic all of whose key words are in the query takes part however long the query is.
  hits = t.search("forgiveness love kindness patience", 20);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_FLOAT_EQ(hits[0].score, 0.25f);  // (1/4) x (1/1) x 20/20

  // One key word of three in a query of three: neither half the query nor the whole topic.
  EXPECT_TRUE(t.search("joy kindness patience", 20).empty());
  EXPECT_EQ(t.search("joy kindness", 20).size(), 1u);  // half the query

  EXPECT_TRUE(t.search("the God of the Bible", 20).empty());
  EXPECT_EQ(t.search("forgiveness", 1).size(), 1u);
}

TEST(TopicalSearch, BritishAndReducedFormsMeetTheTopicNames) {
  Topical t = Topical::parse("honor\t02020012\t\t5\n", canon());
  EXPECT_EQ(t.search("honour", 5).size(), 1u);
  EXPECT_TRUE(t.search("honours", 5).empty());  // becomes "honour", which no topic has
  auto jesus = Topical::parse("jesus\t43011035\t\t5\n", canon());
  EXPECT_EQ(jesus.search("Jesus", 5).size(), 1u);
  EXPECT_TRUE(jesus.search("Jesus wept", 5).empty());  // searches "wept" alone
}

TEST(TopicalSearch, AWordNoTopicNamesMeetsTopicsByItsStem) {
  Topical t = Topical::parse(
      "enemy\t40005044\t\t5\n"
      "love\t43013034\t\t5\n"
      "giving\t47009007\t\t5\n"
      "give\t44020035\t\t5\n",
      canon());
  // "enemies" reduces to "enemie", which no topic names; its stem is that of "enemy".
  auto enemies = t.search("enemies", 5);
  ASSERT_EQ(enemies.size(), 1u);
  EXPECT_EQ(enemies[0].book, "MAT");
  EXPECT_FLOAT_EQ(enemies[0].score, 1.0f);
  EXPECT_EQ(t.search("love your enemies", 5).size(), 2u);
  // The word as written and the word by its stem meet one key word: one match, not two.
  auto both = t.search("enemy enemies", 5);
  ASSERT_EQ(both.size(), 1u);
  EXPECT_FLOAT_EQ(both[0].score, 0.5f);
  // A word a topic names keeps that topic only, though "give" shares its stem.
  auto giving = t.search("giving", 5);
  ASSERT_EQ(giving.size(), 1u);
  EXPECT_EQ(giving[0].book, "2CO");
  EXPECT_TRUE(t.search("enmity", 5).empty());
}

TEST(TopicalSearch, KeepsTheFirstEndAndStaysFiniteWithoutVotes) {
  Topical t = Topical::parse(
      "grace\t49002008\t49002009\t3\n"
      "grace\t49002008\t\t3\n"
      "mercy\t19136001\t\t0\n"
      "mercy\t19136002\t\t0\n",
      canon());
  auto grace = t.search("grace", 5);
  ASSERT_EQ(grace.size(), 1u);
  EXPECT_EQ(grace[0].end, std::optional<std::uint32_t>(9));
  EXPECT_FLOAT_EQ(grace[0].score, 2.0f);

  // A topic whose votes are all 0 must not divide 0 by 0.
  auto mercy = t.search("mercy", 5);
  ASSERT_EQ(mercy.size(), 2u);
  for (const auto& hit : mercy) EXPECT_TRUE(std::isfinite(hit.score));
  EXPECT_EQ(mercy[0].verse, 1u);
  EXPECT_EQ(mercy[1].verse, 2u);
}

}  // namespace
