// Bible files built to hurt: endless views, huge rows, too many rows, WAL files, and a file that
// is slow to answer. None may freeze a lookup, fail a search of the other translations, or
// hold up the shipped file.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bible/bible.hpp"
#include "core/dispatch.hpp"
#include "wiring/shared.hpp"
#include "fake_host.hpp"
#include "fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using app::json;
using app::Library;

constexpr const char* kShippedRows = R"sql(
INSERT INTO Translation VALUES ('eng_kjv', 'King James Version', 'KJV');
INSERT INTO Book VALUES ('JHN', 'eng_kjv', 'John', 43, 21);
INSERT INTO ChapterVerse VALUES ('eng_kjv', 'JHN', 3, 16, 'For God so loved the world'),
                                ('eng_kjv', 'JHN', 3, 17, 'needle in the shipped file');
)sql";

// Book and ChapterVerse as views over a recursive query that never ends.
constexpr const char* kEndless = R"sql(
CREATE TABLE Translation (id TEXT, englishName TEXT, shortName TEXT);
INSERT INTO Translation VALUES ('loop', 'Loop', 'L');
CREATE VIEW Book AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n)
  SELECT 'JHN' AS id, 'loop' AS translationId, 'John' AS commonName, i AS "order", 21 AS numberOfChapters FROM n;
CREATE VIEW ChapterVerse AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n)
  SELECT 'loop' AS translationId, 'JHN' AS bookId, 3 AS chapterNumber, i AS number, 'needle' AS text
  FROM n WHERE i < 0;
)sql";

template <class T>
std::string error_of(const std::expected<T, std::string>& reply) {
  return reply ? "(answered)" : reply.error();
}

std::vector<std::string> ids(const json& list) {
  std::vector<std::string> out;
  for (const json& t : list) out.push_back(t.contains("id") ? t["id"] : t["translationId"]);
  return out;
}

class HostileBible : public fixture::LibraryTest {
 protected:
  HostileBible() : LibraryTest(kShippedRows) {}
};

TEST_F(HostileBible, AnEndlessViewRunsOutOfTimeAndIsPassedByAfterwards) {
  fixture::sql(user / "loop.db", kEndless);
  // Views in place of the tables are not a Bible file: the library never lists it.
  Library library = open();
  EXPECT_EQ(ids(library.translation_list()), (std::vector<std::string>{"eng_kjv"}));
  EXPECT_FALSE(app::is_valid_bible(user / "loop.db"));

  // Reached all the same (as by a file that changed after the scan), each query ends at the
  // deadline with a sentence.
  auto loop = std::make_shared<app::BibleFile>(user / "loop.db");
  const std::string slow = "The Bible file " + (user / "loop.db").string() + " took too long to answer.";
  auto started = std::chrono::steady_clock::now();
  auto books = app::books(*loop, "loop");
  ASSERT_FALSE(books);
  EXPECT_EQ(error_of(books), slow);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
  EXPECT_EQ(error_of(app::chapter(*loop, "loop", "JHN", 3)), slow);
  EXPECT_TRUE(loop->timed_out());

  // A search of the other translations passes the slow file by and still finds the shipped hit.
  std::vector<app::Source> sources = library.sources();
  sources.push_back({{"loop", "Loop", "L", user / "loop.db", "installed"}, loop});
  auto across = app::search_across(sources, "needle", "none", 6);
  ASSERT_TRUE(across) << across.error();
  EXPECT_EQ(ids(*across), (std::vector<std::string>{"eng_kjv"}));
}

TEST_F(HostileBible, AHugeVerseOrTooManyRowsFailOneQueryWithASentence) {
  fixture::bible(user / "huge.db", R"sql(
    INSERT INTO Translation VALUES ('huge', 'Huge', 'H');
    INSERT INTO Book VALUES ('JHN', 'huge', 'John', 43, 21), ('GEN', 'huge', 'Genesis', 1, 50);
    INSERT INTO ChapterVerse VALUES ('huge', 'JHN', 1, 1, 'In the beginning was the Word');
    INSERT INTO ChapterVerse VALUES ('huge', 'JHN', 3, 16, printf('%.*c', 2000000, 'a') || ' needle');
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000)
      INSERT INTO ChapterVerse SELECT 'huge', 'GEN', 1, i, 'row' FROM n;
  )sql");
  Library library = open();
  ASSERT_EQ(ids(library.translation_list()), (std::vector<std::string>{"eng_kjv", "huge"}));
  const std::string file = "The Bible file " + (user / "huge.db").string();

  auto fine = library.chapter("huge", "JHN", 1);
  ASSERT_TRUE(fine) << fine.error();
  EXPECT_EQ(fine->size(), 1u);
  EXPECT_EQ(error_of(library.chapter("huge", "JHN", 3)), file + " holds a text too large to read.");
  EXPECT_EQ(error_of(library.search_limited("huge", "needle", 50)), file + " holds a text too large to read.");
  EXPECT_EQ(error_of(library.chapter("huge", "GEN", 1)), file + " holds more than a Bible can.");

  // The failing translation is passed by; the shipped one is still found.
  auto across = library.search_across("needle", "none", 6);
  ASSERT_TRUE(across) << across.error();
  EXPECT_EQ(ids(*across), (std::vector<std::string>{"eng_kjv"}));
}

