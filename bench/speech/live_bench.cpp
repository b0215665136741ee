// Time per iteration = cost of Live::push per second of audio with a detector and recogniser that answer at once, so
// only the loop's own work is measured. Target: under 1 ms per second of audio.
#include <benchmark/benchmark.h>

#include <vector>

#include "speech/live.hpp"

namespace {

struct InstantVad {
  std::vector<float> probs;
  std::expected<std::vector<float>, std::string> probabilities(std::span<const float> audio) {
    // One value per 512 samples, as Silero gives; speech when the window's last sample is loud.
    probs.assign(audio.size() / 512, audio.empty() || audio.back() < 0.5f ? 0.1f : 0.9f);
    return probs;
  }
};

struct InstantRecogniser {
  std::expected<std::string, std::string> transcribe(std::span<const float>, std::string_view) {
    return std::string("for God so loved the world that he gave his only begotten son");
  }
};

// Alternating 2 s of speech and 1 s of silence, pushed in 20 ms chunks.
void BM_LivePushOneSecond(benchmark::State& state) {
  InstantVad vad;
  InstantRecogniser rec;
  speech::Live<InstantRecogniser, InstantVad> live(rec, vad);
  std::vector<float> loud(320, 0.9f), quiet(320, 0.0f);
  int tick = 0;
  for (auto _ : state) {
    for (int c = 0; c < 50; ++c, ++tick) {
      auto r = live.push((tick % 150) < 100 ? loud : quiet);
      benchmark::DoNotOptimize(r);
    }
  }
}
BENCHMARK(BM_LivePushOneSecond)->Unit(benchmark::kMillisecond);

}  // namespace
