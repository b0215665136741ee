#pragma once
// The live transcription loop: cuts an endless 16 kHz stream into utterances with a voice
// detector and yields a partial transcript about every second of speech and a final one when
// the speaker pauses (or every 20 s of unbroken speech).
//
//   speech::Live live(engine, silero);
//   for (auto& chunk : audio) for (auto& e : *live.push(chunk)) use(e);
//   for (auto& e : *live.finish()) use(e);
//
// `Live` is generic over the detector (`Vad`) and the recogniser so that tests can script both.
// It belongs to one thread; the recogniser and detector it holds are used only through it.
#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct whisper_vad_context;

namespace speech {

// The voice detector: one speech probability per detector frame of the given audio.
template <class V>
concept Vad = requires(V& v, std::span<const float> audio) {
  { v.probabilities(audio) } -> std::same_as<std::expected<std::vector<float>, std::string>>;
};

template <class R>
concept Recogniser = requires(R& r, std::span<const float> audio, std::string_view context) {
  { r.transcribe(audio, context) } -> std::same_as<std::expected<std::string, std::string>>;
};

// Silero through whisper.cpp's detector functions, on one thread and without the GPU.
struct Silero {
  std::shared_ptr<whisper_vad_context> context;

  // Fails with "VAD model path is not valid text." or "Could not load {}: {}".
  static std::expected<Silero, std::string> load(const std::filesystem::path& path);
  // Fails with "VAD failed: {}".
  std::expected<std::vector<float>, std::string> probabilities(std::span<const float> audio);
};

struct Event {
  enum class Kind { Partial, Final };
  Kind kind = Kind::Partial;
  std::string text;  // never empty
};

struct Settings {
  float step_secs = 0.25f;
  float vad_context_secs = 1.0f;
  float vad_threshold = 0.5f;
  float preroll_secs = 0.5f;
  float end_silence_secs = 0.7f;
  float partial_secs = 1.0f;
  float max_utterance_secs = 20.0f;
  float carry_secs = 1.0f;
  float min_speech_secs = 0.3f;
};

// Bracketed and parenthesised noise markers removed, white space collapsed to single spaces.
std::string strip_noise_tags(std::string_view text);
// `text` without its leading words that repeat the last words of `context` (longest overlap of
// at most 12 words, compared by their letters and digits, case-insensitive).
std::string trim_repeat(std::string_view context, std::string_view text);
// `context` followed by `text`, keeping the last 40 words of `context`.
std::string roll_context(std::string_view context, std::string_view text);

template <Recogniser R, Vad V>
struct Live {
  using Events = std::vector<Event>;
  using Result = std::expected<Events, std::string>;

  std::deque<float> pending;     // samples not yet analysed
  std::deque<float> recent;      // the last analysed samples, for detector context and pre-roll
  std::vector<float> utterance;  // the current utterance
  std::string context;           // the last final words
  R* recogniser;
  V* detector;
  std::uint64_t total = 0;  // samples pushed since creation
  Settings settings;
  float silence = 0;        // seconds of silence in the current utterance
  float since_partial = 0;  // seconds of speech since the last partial
  bool in_speech = false;

  Live(R& r, V& v, Settings s = {}) : recogniser(&r), detector(&v), settings(s) {}

  static std::size_t samples(float secs) { return static_cast<std::size_t>(secs * 16000.0f); }

  Result push(std::span<const float> input) {
    total += input.size();
    pending.insert(pending.end(), input.begin(), input.end());
    const std::size_t step = samples(settings.step_secs);
    const std::size_t vad_context = samples(settings.vad_context_secs);
    const std::size_t preroll = samples(settings.preroll_secs);
    const std::size_t keep = std::max(vad_context, preroll);
    const float step_secs = settings.step_secs;
    Events events;
    std::vector<float> chunk(step);
    std::vector<float> window;
    while (step > 0 && pending.size() >= step) {
      std::copy_n(pending.begin(), step, chunk.begin());
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(step));

      const std::size_t l = std::min(recent.size(), vad_context);
      window.assign(recent.end() - static_cast<std::ptrdiff_t>(l), recent.end());
      window.insert(window.end(), chunk.begin(), chunk.end());
      auto probs = detector->probabilities(window);
      if (!probs) return std::unexpected(probs.error());
      const std::size_t n = probs->size();
      bool speech = false;
      if (n > 0) {
        const std::size_t first = std::min(n - 1, n * l / window.size());
        speech = std::any_of(probs->begin() + static_cast<std::ptrdiff_t>(first), probs->end(),
                             [&](float p) { return p >= settings.vad_threshold; });
      }

      if (in_speech) {
        utterance.insert(utterance.end(), chunk.begin(), chunk.end());
        silence = speech ? 0.0f : silence + step_secs;
        since_partial += step_secs;
      } else if (speech) {
        const std::size_t pre = std::min(recent.size(), preroll);
        utterance.assign(recent.end() - static_cast<std::ptrdiff_t>(pre), recent.end());
        utterance.insert(utterance.end(), chunk.begin(), chunk.end());
        in_speech = true;
        silence = 0;
        since_partial = 0;
      }

      recent.insert(recent.end(), chunk.begin(), chunk.end());
      if (recent.size() > keep) recent.erase(recent.begin(), recent.end() - static_cast<std::ptrdiff_t>(keep));

      if (!in_speech) continue;
      if (silence >= settings.end_silence_secs) {
        if (seconds(utterance) - silence >= settings.min_speech_secs) {
          if (auto r = finalize(events); !r) return std::unexpected(r.error());
        }
        utterance.clear();
        in_speech = false;
        silence = 0;
      } else if (utterance.size() >= samples(settings.max_utterance_secs)) {
        if (auto r = finalize(events); !r) return std::unexpected(r.error());
        const std::size_t carry = std::min(utterance.size(), samples(settings.carry_secs));
        utterance.erase(utterance.begin(), utterance.end() - static_cast<std::ptrdiff_t>(carry));
        since_partial = 0;
      } else if (since_partial >= settings.partial_secs && pending.size() < step) {
        since_partial = 0;
        auto text = recogniser->transcribe(utterance, context);
        if (!text) return std::unexpected(text.error());
        std::string t = trim_repeat(context, strip_noise_tags(*text));
        if (!t.empty()) events.push_back(Event{Event::Kind::Partial, std::move(t)});
      }
    }
    return events;
  }

  Result finish() {
    Events events;
    if (in_speech && seconds(utterance) - silence >= settings.min_speech_secs) {
      if (auto r = finalize(events); !r) return std::unexpected(r.error());
    }
    utterance.clear();
    in_speech = false;
    silence = 0;
    return events;
  }

  std::expected<void, std::string> finalize(Events& events) {
    auto text = recogniser->transcribe(utterance, context);
    if (!text) return std::unexpected(text.error());
    std::string t = trim_repeat(context, strip_noise_tags(*text));
    if (t.empty()) return {};
    context = roll_context(context, t);
    events.push_back(Event{Event::Kind::Final, std::move(t)});
    return {};
  }

 private:
  static float seconds(const std::vector<float>& v) { return static_cast<float>(v.size()) / 16000.0f; }
};

}  // namespace speech
