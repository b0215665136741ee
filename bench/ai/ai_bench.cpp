// The AI helper on phrase models: generation speed in tokens per second, and the time from
// sending a "summarize-session" request over a 2,000-token session log to its answer line.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ai/helper.hpp"
#include "ai/notes.hpp"
#include "json.hpp"

namespace {

using app::json;

// One helper serves all the benchmarks here, created on the first request and never deleted, so
// what it has loaded can carry over from the untimed request to the timed ones.
app::ai::Helper& helper() {
  static app::ai::Helper* h = [] {
    app::ai::HelperOptions options;
    options.program = AI_BENCH_LLM;
    return new app::ai::Helper(std::move(options));
  }();
  return *h;
}

// A failed request ends the whole run with status 1, so an error is never timed as if it were an
// answer.
std::string ask(const char* model, const std::string& system, const std::string& user, std::uint32_t tokens) {
  auto answer = helper().ask(model, system, user, tokens);
  if (!answer) {
    std::fprintf(stderr, "the helper failed: %s\n", answer.error().c_str());
    std::exit(1);
  }
  return *answer;
}

// A service log of about 2,000 tokens: sermon lines, references and searches.
std::string session_log() {
  static const char* lines[] = {
      "We turn this morning to the Gospel of John, where Jesus speaks with Nicodemus at night.",
      "Nicodemus was a teacher of Israel, and still he did not understand being born again.",
      "The wind blows where it wishes, and you hear its sound, but you cannot tell where it comes from.",
      "Notice how the conversation moves from signs and wonders to the heart of the matter.",
      "Paul writes to the Romans that God shows his love for us in that while we were still sinners, Christ died for us.",
  };
  static const char* references[] = {"John 3:16", "John 3:3", "John 3:8", "Romans 5:8", "Psalm 23:1", "Ephesians 2:8"};
  json entries = json::array();
  // The 48 rounds give 48 transcript lines, 12 references (every fourth round) and 4 searches
  // (rounds 5, 17, 29 and 41), 64 entries in all. Times run from 10:10 to 10:57. In round 24 the
  // reference index is 24 / 4 % 6 = 0, so the list starts over.
  for (int i = 0; i < 48; ++i) {
    entries.push_back({{"type", "transcript"}, {"text", lines[i % 5]}, {"time", "10:" + std::to_string(10 + i % 50)}});
    if (i % 4 == 0) entries.push_back({{"type", "scripture"}, {"reference", references[i / 4 % 6]}});
    if (i % 12 == 5) entries.push_back({{"type", "search"}, {"query", "born again"}});
  }
  return json({{"entries", entries}}).dump();
}

// The rate counts the requested tokens, not those received, so it holds only if each answer runs
// to its full length. Ten iterations of 256 tokens in 4 s give 2560 / 4 = 640 tokens per second.
void BM_TokensPerSecond(benchmark::State& state) {
  const auto tokens = static_cast<std::uint32_t>(state.range(0));
  ask(AI_BENCH_ENDLESS, "Write notes.", "A short log.", 8);  // the model is loaded once, as in use
  for (auto _ : state) benchmark::DoNotOptimize(ask(AI_BENCH_ENDLESS, "Write notes.", "A short log.", tokens));
  state.counters["tokens_per_second"] =
      benchmark::Counter(static_cast<double>(tokens) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Real time is used because the helper is a separate program, whose work this process's CPU time
// would miss.
BENCHMARK(BM_TokensPerSecond)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

// The log is built once, before timing, so each iteration sends the same text and only the request
// is measured.
void BM_SessionLogToAnswerLine(benchmark::State& state) {
  const std::string log = session_log();
  ask(AI_BENCH_CLEAN, app::ai::kSummaryInstructions, log, 900);
  for (auto _ : state) benchmark::DoNotOptimize(ask(AI_BENCH_CLEAN, app::ai::kSummaryInstructions, log, 900));
  state.counters["log_bytes"] = static_cast<double>(log.size());
}
BENCHMARK(BM_SessionLogToAnswerLine)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
