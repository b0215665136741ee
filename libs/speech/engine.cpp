/*
 * Runs whisper.cpp on a window of audio and returns its text as trimmed, valid UTF-8. Loading
 * makes the context, which holds the model, and separately the state, which holds the working data
 * of a decode. Each transcription builds a prompt from the recent words, runs the decoder on that
 * state and joins the segments. Library log lines are not printed; the latest error is kept per
 * thread and worked into the sentences returned on failure.
 */
#include "speech/engine.hpp"

#include <whisper.h>

#include <mutex>
#include <sstream>
#include <vector>

namespace speech {

const std::string_view kFixedPrompt =
    "Scripture reading. Genesis, Exodus, Leviticus, Numbers, Deuteronomy, Joshua, Judges, Ruth, Samuel, Kings, "
    "Chronicles, Ezra, Nehemiah, Esther, Job, Psalms, Proverbs, Ecclesiastes, Song of Solomon, Isaiah, Jeremiah, "
    "Lamentations, Ezekiel, Daniel, Hosea, Joel, Amos, Obadiah, Jonah, Micah, Nahum, Habakkuk, Zephaniah, Haggai, "
    "Zechariah, Malachi, Matthew, Mark, Luke, John, Acts, Romans, Corinthians, Galatians, Ephesians, Philippians, "
    "Colossians, Thessalonians, Timothy, Titus, Philemon, Hebrews, James, Peter, Jude, Revelation. John 3:16, "
    "Psalm 119:11.";

namespace {

constexpr int kTokenLimit = 448;   // the decoder's text context
constexpr int kPromptLimit = 224;  // whisper.cpp keeps at most half of it as prompt

// Nothing is printed, but the last error line of the calling thread is kept for our own messages.
thread_local std::string last_error;

// Cuts a short leading label and the trailing line end, so "init: no memory\n" is kept as "no
// memory". A colon at position 48 or later is taken as part of the message.
void drop_log(enum ggml_log_level level, const char* text, void*) {
  if (level == GGML_LOG_LEVEL_ERROR && text) {
    std::string_view t(text);
    if (auto colon = t.find(": "); colon != std::string_view::npos && colon < 48) t.remove_prefix(colon + 2);
    while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.remove_suffix(1);
    last_error = std::string(t);
  }
}


// Deleter for the decoding state. Holding the context here means that a copy of the state pointer
// outliving its Engine still has its model.
struct FreeState {
  std::shared_ptr<whisper_context> ctx;  // keeps the context alive while its state exists
  bool gone = false;                     // whisper.cpp already freed the state itself
  void operator()(whisper_state* s) const {
    if (!gone) whisper_free_state(s);
  }
};

// Strict check: the lead byte gives the length, then the decoded value must need that length. C0
// 80 decodes to 0, which fits in one byte, so it is refused, as are surrogates and values above
// 0x10FFFF.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

// Text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len = 1;
    const auto c = static_cast<unsigned char>(s[i]);
    len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len != 0 && i + len <= s.size() && valid_utf8(s.substr(i, len))) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      // Only one byte is skipped, so a valid character right after a broken one survives. A
      // cut-off E2 82 therefore gives two replacement characters.
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

std::string trim(std::string_view s) {
  const auto ws = " \t\n\r\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

// Words for the non-zero results of whisper_full_with_state. transcribe also acts on -7 itself, so
// that code has a meaning beyond its message.
std::string run_error(int code) {
  switch (code) {
    case -2: return "failed to compute the log-mel spectrogram";
    case -3: return "failed to detect the language";
    case -4: return "too many decoders requested";
    case -5: return "audio context larger than the model's";
    case -6: return "failed to encode the audio";
    case -7: return "failed to allocate the decoder's cache";
    default: return std::string("failed to decode (error ") + std::to_string(code) + ")";
  }
}

// whisper_tokenize answers with a negative number when the tokens do not fit the buffer, which
// becomes "no count" here.
std::optional<int> count_tokens(whisper_context* ctx, const std::string& text) {
  std::vector<whisper_token> tokens(kTokenLimit);
  const int n = whisper_tokenize(ctx, text.c_str(), tokens.data(), kTokenLimit);
  if (n < 0) return std::nullopt;
  return n;
}

}  // namespace

// Reading the error also clears it, so it cannot be attached to a later, unrelated failure.
std::string library_error(std::string_view fallback) {
  std::string e = last_error.empty() ? std::string(fallback) : last_error;
  last_error.clear();
  return e;
}

void silence_library_logs() {
  static std::once_flag once;
  std::call_once(once, [] {
    whisper_log_set(drop_log, nullptr);
    ggml_log_set(drop_log, nullptr);
  });
}

// Tries the whole context first, then drops words from the front so that the most recent ones
// stay. With 10 words the candidates hold 10, 6 and 2 of them; if none fits, the fixed prompt goes
// alone. A candidate that cannot be counted is treated as too long.
std::string initial_prompt(std::string_view context, const std::function<std::optional<int>(const std::string&)>& tokens) {
  std::vector<std::string> words;
  std::istringstream in{std::string(context)};
  for (std::string w; in >> w;) words.push_back(std::move(w));
  for (std::size_t k = 0; k < words.size(); k += 4) {
    std::string candidate(kFixedPrompt);
    for (std::size_t i = k; i < words.size(); ++i) {
      candidate += ' ';
      candidate += words[i];
    }
    const auto n = tokens(candidate);
    if (n && *n <= kPromptLimit) return candidate;
    if (words.size() - k < 5) break;
  }
  return std::string(kFixedPrompt);
}

std::expected<Engine, std::string> Engine::load(const std::filesystem::path& path, Options options) {
  silence_library_logs();
  const std::string& native = path.native();
  if (!valid_utf8(native)) return std::unexpected(std::string("Model path is not valid text."));

  whisper_context_params cp = whisper_context_default_params();
  cp.use_gpu = options.gpu;
  cp.flash_attn = false;
  cp.gpu_device = 0;
  cp.dtw_token_timestamps = false;
  // Forgets older errors, so that a failure below reports its own cause.
  last_error.clear();
  // The context is made without a state because transcribe must be able to replace the state
  // without loading the model again.
  whisper_context* raw = whisper_init_from_file_with_params_no_state(native.c_str(), cp);
  if (!raw) return std::unexpected(std::string("Could not load ") + native + ": " + library_error("not a whisper model"));

  Engine e;
  // Owned from here on, so the early returns below release the model.
  e.context = std::shared_ptr<whisper_context>(raw, whisper_free);
  whisper_state* st = whisper_init_state(raw);
  if (!st) return std::unexpected(std::string("Could not start Whisper: ") + library_error("no memory for the decoding state"));
  e.state = std::shared_ptr<whisper_state>(st, FreeState{e.context});
  e.options = options;

  // Tokenizing the fixed prompt once here makes a model that cannot take it fail at load and not
  // in the first transcription.
  if (!count_tokens(raw, std::string(kFixedPrompt)))
    return std::unexpected(library_error("the fixed prompt does not tokenize"));
  return e;
}

// The result stores the `prompt` pointer without copying the text, so the string must stay alive
// until the run using these parameters ends.
whisper_full_params recogniser_params(const Options& options, const char* prompt) {
  whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_BEAM_SEARCH);
  p.beam_search.beam_size = std::max(options.beam, 1);
  p.beam_search.patience = -1.0f;
  p.n_threads = options.threads;
  p.translate = false;
  // Nothing of one call's decode carries into the next: continuity comes only from the prompt.
  p.no_context = true;
  p.no_timestamps = true;
  p.print_special = false;
  p.print_progress = false;
  p.print_realtime = false;
  p.print_timestamps = false;
  p.language = "en";
  p.suppress_blank = true;
  p.initial_prompt = prompt;
  return p;
}

