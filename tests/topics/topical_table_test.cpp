// The table that the build embeds: its format, and what the search finds in it.
#include "topical_table.hpp"

#include <algorithm>
#include <set>
#include <vector>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "scripture/canon.hpp"
#include "scripture/topical.hpp"

namespace {

// Exactly eight digits, with no sign or space. The fixed width lets codes be compared as text with
// the same outcome as comparing numbers, and std::stoul can read them without throwing.
bool is_code(std::string_view field) {
  if (field.size() != 8) return false;
  for (char c : field)
    if (c < '0' || c > '9') return false;
  return true;
}

TEST(EmbeddedTopicalTable, HasTheNoticeAndWellFormedLines) {
  std::string_view table = scripture::embedded_topical_table();
  ASSERT_TRUE(table.starts_with("# Nave's Topical Bible"));
  // The loop below relies on this: without a last newline, find would give npos, and npos + 1
  // wraps to 0, sending the scan back to the start.
  ASSERT_TRUE(table.ends_with("\n"));
  EXPECT_NE(table.substr(0, table.find('\n')).find("Public Domain"), std::string_view::npos);
  EXPECT_NE(table.substr(0, table.find('\n')).find("votes are"), std::string_view::npos);

  std::set<std::string_view> finished;  // topics whose lines are behind us
  std::string_view current;
  std::size_t lines = 0;
  std::set<unsigned long> votes;
  std::size_t pos = table.find('\n') + 1;
  while (pos < table.size()) {
    std::size_t nl = table.find('\n', pos);
    std::string_view line = table.substr(pos, nl - pos);
    pos = nl + 1;
    ++lines;
    std::string_view f[4];
    std::size_t n = 0, start = 0;
    // `n` ends as the number of tabs, up to 4. Three tabs stop it at 3 with four fields filled; a
    // further tab lets it reach 4, which the check below refuses.
    for (; n < 4; ++n) {
      std::size_t tab = line.find('\t', start);
      f[n] = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    ASSERT_EQ(n, 3u) << line;
    for (char c : f[0])
      ASSERT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-') << line;
    ASSERT_TRUE(is_code(f[1])) << line;
    ASSERT_TRUE(f[2].empty() || (is_code(f[2]) && f[2] > f[1])) << line;
    // The book is the first two digits: 40006014 / 1'000'000 gives 40.
    const unsigned book = std::stoul(std::string(f[1])) / 1'000'000;
    ASSERT_TRUE(book >= 1 && book <= 66) << line;
    // Votes: 10 for a link, more when the verse's text holds the topic's words.
    ASSERT_TRUE(!f[3].empty() && f[3].find_first_not_of("0123456789") == std::string_view::npos) << line;
    ASSERT_GE(std::stoul(std::string(f[3])), 10u) << line;
    votes.insert(std::stoul(std::string(f[3])));
    if (f[0] != current) {
      // A topic enters `finished` when the next one begins, so the order a, b, a fails on the
      // third line.
      ASSERT_FALSE(finished.contains(f[0])) << "lines of \"" << f[0] << "\" are not together";
      if (!current.empty()) finished.insert(current);
      current = f[0];
    }
  }
  EXPECT_GT(lines, 70'000u);
  EXPECT_GT(votes.size(), 50u);  // votes that tell the links apart
  // The last topic is never added, so this count is one below the number of topics.
  EXPECT_GT(finished.size(), 4'000u);
}

TEST(EmbeddedTopicalTable, AnswersTopicQuestionsOnTheShippedCanon) {
  // Topical::parse needs a canon, taken here from the same shipped database.
  auto canon = scripture::Canon::from_db(SELVANE_BIBLE_DB, "eng_kjv");
  ASSERT_TRUE(canon) << canon.error();
  auto table = scripture::Topical::parse(scripture::embedded_topical_table(), *canon);
  EXPECT_GT(table.topics.size(), 4'000u);

  auto hits = table.search("verses about forgiveness", 20);
  ASSERT_EQ(hits.size(), 20u);
  // The topic named by the whole question gives its best link 1; nothing else scores higher.
  EXPECT_GE(hits[0].score, 1.0f);
  // Equal neighbours are allowed; only a rise in score down the list fails.
  for (std::size_t i = 1; i < hits.size(); ++i) EXPECT_GE(hits[i - 1].score, hits[i].score);
  const std::vector<std::string>& books = table.books;
  for (const auto& hit : hits) EXPECT_NE(std::find(books.begin(), books.end(), hit.book), books.end());
  // Even the full table can leave a question without topical hits, and an empty list is then the
  // right answer.
  EXPECT_TRUE(table.search("the God of the Bible", 20).empty());
}

}  // namespace
