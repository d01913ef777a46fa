#include "cli/output_path.h"

#include <filesystem>

namespace korvane {

std::string DefaultOutputPath(const std::string& input) {
  return std::filesystem::path(input).replace_extension(".mid").string();
}

}  // namespace korvane
