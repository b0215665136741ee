/*
 * Drives speech recognition from the channels and reports what was heard. speech_start resolves
 * the chosen model to files and passes a Start to Speech::send, which hands commands to one
 * detached worker thread, started by the first command and replaced by a new one after a shutdown.
 * status, load_failed and handle send state, text and scripture references to "main" as events,
 * apart from the channel replies. The chosen model lives in the store and is read anew for each
 * start.
 */
#include "speech/speech.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>
#include <vector>

#include "core/shared_part.hpp"
#include "models/catalog.hpp"
#include "scripture/shipped.hpp"
#include "speech/engine.hpp"
#include "speech/mic.hpp"
#include "speech/shared_part.hpp"
#include "speech/worker.hpp"

// Declared outside the namespace so that it names the C library's variable; inside, it would be a
// different symbol that does not link.
extern char** environ;

namespace app {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kShutdownWait = 5s;

json optional_number(const std::optional<std::uint32_t>& v) { return v ? json(*v) : json(nullptr); }

}  // namespace

// Four threads, but never more than the computer has: ggml's threads meet at a barrier after every
// step of the network, and a thread that has no core of its own holds all the others up.
std::int32_t recogniser_threads() {
  // hardware_concurrency may answer 0 when the count is unknown, which is taken as 4. Two cores
  // give 2 threads, sixteen give 4.
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<std::int32_t>(std::clamp(cores == 0 ? 4u : cores, 1u, 4u));
}

void status(const Host& host, std::string_view status, std::string_view detail) {
  if (host.emit) host.emit("main", "speech-status", json{{"status", status}, {"detail", detail}});
}

// Like an "error" from status, but with the id of the model, so the receiver can tell which one
// failed.
void load_failed(const Host& host, std::string_view detail, std::string_view model_id) {
  if (host.emit) host.emit("main", "speech-status", json{{"status", "error"}, {"detail", detail}, {"model", model_id}});
}

void handle(const Host& host, scripture::Spotter& spotter, const speech::Event& event, Clock::time_point opened) {
  const float t = std::chrono::duration<float>(Clock::now() - opened).count();
  const bool final = event.kind == speech::Event::Kind::Final;
  // The spotter gets the text and the seconds since `opened` even when nobody listens; the check
  // for host.emit comes later.
  const std::vector<scripture::Spot> spots = final ? spotter.finish(event.text, t) : spotter.partial(event.text, t);

  json in_book = nullptr;
  // Only final text without a reference the finder can read by itself is tried against the current
  // book; otherwise inBook is null.
  if (final && spotter.finder.find(event.text).empty()) {
    if (auto b = spotter.finder.in_current_book(event.text))
      in_book = json{{"chapter", optional_number(b->chapter)}, {"verse", b->verse}};
  }
  if (!host.emit) return;
  // The text goes out before its spots, so a listener has the sentence before the references found
  // in it.
  host.emit("main", "speech-heard", json{{"text", event.text}, {"final", final}, {"inBook", in_book}});
  for (const auto& s : spots) {
    host.emit("main", "speech-spot",
              json{{"bookId", s.book},
                   {"chapter", s.chapter},
                   {"verse", optional_number(s.verse)},
                   {"verseEnd", optional_number(s.verse_end)},
                   {"source", scripture::source_name(s.source)},
                   {"key", s.key()}});
  }
}

// The loop itself is the template worker_over; this function only fixes the engine types it runs
// with.
void worker(Host host, speech::Receiver<Command> commands, speech::Sender<Nothing> done,
            std::filesystem::path bible_db, std::shared_ptr<std::atomic<bool>> stopping) {
  worker_over<speech::Engine, speech::Silero>(std::move(host), std::move(commands), std::move(done),
                                              std::move(bible_db), std::move(stopping));
}

