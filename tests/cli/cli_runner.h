// Running korvane-cli as a child process in a scratch folder, for the command-line tests.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvane::cli_testing {

using Bytes = std::vector<std::uint8_t>;

struct CliRun {
  int exit_status = -1;  // 128 + the signal's number when a signal ended the program
  std::string out;
  std::string err;
};

// Runs the program with `args` (no shell between) in the folder `cwd`, capturing both streams.
// With `file_size_limit`, the program runs under that RLIMIT_FSIZE, in bytes.
CliRun RunCli(const std::filesystem::path& cwd, const std::vector<std::string>& args,
              std::optional<rlim_t> file_size_limit = std::nullopt);

std::filesystem::path FixturePath(const std::string& name);
Bytes ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const Bytes& bytes);

// A fresh folder under the system's temporary folder, removed with the object.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Copies a fixture in under `name`, writable like any file of the user's.
  void AddFixture(const std::string& fixture, const std::string& name) const;
  // Paths of all entries below the folder, relative to it, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::filesystem::path path_;
};

}  // namespace korvane::cli_testing
