/*
 * Checks the path from raw device samples to mono 16 kHz chunks, first on plain buffers and then
 * against a real sound server. The buffer tests call mix_to_mono and deliver directly, with a
 * channel and resampler of their own. Each PulseTest case gets a private server from SetUp; most
 * then open a microphone on it and read its rx until they have enough or the channel closes. The
 * server is found through the PULSE_SERVER environment variable, which the whole process shares,
 * so two of these tests cannot run side by side in one process.
 */
#include "speech/mic.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "pulse_daemon.hpp"

using namespace std::chrono_literals;

namespace {

TEST(MixToMono, AveragesEachFrameAfterScalingIntegers) {
  using V = std::vector<float>;
  EXPECT_EQ(speech::mix_to_mono<std::int16_t>(std::vector<std::int16_t>{16384, -16384, 16384, -16384}, 2), (V{0.0f, 0.0f}));
  // Integers are divided by the size of their negative limit, so -32768 becomes exactly -1 while
  // 32767 stays just short of 1.
  EXPECT_EQ(speech::mix_to_mono<std::int16_t>(std::vector<std::int16_t>{32767, 32767}, 2), (V{32767.0f / 32768.0f}));
  EXPECT_EQ(speech::mix_to_mono<std::int16_t>(std::vector<std::int16_t>{-32768}, 1), (V{-1.0f}));
  EXPECT_EQ(speech::mix_to_mono<std::int32_t>(std::vector<std::int32_t>{1 << 30, 1 << 30}, 2), (V{0.5f}));
  EXPECT_EQ(speech::mix_to_mono<std::int32_t>(std::vector<std::int32_t>{INT32_MIN, 0}, 2), (V{-0.5f}));
  // EXPECT_EQ compares floats bit for bit in effect, so the channels must be added in this order
  // and divided once at the end.
  EXPECT_EQ(speech::mix_to_mono<float>(std::vector<float>{0.3f, 0.6f, 0.9f}, 3), (V{(0.3f + 0.6f + 0.9f) / 3.0f}));
  // A trailing partial frame is divided by the full channel count.
  EXPECT_EQ(speech::mix_to_mono<float>(std::vector<float>{1.0f, 1.0f, 0.5f}, 2), (V{1.0f, 0.25f}));
  // Channel count 0 is taken as mono; values beyond full scale are not clamped.
  EXPECT_EQ(speech::mix_to_mono<float>(std::vector<float>{1.5f, -2.0f}, 0), (V{1.5f, -2.0f}));
}

TEST(Deliver, SendsOneChunkPerBufferOnlyWhenTheResamplerYieldsSamples) {
  auto [tx, rx] = speech::channel<speech::Chunk>();
  speech::Resampler r(48000);
  speech::Chunk got;
  // 20 frames: inside the look-ahead, so nothing is sent.
  EXPECT_FALSE(speech::deliver<std::int16_t>(std::vector<std::int16_t>(40, 1000), 2, r, tx));
  EXPECT_EQ(rx.try_recv(got), speech::Recv::Empty);
  // These 480 frames join the 20 already held: with 32 samples of look-ahead plus one, (500 - 33)
  // / 3 gives about 156 outputs, all in a single chunk.
  EXPECT_TRUE(speech::deliver<std::int16_t>(std::vector<std::int16_t>(960, 16384), 2, r, tx));  // 10 ms of stereo
  ASSERT_EQ(rx.try_recv(got), speech::Recv::Item);
  EXPECT_GT(got.size(), 100u);
  EXPECT_EQ(rx.try_recv(got), speech::Recv::Empty);
}

TEST(Deliver, IgnoresAReceiverThatIsGone) {
  auto [tx, rx] = speech::channel<speech::Chunk>();
  { auto gone = std::move(rx); }
  speech::Resampler r(16000);
  // Enough audio for output, which has nowhere to go: dropped without blocking or throwing.
  EXPECT_FALSE(speech::deliver<float>(std::vector<float>(1600, 0.5f), 1, r, tx));
  // The buffer starts with 11 zeros at this rate, so untrimmed it would hold 1611 samples.
  EXPECT_LT(r.buffer.size(), 1600u) << "the resampler still consumed the buffer";
}

class PulseTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the tests use daemon without
  // checking it.
  void SetUp() override {
    ASSERT_TRUE(speech_test::have("pulseaudio"));
    ASSERT_TRUE(speech_test::have("paplay"));
    daemon = std::make_unique<speech_test::PulseDaemon>();
    ASSERT_TRUE(daemon->ready()) << "private PulseAudio server did not start";
  }
  // Destroyed with the fixture, after the locals of the test body, so the server outlasts the Mic
  // objects unless a test kills it first.
  std::unique_ptr<speech_test::PulseDaemon> daemon;
};

