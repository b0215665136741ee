// Time per iteration = cost of resampling one second of device audio to 16 kHz, in the 10 ms buffers a sound server
// typically delivers. Target: under 2 ms per second of audio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "speech/mic.hpp"
#include "speech/resample.hpp"

namespace {

void BM_ResampleOneSecond(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  std::vector<float> buffer(rate / 100);
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<float>(std::sin(i * 0.05));
  speech::Resampler r(rate);
  for (auto _ : state) {
    for (int b = 0; b < 100; ++b) benchmark::DoNotOptimize(r.process(buffer));
  }
}
BENCHMARK(BM_ResampleOneSecond)->Arg(16000)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);

// The whole audio-thread body for one second of stereo 16-bit input at 48 kHz.
void BM_DeliverOneSecondStereo48k(benchmark::State& state) {
  std::vector<std::int16_t> buffer(960);
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::int16_t>(1000 * std::sin(i * 0.05));
  speech::Resampler r(48000);
  auto [tx, rx] = speech::channel<speech::Chunk>();
  speech::Chunk chunk;
  for (auto _ : state) {
    for (int b = 0; b < 100; ++b) speech::deliver<std::int16_t>(buffer, 2, r, tx);
    while (rx.try_recv(chunk) == speech::Recv::Item) benchmark::DoNotOptimize(chunk.data());
  }
}
BENCHMARK(BM_DeliverOneSecondStereo48k)->Unit(benchmark::kMillisecond);

}  // namespace
