/*
 * Derives output names from the path's text alone, without looking at the disk; OutputPathIn drops
 * the input's folders before the extension changes.
 */
#include "cli/output_path.h"

#include <filesystem>

namespace korvane {

std::string DefaultOutputPath(const std::string& input) {
  return std::filesystem::path(input).replace_extension(".mid").string();
}

std::string OutputPathIn(const std::string& folder, const std::string& input) {
  return (std::filesystem::path(folder) / DefaultOutputPath(std::filesystem::path(input).filename().string())).string();
}

}  // namespace korvane
