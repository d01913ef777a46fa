#include "faithful/autocorrelation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <utility>

namespace korvane::faithful {

// Each root of unity from its own sine and cosine: products of roots would gather error with the
// length. A transform of length n takes root k of n/2 at butterfly j of the stage of half-length
// h as k = j * n / (2h); the roots are laid out stage after stage, h of them at h - 1, so that a
// stage reads them in order.
Twiddles::Twiddles(std::size_t n) : re(n > 1 ? n - 1 : 0), im(re.size()) {
  std::vector<double> cos(n / 2), sin(n / 2);
  for (std::size_t k = 0; k < n / 2; ++k) {
    const double angle = -2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    cos[k] = std::cos(angle);
    sin[k] = std::sin(angle);
  }
  for (std::size_t half = 1; half < n; half <<= 1)
    for (std::size_t j = 0; j < half; ++j) {
      re[half - 1 + j] = cos[j * (n / (2 * half))];
      im[half - 1 + j] = sin[j * (n / (2 * half))];
    }
}

namespace {

// The discrete Fourier transform of re + i im in place, its length a power of two; unscaled.
// Kept apart, the real and imaginary parts of a stage's butterflies are worked in vectors; each
// value is the one a product and sum of complex numbers, multiplied out by hand, would give.
void Transform(std::vector<double>& re, std::vector<double>& im, const Twiddles& roots) {
  const std::size_t n = re.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; (j & bit) != 0; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  for (std::size_t half = 1; half < n; half <<= 1) {
    const double* const wr = roots.re.data() + half - 1;
    const double* const wi = roots.im.data() + half - 1;
    for (std::size_t i = 0; i < n; i += 2 * half) {
      double* const ur = re.data() + i;
      double* const ui = im.data() + i;
      double* const tr = ur + half;
      double* const ti = ui + half;
      for (std::size_t j = 0; j < half; ++j) {
        const double vr = tr[j] * wr[j] - ti[j] * wi[j];
        const double vi = tr[j] * wi[j] + ti[j] * wr[j];
        tr[j] = ur[j] - vr;
        ti[j] = ui[j] - vi;
        ur[j] = ur[j] + vr;
        ui[j] = ui[j] + vi;
      }
    }
  }
}

}  // namespace

std::vector<std::int64_t> Autocorrelation(std::span<const std::uint8_t> bytes, std::size_t most) {
  // Padded past the longest lag, so that no product wraps round; the sums are whole numbers far
  // below 2^53 whose rounding errors here stay far below one half, so rounding gives them exactly.
  const std::size_t n = std::bit_ceil(std::max<std::size_t>(bytes.size() + most + 1, 2));
  std::vector<double> re(n, 0.0), im(n, 0.0);
  for (std::size_t i = 0; i < bytes.size(); ++i) re[i] = bytes[i] - 128.0;
  Twiddles roots(n);
  Transform(re, im, roots);
  for (std::size_t k = 0; k < n; ++k) {
    re[k] = re[k] * re[k] + im[k] * im[k];
    im[k] = 0;
  }
  // The inverse's roots are the conjugates: whatever their last bits, the sums round the same.
  for (double& part : roots.im) part = -part;
  Transform(re, im, roots);
  std::vector<std::int64_t> sums(most + 1, 0);
  for (std::size_t lag = 0; lag <= most && lag < bytes.size(); ++lag)
    sums[lag] = std::llround(re[lag] / static_cast<double>(n));
  return sums;
}

Period StrongestPeriod(std::span<const std::uint8_t> bytes, double rate, double lowest, double highest) {
  if (rate <= 0) return {};
  const auto least_lag = static_cast<std::size_t>(std::max(2.0, rate / highest));
  const auto most_lag = std::min(bytes.size() / 2, static_cast<std::size_t>(rate / lowest));
  if (least_lag >= most_lag) return {};
  // Each lag's sum of products against the energy of the bytes it pairs; both whole sums, or
  // halves, so this is the quotient the products added one by one would give.
  const std::vector<std::int64_t> products = Autocorrelation(bytes, most_lag + 1);
  std::vector<std::int64_t> squares(bytes.size() + 1, 0);  // of the first i bytes
  for (std::size_t i = 0; i < bytes.size(); ++i) squares[i + 1] = squares[i] + (bytes[i] - 128) * (bytes[i] - 128);
  auto correlation = [&](std::size_t lag) {
    if (lag >= bytes.size()) return 0.0;
    const std::int64_t twice_energy = squares[bytes.size() - lag] + squares[bytes.size()] - squares[lag];
    const double energy = 0.5 * static_cast<double>(twice_energy);
    return energy > 0 ? static_cast<double>(products[lag]) / energy : 0.0;
  };
  // Past the waveform's first fall below zero, so that a slow wave's nearness to itself a few
  // bytes on is not taken for a period.
  std::vector<double> r(most_lag + 2, 0.0);
  std::size_t from = 1;
  while (from <= most_lag && (r[from] = correlation(from)) >= 0) ++from;
  double best = 0;
  for (std::size_t lag = from; lag <= most_lag + 1 && lag < bytes.size(); ++lag) {
    r[lag] = correlation(lag);
    if (lag >= least_lag && lag <= most_lag) best = std::max(best, r[lag]);
  }
  // The shortest period that repeats nearly as well as the best: its multiples repeat too.
  for (std::size_t lag = std::max(from, least_lag); lag <= most_lag; ++lag) {
    if (r[lag] < 0.9 * best || r[lag] < r[lag - 1] || r[lag] < r[lag + 1]) continue;
    // Between whole bytes, where the parabola through the peak and its neighbours tops.
    const double bend = r[lag - 1] - 2 * r[lag] + r[lag + 1];
    const double shift = bend < 0 ? 0.5 * (r[lag - 1] - r[lag + 1]) / bend : 0.0;
    return {rate / (static_cast<double>(lag) + shift), best};
  }
  return {0, best};
}

PowerSpectra::PowerSpectra(std::size_t n) : roots_(n), re_(n), im_(n) {}

void PowerSpectra::AddTo(std::span<const double> values, std::span<double> power) {
  const std::size_t n = re_.size();
  std::fill(re_.begin(), re_.end(), 0.0);
  std::fill(im_.begin(), im_.end(), 0.0);
  std::copy_n(values.begin(), std::min(values.size(), n), re_.begin());
  Transform(re_, im_, roots_);
  for (std::size_t k = 0; k < power.size() && k <= n / 2; ++k) power[k] += re_[k] * re_[k] + im_[k] * im_[k];
}

}  // namespace korvane::faithful
