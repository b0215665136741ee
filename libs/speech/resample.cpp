#include "speech/resample.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace speech {

Resampler::Resampler(std::uint32_t device_rate) {
  ratio = static_cast<double>(device_rate) / 16000.0;
  cutoff = std::min(0.92 / ratio, 0.92);
  half = static_cast<std::size_t>(std::ceil(std::max(ratio, 1.0) * 32.0 / 3.0));
  pos = static_cast<double>(half);
  buffer.assign(half, 0.0f);
}

std::vector<float> Resampler::process(std::span<const float> input) {
  buffer.insert(buffer.end(), input.begin(), input.end());
  const double n = static_cast<double>(buffer.size());
  const double h = static_cast<double>(half);
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(std::floor(static_cast<double>(input.size()) / ratio)) + 1);

  constexpr double pi = std::numbers::pi;
  while (pos + h + 1.0 < n) {
    const auto c = static_cast<std::ptrdiff_t>(std::floor(pos));
    double sum = 0.0, acc = 0.0;
    for (std::ptrdiff_t j = c - static_cast<std::ptrdiff_t>(half) + 1; j <= c + static_cast<std::ptrdiff_t>(half); ++j) {
      const double d = static_cast<double>(j) - pos;
      const double x = cutoff * d;
      const double s = std::abs(x) < 1e-9 ? cutoff : cutoff * std::sin(pi * x) / (pi * x);
      const double w = std::abs(d) < h ? 0.5 + 0.5 * std::cos(pi * d / h) : 0.0;
      sum += s * w;
      // j can only fall below 0 before the first `half` zeros have been consumed, which the
      // initial position rules out; the guard keeps a hand-built state from reading out of range.
      if (j >= 0) acc += s * w * static_cast<double>(buffer[static_cast<std::size_t>(j)]);
    }
    out.push_back(static_cast<float>(acc / sum));
    pos += ratio;
  }

  const auto consumed = static_cast<std::ptrdiff_t>(std::floor(pos)) - static_cast<std::ptrdiff_t>(half);
  if (consumed > 0) {
    const auto m = std::min(static_cast<std::size_t>(consumed), buffer.size());
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(m));
    pos -= static_cast<double>(m);
  }
  return out;
}

}  // namespace speech
