#pragma once
// Converts mono audio at a device's own rate to the 16 kHz the recogniser expects, with a
// windowed-sinc filter evaluated directly for every output sample.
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

  explicit Resampler(std::uint32_t device_rate);

  std::vector<float> process(std::span<const float> input);
};

}  // namespace speech