std::expected<void, std::string> Speech::send(const Host& host, const std::filesystem::path& bible_db, Command command) {
  if (!sender) {
    stopping = std::make_shared<std::atomic<bool>>(false);  // each worker has its own
    auto [tx, rx] = speech::channel<Command>();
    auto [done_tx, done_rx] = speech::channel<Nothing>();
    try {
      // std::thread stores its own copies of host and bible_db, so the worker does not depend on
      // the caller's references. As it is detached it cannot be joined; shutdown learns of its end
      // through the done channel.
      std::thread(body, host, std::move(rx), std::move(done_tx), bible_db, stopping).detach();
    } catch (const std::exception&) {
      std::fprintf(stderr, "failed to spawn thread\n");
      std::abort();
    }
    sender = std::move(tx);
    done = std::move(done_rx);
  }
  if (!sender->send(std::move(command))) return std::unexpected(std::string("sending on a closed channel"));
  return {};
}

void Speech::shutdown() {
  // The members are emptied before the wait, so a later send starts a new worker. The resets are
  // needed because moving from an optional leaves it engaged. A second shutdown finds nothing and
  // returns.
  auto tx = std::move(sender);
  auto rx = std::move(done);
  sender.reset();
  done.reset();
  if (!tx || !rx) return;
  // The flag is set before the message is queued, so a worker busy with earlier commands can see
  // it without first reaching Shutdown.
  stopping->store(true);
  tx->send(Shutdown{});
  Nothing nothing;
  const auto deadline = Clock::now() + kShutdownWait;
  while (Clock::now() < deadline) {
    // Only Closed ends the wait early: the worker holds the sending end, and dropping it closes
    // the channel. After five seconds the wait is given up and the thread is left to itself.
    if (rx->recv_for(deadline - Clock::now(), nothing) == speech::Recv::Closed) break;
  }
}

std::expected<Start, std::string> start_command(const std::filesystem::path& stt_dir, std::string_view id,
                                                std::optional<std::string> device) {
  // Both files are looked up before anything reaches the worker, so a missing one is answered
  // directly to the caller. An id in the catalogue without a file gets the detailed text, an
  // unknown id the short one.
  const models::ModelFile* entry = models::find(id);
  std::optional<std::filesystem::path> model = entry ? models::locate(stt_dir, *entry) : std::nullopt;
  if (!model && entry) return std::unexpected(models::missing_text("speech model", *entry, stt_dir));
  if (!model) return std::unexpected("Speech model '" + std::string(id) + "' is not downloaded.");
  auto vad = models::locate(stt_dir, models::vad_model());
  if (!vad) return std::unexpected(models::missing_text("voice detector", models::vad_model(), stt_dir));
  return Start{std::move(*model), std::move(*vad), std::move(device), std::string(id)};
}

std::string active_model(Shared& shared) {
  auto value = store_of(shared).with([](Store& s) { return s.get("sttModel"); });
  if (value && value->is_string()) {
    const auto& id = value->get_ref<const std::string&>();
    // A stored value that is not a string, or an id the catalogue does not have, falls back to the
    // default instead of failing.
    if (models::find(id)) return id;
  }
  return std::string(models::kDefaultStt);
}

json stt_status(Shared& shared) {
  return json{{"provider", "local-whisper"},
              {"engine", "whisper-cpp"},
              {"description", "Whisper running on this computer, with nothing sent online."},
              {"bundledSidecar", true},
              {"nativeEngine", true},
              {"whisperSidecar", false},
              {"sttModel", active_model(shared)}};
}

std::optional<std::vector<std::string>> sound_settings_command() {
  // The sound panels of the common desktops, then the stand-alone PulseAudio mixer.
  const std::vector<std::vector<std::string>> candidates = {
      {"gnome-control-center", "sound"}, {"systemsettings", "kcm_pulseaudio"}, {"systemsettings5", "kcm_pulseaudio"},
      {"cinnamon-settings", "sound"},    {"mate-volume-control"},             {"pavucontrol", "--tab=4"},
      {"pavucontrol-qt"},
  };
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  // Candidates form the outer loop, so their order beats that of PATH: a desktop's panel is chosen
  // before the mixer even if the mixer's folder comes first.
  for (const auto& c : candidates) {
    std::string dirs = path;
    std::size_t pos = 0;
    while (pos <= dirs.size()) {
      // Without another colon, find answers npos and min turns it into the end. "/usr/bin:/bin"
      // gives 0-8, then 9-13, and pos 14 ends the loop.
      const std::size_t end = std::min(dirs.find(':', pos), dirs.size());
      const std::filesystem::path candidate = std::filesystem::path(dirs.substr(pos, end - pos)) / c[0];
      // Empty PATH entries are skipped, since they would make the name relative to the current
      // folder.
      if (end > pos && access(candidate.c_str(), X_OK) == 0) return c;
      pos = end + 1;
    }
  }
  return std::nullopt;
}

