// Running korvane-cli as a child process in a scratch folder, for the command-line and fault tests.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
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

// How the child is started, beyond its arguments.
struct CliSetup {
  std::optional<rlim_t> file_size_limit{};  // RLIMIT_FSIZE, in bytes
  bool on_terminal = false;               // standard error a raw pseudo-terminal; `err` is what reached it
  unsigned short terminal_columns = 0;    // its width (0: the pseudo-terminal's default, none)
  std::vector<int> closed{};              // descriptors (0, 1, 2) closed in the child
  bool output_reader_gone = false;        // standard output a pipe whose reading end is closed
  std::optional<uid_t> user{};            // run as this user (and group), when the tests are root
  std::vector<std::string> wrapper{};     // a program run first, korvane-cli and `args` after it
  // Called on a thread of its own once the child runs, with its pid and the terminal's end
  // (-1 without one); the run's streams are read meanwhile.
  std::function<void(pid_t child, int terminal)> while_running{};
};

// Runs the program with `args` (no shell between) in the folder `cwd`, capturing both streams.
CliRun RunCli(const std::filesystem::path& cwd, const std::vector<std::string>& args, const CliSetup& setup);
CliRun RunCli(const std::filesystem::path& cwd, const std::vector<std::string>& args,
              std::optional<rlim_t> file_size_limit = std::nullopt);

// RunCli with standard error on a terminal (a raw pseudo-terminal); `err` is what reached it.
CliRun RunCliOnTerminal(const std::filesystem::path& cwd, const std::vector<std::string>& args);

// Starts the program with `args` in the folder `cwd`, its streams those of the tests, and returns
// at once: its pid, -1 when it cannot be started.
pid_t StartCli(const std::vector<std::string>& args, const std::filesystem::path& cwd = ".");

// Waits for `pid`: its exit status, or 128 + the signal that ended it.
int WaitFor(pid_t pid);

// Copies a fixture into `folder` under `name`, writable like any file of the user's.
void AddFixture(const ScratchFolder& folder, const std::string& fixture, const std::string& name);

// Paths of all entries below `folder`, subfolders included, relative to it and sorted.
std::vector<std::string> AllEntries(const ScratchFolder& folder);

}  // namespace korvane::cli_testing
