/*
 * Writes small Bible databases and checks what Canon::from_db reads back from them: the books of
 * one translation and, for each of their chapters, its last verse number. The tests also fix the
 * line between empty and failed, since an unknown translation is a success without books, while an
 * oversized verse number or a missing table is an error.
 */
#include "scripture/canon.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace {

// The books go in with the order numbers 43, 1 and 50 and must come out sorted by them. Revelation
// and verse 99 belong to "other" and must not leak into "t".
TEST(Canon, ReadsBooksInOrderWithTheLastVerseOfEveryChapter) {
  fixture::TempBible db;
  db.book("t", "JHN", "John", 43);
  db.book("t", "GEN", "Genesis", 1);
  db.book("t", "EMP", "Empty", 50);
  db.book("other", "REV", "Revelation", 66);
  db.verse("t", "GEN", 1, 1, "a");
  db.verse("t", "GEN", 1, 31, "b");
  db.verse("t", "GEN", 2, 25, "c");
  db.verse("t", "JHN", 3, 16, "d");  // chapter numbers are not read, only their order
  db.verse("other", "GEN", 1, 99, "e");
  auto canon = scripture::Canon::from_db(db.path(), "t");
  ASSERT_TRUE(canon) << canon.error();
  ASSERT_EQ(canon->books.size(), 3u);
  EXPECT_EQ(canon->books[0].id, "GEN");
  EXPECT_EQ(canon->books[0].name, "Genesis");
  EXPECT_EQ(canon->books[0].chapters, (std::vector<std::uint16_t>{31, 25}));
  EXPECT_EQ(canon->books[1].id, "JHN");
  EXPECT_EQ(canon->books[1].chapters, (std::vector<std::uint16_t>{16}));
  EXPECT_EQ(canon->books[2].id, "EMP");
  EXPECT_TRUE(canon->books[2].chapters.empty());
}

TEST(Canon, AnUnknownTranslationGivesAnEmptyCanon) {
  fixture::TempBible db;
  db.book("t", "GEN", "Genesis", 1);
  auto canon = scripture::Canon::from_db(db.path(), "nope");
  ASSERT_TRUE(canon) << canon.error();
  EXPECT_TRUE(canon->books.empty());
}

// A chapter's last verse is held in a std::uint16_t, which ends at 65535. The good row for Genesis
// does not rescue the call.
TEST(Canon, AVerseNumberOutsideSixteenBitsFailsTheWholeCall) {
  fixture::TempBible db;
  db.book("t", "GEN", "Genesis", 1);
  db.book("t", "EXO", "Exodus", 2);
  db.verse("t", "GEN", 1, 1, "a");
  db.verse("t", "EXO", 1, 70000, "b");
  auto canon = scripture::Canon::from_db(db.path(), "t");
  ASSERT_FALSE(canon);
  EXPECT_NE(canon.error().find("70000"), std::string::npos) << canon.error();
}

TEST(Canon, AMissingFileFailsBecauseTheTablesAreMissing) {
  auto path = std::filesystem::temp_directory_path() / ("scripture-missing-" + std::to_string(::getpid()) + ".db");
  // A leftover file with this name could hold the tables and hide the error.
  std::filesystem::remove(path);
  auto canon = scripture::Canon::from_db(path.string(), "eng_kjv");
  ASSERT_FALSE(canon);
  EXPECT_NE(canon.error().find("no such table: Book"), std::string::npos) << canon.error();
  std::filesystem::remove(path);
}

}  // namespace
