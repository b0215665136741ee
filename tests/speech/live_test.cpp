#include "speech/live.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using speech::Event;

// Speech is any sample of 1.0: the detector answers one probability per 500 samples.
struct ScriptedVad {
  // Counts failed calls too, since it goes up before the failure check.
  int calls = 0;
  bool fail = false;
  std::expected<std::vector<float>, std::string> probabilities(std::span<const float> audio) {
    ++calls;
    if (fail) return std::unexpected(std::string("VAD failed: scripted"));
    std::vector<float> p;
    // A step of 4,000 samples gives 8 answers. A shorter last block still gets one, and a single
    // sample of 1.0 is enough to make its block speech.
    for (std::size_t i = 0; i < audio.size(); i += 500) {
      const std::size_t e = std::min(audio.size(), i + 500);
      p.push_back(std::any_of(audio.begin() + i, audio.begin() + e, [](float s) { return s == 1.0f; }) ? 0.9f : 0.1f);
    }
    return p;
  }
};

// Keeps its own copy of the context, because the recogniser receives only a view that may not
// outlive the call.
struct Call {
  std::size_t samples;
  std::string context;
};

struct ScriptedRecogniser {
  std::vector<Call> calls;
  // By default the text reports how many samples were heard, so an event shows the length of the
  // audio behind it. Tests replace this to script words by call number, counted from zero.
  std::function<std::string(std::size_t call, std::size_t samples)> answer = [](std::size_t, std::size_t n) {
    return "heard " + std::to_string(n);
  };
  bool fail = false;
  std::expected<std::string, std::string> transcribe(std::span<const float> audio, std::string_view context) {
    // Recorded before the failure check, so failed attempts are listed as well.
    calls.push_back({audio.size(), std::string(context)});
    if (fail) return std::unexpected(std::string("Whisper failed: scripted"));
    return answer(calls.size() - 1, audio.size());
  }
};

using Live = speech::Live<ScriptedRecogniser, ScriptedVad>;
// One analysis step: 0.25 s at 16 kHz.
constexpr std::size_t kStep = 4000;

// Exactly 1.0 is what the scripted detector takes for speech; quiet uses 0.0.
std::vector<float> speech_(double secs) { return std::vector<float>(static_cast<std::size_t>(secs * 16000), 1.0f); }
std::vector<float> quiet(double secs) { return std::vector<float>(static_cast<std::size_t>(secs * 16000), 0.0f); }

// Pushes audio in pieces, collecting events as "P:text" / "F:text".
std::vector<std::string> feed(Live& live, const std::vector<float>& audio, std::size_t piece) {
  std::vector<std::string> out;
  // The last piece may be shorter. A failed push fails the test and ends the feeding, but the
  // events gathered so far are returned. finish is not called, so an utterance still open at the
  // end yields no final here.
  for (std::size_t i = 0; i < audio.size(); i += piece) {
    const std::size_t n = std::min(piece, audio.size() - i);
    auto r = live.push(std::span(audio).subspan(i, n));
    EXPECT_TRUE(r) << r.error();
    if (!r) break;
    for (auto& e : *r) out.push_back((e.kind == Event::Kind::Final ? "F:" : "P:") + e.text);
  }
  return out;
}

