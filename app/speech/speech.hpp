#pragma once
// The speech service: one worker thread per process owns the speech model, the voice detector,
// the scripture matcher and the microphone; the controller `Speech` (in Shared, behind its lock)
// starts the worker on first use and sends it commands. While listening the worker sends "main"
// the events "speech-status", "speech-level", "speech-heard" and "speech-spot".
//
//   speech_of(shared).with([&](Speech& s) { return s.send(host, bible_db_of(shared), Stop{}); });
//   speech_of(shared).with([](Speech& s) { s.shutdown(); });   // at exit: at most 5 s
//
// The worker takes no lock of Shared and never blocks the audio thread.
#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/channel.hpp"
#include "core/host.hpp"
#include "core/json.hpp"
#include "scripture/spot.hpp"
#include "speech/channel.hpp"
#include "speech/live.hpp"

namespace app {

struct Start {
  std::filesystem::path model;
  std::filesystem::path vad;
  std::optional<std::string> device;
  std::string model_id;  // the catalogue id of `model`, so a load failure names the model
};
struct Stop {};
struct Shutdown {};
using Command = std::variant<Start, Stop, Shutdown>;

// The completion channel carries nothing; it closes when the worker ends.
struct Nothing {};

// The worker thread's body.
void worker(Host host, speech::Receiver<Command> commands, speech::Sender<Nothing> done,
            std::filesystem::path bible_db, std::shared_ptr<std::atomic<bool>> stopping);

struct Speech {
  std::optional<speech::Sender<Command>> sender;
  std::optional<speech::Receiver<Nothing>> done;
  // Set by shutdown so that a transcription in progress stops inside ggml instead of running on
  // while the process exits.
  std::shared_ptr<std::atomic<bool>> stopping = std::make_shared<std::atomic<bool>>(false);
  // What the worker thread runs (tests put stand-in recognisers behind it).
  void (*body)(Host, speech::Receiver<Command>, speech::Sender<Nothing>, std::filesystem::path,
               std::shared_ptr<std::atomic<bool>>) = worker;

  // Starts the worker on first use, then sends. Once the worker has ended every send fails with
  // "sending on a closed channel".
  std::expected<void, std::string> send(const Host& host, const std::filesystem::path& bible_db, Command command);
  // Tells the worker to end and waits for it at most 5 s.
  void shutdown();
};

// Start for the chosen speech model. A missing file gives the words an operator can act on:
// which file, where to download it and the folder it goes in (models::missing_text); an id
// outside the catalogue gives "Speech model '{}' is not downloaded.".
std::expected<Start, std::string> start_command(const std::filesystem::path& stt_dir, std::string_view id,
                                                std::optional<std::string> device);

// Sends "speech-heard" and the "speech-spot" events of one transcript.
void handle(const Host& host, scripture::Spotter& spotter, const speech::Event& event,
            std::chrono::steady_clock::time_point opened);

void status(const Host& host, std::string_view status, std::string_view detail);
// An "error" status for a model file that did not load, with the catalogue id of what failed
// (`model`), so the console can take the sentence back once a model loads.
void load_failed(const Host& host, std::string_view detail, std::string_view model_id);

struct Shared;
// The chosen speech model: the settings key sttModel when it names a catalogue model, else the
// catalogue's default.
std::string active_model(Shared& shared);
// The object of "get-stt-status".
json stt_status(Shared& shared);

// The arms of speech/channels.cpp: the model catalogue channels ("list-stt-models",
// "set-stt-model", "check-stt-health", "list-llm-models", "set-llm-model", "check-llm-health"),
// "speech-start", "speech-stop", "list-audio-inputs", "get-stt-status" and
// "open-microphone-privacy-settings".
Reply list_stt_models(Call& call);
Reply set_stt_model(Call& call);
Reply check_stt_health(Call& call);
Reply list_llm_models(Call& call);
Reply set_llm_model(Call& call);
Reply check_llm_health(Call& call);
Reply speech_start(Call& call);
Reply speech_stop(Call& call);
Reply list_audio_inputs(Call& call);
Reply get_stt_status(Call& call);
Reply open_microphone_settings(Call& call);

// The desktop's sound settings program, when one is installed: argv to start it.
std::optional<std::vector<std::string>> sound_settings_command();

}  // namespace app
