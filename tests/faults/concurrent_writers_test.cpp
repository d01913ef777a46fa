// Two korvane-cli processes replace the same output at once: the file afterwards is exactly one
// of the two results, never a mix, and no temporary file stays behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_runner.h"
#include "fault_support.h"

namespace korvane::testing {
namespace {

using cli_testing::StartCli;
using cli_testing::WaitFor;

pid_t StartWriter(const std::string& input, const std::string& output) {
  return StartCli({"--force", "--quiet", "--output", output, input});
}

// A log of `events` events on `slot`, alternating key-on and key-off one frame apart.
Bytes NoteLog(int events, std::uint8_t slot) {
  Bytes log = {0x01, 0xA4, 0x22, 0x01, 0xA0, 0x69};
  for (int i = 0; i < events; ++i) {
    const auto key = static_cast<std::uint8_t>((i % 2 ? 0x00 : 0xF0) | slot);
    log.insert(log.end(), {0x01, 0x28, key, 0x00});
  }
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
  ASSERT_EQ(WaitFor(StartWriter(input_a, alone_a)), 0);
  ASSERT_EQ(WaitFor(StartWriter(input_b, alone_b)), 0);
  const Bytes result_a = ReadBytes(alone_a);
  const Bytes result_b = ReadBytes(alone_b);
  ASSERT_NE(result_a.size(), result_b.size());

  const auto output = (outputs / "song.mid").string();
  for (int round = 0; round < 10; ++round) {
    const pid_t a = StartWriter(input_a, output);
    const pid_t b = StartWriter(input_b, output);
    EXPECT_EQ(WaitFor(a), 0) << "round " << round;
    EXPECT_EQ(WaitFor(b), 0) << "round " << round;
    const Bytes written = ReadBytes(output);
    EXPECT_TRUE(written == result_a || written == result_b)
        << "round " << round << ": " << written.size() << " bytes, neither result";
    EXPECT_EQ(outputs.Entries(), std::vector<std::string>{"song.mid"}) << "round " << round;
  }
}

TEST(ConcurrentWriters, WithoutForceOnlyOneOfTwoWritesTheNewFile) {
  ScratchFolder inputs;
  ScratchFolder outputs;
  const auto input_a = (inputs / "a.gym").string();
  const auto input_b = (inputs / "b.gym").string();
  WriteBytes(input_a, NoteLog(300000, 0));
  WriteBytes(input_b, NoteLog(300001, 1));
  const auto output = (outputs / "song.mid").string();
  for (int round = 0; round < 10; ++round) {
    std::filesystem::remove(output);
    // Both find no song.mid when they start; only the final rename can tell them apart.
    const pid_t a = StartCli({"--quiet", "--output", output, input_a});
    const pid_t b = StartCli({"--quiet", "--output", output, input_b});
    const int status_a = WaitFor(a);
    const int status_b = WaitFor(b);
    EXPECT_EQ(status_a + status_b, 1) << "round " << round << ": one succeeds, one fails; got " << status_a << " and "
                                      << status_b;
    EXPECT_EQ(outputs.Entries(), std::vector<std::string>{"song.mid"}) << "round " << round;
  }
}

}  // namespace
}  // namespace korvane::testing
