// A refresh keeps the open files that are still listed, so the next search finds their pages in
// memory; a file replaced, rewritten, re-permissioned or removed in between is read as it is now.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "bible/bible.hpp"
#include "fixture.hpp"

namespace {

namespace fs = std::filesystem;
using app::json;
using app::Library;
using namespace std::chrono_literals;

constexpr const char* kShippedRows = R"sql(
INSERT INTO Translation VALUES ('eng_kjv', 'King James Version', 'KJV');
INSERT INTO Book VALUES ('JHN', 'eng_kjv', 'John', 43, 21);
INSERT INTO ChapterVerse VALUES ('eng_kjv', 'JHN', 4, 10, 'he would have given thee living water.');
)sql";

// An installed file with one verse; files made from texts of one length have one size.
std::string installed_rows(const std::string& text) {
  return "INSERT INTO Translation VALUES ('xyz', 'Xyz', 'X');"
         "INSERT INTO Book VALUES ('JHN', 'xyz', 'John', 43, 21);"
         "INSERT INTO ChapterVerse VALUES ('xyz', 'JHN', 4, 10, '" + text + "');";
}

// The text of the first hit, or the error sentence.
std::string first_hit(Library& library, const std::string& translation) {
  auto hits = library.search_limited(translation, "living water", 50);
  if (!hits) return hits.error();
  if (hits->empty()) return "(no hit)";
  return (*hits)[0]["text"].get<std::string>();
}

// The prepared statements a file's connection holds when its next query starts: none on a
// connection opened afresh.
std::size_t cached_statements(app::BibleFile& file) {
  auto n = file.with([](app::Connection& c) -> std::expected<std::size_t, std::string> { return c.statements.size(); });
  return n ? *n : 0;
}

class RefreshTest : public fixture::LibraryTest {
 protected:
  RefreshTest() : LibraryTest(kShippedRows) {}

  fs::path file = user / "x.db";

  void SetUp() override {
    LibraryTest::SetUp();
    fixture::bible(file, installed_rows("old living water"));
    // Well in the past, so that a rewrite moves the modification time whatever the clock's grain.
    fs::last_write_time(file, fs::last_write_time(file) - 1h);
  }
};

TEST_F(RefreshTest, AnUnchangedFileStaysOpenAndKeepsAnswering) {
  Library library = open();
  ASSERT_EQ(first_hit(library, "xyz"), "old living water");
  ASSERT_EQ(first_hit(library, "eng_kjv"), "he would have given thee living water.");
  app::FileRef installed = *library.file("xyz");
  app::FileRef shipped = *library.file("eng_kjv");

  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(library.refresh());
    EXPECT_EQ(*library.file("xyz"), installed) << round;
    EXPECT_EQ(*library.file("eng_kjv"), shipped) << round;
    EXPECT_GT(cached_statements(*installed), 0u) << round;  // the same connection, not a new one
    EXPECT_GT(cached_statements(*shipped), 0u) << round;
    EXPECT_EQ(first_hit(library, "xyz"), "old living water") << round;
    EXPECT_EQ(first_hit(library, "eng_kjv"), "he would have given thee living water.") << round;
  }
  auto across = library.search_across("living water", "eng_kjv", 6);
  ASSERT_TRUE(across) << across.error();
  ASSERT_EQ(across->size(), 1u);
  EXPECT_EQ((*across)[0]["sample"]["text"], "old living water");
}

TEST_F(RefreshTest, AFileChangedOnDiskIsReadAfresh) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& file, const fs::path& fresh)> change;
    const char* answer;  // the first hit afterwards, on a library opened afresh as on this one
  };
  const std::vector<Case> cases{
      {"renamed over it, same size and modification time",
       [](const fs::path& file, const fs::path& fresh) {
         fs::last_write_time(fresh, fs::last_write_time(file));
         ASSERT_EQ(fs::file_size(fresh), fs::file_size(file));
         fs::rename(fresh, file);
       },
       "new living water"},
      {"rewritten in place, same size",
       [](const fs::path& file, const fs::path& fresh) {
         struct stat before {};
         ASSERT_EQ(::stat(file.c_str(), &before), 0);
         ASSERT_EQ(fs::file_size(fresh), fs::file_size(file));
         fs::copy_file(fresh, file, fs::copy_options::overwrite_existing);
         struct stat after {};
         ASSERT_EQ(::stat(file.c_str(), &after), 0);
         ASSERT_EQ(after.st_ino, before.st_ino);
       },
       "new living water"},
      // Only the change time moves; unreadable for any user but root, who still reads it.
      {"permissions taken away",
       [](const fs::path& file, const fs::path&) { fs::permissions(file, fs::perms::none); },
       geteuid() == 0 ? "old living water" : "Unknown translation: xyz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    fixture::bible(file, installed_rows("old living water"));
    fs::last_write_time(file, fs::last_write_time(file) - 1h);
    Library library = open();
    ASSERT_EQ(first_hit(library, "xyz"), "old living water");
    app::FileRef before = *library.file("xyz");

    const fs::path fresh = dir.path / "fresh.db";
    fs::remove(fresh);
    fixture::bible(fresh, installed_rows("new living water"));
    c.change(file, fresh);
    if (testing::Test::HasFatalFailure()) return;

    ASSERT_TRUE(library.refresh());
    if (auto after = library.file("xyz")) EXPECT_EQ(cached_statements(**after), 0u);  // opened afresh
    Library reopened = open();
    EXPECT_EQ(first_hit(reopened, "xyz"), c.answer);
    EXPECT_EQ(first_hit(library, "xyz"), c.answer);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  }
}

TEST_F(RefreshTest, ARemovedFileIsGone) {
  Library library = open();
  ASSERT_EQ(first_hit(library, "xyz"), "old living water");

  // Removed after the refresh, before the next query: the kept connection is not used.
  ASSERT_TRUE(library.refresh());
  fs::remove(file);
  EXPECT_TRUE(first_hit(library, "xyz").starts_with("Could not open " + file.string() + ": "))
      << first_hit(library, "xyz");
  EXPECT_FALSE(fs::exists(file));

  // Removed before the refresh: the translation and its open file are gone.
  fixture::bible(file, installed_rows("old living water"));
  ASSERT_TRUE(library.refresh());
  ASSERT_EQ(first_hit(library, "xyz"), "old living water");
  app::FileRef open_file = *library.file("xyz");
  fs::remove(file);
  auto list = library.refresh();
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->size(), 1u);
  EXPECT_EQ(first_hit(library, "xyz"), "Unknown translation: xyz");
  EXPECT_FALSE(library.files.contains(file));
  EXPECT_EQ(open_file.use_count(), 1);  // closed once the last holder lets go
  auto across = library.search_across("living water", "none", 6);
  ASSERT_TRUE(across) << across.error();
  ASSERT_EQ(across->size(), 1u);
  EXPECT_EQ((*across)[0]["translationId"], "eng_kjv");
}

}  // namespace
