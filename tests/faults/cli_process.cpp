/*
 * Spawns the program with an argument vector built here and folds its wait status into one number;
 * the -1 of a failed start passes through WaitFor as -1.
 */
#include "cli_process.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace korvane::testing {

pid_t StartCli(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
  std::vector<std::string> words = {KORVANE_CLI};
  words.insert(words.end(), args.begin(), args.end());
  // These point into the strings of `words`, which must stay alive and unchanged until the spawn.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, KORVANE_CLI, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  // SIGINT, signal 2, gives 130.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace korvane::testing
