// The Bible channels through the dispatcher, as a page calls them, over the shipped database.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bible/bible.hpp"
#include "core/dispatch.hpp"
#include "wiring/shared.hpp"
#include "wiring/startup.hpp"
#include "fake_host.hpp"

namespace {

namespace fs = std::filesystem;
using app::json;

// Sends channel calls through the dispatcher to a state built the way start-up builds it, with a
// fake host in place of the desktop. SetUp copies the shipped database into the fake host's
// resources folder, and build_state then opens it. The tests check the replies and error sentences
// a page would get, and the last one compares the search channel with a direct library search on
// the same state.
class ChannelsTest : public testing::Test {
 protected:
  // Declared before shared, so it is destroyed after it: the state built from this host goes
  // first.
  test::FakeHost fake;
  std::unique_ptr<app::Shared> shared;
  fs::path user;

  void SetUp() override {
    // A failed ASSERT here makes the framework skip the test body, so no test runs with a null
    // shared.
    ASSERT_TRUE(fs::exists(SELVANE_BIBLE_DB)) << "no shipped database at " << SELVANE_BIBLE_DB;
    fs::path db = fake.host.folders.resources / "resources" / "bible.db";
    fs::create_directories(db.parent_path());
    // The copy has to be in place before build_state runs, because that call opens the library.
    fs::copy_file(SELVANE_BIBLE_DB, db);
    auto built = app::build_state(fake.host);
    ASSERT_TRUE(built) << built.error();
    shared = std::move(*built);
    user = *fake.host.folders.home / "Documents" / "SelvaneBibles";
  }
  app::Reply call(std::string_view channel, json args = json::array()) {
    return app::dispatch(fake.host, "main", *shared, channel, args);
  }
};

TEST_F(ChannelsTest, StartUpOpensTheLibraryAndCreatesTheUserFolder) {
  EXPECT_TRUE(fs::is_directory(user));
  auto list = call("get-translations");
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->size(), 2u);
  // The exact dump fixes the member names and their order as well as the values.
  EXPECT_EQ((*list)[1].dump(), R"({"id":"eng_web","englishName":"World English Bible","shortName":"WEB","source":"builtin"})");

  // A Bible copied into the folder shows up at the next call, after the shipped ones.
  fs::copy_file(SELVANE_BIBLE_DB, user / "copy.db");
  list = call("get-translations");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 2u);  // same ids: the shipped ones win
}

TEST_F(ChannelsTest, QueriesAnswerTheirRecords) {
  auto books = call("get-books", json::array({"eng_web"}));
  ASSERT_TRUE(books) << books.error();
  EXPECT_EQ(books->size(), 66u);

  // The chapter is passed as the string "11", and the reply still carries chapterNumber as the
  // number 11.
  auto chapter = call("get-chapter", json::array({"eng_kjv", "JHN", "11"}));
  ASSERT_TRUE(chapter) << chapter.error();
  // Rows start at verse 1, so index 34 is verse 35.
  EXPECT_EQ((*chapter)[34].dump(),
            R"({"verse":35,"text":"Jesus wept.","bookName":"John","bookId":"JHN","chapterNumber":11})");

  auto hits = call("search-verses", json::array({"eng_kjv", "the"}));
  ASSERT_TRUE(hits);
  // Such a common word has far more matches than this; the reply stops at 50 rows.
  EXPECT_EQ(hits->size(), 50u);
  EXPECT_EQ((*hits)[0]["bookId"], "GEN");

  auto across = call("search-verses-across-translations",
                     json::array({{{"query", "Jesus wept"}, {"currentTranslationId", "eng_kjv"}}}));
  ASSERT_TRUE(across) << across.error();
  // The current translation is left out of the answer. With eng_kjv as the current one of two,
  // only eng_web remains.
  ASSERT_EQ(across->size(), 1u);
  EXPECT_EQ((*across)[0]["translationId"], "eng_web");
  EXPECT_EQ((*across)[0]["count"], 1);
  EXPECT_EQ((*across)[0]["sample"]["text"], "Jesus wept.");

  struct Bad {
    const char* channel;
    json args;
    const char* error;
  };
  // The first case leaves out the chapter, which is read as null and refused as a number. The
  // other two name ids that this database doesn't hold, and both channels answer with the same
  // sentence.
  for (const Bad& bad : {Bad{"get-chapter", json::array({"eng_kjv", "JHN"}), "Expected a number, got null"},
                         Bad{"get-books", json::array({"eng_nkjv"}), "Unknown translation: eng_nkjv"},
                         Bad{"search-verses", json::array({"eng_xyz", "grace"}), "Unknown translation: eng_xyz"}}) {
    auto r = call(bad.channel, bad.args);
    ASSERT_FALSE(r) << bad.channel;
    EXPECT_EQ(r.error(), bad.error);
  }
}

