// Two korvane-cli processes replace the same output at once: the file afterwards is exactly one
// of the two results, never a mix, and no temporary file stays behind.
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fault_support.h"

extern char** environ;

namespace korvane::testing {
namespace {

// Starts the converter on `input` with -o `output` (arguments passed as they are, no shell).
pid_t StartCli(const std::string& input, const std::string& output) {
  std::vector<std::string> args = {KORVANE_CLI, "--force", "--quiet", "--output", output, input};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, KORVANE_CLI, nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A log of `events` events on `slot`, alternating key-on and key-off one frame apart.
Bytes NoteLog(int events, std::uint8_t slot) {
  Bytes log = {0x01, 0xA4, 0x22, 0x01, 0xA0, 0x69};
  for (int i = 0; i < events; ++i) log.insert(log.end(), {0x01, 0x28, static_cast<std::uint8_t>((i % 2 ? 0x00 : 0xF0) | slot), 0x00});
  return log;
}

TEST(ConcurrentWriters, OutputIsExactlyOneOfTheTwoResults) {
  ScratchFolder inputs;
  ScratchFolder outputs;
  // Several megabytes each, of different lengths, so that the two writes overlap.
  const auto input_a = (inputs / "a.gym").string();
  const auto input_b = (inputs / "b.gym").string();
  WriteBytes(input_a, NoteLog(600000, 0));
  WriteBytes(input_b, NoteLog(700000, 1));

  // Each result as the converter writes it alone.
  const auto alone_a = (inputs / "a.mid").string();
  const auto alone_b = (inputs / "b.mid").string();
  ASSERT_EQ(Wait(StartCli(input_a, alone_a)), 0);
  ASSERT_EQ(Wait(StartCli(input_b, alone_b)), 0);
  const Bytes result_a = ReadBytes(alone_a);
  const Bytes result_b = ReadBytes(alone_b);
  ASSERT_NE(result_a.size(), result_b.size());

  const auto output = (outputs / "song.mid").string();
  for (int round = 0; round < 10; ++round) {
    const pid_t a = StartCli(input_a, output);
    const pid_t b = StartCli(input_b, output);
    EXPECT_EQ(Wait(a), 0) << "round " << round;
    EXPECT_EQ(Wait(b), 0) << "round " << round;
    const Bytes written = ReadBytes(output);
    EXPECT_TRUE(written == result_a || written == result_b)
        << "round " << round << ": " << written.size() << " bytes, neither result";
    EXPECT_EQ(outputs.Entries(), std::vector<std::string>{"song.mid"}) << "round " << round;
  }
}

}  // namespace
}  // namespace korvane::testing
