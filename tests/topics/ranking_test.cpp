// How well topic search ranks: the evaluation set of tools/topical (questions and the verses that
// topical indexes list first for them) against the first ten verses "resolve-ai-search" answers.
// The report goes to standard output; run `topics_tests --gtest_filter='TopicRanking.*'` to see it.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "topic_search.hpp"

namespace {

struct Question {
  std::string text;
  std::vector<std::string> expected;  // verse keys such as "MAT 6:14"
};

std::vector<Question> evaluation_set() {
  std::ifstream in(SELVANE_TOPIC_EVALUATION);
  std::vector<Question> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.starts_with('#')) continue;
    auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    Question q{line.substr(0, tab), {}};
    std::stringstream keys(line.substr(tab + 1));
    for (std::string key; std::getline(keys, key, ',');) q.expected.push_back(key);
    out.push_back(std::move(q));
  }
  return out;
}

std::string key_of(const app::VerseRef& v) {
  return v.book + " " + std::to_string(v.chapter) + ":" + std::to_string(v.verse);
}

const app::TopicTables& tables() {
  static const app::TopicPair pair = [] {
    auto built = app::build_topic_tables(SELVANE_BIBLE_DB);
    EXPECT_TRUE(built) << built.error();
    return built ? *built : std::make_shared<app::TopicTables>();
  }();
  return *pair;
}

// The verses as the channel orders them, before the translation lookup.
std::vector<std::string> answer(std::string_view question) {
  std::vector<std::string> keys;
  for (const auto& v : app::merge_hits(tables().topical.search(question, 20), tables().index.search(question, {}, 20)))
    keys.push_back(key_of(v));
  return keys;
}

TEST(TopicRanking, TheBestKnownVersesOfATopicComeFirst) {
  const auto questions = evaluation_set();
  ASSERT_GE(questions.size(), 30u) << SELVANE_TOPIC_EVALUATION;
  std::size_t found = 0, expected = 0, answered = 0;
  for (const Question& q : questions) {
    auto keys = answer(q.text);
    keys.resize(std::min<std::size_t>(keys.size(), 10));
    std::set<std::string> top(keys.begin(), keys.end());
    std::size_t here = 0;
    for (const std::string& e : q.expected) here += top.contains(e);
    found += here;
    expected += q.expected.size();
    answered += here > 0;
    std::printf("  %-22s %zu of %zu in the first ten\n", q.text.c_str(), here, q.expected.size());
  }
  std::printf("topic ranking: %zu of %zu expected verses in the first ten; %zu of %zu questions with at least one\n",
              found, expected, answered, questions.size());
  // Links that all counted once found 20 of the 351 (17 questions); votes from the verse texts
  // found 57 (30 questions); with query words met by their stems and both searches ranked
  // together, 60 (33 questions).
  EXPECT_GE(found, 55u);
  EXPECT_GE(answered, 31u);
}

}  // namespace
