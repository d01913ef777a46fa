#include "faithful/autocorrelation.h"

#include <bit>
#include <cmath>
#include <complex>
#include <numbers>
#include <utility>

namespace korvane::faithful {

namespace {

using Complex = std::complex<double>;

// Multiplied by hand: the library's product checks for infinities at every butterfly.
Complex Times(Complex a, Complex b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// The discrete Fourier transform in place, its length a power of two; `inverse` unscaled.
void Transform(std::vector<Complex>& a, bool inverse) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; (j & bit) != 0; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // Each root from its own sine and cosine: products of roots would gather error with the length.
  std::vector<Complex> roots(n / 2);
  const double sign = inverse ? 1.0 : -1.0;
  for (std::size_t k = 0; k < n / 2; ++k) {
    const double angle = sign * 2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    roots[k] = {std::cos(angle), std::sin(angle)};
  }
  for (std::size_t half = 1; half < n; half <<= 1) {
    const std::size_t stride = n / (2 * half);
    for (std::size_t i = 0; i < n; i += 2 * half) {
      for (std::size_t j = 0; j < half; ++j) {
        const Complex u = a[i + j], v = Times(a[i + j + half], roots[j * stride]);
        a[i + j] = u + v;
        a[i + j + half] = u - v;
      }
    }
  }
}

}  // namespace

std::vector<std::int64_t> Autocorrelation(std::span<const std::uint8_t> bytes, std::size_t most) {
  // Padded past the longest lag, so that no product wraps round; the sums are whole numbers far
  // below 2^53 whose rounding errors here stay far below one half, so rounding gives them exactly.
  const std::size_t n = std::bit_ceil(std::max<std::size_t>(bytes.size() + most + 1, 2));
  std::vector<Complex> spectrum(n);
  for (std::size_t i = 0; i < bytes.size(); ++i) spectrum[i] = bytes[i] - 128.0;
  Transform(spectrum, false);
  for (Complex& bin : spectrum) bin = std::norm(bin);
  Transform(spectrum, true);
  std::vector<std::int64_t> sums(most + 1, 0);
  for (std::size_t lag = 0; lag <= most && lag < bytes.size(); ++lag)
    sums[lag] = std::llround(spectrum[lag].real() / static_cast<double>(n));
  return sums;
}

}  // namespace korvane::faithful
