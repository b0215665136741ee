/*
 * Cleans up the text of successive transcriptions and wraps whisper.cpp's voice detector. The text
 * helpers work on whitespace-separated words: one drops bracketed tags, one removes words repeated
 * from the context, and one keeps the context to a bounded tail. They hold no state, so the caller
 * carries the context from one call to the next. The detector must be loaded before it is asked
 * for probabilities.
 */
#include "speech/live.hpp"

#include <whisper.h>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cctype>
#include <cstdint>
#include <sstream>

#include "speech/engine.hpp"

namespace speech {

namespace {

// The words are views into `s`, so the text behind it must outlive them.
std::vector<std::string_view> split(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    const std::size_t b = i;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i > b) words.push_back(s.substr(b, i - b));
  }
  return words;
}

std::string join(std::span<const std::string_view> words) {
  std::string out;
  for (auto w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// Letters and digits of any script, lower-cased by Unicode's rules: "World,", "“world”" and
// "WORLD" are the same word, and so are "Élan" and "élan". Bytes that are not UTF-8 are dropped.
std::string plain(std::string_view word) {
  // Used for comparing words, not for output. A word made only of punctuation comes out empty.
  icu::UnicodeString kept;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(word.data());
  const auto length = static_cast<std::int32_t>(word.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && u_isalnum(c)) kept.append(c);
  }
  std::string out;
  kept.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

bool valid_utf8_path(const std::string& s) {
  // The same rule as the recogniser's: the detector path must be text.
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    if (len == 2 && c < 0xC2) return false;
    i += len;
  }
  return true;
}

}  // namespace

// Counts nesting without telling the two bracket kinds apart: "amen [music (soft)] and" becomes
// "amen and". An opening bracket that is never closed drops all that follows it.
std::string strip_noise_tags(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  int depth = 0;
  for (char c : text) {
    if (c == '[' || c == '(') ++depth;
    else if (c == ']' || c == ')') depth = std::max(0, depth - 1);
    else if (depth == 0) kept += c;
  }
  // Splitting and joining again closes the double space a removed tag leaves behind.
  const auto words = split(kept);
  return join(words);
}

std::string trim_repeat(std::string_view context, std::string_view text) {
  const auto prev = split(context);
  const auto cur = split(text);
  const std::size_t n = std::min(prev.size(), cur.size());
  if (n == 0) return std::string(text);
  // The longest overlap is tried first: after "holy holy", the text "holy holy lord" must lose two
  // words, and starting from one would leave a "holy" behind. With context "for God so loved" and
  // text "so loved the world", 4 and 3 fail, 2 matches, and "the world" remains.
  for (std::size_t k = std::min<std::size_t>(n, 12); k >= 1; --k) {
    bool same = true;
    for (std::size_t i = 0; i < k && same; ++i) same = plain(prev[prev.size() - k + i]) == plain(cur[i]);
    if (same) return join(std::span(cur).subspan(k));
  }
  return std::string(text);
}

std::string roll_context(std::string_view context, std::string_view text) {
  std::string all(context);
  // The space keeps the last old word and the first new one apart; a surplus one vanishes in the
  // split.
  all += ' ';
  all += text;
  auto words = split(all);
  const std::size_t keep = 40;
  // With 45 words the oldest 5 go and the latest 40 stay.
  if (words.size() > keep) words.erase(words.begin(), words.end() - static_cast<std::ptrdiff_t>(keep));
  return join(words);
}

std::expected<Silero, std::string> Silero::load(const std::filesystem::path& path) {
  silence_library_logs();
  const std::string& native = path.native();
  if (!valid_utf8_path(native)) return std::unexpected(std::string("VAD model path is not valid text."));
  whisper_vad_context_params p = whisper_vad_default_context_params();
  p.n_threads = 1;
  p.use_gpu = false;
  p.gpu_device = 0;
  // Called only to forget an earlier error on this thread; the returned text is not needed.
  library_error("");
  whisper_vad_context* ctx = whisper_vad_init_from_file_with_params(native.c_str(), p);
  if (!ctx) return std::unexpected(std::string("Could not load ") + native + ": " + library_error("not a voice detector model"));
  Silero s;
  s.context = std::shared_ptr<whisper_vad_context>(ctx, whisper_vad_free);
  return s;
}

std::expected<std::vector<float>, std::string> Silero::probabilities(std::span<const float> audio) {
  if (!whisper_vad_detect_speech(context.get(), audio.data(), static_cast<int>(audio.size())))
    return std::unexpected(std::string("VAD failed: ") + library_error("speech detection did not run"));
  const int n = whisper_vad_n_probs(context.get());
  const float* p = whisper_vad_probs(context.get());
  // No probabilities is a valid, empty result and not an error.
  if (n <= 0 || !p) return std::vector<float>{};
  // Copied out because the array belongs to the detector context, which a later detection may
  // overwrite.
  return std::vector<float>(p, p + n);
}

}  // namespace speech