TEST_F(ChannelsTest, OpenBiblesFolderOpensTheUserFolderOrSaysWhyNot) {
  auto opened = call("open-bibles-folder");
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, (json{{"ok", true}, {"path", user.string()}}));
  // The fake host records what it was asked to open: the user folder, once.
  EXPECT_EQ(fake.opened, std::vector<std::string>{user.string()});

  // The host is passed to dispatch on every call, so replacing its function after SetUp takes
  // effect at once. The full stop of this sentence is dropped in the expected error, where it
  // stands inside brackets.
  fake.host.open_path = [](const fs::path&) -> app::Done { return std::unexpected("No file manager is installed."); };
  auto failed = call("open-bibles-folder");
  ASSERT_FALSE(failed);
  // The operator can still get there another way: the sentence names the folder.
  EXPECT_EQ(failed.error(), "The Bibles folder could not be opened here (No file manager is installed). It is " +
                                user.string() + "; open it another way.");
}

// A word search whose text is one typed reference, as the reference finder reads it, answers that
// passage first and then the word hits it would have answered anyway (each verse once, at most
// 50); any other text answers the word hits alone.
TEST_F(ChannelsTest, ASearchTextThatIsOneReferenceFindsThatPassageFirst) {
  // The baseline: it calls the library search directly, past the dispatcher, so it returns word
  // hits without the passage put in front.
  auto words_only = [&](const char* query) {
    return shared->library.with([&](app::Library& library) {
      return app::search_verses(library, json::array({"eng_kjv", query}));
    });
  };
  auto key = [](const json& row) {
    return row["bookId"].get<std::string>() + " " + std::to_string(row["chapterNumber"].get<int>()) + ":" +
           std::to_string(row["verse"].get<int>());
  };
  struct Case {
    const char* query;
    std::vector<std::string> first;  // empty: the word hits alone
  };
  // "john 316" is read as chapter 3 verse 16, and a chapter without a verse, as in "romans 8",
  // puts only its first verse in front. The last four texts have other words around the reference,
  // or no reference at all, and get plain word hits.
  for (const Case& c : {Case{"john 3:16", {"JHN 3:16"}},
                        Case{"First John 4 8", {"1JN 4:8"}},
                        Case{"john chapter 3 verse 16", {"JHN 3:16"}},
                        Case{"john 316", {"JHN 3:16"}},
                        Case{"Psalm 119:105-107", {"PSA 119:105", "PSA 119:106", "PSA 119:107"}},
                        Case{"romans 8", {"ROM 8:1"}},
                        Case{"love one another", {}},
                        Case{"for god so loved the world john 3:16", {}},
                        Case{"john 3:16 for god so loved", {}},
                        Case{"john said john 3 16", {}}}) {
    auto rows = call("search-verses", json::array({"eng_kjv", c.query}));
    ASSERT_TRUE(rows) << c.query << ": " << rows.error();
    auto words = words_only(c.query);
    ASSERT_TRUE(words) << c.query;
    std::vector<std::string> keys;
    for (const json& row : *rows) keys.push_back(key(row));
    // Must hold before the iterators below are moved forward by first.size(), which would
    // otherwise run past the end.
    ASSERT_GE(keys.size(), c.first.size()) << c.query;
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(c.first.size())), c.first)
        << c.query;
    // The rest are the word hits in their order, without the passage's verses.
    std::vector<std::string> rest;
    for (const json& row : *words) {
      if (std::find(c.first.begin(), c.first.end(), key(row)) == c.first.end()) rest.push_back(key(row));
    }
    // The passage uses up part of the 50 rows: the three Psalm verses leave room for 47 word hits.
    // Taking the minimum keeps resize from padding a shorter list with empty keys.
    rest.resize(std::min(rest.size(), 50 - c.first.size()));
    EXPECT_EQ(std::vector<std::string>(keys.begin() + static_cast<std::ptrdiff_t>(c.first.size()), keys.end()), rest)
        << c.query;
    if (!c.first.empty()) {
      std::vector<std::string> members;
      // The order matters here: rows from get-chapter begin with verse, while search hits begin
      // with bookId, so the passage must come in the shape of a hit.
      for (const auto& [name, value] : (*rows)[0].items()) members.push_back(name);
      EXPECT_EQ(members, (std::vector<std::string>{"bookId", "chapterNumber", "verse", "text", "bookName"}))
          << "a verse of the passage is a search hit like the others";
    }
  }
  // The whole chapter asked for: the reply still holds 50 rows at most.
  auto long_range = call("search-verses", json::array({"eng_kjv", "psalm 119:1-176"}));
  ASSERT_TRUE(long_range);
  EXPECT_EQ(long_range->size(), 50u);
  // Ending at verse 50 shows that the passage is cut from its end and that no word hits take up
  // any of its rows.
  EXPECT_EQ(key(long_range->back()), "PSA 119:50");
}

}  // namespace
