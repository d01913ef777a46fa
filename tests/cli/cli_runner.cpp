#include "cli_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace korvane::cli_testing {

namespace {

void ThrowErrno(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// Reads both pipes to their ends together, so that neither can fill up and stall the child.
void Drain(int out_fd, int err_fd, std::string& out, std::string& err) {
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
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

// Standard error as a pipe, or as the other end of a pseudo-terminal's `err_pipe[0]`.
CliRun Run(const std::filesystem::path& cwd, const std::vector<std::string>& args,
           std::optional<rlim_t> file_size_limit, bool on_terminal) {
  std::vector<std::string> words = {KORVANE_CLI};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) ThrowErrno("pipe");
  if (!on_terminal) {
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) ThrowErrno("pipe");
  } else {
    termios raw{};
    ::cfmakeraw(&raw);  // no "\n" made "\r\n": the bytes as the program wrote them
    if (::openpty(&err_pipe[0], &err_pipe[1], nullptr, &raw, nullptr) != 0) ThrowErrno("openpty");
    ::fcntl(err_pipe[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(err_pipe[1], F_SETFD, FD_CLOEXEC);
  }
  const pid_t child = ::fork();
  if (child < 0) ThrowErrno("fork");
  if (child == 0) {
    // Only async-signal-safe calls between fork and exec.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    if (file_size_limit) {
      const rlimit limit{*file_size_limit, *file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  CliRun run;
  Drain(out_pipe[0], err_pipe[0], run.out, run.err);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) ThrowErrno("waitpid");
  }
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace

CliRun RunCli(const std::filesystem::path& cwd, const std::vector<std::string>& args,
              std::optional<rlim_t> file_size_limit) {
  return Run(cwd, args, file_size_limit, false);
}

CliRun RunCliOnTerminal(const std::filesystem::path& cwd, const std::vector<std::string>& args) {
  return Run(cwd, args, std::nullopt, true);
}

void AddFixture(const ScratchFolder& folder, const std::string& fixture, const std::string& name) {
  WriteBytes(folder / name, ReadBytes(FixturePath(fixture)));
}

std::vector<std::string> AllEntries(const ScratchFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
    names.push_back(std::filesystem::relative(entry.path(), folder.path()).string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace korvane::cli_testing
