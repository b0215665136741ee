// "resolve-ai-search" through the dispatcher, over a copy of the shipped database.
#include <filesystem>

#include <gtest/gtest.h>

#include "dispatch.hpp"
#include "fake_host.hpp"
#include "shared.hpp"
#include "startup.hpp"
#include "topic_search.hpp"

using app::json;

namespace {

struct Backend {
  test::FakeHost fake;
  std::unique_ptr<app::Shared> shared;
  Backend() {
    auto db = fake.host.folders.resources / "resources" / "bible.db";
    std::filesystem::create_directories(db.parent_path());
    std::filesystem::copy_file(SELVANE_BIBLE_DB, db);
    auto built = app::build_state(fake.host);
    EXPECT_TRUE(built) << built.error();
    shared = std::move(*built);
  }
  app::Reply call(json args) { return app::dispatch(fake.host, "main", *shared, "resolve-ai-search", args); }
};

TEST(ResolveAiSearch, RejectsAMissingQueryOrTranslation) {
  Backend b;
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
  auto reply = b.call(json::array({{{"query", "  verses about forgiveness "}, {"translationId", " eng_web "}, {"books", json::array()}}}));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["provider"], "bible-text");
  EXPECT_EQ((*reply)["results"].size(), 20u);
  auto first = b.shared->topics.with([](auto& slot) { return slot; });
  ASSERT_TRUE(first);

  auto again = b.call(json::array({{{"query", "wept"}, {"translationId", "eng_kjv"}}}));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(b.shared->topics.with([](auto& slot) { return slot; }), first);  // not built twice
}

TEST(ResolveAiSearch, ReportsAnUnknownTranslationAndADatabaseError) {
  Backend b;
  auto unknown = b.call(json::array({{{"query", "grace"}, {"translationId", "xx_none"}}}));
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().find("xx_none"), std::string::npos);

  b.shared->bible_db = b.fake.host.folders.resources / "missing" / "none.db";
  b.shared->topics.with([](auto& slot) { slot.reset(); });
  auto broken = app::topic_search(*b.shared);
  ASSERT_FALSE(broken);
  EXPECT_FALSE(broken.error().empty());
  EXPECT_FALSE(b.shared->topics.with([](auto& slot) { return slot; }));  // the next call tries again
}

}  // namespace