std::vector<float> cat(std::initializer_list<std::vector<float>> parts) {
  std::vector<float> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(Live, AnalysesWholeStepsAndKeepsTheRestPending) {
  ScriptedRecogniser rec;
  ScriptedVad vad;
  Live live(rec, vad);
  for (int i = 1; i <= 8; ++i) {
    ASSERT_TRUE(live.push(quiet(1000.0 / 16000)));
    // Four pushes of 1,000 samples make one step, so the detector runs on the 4th and 8th push
    // only.
    EXPECT_EQ(vad.calls, i / 4) << i;
  }
  // Adds 10,000 samples to an empty remainder: two whole steps are analysed, bringing the calls to
  // 4, and 2,000 samples wait.
  ASSERT_TRUE(live.push(quiet(10000.0 / 16000)));
  EXPECT_EQ(vad.calls, 4);
  EXPECT_EQ(live.pending.size(), 2000u);
  EXPECT_EQ(live.total, 18000u);
  // Holds the 16,000 analysed samples; the 2,000 pending ones count in total but are not here yet.
  EXPECT_EQ(live.recent.size(), 16000u);
}

// One row of audio, the size of the pushes it is cut into, and what must come out: the events in
// order and the sample count of each recogniser call.
struct Scenario {
  const char* name;
  std::vector<float> audio;
  std::size_t piece;
  std::vector<std::string> events;
  std::vector<std::size_t> call_samples;
};

TEST(Live, CutsUtterancesWithPartialsAndFinals) {
  const std::vector<Scenario> cases = {
      // Two seconds of speech then silence, fed in steps: a partial after each second of the
      // utterance (the first silent step counts too) and a final after the third silent step.
      {"speech then silence", cat({speech_(2), quiet(1)}), kStep,
       {"P:heard 20000", "P:heard 36000", "F:heard 44000"}, {20000, 36000, 44000}},
      // With a second of silence before it, the utterance starts with 0.5 s of pre-roll.
      {"pre-roll", cat({quiet(1), speech_(2), quiet(1)}), kStep,
       {"P:heard 28000", "P:heard 44000", "F:heard 52000"}, {28000, 44000, 52000}},
      // One step of speech at the very start: 0.25 s + 0.75 s - 0.75 s is too short.
      {"burst", cat({speech_(0.25), quiet(2)}), kStep, {}, {}},
      // A backlog suppresses partials until the loop has caught up with the last step.
      {"backlog", cat({speech_(3)}), 48000, {"P:heard 48000"}, {48000}},
      // Silence only: nothing at all.
      {"silence", quiet(5), 16000, {}, {}},
      // A speech step inside the pause resets the silence count.
      {"pause bridged", cat({speech_(1), quiet(0.5), speech_(0.25), quiet(1)}), kStep,
       {"P:heard 20000", "P:heard 36000", "F:heard 40000"}, {20000, 36000, 40000}},
  };
  for (const auto& c : cases) {
    ScriptedRecogniser rec;
    ScriptedVad vad;
    // Each case gets a new loop, since context and an open utterance would otherwise carry over.
    Live live(rec, vad);
    EXPECT_EQ(feed(live, c.audio, c.piece), c.events) << c.name;
    std::vector<std::size_t> sizes;
    for (auto& call : rec.calls) sizes.push_back(call.samples);
    // Checked apart from the events, because a call whose text was discarded would leave no event.
    // The burst case must not reach the recogniser at all.
    EXPECT_EQ(sizes, c.call_samples) << c.name;
  }
}

TEST(Live, ForcesAFinalEveryTwentySecondsOfUnbrokenSpeech) {
  ScriptedRecogniser rec;
  ScriptedVad vad;
  Live live(rec, vad);
  // The call number in the text lets a final be traced back to its recorded call, and makes each
  // text differ so that none is trimmed as a repeat.
  rec.answer = [](std::size_t call, std::size_t) { return "part" + std::to_string(call); };
  // Big pushes: partials only at the end of each push, when the backlog is gone.
  auto events = feed(live, cat({quiet(1), speech_(45), quiet(1)}), 16000 * 5);
  std::vector<std::size_t> finals;
  for (auto& e : events)
    if (e.rfind("F:part", 0) == 0) finals.push_back(rec.calls[std::stoul(e.substr(6))].samples);
  // 0.5 s pre-roll + 19.5 s, then 1 s carried + 19 s, then the rest and the pause.
  EXPECT_EQ(finals, (std::vector<std::size_t>{320000u, 320000u, 16000u + 26 * kStep + 3 * kStep}));
  EXPECT_TRUE(live.context.find("part") != std::string::npos);
}

TEST(Live, FinalsRollTheContextAndTrimWordsRepeatedFromIt) {
  ScriptedRecogniser rec;
  ScriptedVad vad;
  Live live(rec, vad);
  const std::vector<std::string> script = {"for God so loved the world", "the world that he gave", "[Music]"};
  // Calls past the end of the script repeat its last line.
  rec.answer = [&](std::size_t call, std::size_t) { return script[std::min(call, script.size() - 1)]; };
  // Each half second of speech is followed by a pause long enough to close it. The final falls at
  // 20,000 samples in the first utterance, just where a partial would be due, and only the final
  // is made; hence three calls in all.
  auto events = feed(live, cat({speech_(0.5), quiet(1), speech_(0.5), quiet(1), speech_(0.5), quiet(1)}), kStep);
  EXPECT_EQ(events, (std::vector<std::string>{"F:for God so loved the world", "F:that he gave"}));
  // The noise-only final left the context as it was.
  EXPECT_EQ(live.context, "for God so loved the world that he gave");
  ASSERT_EQ(rec.calls.size(), 3u);
  // The second call already sees the first final, and its answer loses "the world", which the
  // context ends with.
  EXPECT_EQ(rec.calls[1].context, "for God so loved the world");

  // After 41 words of finals the context holds the last 40.
  ScriptedRecogniser many;
  Live rolling(many, vad);
  many.answer = [](std::size_t call, std::size_t) {
    std::string s;
    for (int i = 0; i < 41; ++i) s += (i ? " w" : "w") + std::to_string(call * 100 + i);
    return s;
  };
  feed(rolling, cat({speech_(0.5), quiet(1)}), kStep);
  // The words run from w0 to w40; the oldest, w0, is dropped. Forty words joined by single spaces
  // have 39 spaces between them.
  EXPECT_EQ(rolling.context.rfind("w1 ", 0), 0u);
  EXPECT_EQ(std::count(rolling.context.begin(), rolling.context.end(), ' '), 39);
}

TEST(Live, FinishTranscribesTheOpenUtteranceAndIgnoresAPartialStep) {
  ScriptedRecogniser rec;
  ScriptedVad vad;
  Live live(rec, vad);
  // Two whole steps of speech with no pause, so the utterance is still open when finish is called.
  feed(live, speech_(0.5), kStep);
  ASSERT_TRUE(live.push(speech_(3999.0 / 16000)));
  auto r = live.finish();
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].kind, Event::Kind::Final);
  EXPECT_EQ(rec.calls.back().samples, 8000u);  // the 3,999 pending samples were not analysed
  EXPECT_FALSE(live.in_speech);
  // The first finish closed the utterance, so a second one has nothing to transcribe and returns
  // an empty list, not an error.
  auto again = live.finish();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
}