TEST_F(PulseTest, ListsInputDevicesByDescriptionWithoutMonitors) {
  const auto names = speech::list_inputs();
  ASSERT_TRUE(names) << names.error();
  EXPECT_EQ(*names, (std::vector<std::string>{"Test Microphone", "Deep Microphone"}));
}

TEST_F(PulseTest, OpensTheNamedDeviceAndFallsBackToTheDefault) {
  struct Case {
    std::optional<std::string> name;
    std::string source;
    std::uint32_t rate, channels;
  };
  // An unknown, empty or absent name ends at the default source. The two devices differ in rate
  // and channel count, so a wrong choice shows there too.
  const Case cases[] = {
      {"Deep Microphone", "deep", 48000, 1},
      {"Test Microphone", "mic", 44100, 2},
      {"No Such Microphone", "mic", 44100, 2},
      {"", "mic", 44100, 2},
      {std::nullopt, "mic", 44100, 2},
  };
  for (const auto& c : cases) {
    auto mic = speech::Mic::open(c.name);
    ASSERT_TRUE(mic) << mic.error();
    EXPECT_EQ(mic->source, c.source) << c.name.value_or("(none)");
    EXPECT_EQ(mic->rate, c.rate) << c.source;
    EXPECT_EQ(mic->channels, c.channels) << c.source;
  }
}

TEST_F(PulseTest, NeverTakesTheMonitorOfAnOutputAsTheDefaultInput) {
  // Makes the server itself name a monitor as its default, so open has to pass over that answer
  // and pick a real input.
  ASSERT_EQ(speech_test::run({"pactl", "set-default-source", "speaker.monitor"}), 0);
  auto mic = speech::Mic::open(std::nullopt);
  ASSERT_TRUE(mic) << mic.error();
  EXPECT_EQ(mic->source, "mic");
}

// Waits until the microphone's channel closes; false when it is still open after `limit`.
bool closes(speech::Mic& mic, std::chrono::seconds limit = 10s) {
  speech::Chunk chunk;
  const auto until = std::chrono::steady_clock::now() + limit;
  // Queued chunks and timeouts both go round again. One wait lasts at most 100 ms, so the limit is
  // overrun by about that much.
  while (std::chrono::steady_clock::now() < until)
    if (mic.rx.recv_for(100ms, chunk) == speech::Recv::Closed) return true;
  return false;
}

TEST_F(PulseTest, ADeviceThatGoesAwayEndsTheStreamWithAReasonInsteadOfMoving) {
  // pactl prints the index of the module it loaded; unloading by that index later removes this
  // source and leaves the others running.
  const auto module = speech_test::output(
      "pactl load-module module-null-source source_name=spare description=Spare");
  ASSERT_TRUE(module);
  auto mic = speech::Mic::open("Spare");
  ASSERT_TRUE(mic) << mic.error();
  // Had open fallen back to the default source, unloading the spare module would not touch the
  // stream.
  ASSERT_EQ(mic->source, "spare");
  EXPECT_FALSE(mic->failure());
  ASSERT_EQ(speech_test::run({"pactl", "unload-module", *module}), 0);
  ASSERT_TRUE(closes(*mic)) << "the stream moved on to another device";
  ASSERT_TRUE(mic->failure());
  // rfind with position 0 tests for a prefix; the text inside the parentheses is left free.
  EXPECT_EQ(mic->failure()->rfind("The microphone stopped working (", 0), 0u) << *mic->failure();
  EXPECT_NE(mic->failure()->find("turn Audio Input off and on again."), std::string::npos) << *mic->failure();
}

TEST_F(PulseTest, AServerThatStopsEndsTheStreamWithAReason) {
  auto mic = speech::Mic::open(std::nullopt);
  ASSERT_TRUE(mic) << mic.error();
  daemon->kill();
  ASSERT_TRUE(closes(*mic));
  ASSERT_TRUE(mic->failure());
  EXPECT_EQ(mic->failure()->rfind("The microphone stopped working (", 0), 0u) << *mic->failure();
}

