/*
 * Exercises fitting the recogniser's prompt into 224 tokens, building its parameters, and loading
 * and running an engine. The prompt tests hand initial_prompt a counting callback: a scripted one
 * pins down which candidates are tried, then a real tokenizer confirms the same limit on real
 * text. The fixtures load a model in SetUp and keep the engine in an optional. A failed ASSERT
 * there stops the test body from running, so the bodies dereference the engine without checking
 * it.
 */
#include "speech/engine.hpp"

#include <gtest/gtest.h>
#include <whisper.h>

#include <cstring>

#include <filesystem>
#include <sstream>
#include <vector>

namespace {

const std::filesystem::path kAssets = SPEECH_TEST_MODELS;

// Numbers the words so that they all differ: words(3) is "w0 w1 w2". Zero gives an empty string,
// which stands for no context.
std::string words(int n, const std::string& word = "w") {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? " " : "") + word + std::to_string(i);
  return s;
}

int count_words(const std::string& s) {
  std::istringstream in(s);
  int n = 0;
  for (std::string w; in >> w;) ++n;
  return n;
}

TEST(InitialPrompt, TheFixedPromptIs550Bytes) { EXPECT_EQ(speech::kFixedPrompt.size(), 550u); }

TEST(InitialPrompt, DropsFourWordsAtATimeUntilTheCandidateFits) {
  // Each candidate is the fixed prompt plus a tail of the context, so subtracting this count
  // leaves the number of context words.
  const int fixed_words = count_words(std::string(speech::kFixedPrompt));
  struct Case {
    int context_words;
    int fits_at_most;                // candidates with more context words than this fail
    std::vector<int> tried;          // context words of each candidate
    int chosen;                      // context words in the answer
  };
  // Having exactly 5 words left still allows another drop, while 4 do not: 9 goes to 5 and then 1,
  // but a context of 4 is tried once and then given up for the bare fixed prompt.
  const Case cases[] = {
      {0, 100, {}, 0},                          // no context: the fixed prompt, no tokenizing
      {10, 100, {10}, 10},                      // all fit
      {10, 1, {10, 6, 2}, 0},                   // 2 words fail and fewer than 5: give up
      {10, 6, {10, 6}, 6},
      {40, 24, {40, 36, 32, 28, 24}, 24},
      {4, 0, {4}, 0},                           // one attempt only
      {9, 0, {9, 5, 1}, 0},
  };
  for (const auto& c : cases) {
    std::vector<int> tried;
    // Stands in for the tokenizer and logs every candidate it is asked about, so the order and
    // number of attempts are checked as well as the answer.
    const auto prompt = speech::initial_prompt(words(c.context_words), [&](const std::string& candidate) -> std::optional<int> {
      const int n = count_words(candidate) - fixed_words;
      tried.push_back(n);
      return n <= c.fits_at_most ? 200 : 225;  // 225 tokens is one too many
    });
    EXPECT_EQ(tried, c.tried) << c.context_words;
    EXPECT_EQ(count_words(prompt) - fixed_words, c.chosen) << c.context_words;
    // rfind with position 0 can match only at the start, which makes it a prefix test. The fixed
    // prompt must come first whatever happens to the context.
    EXPECT_EQ(prompt.rfind(speech::kFixedPrompt, 0), 0u);
  }
  // A candidate that does not tokenize at all counts as too long; the tail of the context is kept.
  const auto p = speech::initial_prompt("a b c d e f", [](const std::string& s) -> std::optional<int> {
    // Only the full context contains " a ". The first candidate therefore fails, four words go,
    // and " e f" is accepted at 10 tokens.
    if (s.find(" a ") != std::string::npos) return std::nullopt;
    return 10;
  });
  EXPECT_EQ(p, std::string(speech::kFixedPrompt) + " e f");
}

class RealTokenizer : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto model = kAssets / "for-tests-ggml-small.en.bin";
    ASSERT_TRUE(std::filesystem::exists(model)) << "test asset missing: " << model;
    // The first two settings are the thread count and the beam size, here 2 and 5.
    auto e = speech::Engine::load(model, {2, 5, false});
    ASSERT_TRUE(e) << e.error();
    engine.emplace(std::move(*e));
  }
  std::optional<speech::Engine> engine;
};

TEST_F(RealTokenizer, KeepsTheLongestTailUnder225Tokens) {
  const auto fixed = engine->token_count(std::string(speech::kFixedPrompt));
  ASSERT_TRUE(fixed);
  // The fixed prompt must leave room below the limit, or no context could be kept and the checks
  // on kept words would fail.
  EXPECT_LT(*fixed, 224);
  // 40 long, rare words: far too many tokens together.
  const std::string context = words(40, "Antidisestablishmentarianism");
  const auto all = engine->token_count(std::string(speech::kFixedPrompt) + " " + context);
  // Guards the premise of the test: the full context must not fit, or nothing would be trimmed. No
  // count at all is treated as too long, as in initial_prompt.
  ASSERT_TRUE(!all || *all > 224);
  const auto prompt = speech::initial_prompt(context, [&](const std::string& s) { return engine->token_count(s); });
  const int kept = count_words(prompt) - count_words(std::string(speech::kFixedPrompt));
  ASSERT_GT(kept, 0);
  // The context starts at 40 words and shrinks by four, so what remains is a multiple of four.
  EXPECT_EQ(kept % 4, 0);
  const auto n = engine->token_count(prompt);
  ASSERT_TRUE(n);
  EXPECT_LE(*n, 224);
  // Four more words would not have fitted.
  if (kept < 40) {
    std::istringstream in(context);
    std::vector<std::string> all_words;
    for (std::string w; in >> w;) all_words.push_back(w);
    std::string longer(speech::kFixedPrompt);
    // Rebuilds the candidate tried just before the accepted one. With 8 words kept it starts at
    // index 40 - 8 - 4 = 28 and appends 12 words. As kept is a multiple of four below 40, it is at
    // most 36 and the index cannot drop below zero.
    for (std::size_t i = all_words.size() - static_cast<std::size_t>(kept) - 4; i < all_words.size(); ++i) longer += " " + all_words[i];
    const auto m = engine->token_count(longer);
    EXPECT_TRUE(!m || *m > 224);
  }
}

