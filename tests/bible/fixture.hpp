#pragma once
// Small Bible databases made on the spot, in a folder of their own that goes with the test.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "bible/bible.hpp"

namespace fixture {

namespace fs = std::filesystem;

inline constexpr const char* kSchema = R"sql(
CREATE TABLE Translation (id TEXT, englishName TEXT, shortName TEXT);
CREATE TABLE Book (id TEXT, translationId TEXT, commonName TEXT, "order" INTEGER, numberOfChapters INTEGER);
CREATE TABLE ChapterVerse (translationId TEXT, bookId TEXT, chapterNumber INTEGER, number INTEGER, text TEXT);
)sql";

// Runs SQL on a database file, creating it (and its folder) when missing.
inline void sql(const fs::path& path, const std::string& script) {
  fs::create_directories(path.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  int rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error);
  std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

// A Bible file: the schema, then the given rows.
inline void bible(const fs::path& path, const std::string& rows) { sql(path, std::string(kSchema) + rows); }

inline void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "bible-test-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

// A test over a library of its own: the shipped file, made from `shipped_rows` before each
// test, and the user's Bibles folder beside it.
class LibraryTest : public testing::Test {
 protected:
  explicit LibraryTest(std::string shipped_rows) : shipped_rows_(std::move(shipped_rows)) {}

  TempDir dir;
  fs::path shipped = dir.path / "resources" / "bible.db";
  fs::path user = dir.path / "Documents" / "SelvaneBibles";

  void SetUp() override { bible(shipped, shipped_rows_); }

  app::Library open() {
    auto library = app::Library::open(shipped, user);
    EXPECT_TRUE(library) << library.error();
    return library ? std::move(*library) : app::Library{};
  }

 private:
  std::string shipped_rows_;
};

}  // namespace fixture
