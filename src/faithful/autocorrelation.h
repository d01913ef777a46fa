// A waveform's sums of products with itself shifted, for every shift at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvane::faithful {

// For each lag from 0 to `most`, the sum of x[i] * x[i + lag] over the bytes, each taken less
// 128: exactly, as the sums one by one would give, in the time of a few transforms of the
// bytes' length rather than one pass over them a lag.
std::vector<std::int64_t> Autocorrelation(std::span<const std::uint8_t> bytes, std::size_t most);

}  // namespace korvane::faithful
