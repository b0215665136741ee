// Building the topic search tables once per process, and answering one question from them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scripture/canon.hpp"
#include "scripture/shipped.hpp"
#include "scripture/topic.hpp"
#include "scripture/topical.hpp"
#include "topical_table.hpp"

namespace {

struct Tables {
  scripture::Topical topical;
  scripture::TopicIndex index;
};

// Reads the database twice, once for the canon and once for the index. The canon serves only to
// parse the topical table and is dropped on return. If either read fails the process exits with
// status 1, so a returned Tables is complete and callers check nothing.
Tables build() {
  auto canon = scripture::Canon::from_db(SELVANE_BIBLE_DB, "eng_kjv");
  auto index = scripture::TopicIndex::from_db(SELVANE_BIBLE_DB, scripture::kShippedTranslations);
  if (!canon || !index) {
    std::fprintf(stderr, "cannot read %s\n", SELVANE_BIBLE_DB);
    std::exit(1);
  }
  return {scripture::Topical::parse(scripture::embedded_topical_table(), *canon), std::move(*index)};
}

// The static is built on the first call and kept until the process ends, so the searches share one
// set of tables.
const Tables& tables() {
  static const Tables t = build();
  return t;
}

// The timing covers both database reads, the parse and the destruction of the previous tables.
void BM_BuildBothTables(benchmark::State& state) {
  for (auto _ : state) {
    Tables t = build();
    benchmark::DoNotOptimize(t.index.entries.data());
  }
}
// A fixed count of three keeps this slow build from being repeated until the library's minimum
// time is reached.
BENCHMARK(BM_BuildBothTables)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ParseTopicalTable(benchmark::State& state) {
  // Loaded before the loop so that only the parse is timed.
  auto canon = scripture::Canon::from_db(SELVANE_BIBLE_DB, "eng_kjv");
  for (auto _ : state) {
    auto t = scripture::Topical::parse(scripture::embedded_topical_table(), *canon);
    benchmark::DoNotOptimize(t.topics.data());
  }
}
BENCHMARK(BM_ParseTopicalTable)->Unit(benchmark::kMillisecond);

// What "resolve-ai-search" computes before its verse lookups: both searches and the merge.
void BM_OneSearch(benchmark::State& state, const char* query) {
  // Fetched outside the loop: the first call may build the tables, and that cost must not count as
  // search time.
  const Tables& t = tables();
  for (auto _ : state) {
    auto topical = t.topical.search(query, 20);
    auto indexed = t.index.search(query, {}, 20);
    benchmark::DoNotOptimize(topical.data());
    benchmark::DoNotOptimize(indexed.data());
  }
}
BENCHMARK_CAPTURE(BM_OneSearch, forgiveness, "verses about forgiveness")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OneSearch, long_question,
                  "what does the bible say about loving your enemies and praying for those who persecute you")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OneSearch, common_topic, "love")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