TEST(Live, DetectorAndRecogniserFailuresEndThePush) {
  ScriptedRecogniser rec;
  ScriptedVad vad;
  Live live(rec, vad);
  vad.fail = true;
  // One whole step is needed here: with less audio the detector would not be called and the push
  // would succeed.
  auto r = live.push(speech_(0.25));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "VAD failed: scripted");
  vad.fail = false;
  rec.fail = true;
  // Speech of 1.5 s passes the 20,000 samples at which a partial is due, so the recogniser is
  // reached within this push and its error replaces the events.
  auto s = live.push(cat({speech_(1.5)}));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "Whisper failed: scripted");
}

// Brackets nest, so "[b (c) d]" goes as one piece. A closing bracket without a partner is dropped
// alone, while an opening one without a partner takes the rest of the text with it: "a ( b" leaves
// "a".
TEST(StripNoiseTags, RemovesBracketedMarkersAndCollapsesSpaces) {
  const std::pair<const char*, const char*> cases[] = {
      {"[Music] and the Lord said", "and the Lord said"},
      {"(laughs) amen (applause)", "amen"},
      {"  John   3:16  ", "John 3:16"},
      {"a [b (c) d] e", "a e"},
      {"a ) b", "a b"},
      {"a ( b", "a"},
      {"[BLANK_AUDIO]", ""},
      {"", ""},
  };
  for (auto [in, want] : cases) EXPECT_EQ(speech::strip_noise_tags(in), want) << in;
}

// Words are compared without case or punctuation, so "World," matches "world". The overlap must
// join the end of the context to the start of the text: "so loved the world" is four words of
// overlap and leaves nothing, while "and he gave" has none and is returned whole.
TEST(TrimRepeat, DropsTheLongestOverlapWithTheEndOfTheContext) {
  const char* context = "for God so loved the world";
  const std::pair<const char*, const char*> cases[] = {
      {"the world that he gave", "that he gave"},
      {"The World, that he gave", "that he gave"},
      {"world peace", "peace"},
      {"and he gave", "and he gave"},
      {"so loved the world", ""},
      {"", ""},
  };
  for (auto [in, want] : cases) EXPECT_EQ(speech::trim_repeat(context, in), want) << in;
  // With no context the text comes back untouched, even its spacing.
  EXPECT_EQ(speech::trim_repeat("", "  keep  as is "), "  keep  as is ");
  // Words that reduce to nothing equal each other.
  EXPECT_EQ(speech::trim_repeat("amen ...", "-- and then"), "and then");
}