Reply list_stt_models(Call& call) { return models::list(stt_dir_of(call.shared), active_model(call.shared)); }
Reply list_llm_models(Call& call) { return models::llm_list(llm_dir_of(call.shared)); }
Reply check_stt_health(Call& call) { return models::health(stt_dir_of(call.shared), active_model(call.shared)); }
Reply check_llm_health(Call& call) { return models::llm_health(llm_dir_of(call.shared)); }
// The argument is ignored and nothing is stored; the answer is the catalogue's own model id.
Reply set_llm_model(Call&) { return json{{"ok", true}, {"llmModel", models::llm_model().id}}; }

Reply set_stt_model(Call& call) {
  const json& a = arg(call.args, 0);
  const json* chosen = nullptr;
  if (a.is_object()) {
    // A "modelId" that is present but not a string is refused, even if "model" holds a usable id.
    if (a.contains("modelId")) chosen = &a["modelId"];
    else if (a.contains("model")) chosen = &a["model"];
  }
  if (!chosen || !chosen->is_string()) return std::unexpected(std::string("Missing model id."));
  const std::string id = chosen->get<std::string>();
  if (!models::find(id)) return std::unexpected("Unknown speech model '" + id + "'.");
  // Only the setting changes here. The worker is not told, so the new model is used from the next
  // speech_start.
  auto stored = store_of(call.shared).with([&](Store& s) { return s.set("sttModel", id); });
  if (!stored) return std::unexpected(stored.error());
  return json{{"ok", true}, {"sttModel", id}};
}

Reply speech_start(Call& call) {
  const json& a = arg(call.args, 0);
  std::optional<std::string> device;
  // Any argument that is not a string leaves the device unset.
  if (a.is_string()) device = a.get<std::string>();
  auto start = start_command(stt_dir_of(call.shared), active_model(call.shared), std::move(device));
  if (!start) return std::unexpected(start.error());
  auto sent = speech_of(call.shared).with(
      [&](Speech& s) { return s.send(call.host, bible_db_of(call.shared), std::move(*start)); });
  if (!sent) return std::unexpected(sent.error());
  // This says that the command was handed over, not that the model has loaded.
  return json{{"ok", true}};
}

Reply speech_stop(Call& call) {
  // The host and database path are needed for a Stop too, because send starts a worker if none
  // exists.
  auto sent = speech_of(call.shared).with([&](Speech& s) { return s.send(call.host, bible_db_of(call.shared), Stop{}); });
  if (!sent) return std::unexpected(sent.error());
  return json{{"ok", true}};
}

Reply list_audio_inputs(Call&) {
  try {
    auto inputs = speech::list_inputs();
    if (!inputs) return std::unexpected(inputs.error());
    json names = json::array();
    for (auto& n : *inputs) names.push_back(std::move(n));
    return names;
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

Reply get_stt_status(Call& call) { return stt_status(call.shared); }

Reply open_microphone_settings(Call&) {
  auto command = sound_settings_command();
  if (!command)
    return std::unexpected(std::string(
        "No sound settings program was found on this computer. Choose the microphone in your desktop's sound settings."));
  std::vector<char*> argv;
  // Bound by reference because argv keeps pointers into these strings; `command` must stay alive
  // and unchanged until the spawn. The list must end with a null pointer.
  for (auto& a : *command) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself. The arguments go to the program directly,
  // without a shell.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    return std::unexpected(std::string("Could not open the sound settings."));
  // Reap the settings program whenever the user closes it.
  std::thread([pid] {
    int st = 0;
    waitpid(pid, &st, 0);
  }).detach();
  return json{{"ok", true}};
}

}  // namespace app
