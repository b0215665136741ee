// The Bible channels over the shipped database, as the console calls them, and the search
// across translations with 2, 4 and 8 translations (the shipped two plus installed copies).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "bible/bible.hpp"

namespace {

namespace fs = std::filesystem;
using app::json;

// A fresh folder under the system's temporary folder, removed when the benchmark ends, so that
// runs do not pile up copies of the translations there.
fs::path scratch_folder() {
  struct Made {
    std::vector<fs::path> folders;
    ~Made() {
      std::error_code ec;
      for (const fs::path& f : folders) fs::remove_all(f, ec);
    }
  };
  static Made made;
  std::string pattern = (fs::temp_directory_path() / "bible-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return made.folders.emplace_back(pattern);
}

app::Library& library() {
  static app::Library* shared = [] {
    fs::path user = scratch_folder() / "SelvaneBibles";
    auto opened = app::Library::open(SELVANE_BIBLE_DB, user);
    if (!opened) {
      std::fprintf(stderr, "%s\n", opened.error().c_str());
      std::exit(1);
    }
    return new app::Library(std::move(*opened));
  }();
  return *shared;
}

// An installed Bible file holding a copy of one shipped translation under a new id, laid out as
// the shipped file is.
void install_copy(const fs::path& file, const std::string& from, const std::string& id) {
  const std::string script =
      "ATTACH DATABASE '" + std::string(SELVANE_BIBLE_DB) + "' AS shipped;"
      "CREATE TABLE Translation (id TEXT NOT NULL PRIMARY KEY, englishName TEXT, shortName TEXT);"
      "CREATE TABLE Book (id TEXT NOT NULL, translationId TEXT NOT NULL, commonName TEXT, \"order\" INTEGER NOT NULL,"
      " numberOfChapters INTEGER NOT NULL, PRIMARY KEY (translationId, id));"
      "CREATE TABLE ChapterVerse (translationId TEXT NOT NULL, bookId TEXT NOT NULL, chapterNumber INTEGER NOT NULL,"
      " number INTEGER NOT NULL, text TEXT NOT NULL);"
      "INSERT INTO Translation VALUES ('" + id + "', 'Copy " + id + "', '" + id + "');"
      "INSERT INTO Book SELECT id, '" + id + "', commonName, \"order\", numberOfChapters FROM shipped.Book"
      " WHERE translationId = '" + from + "';"
      "INSERT INTO ChapterVerse SELECT '" + id + "', bookId, chapterNumber, number, text FROM shipped.ChapterVerse"
      " WHERE translationId = '" + from + "';"
      "CREATE UNIQUE INDEX ChapterVerse_position ON ChapterVerse (bookId, chapterNumber, number, translationId);"
      "CREATE INDEX Book_order ON Book (translationId, \"order\");";
  sqlite3* db = nullptr;
  char* error = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK || sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "Could not write %s: %s\n", file.c_str(), error ? error : sqlite3_errmsg(db));
    std::exit(1);
  }
  sqlite3_close(db);
}

// A library of `count` translations: the shipped two and count - 2 installed copies.
app::Library& library_of(std::size_t count) {
  static std::map<std::size_t, app::Library*> made;
  if (auto it = made.find(count); it != made.end()) return *it->second;
  fs::path user = scratch_folder() / "SelvaneBibles";
  fs::create_directories(user);
  for (std::size_t k = 2; k < count; ++k) {
    const std::string id = "copy" + std::to_string(k);
    install_copy(user / (id + ".db"), k % 2 ? "eng_kjv" : "eng_web", id);
  }
  auto opened = app::Library::open(SELVANE_BIBLE_DB, user);
  if (!opened || opened->translations.size() != count) {
    std::fprintf(stderr, "The library of %zu translations did not open: %s\n", count,
                 opened ? "wrong count" : opened.error().c_str());
    std::exit(1);
  }
  return *(made[count] = new app::Library(std::move(*opened)));
}

