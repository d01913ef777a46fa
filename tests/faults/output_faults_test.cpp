// Writing fails: the old output stays byte for byte, and no temporary file is left beside it.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "fault_support.h"

namespace korvane::testing {
namespace {

using OutputFaults = OldOutputTest;

TEST_F(OutputFaults, FolderDoesNotExist) {
  const std::string output = (folder_ / "no-such-folder" / "song.mid").string();
  auto written = ConvertFile(FixturePath("small-log.gym"), output);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().file, output);
  EXPECT_NE(written.error().cause.find("does not exist"), std::string::npos) << written.error().Message();
  ExpectNothingLost();
}

TEST_F(OutputFaults, OutputIsAFolder) {
  const auto target = folder_ / "album.mid";
  std::filesystem::create_directory(target);
  WriteBytes(target / "track01.mid", old_output_);
  entries_before_ = folder_.Entries();

  auto written = ConvertFile(FixturePath("small-log.gym"), target.string());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().Message(), target.string() + ": is a folder, not a file");
  EXPECT_EQ(ReadBytes(target / "track01.mid"), old_output_);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target), {}), 1);
  ExpectNothingLost();
}

// The disk fills: a child process may grow no file beyond `limit` bytes, which fails its write
// with EFBIG as a full disk fails it with ENOSPC. Returns the child's error message ("" if it
// converted) through a pipe.
std::string ConvertUnderFileSizeLimit(const std::string& input, const std::string& output, rlim_t limit) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    ::signal(SIGXFSZ, SIG_IGN);  // a failing write, not a killed process
    const rlimit small{limit, limit};
    std::string message = ::setrlimit(RLIMIT_FSIZE, &small) != 0 ? "setrlimit failed" : "";
    if (message.empty()) {
      auto written = ConvertFile(input, output);
      message = written ? "" : written.error().Message();
    }
    (void)!::write(pipe_ends[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string message;
  char buffer[512];
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) message.append(buffer, got);
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child did not end normally";
  return message;
}

TEST_F(OutputFaults, DiskFillsDuringTheWrite) {
  // The real log gives a MIDI file of tens of kilobytes; each limit cuts the write off elsewhere.
  const rlim_t limits[] = {
      0,     // not even the head fits
      21,    // the head but one byte
      22,    // the head, none of the track
      4096,  // a first block of the track
  };
  for (rlim_t limit : limits) {
    const std::string message = ConvertUnderFileSizeLimit(FixturePath("arrow-flash.gym"), Output(), limit);
    EXPECT_EQ(message, Output() + ": cannot be written: the file would grow beyond the largest size allowed")
        << "limit " << limit;
    ExpectNothingLost();
  }
}

}  // namespace
}  // namespace korvane::testing
