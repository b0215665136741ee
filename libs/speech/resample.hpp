#pragma once
// Converts mono audio at a device's own rate to the 16 kHz the recogniser expects, with a
// windowed-sinc filter evaluated for every output sample (no table of filter weights).
//
//   speech::Resampler r(48000);
//   std::vector<float> out = r.process(block);  // about block.size() / 3 samples
//
// The output lags the input by `half` input samples; the first calls of a stream return fewer
// samples (or none) while the filter's look-ahead fills. Not thread-safe: one stream, one owner.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace speech {

inline constexpr std::uint32_t kRate = 16000;

struct Resampler {
  std::vector<float> buffer;  // input samples not yet consumed, with `half` samples of history
  double ratio = 1.0;         // input samples per output sample
  double cutoff = 0.92;       // low-pass corner as a fraction of the input Nyquist frequency
  std::size_t half = 11;      // filter half-width in input samples
  double pos = 11;            // position of the next output sample in `buffer`

  // sin and cos of k steps of the sinc's and the window's phase, k = 0 .. 2 * half - 1: with them
  // the filter of each output sample needs four sines and cosines instead of four per tap.
  std::vector<double> sinc_sin, sinc_cos, hann_sin, hann_cos;
  std::vector<double> weights;  // the weights of the last output sample ...
  double weights_frac = -1.0;   // ... and its fractional position (none yet)

  explicit Resampler(std::uint32_t device_rate);

  std::vector<float> process(std::span<const float> input);
};

}  // namespace speech