void run_on(benchmark::State& state, app::Library& lib, app::Reply (*channel)(app::Library&, const json&),
            const json& args) {
  (void)channel(lib, args);  // opens the files and warms their pages, untimed
  for (auto _ : state) {
    auto reply = channel(lib, args);
    if (!reply) {
      state.SkipWithError(reply.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(reply->size());
  }
}

void run(benchmark::State& state, app::Reply (*channel)(app::Library&, const json&), const json& args) {
  run_on(state, library(), channel, args);
}

void BM_GetChapter(benchmark::State& state) { run(state, app::get_chapter, json::array({"eng_kjv", "JHN", 3})); }
void BM_GetChapterLongest(benchmark::State& state) {
  run(state, app::get_chapter, json::array({"eng_kjv", "PSA", 119}));
}
void BM_SearchCommonWord(benchmark::State& state) { run(state, app::search_verses, json::array({"eng_kjv", "love"})); }
void BM_SearchRarePhrase(benchmark::State& state) {
  run(state, app::search_verses, json::array({"eng_kjv", "living water"}));
}
void BM_SearchNoHit(benchmark::State& state) { run(state, app::search_verses, json::array({"eng_web", "zzyzx"})); }
void BM_SearchAcross(benchmark::State& state) {
  run(state, app::search_verses_across_translations,
      json::array({{{"query", "living water"}, {"currentTranslationId", "eng_kjv"}}}));
}

// The console's cross-translation search with state.range(0) translations installed, on files
// already open and read once.
void BM_SearchAcrossInstalled(benchmark::State& state) {
  run_on(state, library_of(static_cast<std::size_t>(state.range(0))), app::search_verses_across_translations,
         json::array({{{"query", "living water"}, {"currentTranslationId", "eng_kjv"}}}));
}
void BM_SearchAcrossInstalledNoHit(benchmark::State& state) {
  run_on(state, library_of(static_cast<std::size_t>(state.range(0))), app::search_verses_across_translations,
         json::array({{{"query", "zzyzx"}, {"currentTranslationId", "eng_kjv"}}}));
}
// The first search on files opened again (as every refresh did before it kept them): each
// file's pages are read from the system's cache into the connection's.
void BM_SearchAcrossInstalledReopened(benchmark::State& state) {
  app::Library& lib = library_of(static_cast<std::size_t>(state.range(0)));
  const json args = json::array({{{"query", "living water"}, {"currentTranslationId", "eng_kjv"}}});
  for (auto _ : state) {
    state.PauseTiming();
    lib.files.clear();
    state.ResumeTiming();
    auto reply = app::search_verses_across_translations(lib, args);
    if (!reply) {
      state.SkipWithError(reply.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(reply->size());
  }
}

// The first search after a refresh ("get-translations", "refresh-bibles", the Bibles tab's
// overview), which the console runs at start and on every change of the Bibles tab: the files
// still listed stay open, each checked against the disk before its query.
void search_after_refresh(benchmark::State& state, const char* query) {
  app::Library& lib = library_of(static_cast<std::size_t>(state.range(0)));
  const json args = json::array({{{"query", query}, {"currentTranslationId", "eng_kjv"}}});
  (void)app::search_verses_across_translations(lib, args);  // as the operator's earlier searches did
  for (auto _ : state) {
    state.PauseTiming();
    auto refreshed = app::get_translations(lib);
    state.ResumeTiming();
    if (!refreshed) {
      state.SkipWithError(refreshed.error().c_str());
      break;
    }
    auto reply = app::search_verses_across_translations(lib, args);
    if (!reply) {
      state.SkipWithError(reply.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(reply->size());
  }
}
void BM_SearchAcrossInstalledAfterRefresh(benchmark::State& state) { search_after_refresh(state, "living water"); }
void BM_SearchAcrossInstalledAfterRefreshNoHit(benchmark::State& state) { search_after_refresh(state, "zzyzx"); }

}  // namespace

BENCHMARK(BM_GetChapter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetChapterLongest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchCommonWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchRarePhrase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchNoHit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchAcross)->Unit(benchmark::kMillisecond);
// Several runs of at least a second each, reported by their median: one slow moment of a busy
// machine must not stand for the figure, as a single iteration of a long case would.
BENCHMARK(BM_SearchAcrossInstalled)->Arg(2)->Arg(4)->Arg(8)->MinTime(1)->Repetitions(5)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchAcrossInstalledNoHit)->Arg(2)->Arg(4)->Arg(8)->MinTime(1)->Repetitions(5)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchAcrossInstalledAfterRefresh)->Arg(2)->Arg(4)->Arg(8)->MinTime(1)->Repetitions(5)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchAcrossInstalledAfterRefreshNoHit)->Arg(2)->Arg(4)->Arg(8)->MinTime(1)->Repetitions(5)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchAcrossInstalledReopened)->Arg(8)->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
