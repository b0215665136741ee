// ReferenceFinder::find over the canon of the shipped database, one benchmark per line. The
// lines are what a recogniser writes during a sermon: references, and ordinary sentences whose
// longer words stand before a number ("chapter 3", "the gospel 4 times"), which are the ones
// compared with every book name as possible near misses.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "scripture/canon.hpp"
#include "scripture/reference.hpp"
#include "scripture/terms.hpp"

namespace {

const char* const kLines[] = {
    "turn with me to the gospel of john chapter three verse sixteen",
    "for god so loved the world that he gave his only begotten son",
    "in chapter 5 verse 3 he says blessed are the poor in spirit",
    "the gospel 4 times in this chapter 3 verse 2 and verse 7",
    "verse 16 verse 17 verse 18 chapter 4 chapter 5 verse 9 chapter 12",
    "galatuns five twenty two love joy peace patience",
    "and romans eight twenty eight says all things work together",
    "let us sing hymn number four hundred and five together",
    "seventy times seven said jesus to peter in matthew eighteen twenty two",
    "psalm one nineteen one oh five thy word is a lamp",
    "brothers and sisters open your bibles to first corinthians thirteen four",
    "the prophet isaiah speaks in chapters 40 through 55 of comfort",
    "hebrews eleven one now faith is the substance of things hoped for",
    "remember verses 12 and 13 where the apostles gathered 120 people",
    "welcome everyone please be seated we will begin in a moment",
    "heaven 3 earth 4 kingdom 5 glory 6 spirit 7 shepherd 8 promise 9",
    "revelation twenty one four he will wipe away every tear",
    "the second chapter 2 verse 11 of second kings tells of elijah",
};

const scripture::ReferenceFinder& finder() {
  static const scripture::ReferenceFinder* shared = [] {
    auto canon = scripture::Canon::from_db(SELVANE_BIBLE_DB, "eng_kjv");
    if (!canon) {
      std::fprintf(stderr, "%s\n", canon.error().c_str());
      std::exit(1);
    }
    return new scripture::ReferenceFinder(std::move(*canon), scripture::bundled_terms());
  }();
  return *shared;
}

void BM_Find(benchmark::State& state, const char* line) {
  const scripture::ReferenceFinder& f = finder();
  for (auto _ : state) benchmark::DoNotOptimize(f.find(line));
}

}  // namespace

int main(int argc, char** argv) {
  for (std::size_t i = 0; i < std::size(kLines); ++i) {
    std::string name = "BM_Find/" + std::to_string(i) + ":" + std::string(kLines[i]).substr(0, 32);
    benchmark::RegisterBenchmark(name.c_str(), BM_Find, kLines[i])->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
