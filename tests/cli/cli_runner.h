// Running korvane-cli as a child process in a scratch folder, for the command-line tests.
#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace korvane::cli_testing {

using testing::Bytes;
using testing::FixturePath;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

struct CliRun {
  int exit_status = -1;  // 128 + the signal's number when a signal ended the program
  std::string out;
  std::string err;
};

// Runs the program with `args` (no shell between) in the folder `cwd`, capturing both streams.
// With `file_size_limit`, the program runs under that RLIMIT_FSIZE, in bytes.
CliRun RunCli(const std::filesystem::path& cwd, const std::vector<std::string>& args,
              std::optional<rlim_t> file_size_limit = std::nullopt);

// RunCli with standard error on a terminal (a raw pseudo-terminal); `err` is what reached it.
CliRun RunCliOnTerminal(const std::filesystem::path& cwd, const std::vector<std::string>& args);

// Copies a fixture into `folder` under `name`, writable like any file of the user's.
void AddFixture(const ScratchFolder& folder, const std::string& fixture, const std::string& name);

// Paths of all entries below `folder`, subfolders included, relative to it and sorted.
std::vector<std::string> AllEntries(const ScratchFolder& folder);

}  // namespace korvane::cli_testing