std::optional<int> Engine::token_count(const std::string& text) const { return count_tokens(context.get(), text); }

std::expected<std::string, std::string> Engine::transcribe(std::span<const float> audio, std::string_view recent) {
  // whisper.cpp keeps the previous call's spectrogram when handed no samples and would decode
  // that audio again.
  if (audio.empty()) return std::unexpected(std::string("Whisper failed: no audio to transcribe"));
  // The state is missing after an earlier run failed with -7; the model itself is still loaded.
  if (!state) {
    whisper_state* st = whisper_init_state(context.get());
    if (!st) return std::unexpected(std::string("Could not start Whisper: ") + library_error("no memory for the decoding state"));
    state = std::shared_ptr<whisper_state>(st, FreeState{context});
  }

  // A named local, because the parameters point into it throughout the run below.
  const std::string prompt = initial_prompt(recent, [this](const std::string& t) { return token_count(t); });

  whisper_full_params p = recogniser_params(options, prompt.c_str());
  if (cancel) {
    // The callback is a plain C function pointer, so the lambda captures nothing and gets the flag
    // through the user data. The flag must outlive the run.
    p.abort_callback = [](void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load(); };
    p.abort_callback_user_data = const_cast<std::atomic<bool>*>(cancel);
  }

  const int rc = whisper_full_with_state(context.get(), state.get(), p, audio.data(), static_cast<int>(audio.size()));
  if (rc == -7) {
    // On this failure whisper.cpp frees the state itself: drop ours without freeing it twice and
    // make a new one on the next call.
    if (auto* d = std::get_deleter<FreeState>(state)) d->gone = true;
    state.reset();
  }
  // Comes after the -7 case, so the state is already dropped when that error is reported.
  if (rc != 0) return std::unexpected(std::string("Whisper failed: ") + run_error(rc));
  // Catches a cancellation that arrived too late to stop the run: its text is discarded even
  // though decoding succeeded.
  if (cancel && cancel->load()) return std::unexpected(std::string("Whisper failed: cancelled"));

  std::string text;
  const int n = whisper_full_n_segments_from_state(state.get());
  for (int i = 0; i < n; ++i) {
    const char* seg = whisper_full_get_segment_text_from_state(state.get(), i);
    if (!seg) return std::unexpected(std::string("Whisper failed: segment ") + std::to_string(i) + " has no text");
    // Segment text comes from tokens, which may hold partial characters, so it is repaired before
    // it is joined.
    text += lossy_utf8(seg);
  }
  return trim(text);
}

}  // namespace speech