TEST_F(HostileBible, FilesThatAreNotBiblesAreLeftOutOfTheList) {
  // 20,000 translations in one file, and tables that are views.
  fixture::bible(user / "many.db", R"sql(
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
      INSERT INTO Translation SELECT 't' || i, 'Name ' || i, 'S' || i FROM n;
  )sql");
  fixture::sql(user / "views.db", R"sql(
    CREATE TABLE Translation (id TEXT, englishName TEXT, shortName TEXT);
    INSERT INTO Translation VALUES ('views', 'Views', 'V');
    CREATE TABLE B (id TEXT, translationId TEXT, commonName TEXT, "order" INTEGER, numberOfChapters INTEGER);
    CREATE VIEW Book AS SELECT * FROM B;
    CREATE TABLE ChapterVerse (translationId TEXT, bookId TEXT, chapterNumber INTEGER, number INTEGER, text TEXT);
  )sql");
  fixture::bible(user / "ok.db", "INSERT INTO Translation VALUES ('ok', 'Ok', 'O');");
  Library library = open();
  EXPECT_EQ(ids(library.translation_list()), (std::vector<std::string>{"eng_kjv", "ok"}));
  EXPECT_FALSE(app::is_valid_bible(user / "views.db"));
  EXPECT_TRUE(app::is_valid_bible(user / "many.db"));  // the tables are there; the rows are too many
}

TEST_F(HostileBible, AWalFileIsReadWithoutAnythingWrittenBesideIt) {
  fixture::sql(user / "wal.db", std::string("PRAGMA journal_mode = WAL;") + fixture::kSchema + R"sql(
    INSERT INTO Translation VALUES ('wal', 'Wal', 'W');
    INSERT INTO Book VALUES ('JHN', 'wal', 'John', 43, 21);
    INSERT INTO ChapterVerse VALUES ('wal', 'JHN', 3, 16, 'For God so loved the world');
  )sql");
  ASSERT_FALSE(fs::exists(user / "wal.db-wal"));
  Library library = open();
  auto verses = library.chapter("wal", "JHN", 3);
  ASSERT_TRUE(verses) << verses.error();
  EXPECT_EQ(verses->size(), 1u);
  ASSERT_TRUE(library.search_across("loved", "eng_kjv", 6));
  // Still open: a read-only WAL connection would have made both files by now.
  EXPECT_TRUE((*library.file("wal"))->is_open());
  EXPECT_FALSE(fs::exists(user / "wal.db-wal"));
  EXPECT_FALSE(fs::exists(user / "wal.db-shm"));
}

class SharedLibrary : public HostileBible {
 protected:
  test::FakeHost fake;
  app::Shared shared;

  void SetUp() override {
    HostileBible::SetUp();
    fixture::bible(user / "slow.db", R"sql(
      INSERT INTO Translation VALUES ('slow', 'Slow', 'S');
      INSERT INTO Book VALUES ('JHN', 'slow', 'John', 43, 21);
      INSERT INTO ChapterVerse VALUES ('slow', 'JHN', 3, 16, 'needle');
    )sql");
    shared.library.unlocked() = open();
  }
  app::Reply call(std::string_view channel, json args) {
    return app::dispatch(fake.host, "main", shared, channel, args);
  }
};

TEST_F(SharedLibrary, AFileBusyWithAQueryHoldsUpOnlyItsOwnCalls) {
  auto slow = app::file_of(shared, "slow");
  ASSERT_TRUE(slow) << slow.error();
  std::promise<void> entered, release;
  std::thread busy([&] {
    (void)(*slow)->with([&](app::Connection&) -> std::expected<json, std::string> {
      entered.set_value();
      release.get_future().wait();
      return json();
    });
  });
  entered.get_future().wait();
  // A call on the busy file waits for it ...
  auto waiting = std::async(std::launch::async, [&] { return call("get-chapter", json::array({"slow", "JHN", 3})); });
  bool slow_waits = waiting.wait_for(200ms) == std::future_status::timeout;
  // ... while calls on the shipped file and the translation list answer.
  auto others = std::async(std::launch::async, [&] {
    auto verses = call("get-chapter", json::array({"eng_kjv", "JHN", 3}));
    auto list = call("get-translations", json::array());
    return verses && verses->size() == 2 && list && list->size() == 2;
  });
  bool answered = others.wait_for(20s) == std::future_status::ready;
  release.set_value();
  busy.join();
  EXPECT_TRUE(slow_waits);
  ASSERT_TRUE(answered) << "a call on the shipped file waited for the busy one";
  EXPECT_TRUE(others.get());
  EXPECT_TRUE(waiting.get());
}

TEST_F(SharedLibrary, GetTranslationsRereadsTheFilesOnlyWhenTheFolderChanged) {
  // "id/englishName" of each listed translation.
  auto list = [&] {
    auto reply = call("get-translations", json::array());
    EXPECT_TRUE(reply) << reply.error();
    std::vector<std::string> out;
    if (reply) {
      for (const json& t : *reply) out.push_back(t["id"].get<std::string>() + "/" + t["englishName"].get<std::string>());
    }
    return out;
  };
  const std::string kjv = "eng_kjv/" + shared.library.unlocked().translations[0].english_name;
  ASSERT_EQ(list(), (std::vector<std::string>{kjv, "slow/Slow"}));

  // The same folder answers from the list without reading the files: a name changed inside a
  // file whose size and time are put back is not seen.
  const fs::path slow = user / "slow.db";
  const auto size = fs::file_size(slow);
  const auto time = fs::last_write_time(slow);
  fixture::sql(slow, "UPDATE Translation SET englishName = 'Sloe' WHERE id = 'slow';");
  fs::last_write_time(slow, time);
  ASSERT_EQ(fs::file_size(slow), size);
  EXPECT_EQ(list(), (std::vector<std::string>{kjv, "slow/Slow"}));

  // A file added by hand shows up at the next call, which reads every file again.
  fixture::bible(user / "new.db", "INSERT INTO Translation VALUES ('new', 'New', 'N');");
  EXPECT_EQ(list(), (std::vector<std::string>{kjv, "new/New", "slow/Sloe"}));
}

}  // namespace
