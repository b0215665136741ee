// What the speech worker says about the microphone while it listens, pass by pass, with the
// clock in the test's hands.
#include "speech/worker.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = app::MicWatch::Clock;

struct Step {
  int at_ms;                  // since the microphone opened
  bool arrived;               // audio came within the wait
  std::vector<float> batch;   // what came
  std::vector<std::string> said;  // "status: detail" of what goes out, in order
  double level;               // -1: no level this pass
};

std::vector<std::string> said(const app::MicWatch::Pass& p) {
  std::vector<std::string> out;
  for (const auto& s : p.said) out.push_back(std::string(s.status) + ": " + std::string(s.detail));
  return out;
}

const std::string kSilent = "silent: " + std::string(app::kSilentDetail);
const std::string kNoAudio = "silent: " + std::string(app::kNoAudioDetail);
const std::string kListening = "listening: Listening…";

void run(const std::vector<Step>& steps) {
  const Clock::time_point opened{};
  app::MicWatch watch(opened, opened);
  for (const Step& s : steps) {
    const auto pass = watch.pass(opened + std::chrono::milliseconds(s.at_ms), s.arrived, s.batch);
    EXPECT_EQ(said(pass), s.said) << "at " << s.at_ms << " ms";
    if (s.level < 0) EXPECT_FALSE(pass.level) << "at " << s.at_ms << " ms";
    else EXPECT_NEAR(pass.level.value_or(-1), s.level, 1e-9) << "at " << s.at_ms << " ms";
  }
}

TEST(MicWatch, OnlyZerosForSixSecondsIsSaidOnce) {
  run({
      {50, true, {0, 0}, {}, -1},
      {5999, true, {0, 0}, {}, 0},
      {6000, true, {0, 0}, {kSilent}, -1},
      {9000, true, {0, 0}, {}, 0},
  });
}

TEST(MicWatch, ASoundBeforeSixSecondsKeepsItQuiet) {
  run({
      {100, true, {0.5f, -0.5f}, {}, 0.5},
      {150, true, {0, 0}, {}, -1},  // the next level 100 ms after the last
      {7000, true, {0, 0}, {}, 0},
  });
}

TEST(MicWatch, AStreamThatStallsIsSaidOnceAndItsReturnToo) {
  run({
      {2999, false, {}, {}, -1},
      {3000, false, {}, {kNoAudio}, -1},
      {6500, false, {}, {}, -1},  // no silence warning over a stalled stream
      {7000, true, {0, 0}, {kListening, kSilent}, 0},
      {9000, false, {}, {}, -1},
      {10000, false, {}, {kNoAudio}, -1},  // 3 s after the last audio
  });
}

}  // namespace
