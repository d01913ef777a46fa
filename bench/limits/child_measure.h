// A conversion measured in a child process of its own: its outcome, peak resident memory and time.
#pragma once

#include <filesystem>

namespace korvane::bench {

// The child's arguments: convert INPUT to OUTPUT.
inline constexpr const char* kConvert = "--convert";

// Runs this program again as `/proc/self/exe --convert input output`, a fresh process holding
// none of the memory that made the inputs; prints the outcome, the child's peak RSS and the time.
void Measure(const char* name, const std::filesystem::path& input, const std::filesystem::path& output);

}  // namespace korvane::bench
