#include "speech/resample.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace speech {

namespace {
constexpr double pi = std::numbers::pi;
}

Resampler::Resampler(std::uint32_t device_rate) {
  ratio = static_cast<double>(device_rate) / 16000.0;
  cutoff = std::min(0.92 / ratio, 0.92);
  half = static_cast<std::size_t>(std::ceil(std::max(ratio, 1.0) * 32.0 / 3.0));
  pos = static_cast<double>(half);
  buffer.assign(half, 0.0f);
  const std::size_t taps = 2 * half;
  sinc_sin.resize(taps);
  sinc_cos.resize(taps);
  hann_sin.resize(taps);
  hann_cos.resize(taps);
  weights.resize(taps);
  for (std::size_t k = 0; k < taps; ++k) {
    const double a = pi * cutoff * static_cast<double>(k), b = pi * static_cast<double>(k) / static_cast<double>(half);
    sinc_sin[k] = std::sin(a);
    sinc_cos[k] = std::cos(a);
    hann_sin[k] = std::sin(b);
    hann_cos[k] = std::cos(b);
  }
}

std::vector<float> Resampler::process(std::span<const float> input) {
  buffer.insert(buffer.end(), input.begin(), input.end());
  const double n = static_cast<double>(buffer.size());
  const double h = static_cast<double>(half);
  const std::size_t taps = 2 * half;
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(std::floor(static_cast<double>(input.size()) / ratio)) + 1);

  while (pos + h + 1.0 < n) {
    // Taps j = c - half + 1 .. c + half around the output position; d = j - pos. The sine of the
    // sinc and the cosine of the Hann window at tap k follow from their values at the first tap
    // by the angle-addition formulas.
    const auto c = static_cast<std::ptrdiff_t>(std::floor(pos));
    const std::ptrdiff_t first = c - static_cast<std::ptrdiff_t>(half) + 1;
    const double frac = pos - static_cast<double>(c);  // exact
    // The weights depend only on the fractional position (d = j - pos = k - half + 1 - frac,
    // rounded the same way), so a position with the same fraction as the last one, which is every
    // position when the rate is a whole multiple of 16 kHz, reuses them unchanged.
    if (frac != weights_frac) {
      weights_frac = frac;
      const double d0 = (1.0 - h) - frac;
      const double s0 = std::sin(pi * cutoff * d0), c0 = std::cos(pi * cutoff * d0);
      const double p0 = std::sin(pi * d0 / h), q0 = std::cos(pi * d0 / h);
      const double *ss = sinc_sin.data(), *sc = sinc_cos.data(), *hs = hann_sin.data(), *hc = hann_cos.data();
      double* out_w = weights.data();
      const double cut = cutoff;
      const int count = static_cast<int>(taps);
      for (int k = 0; k < count; ++k) {
        const double d = (static_cast<double>(k) + 1.0 - h) - frac;
        const double arg = cut * d;
        const double sin_arg = s0 * sc[k] + c0 * ss[k];  // sin(pi * cutoff * d)
        // Both sides of each choice are computed, so the loop has no branches and runs several
        // taps at a time; at the centre the quotient is 0/0 and is not used.
        const double quotient = cut * sin_arg / (pi * arg);
        const double s = std::abs(arg) < 1e-9 ? cut : quotient;
        const double cos_w = q0 * hc[k] - p0 * hs[k];  // cos(pi * d / half)
        const double hann = 0.5 + 0.5 * cos_w;
        const double w = std::abs(d) < h ? hann : 0.0;
        out_w[k] = s * w;
      }
    }
    // j >= 0 always holds for the positions this loop reaches (pos never falls below half).
    const float* x = buffer.data() + first;
    const double* weight = weights.data();
    // Four running sums, so the weights above can be computed several taps at a time.
    double sum[4] = {0, 0, 0, 0}, acc[4] = {0, 0, 0, 0};
    std::size_t k = 0;
    for (; k + 4 <= taps; k += 4) {
      for (std::size_t l = 0; l < 4; ++l) {
        sum[l] += weight[k + l];
        acc[l] += weight[k + l] * static_cast<double>(x[k + l]);
      }
    }
    for (; k < taps; ++k) {
      sum[0] += weight[k];
      acc[0] += weight[k] * static_cast<double>(x[k]);
    }
    out.push_back(static_cast<float>(((acc[0] + acc[1]) + (acc[2] + acc[3])) / ((sum[0] + sum[1]) + (sum[2] + sum[3]))));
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