// An empty span comes back as an error with the usual prefix, not as an empty transcript.
TEST_F(RealTokenizer, RefusesEmptyAudioBeforeDecoding) {
  auto empty = engine->transcribe({}, "");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().rfind("Whisper failed: ", 0), 0u);
}

TEST(RecogniserParams, EnglishBeamSearchWithoutCarriedContextAndWithThePrompt) {
  const char* prompt = "Scripture reading.";
  // Beam sizes below 1 are raised to 1, so 0 and -3 still give a beam search with one beam.
  for (int beam : {5, 1, 0, -3}) {
    const whisper_full_params p = speech::recogniser_params({3, beam, true}, prompt);
    EXPECT_EQ(p.strategy, WHISPER_SAMPLING_BEAM_SEARCH);
    EXPECT_EQ(p.beam_search.beam_size, std::max(beam, 1)) << beam;
    EXPECT_EQ(p.beam_search.patience, -1.0f);
    EXPECT_EQ(p.n_threads, 3);
    EXPECT_FALSE(p.translate);
    EXPECT_TRUE(p.no_context);
    EXPECT_TRUE(p.no_timestamps);
    EXPECT_TRUE(p.suppress_blank);
    ASSERT_NE(p.language, nullptr);
    EXPECT_STREQ(p.language, "en");
    EXPECT_FALSE(p.print_special || p.print_progress || p.print_realtime || p.print_timestamps);
    // Compares pointers, not text: the parameters refer to the caller's string, which must stay
    // alive as long as they are used.
    EXPECT_EQ(p.initial_prompt, prompt);
  }
  // Everything else is the library's default for beam search.
  const whisper_full_params ours = speech::recogniser_params({4, 5, true}, nullptr);
  const whisper_full_params base = whisper_full_default_params(WHISPER_SAMPLING_BEAM_SEARCH);
  EXPECT_EQ(ours.temperature, base.temperature);
  EXPECT_EQ(ours.suppress_nst, base.suppress_nst);
  EXPECT_EQ(ours.single_segment, base.single_segment);
  EXPECT_EQ(ours.detect_language, base.detect_language);
}

TEST(EngineLoad, ReportsBadPathsAndFiles) {
  // The byte 0xff never occurs in UTF-8, so this path is refused with its own message instead of a
  // load error.
  auto bad = speech::Engine::load(std::filesystem::path(std::string("/tmp/\xff\xfe.bin")), {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Model path is not valid text.");
  auto missing = speech::Engine::load("/nonexistent/model.bin", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("Could not load /nonexistent/model.bin: ", 0), 0u);
  // Some reason must follow the prefix.
  EXPECT_GT(missing.error().size(), std::string("Could not load /nonexistent/model.bin: ").size());
}

// Runs whole transcriptions on a small model written by the build, whose decoder yields a known
// phrase, so results can be compared exactly.
class TestModel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(SPEECH_TEST_MODEL)) << "the build did not write the test model " SPEECH_TEST_MODEL;
    auto e = speech::Engine::load(SPEECH_TEST_MODEL, {2, 5, false});
    ASSERT_TRUE(e) << e.error();
    engine.emplace(std::move(*e));
  }
  std::optional<speech::Engine> engine;
};

TEST_F(TestModel, TheDecoderPrintsItsPhraseForAnyAudioAndContext) {
  std::vector<float> noise(24000);
  // Repeatable noise between -0.1 and 0.099, the same on each run; 24,000 samples are 1.5 s at 16
  // kHz.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<float>((i * 7919) % 200) / 1000.0f - 0.1f;
  for (std::string context : {"", "and the Lord said unto Moses"}) {
    auto text = engine->transcribe(noise, context);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, SPEECH_TEST_PHRASE);
  }
}

TEST_F(TestModel, ACancelledRunFailsAndTheEngineStaysUsable) {
  std::atomic<bool> stop{true};
  // The engine holds a pointer to the flag, so the flag has to outlive the runs that read it.
  engine->cancel = &stop;
  auto text = engine->transcribe(std::vector<float>(16000, 0.01f), "");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().rfind("Whisper failed: ", 0), 0u);
  // Clearing the flag is enough to run again; the pointer stays in place and the engine needs no
  // reload.
  stop = false;
  auto again = engine->transcribe(std::vector<float>(16000, 0.01f), "");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, SPEECH_TEST_PHRASE);
}

}  // namespace
