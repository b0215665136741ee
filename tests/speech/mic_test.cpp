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
  EXPECT_EQ(speech::mix_to_mono<std::int16_t>(std::vector<std::int16_t>{32767, 32767}, 2), (V{32767.0f / 32768.0f}));
  EXPECT_EQ(speech::mix_to_mono<std::int16_t>(std::vector<std::int16_t>{-32768}, 1), (V{-1.0f}));
  EXPECT_EQ(speech::mix_to_mono<std::int32_t>(std::vector<std::int32_t>{1 << 30, 1 << 30}, 2), (V{0.5f}));
  EXPECT_EQ(speech::mix_to_mono<std::int32_t>(std::vector<std::int32_t>{INT32_MIN, 0}, 2), (V{-0.5f}));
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
  speech::deliver<std::int16_t>(std::vector<std::int16_t>(40, 1000), 2, r, tx);  // 20 frames: inside the look-ahead
  EXPECT_EQ(rx.try_recv(got), speech::Recv::Empty);
  speech::deliver<std::int16_t>(std::vector<std::int16_t>(960, 16384), 2, r, tx);  // 10 ms of stereo
  ASSERT_EQ(rx.try_recv(got), speech::Recv::Item);
  EXPECT_GT(got.size(), 100u);
  EXPECT_EQ(rx.try_recv(got), speech::Recv::Empty);
}

TEST(Deliver, IgnoresAReceiverThatIsGone) {
  auto [tx, rx] = speech::channel<speech::Chunk>();
  { auto gone = std::move(rx); }
  speech::Resampler r(16000);
  speech::deliver<float>(std::vector<float>(1600, 0.5f), 1, r, tx);  // must not throw or block
  SUCCEED();
}

class PulseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!speech_test::have("pulseaudio") || !speech_test::have("paplay")) GTEST_SKIP() << "PulseAudio not installed";
    daemon = std::make_unique<speech_test::PulseDaemon>();
    ASSERT_TRUE(daemon->ready()) << "private PulseAudio server did not start";
  }
  std::unique_ptr<speech_test::PulseDaemon> daemon;
};

TEST_F(PulseTest, ListsInputDevicesByDescriptionWithoutMonitors) {
  const auto names = speech::input_names();
  EXPECT_EQ(names, (std::vector<std::string>{"Test Microphone", "Deep Microphone"}));
}

TEST_F(PulseTest, OpensTheNamedDeviceAndFallsBackToTheDefault) {
  for (std::optional<std::string> name : {std::optional<std::string>("Test Microphone"),
                                          std::optional<std::string>("No Such Microphone"),
                                          std::optional<std::string>(""), std::optional<std::string>()}) {
    auto mic = speech::Mic::open(name);
    ASSERT_TRUE(mic) << mic.error();
    EXPECT_EQ(mic->rate, 44100u);
  }
}

TEST_F(PulseTest, RefusesAFormatItCannotMix) {
  auto mic = speech::Mic::open("Deep Microphone");
  ASSERT_FALSE(mic);
  EXPECT_EQ(mic.error(), "Unsupported microphone format: I24");
}

TEST_F(PulseTest, CapturesPlayedSoundAt16kHz) {
  auto mic = speech::Mic::open(std::nullopt);
  ASSERT_TRUE(mic) << mic.error();
  // Wait until capture runs before playing anything.
  speech::Chunk chunk;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (mic->rx.recv_for(100ms, chunk) != speech::Recv::Item) ASSERT_LT(std::chrono::steady_clock::now(), deadline);
  std::thread player([&] { daemon->play(daemon->say("John three sixteen")); });
  double peak = 0;
  std::size_t samples = 0;
  const auto stop = std::chrono::steady_clock::now() + 4s;
  while (std::chrono::steady_clock::now() < stop) {
    if (mic->rx.recv_for(100ms, chunk) == speech::Recv::Item) {
      samples += chunk.size();
      for (float s : chunk) peak = std::max(peak, static_cast<double>(std::abs(s)));
    }
  }
  player.join();
  EXPECT_GT(peak, 0.05);
  EXPECT_NEAR(static_cast<double>(samples), 64000.0, 16000.0);  // about 4 s of 16 kHz audio

  // Dropping the microphone closes the channel for a reader that still holds it.
  auto rx = std::move(mic->rx);
  std::optional<speech::Mic> held(std::move(*mic));
  held.reset();
  const auto until = std::chrono::steady_clock::now() + 2s;
  speech::Recv r;
  while ((r = rx.recv_for(100ms, chunk)) != speech::Recv::Closed) ASSERT_LT(std::chrono::steady_clock::now(), until);
}

TEST(PulseMissing, NoServerMeansNoDevicesAndNoMicrophone) {
  setenv("PULSE_SERVER", "unix:/nonexistent/socket", 1);
  EXPECT_TRUE(speech::input_names().empty());
  auto mic = speech::Mic::open(std::nullopt);
  ASSERT_FALSE(mic);
  EXPECT_EQ(mic.error(), "No microphone found.");
  unsetenv("PULSE_SERVER");
}

}  // namespace
