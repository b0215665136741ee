/*
 * Checks the resampler to 16 kHz by its starting state, its output count, its gain and its exact
 * sample values. Input goes in through process, which keeps history between calls, so most tests
 * feed small blocks and join what comes out. Two helpers give the expected results independently:
 * expected_count computes how many outputs are due, and reference runs the whole filter over the
 * complete input at once.
 */
#include "speech/resample.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace {

struct RateCase {
  std::uint32_t rate;
  double ratio;
  std::size_t half;
  double cutoff;
};

// The half width is ceil(max(ratio, 1) * 32 / 3): 44100 / 16000 = 2.75625 gives 29.4, so 30. Below
// 16 kHz the ratio no longer counts, so 8000 gets the same 11 and 0.92 as 16000.
TEST(Resampler, StartsWithTheFilterOfTheDeviceRate) {
  const RateCase cases[] = {
      {16000, 1.0, 11, 0.92}, {44100, 2.75625, 30, 0.333787}, {48000, 3.0, 32, 0.306667},
      {96000, 6.0, 64, 0.153333}, {8000, 0.5, 11, 0.92},
  };
  for (const auto& c : cases) {
    speech::Resampler r(c.rate);
    EXPECT_DOUBLE_EQ(r.ratio, c.ratio) << c.rate;
    EXPECT_EQ(r.half, c.half) << c.rate;
    EXPECT_NEAR(r.cutoff, c.cutoff, 1e-6) << c.rate;
    // Starting just past the leading zeros puts the first output on the first input sample.
    EXPECT_DOUBLE_EQ(r.pos, static_cast<double>(c.half)) << c.rate;
    EXPECT_EQ(r.buffer.size(), c.half) << c.rate;
  }
}

// Outputs k = 0, 1, ... sit at input position k * ratio and need `half` + 1 samples beyond it.
std::size_t expected_count(double ratio, std::size_t half, std::size_t n) {
  const double room = static_cast<double>(n) - static_cast<double>(half) - 1.0;
  // Output k is due while k * ratio < room, hence the ceiling: 35 samples at 48 kHz leave room 2,
  // and 2 / 3 rounds up to one output. The check for zero keeps a negative value from being
  // converted to an unsigned type.
  return room <= 0 ? 0 : static_cast<std::size_t>(std::ceil(room / ratio));
}

TEST(Resampler, YieldsOneSamplePerRatioAfterTheLookAhead) {
  for (std::uint32_t rate : {16000u, 44100u, 48000u}) {
    speech::Resampler r(rate);
    const std::size_t block = rate / 100;  // 10 ms buffers
    std::size_t in = 0, out = 0;
    for (int i = 0; i < 300; ++i) {
      out += r.process(std::vector<float>(block, 0.1f)).size();
      in += block;
      const auto want = expected_count(r.ratio, r.half, in);
      // The smaller count is taken from the larger because unsigned subtraction would wrap.
      EXPECT_LE(out > want ? out - want : want - out, 1u) << rate << " after " << in;
    }
    // Three seconds in: 48000 outputs less the look-ahead.
    EXPECT_NEAR(static_cast<double>(out), 48000.0 - static_cast<double>(r.half + 1) / r.ratio, 1.5) << rate;
    // History stays bounded: at most the filter's width plus one buffer.
    EXPECT_LE(r.buffer.size(), 2 * r.half + 2 + static_cast<std::size_t>(r.ratio) + 1) << rate;
  }
}

TEST(Resampler, HoldsBackABufferShorterThanTheLookAhead) {
  speech::Resampler r(48000);
  EXPECT_TRUE(r.process(std::vector<float>(32, 1.0f)).empty());
  // 35 samples are now in, past the 33 that have to be exceeded, and the second output would need
  // more than 36.
  EXPECT_EQ(r.process(std::vector<float>(3, 1.0f)).size(), 1u);
}

TEST(Resampler, PassesAConstantWithUnitGain) {
  for (std::uint32_t rate : {16000u, 44100u, 48000u}) {
    speech::Resampler r(rate);
    std::vector<float> out;
    for (int i = 0; i < 20; ++i) {
      auto o = r.process(std::vector<float>(rate / 50, 0.5f));
      out.insert(out.end(), o.begin(), o.end());
    }
    // Once the initial zeros have left the window, a constant comes out unchanged.
    const std::size_t settled = static_cast<std::size_t>(2.0 * static_cast<double>(r.half) / r.ratio) + 2;
    ASSERT_GT(out.size(), settled + 100);
    for (std::size_t i = settled; i < out.size(); ++i) ASSERT_NEAR(out[i], 0.5f, 1e-6f) << rate << " at " << i;
    EXPECT_LT(out.front(), 0.49f) << rate;  // the start still sees the zeros
  }
}