TEST_F(PulseTest, AServerThatDoesNotAnswerGetsADeadline) {
  // The stopped process keeps its socket, so this differs from a missing server: there is
  // something to connect to, but no reply comes.
  daemon->pause();
  const auto limit = speech::kServerDeadline + 3s;  // the deadline, and room for a loaded machine
  auto t0 = std::chrono::steady_clock::now();
  auto names = speech::list_inputs();
  ASSERT_FALSE(names);
  EXPECT_EQ(names.error(), speech::kServerSilent);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, limit);

  t0 = std::chrono::steady_clock::now();
  auto mic = speech::Mic::open("Test Microphone");
  ASSERT_FALSE(mic);
  EXPECT_EQ(mic.error(), speech::kServerSilent);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, speech::kServerDeadline);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, limit);

  // Giving up ends the wait at once.
  t0 = std::chrono::steady_clock::now();
  // The callback turns true after 200 ms, and open must notice it well before the server deadline
  // would end the wait.
  auto given_up = speech::Mic::open(std::nullopt, [&] { return std::chrono::steady_clock::now() - t0 > 200ms; });
  ASSERT_FALSE(given_up);
  EXPECT_EQ(given_up.error(), "Opening the microphone was cancelled.");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, speech::kServerDeadline);
  // Must come before the last open, which shows that two timeouts and a cancelled attempt do not
  // spoil later ones.
  daemon->resume();

  auto again = speech::Mic::open(std::nullopt);
  EXPECT_TRUE(again) << again.error();
}

// What a microphone delivered while a phrase was played into the speaker: the loudest sample and
// the sample count over `listen`.
struct Heard {
  // Stays at zero when capture never starts, which fails the callers' lower bounds.
  double peak = 0;
  std::size_t samples = 0;
};

Heard hear_phrase(speech_test::PulseDaemon& daemon, speech::Mic& mic, std::chrono::seconds listen) {
  // Wait until capture runs before playing anything.
  speech::Chunk chunk;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (mic.rx.recv_for(100ms, chunk) != speech::Recv::Item) {
    if (std::chrono::steady_clock::now() > deadline) return {};
  }
  // Speaking and playing block until their programs end, so they run on another thread while this
  // one keeps draining the channel. Making the speech file also uses up part of the listening
  // time.
  std::thread player([&] { daemon.play(daemon.say("John three sixteen")); });
  Heard heard;
  const auto stop = std::chrono::steady_clock::now() + listen;
  while (std::chrono::steady_clock::now() < stop) {
    if (mic.rx.recv_for(100ms, chunk) == speech::Recv::Item) {
      heard.samples += chunk.size();
      for (float s : chunk) heard.peak = std::max(heard.peak, static_cast<double>(std::abs(s)));
    }
  }
  // The thread uses daemon by reference, and destroying a std::thread that was not joined ends the
  // process.
  player.join();
  return heard;
}

TEST_F(PulseTest, RecordsAnyDeviceFormatAsFloatsAtItsOwnRate) {
  // 24-bit mono at 48 kHz, which the server converts to floats for us.
  auto mic = speech::Mic::open("Deep Microphone");
  ASSERT_TRUE(mic) << mic.error();
  const Heard heard = hear_phrase(*daemon, *mic, 3s);
  EXPECT_GT(heard.peak, 0.05);
  // Leaves room above full scale, while integer samples passed on unscaled would land far beyond
  // it.
  EXPECT_LE(heard.peak, 1.5);
}

TEST_F(PulseTest, CapturesPlayedSoundAt16kHz) {
  auto mic = speech::Mic::open(std::nullopt);
  ASSERT_TRUE(mic) << mic.error();
  const Heard heard = hear_phrase(*daemon, *mic, 4s);
  EXPECT_GT(heard.peak, 0.05);
  // The margin accepts 48000 to 80000 samples; 44.1 kHz audio left at its own rate would give
  // about 176400.
  EXPECT_NEAR(static_cast<double>(heard.samples), 64000.0, 16000.0);  // about 4 s of 16 kHz audio

  // Dropping the microphone closes the channel for a reader that still holds it.
  auto rx = std::move(mic->rx);
  // Moving the Mic into an optional lets reset() run its destructor at a chosen point, while rx,
  // taken out beforehand, lives on.
  std::optional<speech::Mic> held(std::move(*mic));
  held.reset();
  const auto until = std::chrono::steady_clock::now() + 2s;
  speech::Chunk chunk;
  speech::Recv r;
  while ((r = rx.recv_for(100ms, chunk)) != speech::Recv::Closed) ASSERT_LT(std::chrono::steady_clock::now(), until);
}

TEST(PulseMissing, NoServerMeansNoDevicesAndNoMicrophone) {
  setenv("PULSE_SERVER", "unix:/nonexistent/socket", 1);
  auto names = speech::list_inputs();
  // A missing server counts as having no devices, unlike a silent one, which is an error.
  ASSERT_TRUE(names) << names.error();
  EXPECT_TRUE(names->empty());
  auto mic = speech::Mic::open(std::nullopt);
  ASSERT_FALSE(mic);
  EXPECT_EQ(mic.error(), "No microphone found.");
  // The environment outlives this test, so the dead address is removed again.
  unsetenv("PULSE_SERVER");
}

}  // namespace
