#include "speech/worker.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

namespace app {

namespace {

using Clock = std::chrono::steady_clock;

// The recogniser and detector of one model file, kept from one Start to the next.
struct Loaded {
  std::filesystem::path model;
  AnyRecogniser engine;
  AnyDetector detector;
};

// How a listening session ended: the worker goes on to its next command, or ends.
enum class Then { Next, End };

// The next command: one that arrived while listening comes first.
std::optional<Command> next_command(speech::Receiver<Command>& commands, std::optional<Command>& carried) {
  if (carried) {
    Command command = std::move(*carried);
    carried.reset();
    return command;
  }
  return commands.recv();
}

// A matcher that cannot be built now (the database missing or being replaced) is reported and
// tried again at the next start, so one bad moment does not end listening for the session.
bool have_matcher(const Host& host, std::optional<scripture::Spotter>& spotter, const std::filesystem::path& bible_db) {
  if (spotter) return true;
  auto m = scripture::build_matcher(bible_db.string());
  if (!m) {
    status(host, "error", m.error());
    return false;
  }
  spotter.emplace(std::move(*m));
  return true;
}

// The model a start is for, as the screens name it.
std::string model_name(const Start& start) {
  if (!start.model_id.empty()) return models::display_name(start.model_id);
  return "The speech model " + start.model.filename().string();
}

// A file of the right size that does not load is remembered, so the model screens stop calling
// it ready and offer its download again (told to them at once), and the operator reads which
// model failed and what to do, not the library's words about a path.
void not_loaded(const Host& host, const std::filesystem::path& file, const std::string& why, const std::string& name,
                std::string_view id) {
  if (models::mark_unloadable(file, why)) models::announce_state(host, "stt", id);
  load_failed(host, models::unloadable_text(name), id);
}

// The model and detector of `start`, loaded unless they already are.
bool have_model(const Host& host, std::optional<Loaded>& loaded, const Start& start, const Loaders& loaders,
                const std::atomic<bool>& stopping) {
  if (loaded && loaded->model == start.model) return true;
  status(host, "loading", "Loading the speech model…");
  loaded.reset();
  auto engine = loaders.recogniser(start.model, speech::Options{recogniser_threads(), 5, true}, &stopping);
  if (!engine) {
    not_loaded(host, start.model, engine.error(), model_name(start), start.model_id);
    return false;
  }
  auto detector = loaders.detector(start.vad);
  if (!detector) {
    const models::ModelFile& vad = models::vad_model();
    not_loaded(host, start.vad, detector.error(), "The " + std::string(vad.name), vad.id);
    return false;
  }
  // Loaded now (a failure before may have been passing): listed as ready again.
  const bool model_was = models::forget_unloadable(start.model);
  const bool vad_was = models::forget_unloadable(start.vad);
  if (model_was || vad_was) models::announce_state(host, "stt", start.model_id);
  loaded.emplace(Loaded{start.model, std::move(*engine), std::move(*detector)});
  return true;
}

// Listens on the microphone of `start` until a command arrives (kept in `carried`), the input
// ends or fails, or the worker must stop.
Then listen(const Host& host, speech::Receiver<Command>& commands, const std::atomic<bool>& stopping, Loaded& loaded,
            scripture::Spotter& spotter, const Start& start, std::optional<Command>& carried) {
  using namespace speech_timing;
  status(host, "opening", "Opening the microphone.");
  // A sound server that is slow to answer must not hold up a Stop, a new Start or the exit.
  auto mic = speech::Mic::open(start.device, [&] { return stopping.load() || commands.waiting(); });
  if (!mic) {
    if (stopping.load()) return Then::End;
    if (!commands.waiting()) status(host, "error", mic.error());
    return Then::Next;
  }
  const auto opened = Clock::now();
  speech::Live<AnyRecogniser, AnyDetector> live(loaded.engine, loaded.detector);
  spotter.start_listening();
  status(host, "listening", "Listening…");
  MicWatch watch(opened, Clock::now());

  std::vector<float> batch;
  speech::Chunk chunk;
  for (;;) {
    Command next;
    const auto c = commands.try_recv(next);
    if (c == speech::Recv::Item) {
      carried = std::move(next);
      return Then::Next;
    }
    if (c == speech::Recv::Closed || stopping.load()) return Then::End;

    batch.clear();
    const auto a = mic->rx.recv_for(kAudioWait, chunk);
    if (a == speech::Recv::Closed) {
      // The words already heard still count; then say why listening ended.
      auto events = live.finish();
      if (events) {
        for (const auto& e : *events) handle(host, spotter, e, opened);
      }
      if (auto why = mic->failure()) status(host, "error", *why);
      else if (!events) status(host, "error", events.error());
      else status(host, "finished", "Input ended.");
      return Then::Next;
    }
    const auto now = Clock::now();
    if (a == speech::Recv::Item) {
      // Drain what queued up meanwhile: a slow pass then analyses more audio at once instead
      // of falling further behind.
      batch.insert(batch.end(), chunk.begin(), chunk.end());
      while (mic->rx.try_recv(chunk) == speech::Recv::Item) batch.insert(batch.end(), chunk.begin(), chunk.end());
    }
    const MicWatch::Pass pass = watch.pass(now, a == speech::Recv::Item, batch);
    for (const auto& s : pass.said) status(host, s.status, s.detail);
    if (pass.level && host.emit) host.emit("main", "speech-level", json(*pass.level));

    auto events = live.push(batch);
    if (!events) {
      if (stopping.load()) return Then::End;  // the transcription was cut short by the shutdown
      status(host, "error", events.error());
      return Then::Next;
    }
    for (const auto& e : *events) handle(host, spotter, e, opened);
  }
}

}  // namespace

MicWatch::Pass MicWatch::pass(Clock::time_point now, bool arrived, std::span<const float> batch) {
  using namespace speech_timing;
  Pass out;
  if (arrived) {
    last_audio = now;
    if (stalled) {
      stalled = false;
      out.said.push_back({"listening", "Listening…"});
    }
  } else if (!stalled && now - last_audio >= kNoAudioAfter) {
    // The stream is open but nothing arrives (a paused or overloaded sound server): say so
    // instead of showing "Listening…" over no audio.
    stalled = true;
    out.said.push_back({"silent", kNoAudioDetail});
  }

  if (!heard) heard = std::any_of(batch.begin(), batch.end(), [](float s) { return s != 0.0f; });
  if (!heard && !warned && !stalled && now - opened >= kSilentAfter) {
    out.said.push_back({"silent", kSilentDetail});
    warned = true;
  }
  if (!batch.empty() && now - last_level >= kLevelInterval) {
    last_level = now;
    double sum = 0;
    for (float s : batch) sum += static_cast<double>(s) * s;
    out.level = std::sqrt(sum / static_cast<double>(batch.size()));
  }
  return out;
}

void run_worker(const Host& host, speech::Receiver<Command>& commands, const std::filesystem::path& bible_db,
                const std::atomic<bool>& stopping, const Loaders& loaders) {
  std::optional<scripture::Spotter> spotter;
  if (auto m = scripture::build_matcher(bible_db.string())) spotter.emplace(std::move(*m));
  else status(host, "error", m.error());

  std::optional<Loaded> loaded;
  std::optional<Command> carried;
  for (;;) {
    std::optional<Command> command = next_command(commands, carried);
    if (!command) return;
    if (std::holds_alternative<Shutdown>(*command) || stopping.load()) return;
    if (std::holds_alternative<Stop>(*command)) {
      status(host, "stopped", "Stopped.");
      continue;
    }
    const auto& start = std::get<Start>(*command);
    if (!have_matcher(host, spotter, bible_db)) continue;
    if (!have_model(host, loaded, start, loaders, stopping)) continue;
    if (listen(host, commands, stopping, *loaded, *spotter, start, carried) == Then::End) return;
  }
}

}  // namespace app