// The filter exactly as written down: every tap's sine and cosine evaluated on its own.
std::vector<float> reference(std::uint32_t rate, const std::vector<float>& input) {
  const double ratio = rate / 16000.0, cutoff = std::min(0.92 / ratio, 0.92);
  const auto half = static_cast<std::size_t>(std::ceil(std::max(ratio, 1.0) * 32.0 / 3.0));
  std::vector<float> buffer(half, 0.0f);
  buffer.insert(buffer.end(), input.begin(), input.end());
  std::vector<float> out;
  const double h = static_cast<double>(half);
  // The strict bound keeps the last tap, c + half, inside the buffer and agrees with
  // expected_count.
  for (double pos = h; pos + h + 1 < static_cast<double>(buffer.size()); pos += ratio) {
    const auto c = static_cast<long>(std::floor(pos));
    double sum = 0, acc = 0;
    for (long j = c - static_cast<long>(half) + 1; j <= c + static_cast<long>(half); ++j) {
      const double d = j - pos;
      // Near d = 0 the quotient would be 0 / 0, so its limit, the cutoff, is used.
      const double s = std::abs(cutoff * d) < 1e-9 ? cutoff : cutoff * std::sin(M_PI * cutoff * d) / (M_PI * cutoff * d);
      const double w = std::abs(d) < h ? 0.5 + 0.5 * std::cos(M_PI * d / h) : 0.0;
      sum += s * w;
      acc += s * w * buffer[static_cast<std::size_t>(j)];
    }
    // Dividing by the sum of the weights gives a constant input unit gain wherever pos falls
    // between samples.
    out.push_back(static_cast<float>(acc / sum));
  }
  return out;
}

TEST(Resampler, MatchesTheFilterEvaluatedTapByTap) {
  for (std::uint32_t rate : {16000u, 22050u, 44100u, 48000u, 8000u}) {
    std::vector<float> input(rate / 2);
    std::uint32_t seed = 12345;
    // The product wraps modulo 2^32, and its top 24 bits, scaled, give repeatable noise from -0.5
    // up to just under 0.5.
    for (auto& x : input) x = static_cast<float>((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f - 0.5f;
    speech::Resampler r(rate);
    std::vector<float> out;
    // The pieces do not divide the input evenly at most rates, so the last one may be shorter and
    // windows cross the joins.
    for (std::size_t i = 0; i < input.size(); i += 441) {
      auto o = r.process(std::span(input).subspan(i, std::min<std::size_t>(441, input.size() - i)));
      out.insert(out.end(), o.begin(), o.end());
    }
    const auto want = reference(rate, input);
    ASSERT_NEAR(static_cast<double>(out.size()), static_cast<double>(want.size()), 1.0) << rate;
    for (std::size_t i = 0; i < std::min(out.size(), want.size()); ++i) ASSERT_NEAR(out[i], want[i], 1e-6f) << rate << " at " << i;
  }
}

TEST(Resampler, KeepsAnImpulseInPlaceAndRemovesAToneAboveTheNewNyquist) {
  speech::Resampler r(48000);
  std::vector<float> in(48000, 0.0f);
  in[4800] = 1.0f;
  auto out = r.process(in);
  const auto peak = std::max_element(out.begin(), out.end()) - out.begin();
  // Input 4800 divided by the ratio 3 is output 1600, so the leading zeros add no delay.
  EXPECT_EQ(peak, 1600);

  // 12 kHz lies above 8 kHz: almost nothing gets through.
  speech::Resampler low(48000);
  std::vector<float> tone(48000);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<float>(std::sin(2 * M_PI * 12000.0 * i / 48000.0));
  auto filtered = low.process(tone);
  double energy = 0;
  // Skips the first outputs, where the tone's sudden start against the zeros is not yet filtered
  // as a steady tone.
  for (std::size_t i = 100; i < filtered.size(); ++i) energy += filtered[i] * filtered[i];
  // A full-scale sine has an RMS of about 0.707, so 0.02 means a cut of roughly 31 dB.
  EXPECT_LT(std::sqrt(energy / static_cast<double>(filtered.size() - 100)), 0.02);
}

}  // namespace
