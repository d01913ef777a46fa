#include "faithful/autocorrelation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <numbers>
#include <utility>

namespace korvane::faithful {

namespace {

using Complex = std::complex<double>;

// The roots of a transform of length n, a power of two: root k is e^(-2 pi i k / n), each from
// its own sine and cosine, as products of roots would gather error with the length.
std::vector<Complex> RootsOf(std::size_t n) {
  std::vector<Complex> roots(n / 2);
  for (std::size_t k = 0; k < n / 2; ++k) {
    const double angle = -2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    roots[k] = {std::cos(angle), std::sin(angle)};
  }
  return roots;
}

// RootsOf(n), from the sines and cosines of the first eighth of the turn and the circle's
// symmetries for the rest: each within a unit in the last place of its own, for transforms whose
// sums are rounded to whole numbers after.
std::vector<Complex> RootsBySymmetryOf(std::size_t n) {
  if (n < 8) return RootsOf(n);
  std::vector<Complex> roots(n / 2);
  const std::size_t eighth = n / 8, quarter = n / 4;
  for (std::size_t k = 0; k <= eighth; ++k) {
    const double angle = -2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    const double c = std::cos(angle), s = std::sin(angle);
    roots[k] = {c, s};
    roots[quarter - k] = {-s, -c};  // a quarter turn back from the root of -k
    roots[quarter + k] = {s, -c};   // a quarter turn on from root k
    if (k != 0) roots[2 * quarter - k] = {-c, s};
  }
  return roots;
}

// The discrete Fourier transform in place, its length n a power of two, `roots` RootsOf(m) for
// a power of two m no smaller than n (every (m / n)th of them is a root of n).
void Transform(std::vector<Complex>& a, const std::vector<Complex>& roots) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; (j & bit) != 0; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // Multiplied by hand (the library's product checks for infinities at every butterfly), over
  // the parts as doubles: a whole complex value stored and loaded back in one piece would
  // wait for its two halves' stores at every butterfly.
  double* const parts = reinterpret_cast<double*>(a.data());
  const double* const root_parts = reinterpret_cast<const double*>(roots.data());
  for (std::size_t half = 1; half < n; half <<= 1) {
    const std::size_t stride = roots.size() / half;
    for (std::size_t i = 0; i < n; i += 2 * half) {
      for (std::size_t j = 0; j < half; ++j) {
        double* const u = parts + 2 * (i + j);
        double* const x = u + 2 * half;
        const double* const root = root_parts + 2 * j * stride;
        const double vr = x[0] * root[0] - x[1] * root[1], vi = x[0] * root[1] + x[1] * root[0];
        const double ur = u[0], ui = u[1];
        u[0] = ur + vr;
        u[1] = ui + vi;
        x[0] = ur - vr;
        x[1] = ui - vi;
      }
    }
  }
}

// The transform of `values`, n real ones (n even), at bins 0 to n / 2, `roots` RootsOf(n): one
// complex transform of half the length, the even values its real parts and the odd its
// imaginary ones, then pulled apart.
// Into `bins`, with `packed` for the half-length transform: room a caller may keep between calls.
void RealTransform(std::span<const double> values, const std::vector<Complex>& roots, std::vector<Complex>& packed,
                   std::vector<Complex>& bins) {
  const std::size_t half = values.size() / 2;
  packed.resize(half);
  for (std::size_t j = 0; j < half; ++j) packed[j] = {values[2 * j], values[2 * j + 1]};
  Transform(packed, roots);
  // Bin k of the even values is (Z[k] + conj Z[-k]) / 2, of the odd ones (Z[k] - conj Z[-k]) / 2i,
  // Z the packed transform; the odd ones' are turned by root k. Over the parts as doubles,
  // as in Transform.
  const double* const z = reinterpret_cast<const double*>(packed.data());
  bins.resize(half + 1);
  for (std::size_t k = 0; k <= half; ++k) {
    const double* const a = z + 2 * (k < half ? k : 0);
    const double* const b = z + 2 * (k == 0 ? 0 : half - k);  // conjugated below
    const double even_r = 0.5 * (a[0] + b[0]), even_i = 0.5 * (a[1] - b[1]);
    const double odd_r = 0.5 * (a[1] + b[1]), odd_i = -0.5 * (a[0] - b[0]);
    const double root_r = k < half ? roots[k].real() : -1.0, root_i = k < half ? roots[k].imag() : 0.0;
    bins[k] = {even_r + root_r * odd_r - root_i * odd_i, even_i + root_r * odd_i + root_i * odd_r};
  }
}

std::vector<Complex> RealTransform(std::span<const double> values, const std::vector<Complex>& roots) {
  std::vector<Complex> packed, bins;
  RealTransform(values, roots, packed, bins);
  return bins;
}

}  // namespace

std::vector<std::int64_t> Autocorrelation(std::span<const std::uint8_t> bytes, std::size_t most) {
  // Padded past the longest lag, so that no product wraps round; the sums are whole numbers far
  // below 2^53 whose rounding errors here stay far below one half, so rounding gives them exactly.
  const std::size_t n = std::bit_ceil(std::max<std::size_t>(bytes.size() + most + 1, 2));
  const std::vector<Complex> roots = RootsBySymmetryOf(n);
  std::vector<double> values(n, 0.0);
  for (std::size_t i = 0; i < bytes.size(); ++i) values[i] = bytes[i] - 128.0;
  std::vector<Complex> bins = RealTransform(values, roots);
  // The power spectrum is real and even, so its transform back is its transform forward.
  for (std::size_t k = 0; k < bins.size(); ++k) values[k] = std::norm(bins[k]);
  for (std::size_t k = bins.size(); k < n; ++k) values[k] = values[n - k];
  bins = RealTransform(values, roots);
  // Every lag asked for is below n / 2: the bytes and the lags together are shorter than n.
  std::vector<std::int64_t> sums(most + 1, 0);
  for (std::size_t lag = 0; lag <= most && lag < bytes.size(); ++lag)
    sums[lag] = std::llround(bins[lag].real() / static_cast<double>(n));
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

PowerSpectrum::PowerSpectrum(std::size_t n) : roots_(RootsOf(n)), values_(n), power_(n / 2 + 1) {}

std::span<const double> PowerSpectrum::Of(std::span<const double> values) {
  const std::size_t n = values_.size();
  if (n < 2) {  // one value, too few to pack in pairs: its one bin
    power_[0] = values.empty() ? 0.0 : values[0] * values[0];
    return power_;
  }
  std::fill(values_.begin(), values_.end(), 0.0);
  std::copy_n(values.begin(), std::min(values.size(), n), values_.begin());
  // Real values: one complex transform of half the length gives their bins.
  RealTransform(values_, roots_, packed_, spectrum_);
  for (std::size_t k = 0; k < power_.size(); ++k) power_[k] = std::norm(spectrum_[k]);
  return power_;
}

}  // namespace korvane::faithful
