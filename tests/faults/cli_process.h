// Starting korvane-cli as a process with its arguments passed as they are, no shell between.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace korvane::testing {

// Starts the program with `args` in the folder `cwd`; -1 when it cannot be started.
pid_t StartCli(const std::vector<std::string>& args, const std::filesystem::path& cwd = ".");

// Waits for `pid`: its exit status, or 128 + the signal that ended it.
int WaitFor(pid_t pid);

}  // namespace korvane::testing
