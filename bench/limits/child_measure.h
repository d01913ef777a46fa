// A conversion measured in a child process of its own: its outcome, peak resident memory and time.
#pragma once

#include <filesystem>

namespace korvane::bench {

// The child's arguments: convert INPUT to OUTPUT; or faithfully, looped 100 times, with a
// preview PICTURE as well.
inline constexpr const char* kConvert = "--convert";
inline constexpr const char* kPreview = "--preview";

// Runs this program again as `/proc/self/exe --convert input output` (with `picture`:
// `--preview input output picture`), a fresh process holding none of the memory that made the
// inputs; prints the outcome, the child's peak RSS, the time and the picture's size.
void Measure(const char* name, const std::filesystem::path& input, const std::filesystem::path& output,
             const std::filesystem::path& picture = {});

}  // namespace korvane::bench
