/*
 * Runs the command-line program as a child process, in one of two ways. RunCli forks, ties the
 * child's output to pipes or a pseudo-terminal, reads both streams to their ends and then collects
 * the exit status. StartCli spawns the program on the tests' own streams and returns at once,
 * which leaves the caller to collect it with WaitFor. Both build their argument list through Words
 * and Argv, and the string list must outlive the pointers made from it. The last two functions
 * fill and list the scratch folder.
 */
#include "cli_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <spawn.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace korvane::cli_testing {

namespace {

// Call it directly after the failing call, before anything else can change errno.
void ThrowErrno(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// Reads both pipes to their ends together, so that neither can fill up and stall the child.
void Drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  // Drain takes over both descriptors and closes each one at its stream's end.
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("poll");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      // Zero bytes, or an error other than EINTR, ends the stream. On Linux the reading side of a
      // pseudo-terminal reports EIO, not 0, once its other side is closed.
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll passes over entries with a negative descriptor, so the finished stream no longer
        // wakes the loop.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

std::vector<std::string> Words(const std::vector<std::string>& args, const std::vector<std::string>& wrapper = {}) {
  std::vector<std::string> words = wrapper;
  words.push_back(KORVANE_CLI);
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

std::vector<char*> Argv(std::vector<std::string>& words) {
  std::vector<char*> argv;
  // The pointers lead into `words`, which must stay alive and unchanged while the list is in use.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

CliRun RunCli(const std::filesystem::path& cwd, const std::vector<std::string>& args, const CliSetup& setup) {
  std::vector<std::string> words = Words(args, setup.wrapper);
  std::vector<char*> argv = Argv(words);

  int out_pipe[2], err_pipe[2];
  // The close-on-exec flag keeps the original descriptors out of the program; the copies dup2
  // makes in the child do not carry it.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) ThrowErrno("pipe");
  if (!setup.on_terminal) {
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) ThrowErrno("pipe");
  } else {
    termios raw{};
    ::cfmakeraw(&raw);  // no "\n" made "\r\n": the bytes as the program wrote them
    winsize size{};
    size.ws_col = setup.terminal_columns;
    size.ws_row = 24;
    if (::openpty(&err_pipe[0], &err_pipe[1], nullptr, &raw, setup.terminal_columns ? &size : nullptr) != 0)
      ThrowErrno("openpty");
    ::fcntl(err_pipe[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(err_pipe[1], F_SETFD, FD_CLOEXEC);
  }
  if (setup.output_reader_gone) {
    ::close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  const pid_t child = ::fork();
  if (child < 0) ThrowErrno("fork");
  if (child == 0) {
    // Only async-signal-safe calls between fork and exec.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    // Done after the dup2 calls, which would otherwise open descriptors 1 and 2 again.
    for (const int fd : setup.closed) ::close(fd);
    if (setup.file_size_limit) {
      const rlimit limit{*setup.file_size_limit, *setup.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    // The group goes first: once the user is no longer root, setgid would be refused.
    if (setup.user && (::setgid(*setup.user) != 0 || ::setuid(*setup.user) != 0)) ::_exit(126);
    ::execvp(argv[0], argv.data());  // a wrapper is found on the PATH
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  std::thread watcher;
  if (setup.while_running) watcher = std::thread(setup.while_running, child, setup.on_terminal ? err_pipe[0] : -1);
  CliRun run;
  // Drain counts on two real descriptors: given -1 it would wait for an end that cannot come.
  // /dev/null ends at the first read.
  if (out_pipe[0] < 0) out_pipe[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // A stream ends when the last copy of its writing end is closed, which is why the parent closed
  // its own two above.
  Drain(out_pipe[0], err_pipe[0], run.out, run.err);
  // Joined before WaitFor reaps the child, so the pid the watcher holds cannot have passed to
  // another process.
  if (watcher.joinable()) watcher.join();
  run.exit_status = WaitFor(child);
  return run;
}

CliRun RunCli(const std::filesystem::path& cwd, const std::vector<std::string>& args,
              std::optional<rlim_t> file_size_limit) {
  return RunCli(cwd, args, CliSetup{.file_size_limit = file_size_limit});
}

CliRun RunCliOnTerminal(const std::filesystem::path& cwd, const std::vector<std::string>& args) {
  return RunCli(cwd, args, CliSetup{.on_terminal = true});
}

pid_t StartCli(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
  std::vector<std::string> words = Words(args);
  std::vector<char*> argv = Argv(words);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  // posix_spawn returns the error number itself, so anything but 0 is a failure.
  const int failed = ::posix_spawn(&pid, KORVANE_CLI, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  // A negative pid must not reach waitpid, where -1 means any child. Interrupted waits are taken
  // up again.
  while (pid >= 0 && ::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (pid < 0) return -1;
  // A child ended by SIGKILL, signal 9, gives 128 + 9 = 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void AddFixture(const ScratchFolder& folder, const std::string& fixture, const std::string& name) {
  WriteBytes(folder / name, ReadBytes(FixturePath(fixture)));
}

std::vector<std::string> AllEntries(const ScratchFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
    names.push_back(std::filesystem::relative(entry.path(), folder.path()).string());
  // The directory iterator promises no order, so the names are sorted to be comparable with a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace korvane::cli_testing
