// The Bible channels over the shipped database, as the console calls them.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include "bible/bible.hpp"

namespace {

namespace fs = std::filesystem;
using app::json;

app::Library& library() {
  static app::Library* shared = [] {
    std::string pattern = (fs::temp_directory_path() / "bible-bench-XXXXXX").string();
    fs::path user = fs::path(mkdtemp(pattern.data())) / "SelvaneBibles";
    auto opened = app::Library::open(SELVANE_BIBLE_DB, user);
    if (!opened) {
      std::fprintf(stderr, "%s\n", opened.error().c_str());
      std::exit(1);
    }
    return new app::Library(std::move(*opened));
  }();
  return *shared;
}

void run(benchmark::State& state, app::Reply (*channel)(app::Library&, const json&), const json& args) {
  app::Library& lib = library();
  for (auto _ : state) {
    auto reply = channel(lib, args);
    if (!reply) {
      state.SkipWithError(reply.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(reply->size());
  }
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

}  // namespace

BENCHMARK(BM_GetChapter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetChapterLongest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchCommonWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchRarePhrase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchNoHit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchAcross)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
