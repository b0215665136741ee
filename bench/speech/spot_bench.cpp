// Delay from the end of an utterance to its "speech-spot" event, without the recogniser's own
// time: the push that holds the utterance's last silent step (detector and recogniser answer at
// once) plus the worker's handling of the final transcript (spotter, reference finder, events).
// Target: under 50 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "core/host.hpp"
#include "scripture/shipped.hpp"
#include "speech/live.hpp"
#include "speech/speech.hpp"

namespace {

struct LoudVad {
  std::expected<std::vector<float>, std::string> probabilities(std::span<const float> audio) {
    return std::vector<float>(audio.size() / 512, audio.back() > 0.5f ? 0.9f : 0.1f);
  }
};

struct Answers {
  std::size_t calls = 0;
  std::expected<std::string, std::string> transcribe(std::span<const float>, std::string_view) {
    static const char* texts[] = {"turn with me to John chapter three verse sixteen",
                                  "and Romans eight twenty eight says", "Psalm twenty three verse one"};
    return std::string(texts[calls++ % 3]);
  }
};

std::optional<scripture::Spotter> make_spotter() {
  if (!std::filesystem::exists(SPEECH_BENCH_BIBLE_DB)) return std::nullopt;
  if (auto spotter = scripture::build_matcher(SPEECH_BENCH_BIBLE_DB)) return std::move(*spotter);
  return std::nullopt;
}

void BM_EndOfUtteranceToSpot(benchmark::State& state) {
  auto spotter = make_spotter();
  if (!spotter) {
    state.SkipWithError("no Bible database");
    return;
  }
  app::Host host;
  std::size_t spots = 0;
  host.emit = [&](const std::string&, const std::string& event, const app::json&) { spots += event == "speech-spot"; };
  LoudVad vad;
  Answers rec;
  speech::Live<Answers, LoudVad> live(rec, vad);
  const std::vector<float> loud(4000, 0.9f), quiet(4000, 0.0f);
  const auto opened = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // One second of speech and two silent steps, untimed; the third silent step ends it.
    for (int i = 0; i < 4; ++i) (void)live.push(loud);
    (void)live.push(quiet);
    (void)live.push(quiet);
    const auto t0 = std::chrono::steady_clock::now();
    auto events = live.push(quiet);
    for (const auto& e : *events)
      if (e.kind == speech::Event::Kind::Final) app::handle(host, *spotter, e, opened);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  state.counters["spots"] = static_cast<double>(spots);
}
BENCHMARK(BM_EndOfUtteranceToSpot)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