TEST(TrimRepeat, ComparesLettersAndDigitsOfAnyScriptLowerCasedByUnicodeRules) {
  const struct {
    const char* context;
    const char* text;
    const char* want;
  } cases[] = {
      {"he said \u201cthe world\u201d", "The World that he gave", "that he gave"},  // typographic quotes
      {"the \u00c9lan of faith", "\u00e9lan of faith and hope", "and hope"},          // accented capitals
      {"\u00dcBER ALLES", "\u00fcber alles schon", "schon"},
      {"\u0399\u0397\u03a3\u039f\u03a5\u03a3 \u03a7\u03a1\u0399\u03a3\u03a4\u039f\u03a3",
       "\u03b9\u03b7\u03c3\u03bf\u03c5\u03c2 \u03c7\u03c1\u03b9\u03c3\u03c4\u03bf\u03c2 \u03ba\u03c5\u03c1\u03b9\u03bf\u03c2",
       "\u03ba\u03c5\u03c1\u03b9\u03bf\u03c2"},  // Greek, with the final sigma
      {"chapter \u0663", "\u0663 verses", "verses"},                                  // Arabic-Indic digit
      {"the \u00e9lan", "elan again", "elan again"},                                   // a different letter stays
  };
  for (const auto& c : cases) EXPECT_EQ(speech::trim_repeat(c.context, c.text), c.want) << c.text;
}

// --- the real Silero detector ---

std::vector<float> read_wav16(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<float> out;
  // Find the "data" chunk of a 16-bit mono PCM file.
  for (std::size_t i = 12; i + 8 <= bytes.size();) {
    std::uint32_t size;
    std::memcpy(&size, &bytes[i + 4], 4);
    if (std::string(&bytes[i], 4) == "data") {
      // Bounded by the file as well as the chunk size, so a size larger than what was read cannot
      // take the loop past the end.
      for (std::size_t k = i + 8; k + 1 < bytes.size() && k < i + 8 + size; k += 2) {
        std::int16_t s;
        std::memcpy(&s, &bytes[k], 2);
        out.push_back(static_cast<float>(s) / 32768.0f);
      }
      break;
    }
    i += 8 + size;
  }
  return out;
}

class RealSilero : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto model = std::filesystem::path(SPEECH_TEST_MODELS) / "for-tests-silero-v6.2.0-ggml.bin";
    ASSERT_TRUE(std::filesystem::exists(model)) << "test asset missing: " << model;
    auto s = speech::Silero::load(model);
    ASSERT_TRUE(s) << s.error();
    vad.emplace(std::move(*s));
  }
  std::optional<speech::Silero> vad;
};

TEST_F(RealSilero, TellsSilenceFromSpeech) {
  auto quiet_probs = vad->probabilities(quiet(1.25));
  ASSERT_TRUE(quiet_probs) << quiet_probs.error();
  ASSERT_FALSE(quiet_probs->empty());
  // The highest value is tested, so not one block of the silence may look like speech.
  EXPECT_LT(*std::max_element(quiet_probs->begin(), quiet_probs->end()), 0.5f);

  const auto jfk = read_wav16(std::filesystem::path(SPEECH_TEST_MODELS) / "jfk.wav");
  // More than 10 s of audio at 16 kHz. This also catches a missing or unreadable recording before
  // the slice of the first 3 s is taken.
  ASSERT_GT(jfk.size(), 160000u);
  auto probs = vad->probabilities(std::span(jfk).subspan(0, 48000));
  ASSERT_TRUE(probs) << probs.error();
  EXPECT_GT(*std::max_element(probs->begin(), probs->end()), 0.8f);
}

TEST_F(RealSilero, DrivesTheLiveLoopOverARecording) {
  ScriptedRecogniser rec;
  speech::Live<ScriptedRecogniser, speech::Silero> live(rec, *vad);
  auto jfk = read_wav16(std::filesystem::path(SPEECH_TEST_MODELS) / "jfk.wav");
  // Two seconds of silence let the last utterance end by its pause, as finish is not called here.
  jfk.insert(jfk.end(), 32000, 0.0f);
  std::size_t finals = 0, partials = 0;
  // Pushes of 0.1 s are shorter than a step, so many return no events. The counts are lower bounds
  // because the exact cuts depend on the detector model.
  for (std::size_t i = 0; i < jfk.size(); i += 1600) {
    auto r = live.push(std::span(jfk).subspan(i, std::min<std::size_t>(1600, jfk.size() - i)));
    ASSERT_TRUE(r) << r.error();
    for (auto& e : *r) (e.kind == Event::Kind::Final ? finals : partials)++;
  }
  EXPECT_GE(finals, 1u);
  EXPECT_GE(partials, 3u);
}

TEST(SileroLoad, ReportsBadPaths) {
  // The byte 0xc3 opens a two-byte UTF-8 sequence, but 0x28 cannot continue one, so the path is
  // refused before any file is looked for.
  auto bad = speech::Silero::load(std::filesystem::path(std::string("/tmp/\xc3\x28.bin")));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "VAD model path is not valid text.");
  auto missing = speech::Silero::load("/nonexistent/vad.bin");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("Could not load /nonexistent/vad.bin: ", 0), 0u);
}

}  // namespace
