#pragma once
// The recogniser: one whisper.cpp model with one decoding state, transcribing a window of 16 kHz
// mono audio into English text, primed with Bible book names and the words recently heard.
//
//   auto engine = speech::Engine::load("ggml-small.en.bin", {4, 5, true});
//   auto text = engine->transcribe(samples, "for God so loved the world");
//
// One thread at a time per engine; whisper.cpp uses up to `threads` threads inside a call.
// Every failure is a sentence; a failed transcription leaves the engine usable.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct whisper_context;
struct whisper_state;
struct whisper_full_params;

namespace speech {

struct Options {
  std::int32_t threads = 4;
  std::int32_t beam = 5;  // beam width
  bool gpu = true;
};

// The start of every initial prompt: book names and two references in the form people say them.
extern const std::string_view kFixedPrompt;

struct Engine {
  std::shared_ptr<whisper_context> context;
  std::shared_ptr<whisper_state> state;  // declared after the context: freed first
  Options options;
  // When set and true, a running transcription stops at ggml's next check and fails.
  const std::atomic<bool>* cancel = nullptr;

  // Fails with "Model path is not valid text.", "Could not load {}: {}", "Could not start
  // Whisper: {}" or the tokenizer's error for the fixed prompt.
  static std::expected<Engine, std::string> load(const std::filesystem::path& path, Options options);

  // Empty audio, a failed run or a cancelled one: "Whisper failed: {}". Silence gives "".
  std::expected<std::string, std::string> transcribe(std::span<const float> audio, std::string_view context);

  // Tokens of `text` when it tokenizes within 448 tokens.
  std::optional<int> token_count(const std::string& text) const;
};

// The initial prompt for a context of recent words: the fixed prompt plus the longest tail of the
// context (dropping 4 words at a time from its front) that stays under 225 tokens. `tokens` answers
// the token count of a candidate, or nothing when it does not tokenize.
std::string initial_prompt(std::string_view context, const std::function<std::optional<int>(const std::string&)>& tokens);

// whisper.cpp's parameters for one transcription: beam search of width max(beam, 1) with
// patience -1, `threads` threads, English, no translation, no carried context, no timestamps,
// blank output suppressed, nothing printed, and `prompt` as the initial prompt.
whisper_full_params recogniser_params(const Options& options, const char* prompt);

// Installs, once per process, log callbacks that drop whisper.cpp's and ggml's output.
void silence_library_logs();
// The last error line whisper.cpp or ggml logged on this thread (then forgotten), or `fallback`.
std::string library_error(std::string_view fallback);

}  // namespace speech
