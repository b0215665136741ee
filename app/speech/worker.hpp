#pragma once
// The speech worker's loop, written over the recogniser and the voice detector it loads so that
// tests can run it with stand-ins that fail where they choose. speech.cpp runs it with
// whisper.cpp's `speech::Engine` and `speech::Silero`.
//
//   std::thread(worker_over<speech::Engine, speech::Silero>, host, std::move(rx), std::move(done),
//               bible_db, stopping).detach();
//
// A recogniser type has `static load(path, speech::Options)`, `transcribe` and a `cancel` flag
// pointer; a detector type has `static load(path)` and `probabilities` (see speech/live.hpp).
// The worker takes no lock of Shared and never blocks the audio thread.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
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

template <class Recogniser, class Detector>
void run_worker(const Host& host, speech::Receiver<Command>& commands, const std::filesystem::path& bible_db,
                const std::atomic<bool>& stopping) {
  using Clock = std::chrono::steady_clock;
  using namespace speech_timing;

  struct Loaded {
    std::filesystem::path model;
    Recogniser engine;
    Detector detector;
  };

  // A matcher that cannot be built now (the database missing or being replaced) is reported and
  // tried again at the next start, so one bad moment does not end listening for the session.
  std::optional<scripture::Spotter> spotter;
  if (auto m = scripture::build_matcher(bible_db.string())) spotter.emplace(std::move(*m));
  else status(host, "error", m.error());

  std::optional<Loaded> loaded;
  std::optional<Command> carried;
  for (;;) {
    Command command;
    if (carried) {
      command = std::move(*carried);
      carried.reset();
    } else {
      auto next = commands.recv();
      if (!next) return;
      command = std::move(*next);
    }
    if (std::holds_alternative<Shutdown>(command) || stopping.load()) return;
    if (std::holds_alternative<Stop>(command)) {
      status(host, "stopped", "Stopped.");
      continue;
    }
    auto& start = std::get<Start>(command);

    if (!spotter) {
      auto m = scripture::build_matcher(bible_db.string());
      if (!m) {
        status(host, "error", m.error());
        continue;
      }
      spotter.emplace(std::move(*m));
    }

    if (!loaded || loaded->model != start.model) {
      status(host, "loading", "Loading the speech model…");
      loaded.reset();
      auto engine = Recogniser::load(start.model, speech::Options{recogniser_threads(), 5, true});
      // A file of the right size that does not load is remembered, so the model screens stop
      // calling it ready and offer its download again.
      if (!engine) {
        models::mark_unloadable(start.model, engine.error());
        status(host, "error", engine.error());
        continue;
      }
      auto detector = Detector::load(start.vad);
      if (!detector) {
        models::mark_unloadable(start.vad, detector.error());
        status(host, "error", detector.error());
        continue;
      }
      // Loaded now (a failure before may have been passing): listed as ready again.
      models::forget_unloadable(start.model);
      models::forget_unloadable(start.vad);
      loaded.emplace(Loaded{start.model, std::move(*engine), std::move(*detector)});
      loaded->engine.cancel = &stopping;
    }

    status(host, "opening", "Opening the microphone.");
    // A sound server that is slow to answer must not hold up a Stop, a new Start or the exit.
    auto mic = speech::Mic::open(start.device, [&] { return stopping.load() || commands.waiting(); });
    if (!mic) {
      if (stopping.load()) return;
      if (!commands.waiting()) status(host, "error", mic.error());
      continue;
    }
    const auto opened = Clock::now();
    speech::Live<Recogniser, Detector> live(loaded->engine, loaded->detector);
    spotter->start_listening();
    status(host, "listening", "Listening…");
    auto last_level = Clock::now();
    auto last_audio = opened;
    bool heard = false, warned = false, stalled = false;

    std::vector<float> batch;
    speech::Chunk chunk;
    for (;;) {
      Command next;
      const auto c = commands.try_recv(next);
      if (c == speech::Recv::Item) {
        carried = std::move(next);
        break;
      }
      if (c == speech::Recv::Closed || stopping.load()) return;

      batch.clear();
      const auto a = mic->rx.recv_for(kAudioWait, chunk);
      if (a == speech::Recv::Closed) {
        // The words already heard still count; then say why listening ended.
        auto events = live.finish();
        if (events) {
          for (const auto& e : *events) handle(host, *spotter, e, opened);
        }
        if (auto why = mic->failure()) status(host, "error", *why);
        else if (!events) status(host, "error", events.error());
        else status(host, "finished", "Input ended.");
        break;
      }
      const auto now = Clock::now();
      if (a == speech::Recv::Item) {
        // Drain what queued up meanwhile: a slow pass then analyses more audio at once instead
        // of falling further behind.
        batch.insert(batch.end(), chunk.begin(), chunk.end());
        while (mic->rx.try_recv(chunk) == speech::Recv::Item) batch.insert(batch.end(), chunk.begin(), chunk.end());
        last_audio = now;
        if (stalled) {
          stalled = false;
          status(host, "listening", "Listening…");
        }
      } else if (!stalled && now - last_audio >= kNoAudioAfter) {
        // The stream is open but nothing arrives (a paused or overloaded sound server): say so
        // instead of showing "Listening…" over no audio.
        stalled = true;
        status(host, "silent", kNoAudioDetail);
      }

      if (!heard) heard = std::any_of(batch.begin(), batch.end(), [](float s) { return s != 0.0f; });
      if (!heard && !warned && !stalled && now - opened >= kSilentAfter) {
        status(host, "silent", kSilentDetail);
        warned = true;
      }
      if (!batch.empty() && now - last_level >= kLevelInterval) {
        last_level = now;
        double sum = 0;
        for (float s : batch) sum += static_cast<double>(s) * s;
        if (host.emit) host.emit("main", "speech-level", json(std::sqrt(sum / static_cast<double>(batch.size()))));
      }

      auto events = live.push(batch);
      if (!events) {
        if (stopping.load()) return;  // the transcription was cut short by the shutdown
        status(host, "error", events.error());
        break;
      }
      for (const auto& e : *events) handle(host, *spotter, e, opened);
    }
  }
}

// The body of the worker thread. Everything it holds is let go before `done` closes: the
// controller's shutdown wait ends there, and the process may then take the host away.
template <class Recogniser, class Detector>
void worker_over(Host host, speech::Receiver<Command> commands, speech::Sender<Nothing> done,
                 std::filesystem::path bible_db, std::shared_ptr<std::atomic<bool>> stopping) {
  run_worker<Recogniser, Detector>(host, commands, bible_db, *stopping);
  host = Host{};
  commands = speech::Receiver<Command>{};
  done.reset();
}

}  // namespace app
