// Replacing a file's contents so that a failure at any point leaves the old file as it was.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/result.h"

namespace korvane {

// Writes `bytes` to a new file of a random name, created exclusively in `path`'s folder, flushes
// it to disk and renames it over `path` (OutputFile::Open, Write and Commit, replacing). On failure (missing folder, `path` a folder, disk
// full, ...) the error names `path` and the cause; the old file is untouched and the temporary
// file is gone. Readers never see a partly written file.
Result<void> ReplaceFile(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace korvane
