/*
 * Runs one whole replacement through OutputFile, reaching Commit only when Write has succeeded, so
 * incomplete contents never take the name.
 */
#include "io/replace_file.h"

#include "io/output_file.h"

namespace korvane {

Result<void> ReplaceFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  auto file = OutputFile::Open(path, {.replace = true});
  if (!file) return file.error();
  if (auto written = file->Write(bytes); !written) return written;
  return file->Commit();
}

}  // namespace korvane
