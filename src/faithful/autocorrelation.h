// A waveform's transforms: its sums of products with itself shifted, for every shift at once, and its power spectrum.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvane::faithful {

// For each lag from 0 to `most`, the sum of x[i] * x[i + lag] over the bytes, each taken less
// 128: exactly, as the sums one by one would give, in the time of a few transforms of the
// bytes' length rather than one pass over them a lag.
std::vector<std::int64_t> Autocorrelation(std::span<const std::uint8_t> bytes, std::size_t most);

// The period `bytes` played at `rate` bytes a second repeat at most strongly, between `lowest`
// and `highest` Hz: its frequency (0 when none repeats nearly as well as the best does) and how
// well it repeats, the correlation of the waveform with itself a period on (below 0.5: hardly).
struct Period {
  double hz = 0;
  double clarity = 0;
};
Period StrongestPeriod(std::span<const std::uint8_t> bytes, double rate, double lowest, double highest);

// The power spectra of frames of one length, n a power of two: the transform's roots are
// worked out once for them all.
class PowerSpectrum {
 public:
  explicit PowerSpectrum(std::size_t n);
  // The power (squared magnitude) of bins 0 to n / 2 of the discrete Fourier transform of
  // `values` (at most n) padded with zeros to n; valid until the next call.
  std::span<const double> Of(std::span<const double> values);

 private:
  std::vector<std::complex<double>> roots_, packed_, spectrum_;
  std::vector<double> values_, power_;
};

}  // namespace korvane::faithful
