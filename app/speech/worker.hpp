#pragma once
// The speech worker's loop (worker.cpp), written over a recogniser and a voice detector of any
// type so that tests can run it with stand-ins that fail where they choose. speech.cpp runs it
// with whisper.cpp's `speech::Engine` and `speech::Silero`.
//
//   std::thread(worker_over<speech::Engine, speech::Silero>, host, std::move(rx), std::move(done),
//               bible_db, stopping).detach();
//
// A recogniser type has `static load(path, speech::Options)`, `transcribe` and a `cancel` flag
// pointer; a detector type has `static load(path)` and `probabilities` (see speech/live.hpp).
// The worker takes no lock of Shared and never blocks the audio thread.
#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/state.hpp"
#include "scripture/shipped.hpp"
#include "speech/engine.hpp"
#include "speech/live.hpp"
#include "speech/mic.hpp"
#include "speech/speech.hpp"

namespace app {

namespace speech_timing {
using namespace std::chrono_literals;
inline constexpr auto kAudioWait = 100ms;
inline constexpr auto kLevelInterval = 100ms;
inline constexpr auto kSilentAfter = 6s;
inline constexpr auto kNoAudioAfter = 3s;  // a stream that delivers nothing at all for this long has stalled
}  // namespace speech_timing

inline constexpr std::string_view kSilentDetail =
    "No sound from the microphone. Check it is connected, not muted and chosen as the input in the sound settings.";
inline constexpr std::string_view kNoAudioDetail =
    "No audio has come from the microphone for 3 seconds. Check that it is still connected and that the sound "
    "server is running.";

// The recogniser's thread count: four, but never more than the computer has.
std::int32_t recogniser_threads();

// A loaded recogniser or detector behind one call, whatever its type.
struct AnyRecogniser {
  std::function<std::expected<std::string, std::string>(std::span<const float>, std::string_view)> run;
  std::expected<std::string, std::string> transcribe(std::span<const float> audio, std::string_view context) {
    return run(audio, context);
  }
};
struct AnyDetector {
  std::function<std::expected<std::vector<float>, std::string>(std::span<const float>)> run;
  std::expected<std::vector<float>, std::string> probabilities(std::span<const float> audio) { return run(audio); }
};

// How the worker loads what it listens with. A recogniser's transcriptions stop when `cancel`
// turns true.
struct Loaders {
  std::function<std::expected<AnyRecogniser, std::string>(const std::filesystem::path&, speech::Options,
                                                          const std::atomic<bool>* cancel)>
      recogniser;
  std::function<std::expected<AnyDetector, std::string>(const std::filesystem::path&)> detector;
};

template <class Recogniser, class Detector>
Loaders loaders_of() {
  Loaders l;
  l.recogniser = [](const std::filesystem::path& model, speech::Options options,
                    const std::atomic<bool>* cancel) -> std::expected<AnyRecogniser, std::string> {
    auto loaded = Recogniser::load(model, options);
    if (!loaded) return std::unexpected(loaded.error());
    auto held = std::make_shared<Recogniser>(std::move(*loaded));
    held->cancel = cancel;
    return AnyRecogniser{[held](std::span<const float> audio, std::string_view context) {
      return held->transcribe(audio, context);
    }};
  };
  l.detector = [](const std::filesystem::path& path) -> std::expected<AnyDetector, std::string> {
    auto loaded = Detector::load(path);
    if (!loaded) return std::unexpected(loaded.error());
    auto held = std::make_shared<Detector>(std::move(*loaded));
    return AnyDetector{[held](std::span<const float> audio) { return held->probabilities(audio); }};
  };
  return l;
}

// What the worker says about the microphone's stream while it listens: that nothing but silence
// has come, that the stream has stalled or is back, and the level at most every 100 ms.
struct MicWatch {
  using Clock = std::chrono::steady_clock;
  struct Said {
    std::string_view status;
    std::string_view detail;
    bool operator==(const Said&) const = default;
  };
  struct Pass {
    std::vector<Said> said;       // in the order they go out
    std::optional<double> level;  // the batch's root mean square, when it is time for one
  };

  Clock::time_point opened;
  Clock::time_point last_level;
  Clock::time_point last_audio;
  bool heard = false;    // a sample other than zero has come
  bool warned = false;   // kSilentDetail went out
  bool stalled = false;  // kNoAudioDetail went out and no audio has come since

  MicWatch(Clock::time_point opened, Clock::time_point now) : opened(opened), last_level(now), last_audio(opened) {}

  // One pass of the loop at `now`; `arrived` when audio came within the wait, all of it in `batch`.
  Pass pass(Clock::time_point now, bool arrived, std::span<const float> batch);
};

// The loop: commands in, status events out, until Shutdown, the stop flag or the command channel
// closing.
void run_worker(const Host& host, speech::Receiver<Command>& commands, const std::filesystem::path& bible_db,
                const std::atomic<bool>& stopping, const Loaders& loaders);

// The body of the worker thread. Everything it holds is let go before `done` closes: the
// controller's shutdown wait ends there, and the process may then take the host away.
template <class Recogniser, class Detector>
void worker_over(Host host, speech::Receiver<Command> commands, speech::Sender<Nothing> done,
                 std::filesystem::path bible_db, std::shared_ptr<std::atomic<bool>> stopping) {
  run_worker(host, commands, bible_db, *stopping, loaders_of<Recogniser, Detector>());
  host = Host{};
  commands = speech::Receiver<Command>{};
  done.reset();
}

}  // namespace app
