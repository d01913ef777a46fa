// korvane-cli's outputs under abuse: devices and FIFOs written into, standard output, symlinks
// followed, names at the length limit, one file however spelt, and no replacing without -f even
// against another process.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "cli_runner.h"
#include "fault_support.h"

namespace korvane::testing {
namespace {

using cli_testing::CliRun;
using cli_testing::RunCli;
using Names = std::vector<std::string>;

using testing::kSmallLogMidi;
const Bytes kOld = {'o', 'l', 'd'};

mode_t TypeOf(const std::filesystem::path& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// Reads `fifo` until its writer closes it, for at most 10 s: a program that replaced the FIFO
// instead of writing into it must fail the test, not hang it.
Bytes ReadFifo(const std::filesystem::path& fifo) {
  const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // no wait for a writer
  Bytes bytes;
  pollfd watched{fd, POLLIN, 0};
  // No POLLHUP before a first writer has come and gone.
  while (::poll(&watched, 1, 10000) > 0) {
    std::uint8_t buffer[4096];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    if (got == 0 || (got < 0 && errno != EAGAIN)) break;
  }
  ::close(fd);
  return bytes;
}

class CliOutputs : public ::testing::Test {
 protected:
  CliOutputs() { WriteBytes(folder_ / "small.gym", ReadBytes(FixturePath("small-log.gym"))); }
  ScratchFolder folder_;
};

TEST_F(CliOutputs, ADeviceStaysADeviceWithOrWithoutForce) {
  const auto device = folder_ / "nulldev";
  if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
    GTEST_SKIP() << "mknod needs root: " << std::strerror(errno);
  for (const Names& args : {Names{"-f", "-o", "nulldev", "small.gym"}, Names{"-o", "nulldev", "small.gym"}}) {
    const CliRun run = RunCli(folder_.path(), args);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(TypeOf(device), static_cast<mode_t>(S_IFCHR)) << "the device became a regular file";
  }
  EXPECT_EQ(folder_.Entries(), (Names{"nulldev", "small.gym"}));
}

TEST_F(CliOutputs, AFifoGetsTheFileAndStaysAFifo) {
  const auto fifo = folder_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Bytes read;
  std::thread reader([&] { read = ReadFifo(fifo); });
  const CliRun run = RunCli(folder_.path(), {"-f", "-q", "-o", "pipe", "small.gym"});
  reader.join();
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(read, kSmallLogMidi);
  EXPECT_EQ(TypeOf(fifo), static_cast<mode_t>(S_IFIFO));
}

TEST_F(CliOutputs, DashWritesTheFileToStandardOutputAndTheReportBesideIt) {
  const CliRun run = RunCli(folder_.path(), {"-o", "-", "small.gym"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(Bytes(run.out.begin(), run.out.end()), kSmallLogMidi);
  EXPECT_EQ(run.err, "small.gym -> standard output: 3 events, 10 frames (0:00.16)\n");
  EXPECT_EQ(folder_.Entries(), Names{"small.gym"});
}

TEST_F(CliOutputs, ASymlinkedOutputReplacesItsTargetKeepingItsMode) {
  std::filesystem::create_directory(folder_ / "real");
  WriteBytes(folder_ / "real/song.mid", kOld);
  ASSERT_EQ(::chmod((folder_ / "real/song.mid").c_str(), 0604), 0);
  std::filesystem::create_symlink("real/song.mid", folder_ / "link.mid");

  const CliRun run = RunCli(folder_.path(), {"-f", "-q", "-o", "link.mid", "small.gym"});

  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_TRUE(std::filesystem::is_symlink(folder_ / "link.mid"));
  EXPECT_EQ(ReadBytes(folder_ / "real/song.mid"), kSmallLogMidi);
  struct stat info;
  ASSERT_EQ(::stat((folder_ / "real/song.mid").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  EXPECT_EQ(folder_.Entries(), (Names{"link.mid", "real", "small.gym"}));
  EXPECT_EQ(RunCli(folder_.path(), {"-q", "-o", "link.mid", "small.gym"}).err,
            "korvane-cli: link.mid: already exists; use -f to replace it\n")
      << "the file behind the link exists";
}

TEST_F(CliOutputs, NamesUpToTheLongestAllowedAreWritten) {
  for (const std::size_t length : {233, 234, 251, 255}) {
    const std::string input = std::string(length - 4, 'n') + ".gym";  // its .mid is as long
    WriteBytes(folder_ / input, ReadBytes(FixturePath("small-log.gym")));
    const std::string output = std::string(length - 4, 'n') + ".mid";
    const CliRun derived = RunCli(folder_.path(), {"-q", input});
    EXPECT_EQ(derived.exit_status, 0) << length << ": " << derived.err;
    EXPECT_EQ(ReadBytes(folder_ / output), kSmallLogMidi) << length;
    const CliRun named = RunCli(folder_.path(), {"-q", "-o", std::string(length, 'o'), "small.gym"});
    EXPECT_EQ(named.exit_status, 0) << length << ": " << named.err;
  }
}

TEST_F(CliOutputs, OneOutputSpeltTwoWaysIsRefusedBeforeAnyWork) {
  // The first input is a long log, the second the small one: written side by side, the small one
  // would be done first and the long one would then replace it. With or without -f, neither is.
  std::filesystem::create_directory(folder_ / "a");
  std::filesystem::create_directory(folder_ / "b");
  std::filesystem::create_directory_symlink("a", folder_ / "via");
  std::filesystem::create_symlink("../a/tune.mid", folder_ / "b/tune.mid");  // dangling until written
  WriteBytes(folder_ / "a/tune.gym", KeyLog(200000));
  WriteBytes(folder_ / "b/tune.GYM", ReadBytes(FixturePath("small-log.gym")));
  WriteBytes(folder_ / "a/tune.GYM", ReadBytes(FixturePath("small-log.gym")));
  const std::string absolute = (folder_ / "a/tune.GYM").string();
  const std::string absolute_output = (folder_ / "a/tune.mid").string();
  struct Case {
    std::string second;
    std::string second_output;
  } cases[] = {
      {"./a/tune.GYM", "./a/tune.mid"},
      {absolute, absolute_output},
      {"via/../a/tune.GYM", "via/../a/tune.mid"},
      {"via/tune.GYM", "via/tune.mid"},
      {"b/tune.GYM", "b/tune.mid"},  // a symlink to the first output
  };
  for (const Case& c : cases) {
    for (const char* force : {"-q", "-f"}) {
      const CliRun run = RunCli(folder_.path(), {force, "-j", "4", "a/tune.gym", c.second});
      EXPECT_EQ(run.exit_status, 2) << c.second;
      EXPECT_EQ(run.err, "korvane-cli: a/tune.mid (the MIDI file of a/tune.gym) and " + c.second_output +
                             " (the MIDI file of " + c.second + ") are one file: each output needs a file of its own\n"
                             "Run with --help for more information.\n") << c.second;
      EXPECT_FALSE(std::filesystem::exists(folder_ / "a/tune.mid")) << c.second;
    }
  }
}

}  // namespace
}  // namespace korvane::testing
