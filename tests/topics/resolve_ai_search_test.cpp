// "resolve-ai-search" through the dispatcher, over a copy of the shipped database.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/dispatch.hpp"
#include "wiring/shared.hpp"
#include "wiring/startup.hpp"
#include "fake_host.hpp"
#include "topics/search.hpp"

using app::json;

namespace {

// Builds the real state over a FakeHost. fake is declared first, so shared, which was built from
// its host, is destroyed before it.
struct Backend {
  test::FakeHost fake;
  std::unique_ptr<app::Shared> shared;
  Backend() {
    auto db = fake.host.folders.resources / "resources" / "bible.db";
    std::filesystem::create_directories(db.parent_path());
    // Each Backend gets its own copy in its temporary folder, so no test works on the shipped
    // file.
    std::filesystem::copy_file(SELVANE_BIBLE_DB, db);
    auto built = app::build_state(fake.host);
    EXPECT_TRUE(built) << built.error();
    shared = std::move(*built);
  }
  app::Reply call(json args) { return app::dispatch(fake.host, "main", *shared, "resolve-ai-search", args); }
};

TEST(ResolveAiSearch, RejectsAMissingQueryOrTranslation) {
  Backend b;
  // In turn: no argument, a null argument, a blank query, a translation that is not a string, and
  // a query that is not a string. All must give the same message.
  for (json args : {json::array(), json::array({nullptr}), json::array({{{"query", "   "}, {"translationId", "eng_kjv"}}}),
                    json::array({{{"query", "grace"}, {"translationId", 5}}}),
                    json::array({{{"query", 7}, {"translationId", "eng_kjv"}}})}) {
    auto reply = b.call(args);
    ASSERT_FALSE(reply) << args.dump();
    EXPECT_EQ(reply.error(), "Missing search query or translation.");
  }
  // Nothing was built for the rejected calls.
  EXPECT_FALSE(b.shared->topics.with([](auto& slot) { return slot; }));
}

TEST(ResolveAiSearch, AnswersFromTheCachedTables) {
  Backend b;
  // The spaces around both values must not matter, and an empty list of books must still give
  // results.
  auto reply = b.call(json::array({{{"query", "  verses about forgiveness "}, {"translationId", " eng_web "}, {"books", json::array()}}}));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["provider"], "bible-text");
  EXPECT_EQ((*reply)["results"].size(), 20u);
  auto first = b.shared->topics.with([](auto& slot) { return slot; });
  ASSERT_TRUE(first);

  auto again = b.call(json::array({{{"query", "wept"}, {"translationId", "eng_kjv"}}}));
  ASSERT_TRUE(again) << again.error();
  // The second call asks for another translation, yet the slot must hold the same tables as
  // before.
  EXPECT_EQ(b.shared->topics.with([](auto& slot) { return slot; }), first);  // not built twice
}

TEST(ResolveAiSearch, AVeryLongQueryIsCutToItsFirstWords) {
  struct Case {
    std::string query;
    std::string capped;
  };
  std::string words;
  while (words.size() < 600) words += "grace ";
  // The limit can fall inside a word, so the expected text goes back to the last space and ends
  // with a whole "grace".
  std::string first_words = words.substr(0, app::kMaxTopicQueryBytes);
  first_words = first_words.substr(0, first_words.find_last_of(' '));
  // Without a space to go back to, the cut falls between characters: 499 letters stay, and the
  // two-byte é goes as a whole.
  std::string long_word = std::string(499, 'a') + "\xC3\xA9" + "b";  // é across the limit
  for (const Case& c : std::vector<Case>{{"love one another", "love one another"},
                                         {words, first_words},
                                         {long_word, std::string(499, 'a')}}) {
    EXPECT_EQ(app::cap_topic_query(c.query), c.capped) << c.query.substr(0, 40);
  }

  // Megabytes of different words (each compared with every other one, uncut) answer as the
  // first few hundred bytes do.
  Backend b;
  std::string huge;
  for (int n = 0; huge.size() < (2u << 20); ++n) {
    // Writes n as four base-26 letters, lowest digit first: 0 gives "aaaa", 1 "baaa", 27 "bbaa".
    // At five bytes a word, 2 MiB takes about 419,000 words, fewer than the 456,976 possible, so
    // none repeats.
    for (int k = n, i = 0; i < 4; ++i, k /= 26) huge += static_cast<char>('a' + k % 26);
    huge += ' ';
  }
  auto reply = b.call(json::array({{{"query", huge}, {"translationId", "eng_kjv"}}}));
  ASSERT_TRUE(reply) << reply.error();
  auto capped = b.call(json::array({{{"query", app::cap_topic_query(huge)}, {"translationId", "eng_kjv"}}}));
  ASSERT_TRUE(capped) << capped.error();
  EXPECT_EQ(*reply, *capped);
}

TEST(ResolveAiSearch, ReportsAnUnknownTranslationAndADatabaseError) {
  Backend b;
  auto unknown = b.call(json::array({{{"query", "grace"}, {"translationId", "xx_none"}}}));
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().find("xx_none"), std::string::npos);

  b.shared->bible_db = b.fake.host.folders.resources / "missing" / "none.db";
  // Tables left in the slot would be returned without opening the database, and the bad path would
  // go unnoticed.
  b.shared->topics.with([](auto& slot) { slot.reset(); });
  auto broken = app::topic_search(*b.shared);
  ASSERT_FALSE(broken);
  EXPECT_FALSE(broken.error().empty());
  EXPECT_FALSE(b.shared->topics.with([](auto& slot) { return slot; }));  // the next call tries again
}

}  // namespace
