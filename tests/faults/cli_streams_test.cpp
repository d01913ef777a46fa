// korvane-cli with its streams abused: closed descriptors, a reader that goes, signals in the
// middle of a batch, hostile names on the terminal, and a terminal narrower than the bar.
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "cli_runner.h"
#include "fault_support.h"

namespace korvane::testing {
namespace {

using cli_testing::CliRun;
using cli_testing::CliSetup;
using cli_testing::RunCli;
using Names = std::vector<std::string>;

Names Temporaries(const ScratchFolder& folder) {
  Names found;
  for (const std::string& name : folder.Entries()) {
    if (name.ends_with(".tmp")) found.push_back(name);
  }
  return found;
}

// Waits up to 10 s for a temporary file to appear in `folder`: a conversion is under way.
// Whether `child` is writing a file into `folder`: a hidden temporary there, or an unnamed one
// (O_TMPFILE), which its descriptors show as "FOLDER/#INODE (deleted)".
bool WritingInto(pid_t child, const ScratchFolder& folder) {
  if (!Temporaries(folder).empty()) return true;
  std::error_code error;
  const std::string prefix = folder.path().string() + "/#";
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(child) + "/fd", error)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
    if (target.starts_with(prefix) && target.ends_with(" (deleted)")) return true;
  }
  return false;
}

bool AwaitTemporary(pid_t child, const ScratchFolder& folder) {
  for (int i = 0; i < 1000; ++i) {
    if (WritingInto(child, folder)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(ClosedStreams, ReportsNeverLandInAnOutputFile) {
  // With descriptor 1 or 2 closed, the first file opened would take it, and the report lines
  // written to "standard output" would go into a MIDI file.
  ScratchFolder folder;
  const Bytes log = KeyLog(2000);
  Names args = {"-f", "-j", "8"};
  for (int i = 0; i < 24; ++i) {
    const std::string name = "in" + std::to_string(i) + ".gym";
    WriteBytes(folder / name, log);
    args.push_back(name);
  }
  args.push_back("absent.gym");  // an error line for standard error
  ASSERT_EQ(RunCli(folder.path(), {"-q", "-o", "alone.mid", "in0.gym"}).exit_status, 0);
  const Bytes alone = ReadBytes(folder / "alone.mid");
  for (const std::vector<int>& closed : {std::vector<int>{1}, {2}, {1, 2}, {0, 1, 2}}) {
    const CliRun run = RunCli(folder.path(), args, CliSetup{.closed = closed});
    EXPECT_EQ(run.exit_status, 1) << "the absent input";
    for (int i = 0; i < 24; ++i) {
      EXPECT_EQ(ReadBytes(folder / ("in" + std::to_string(i) + ".mid")), alone) << "in" << i << ".mid, with "
                                                                                << closed.size() << " closed";
    }
  }
}

TEST(ClosedStreams, DashOWithStandardOutputClosedFailsAndWritesNothing) {
  ScratchFolder folder;
  WriteBytes(folder / "a.gym", KeyLog(10));
  for (const std::vector<int>& closed : {std::vector<int>{1}, {0, 1}}) {
    const CliRun run = RunCli(folder.path(), {"-o", "-", "a.gym"}, CliSetup{.closed = closed});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "korvane-cli: standard output: is closed; open it on a file or a program, or name a file with -o\n")
        << "and no report line";
    EXPECT_EQ(folder.Entries(), Names{"a.gym"});
  }
}

TEST(ClosedStreams, AGoneReaderIsAnErrorAndTheFilesAreStillWritten) {
  ScratchFolder folder;
  for (const char* name : {"a.gym", "b.gym", "c.gym"}) WriteBytes(folder / name, KeyLog(10));
  const CliRun reports = RunCli(folder.path(), {"a.gym", "b.gym", "c.gym"}, CliSetup{.output_reader_gone = true});
  EXPECT_EQ(reports.exit_status, 1);
  EXPECT_EQ(reports.err, "korvane-cli: standard output: cannot be written: the reading end of the pipe is closed\n")
      << "said once, not once per line";
  EXPECT_EQ(folder.Entries(), (Names{"a.gym", "a.mid", "b.gym", "b.mid", "c.gym", "c.mid"}));

  const CliRun midi = RunCli(folder.path(), {"-o", "-", "a.gym"}, CliSetup{.output_reader_gone = true});
  EXPECT_EQ(midi.exit_status, 1);
  EXPECT_EQ(midi.err, "korvane-cli: standard output: cannot be written: the reading end of the pipe is closed\n");
}

TEST(Pipes, AreReadOnceForInfoAndForEitherConversion) {
  // A pipe cannot be read twice: what was read of it first (a header, to tell the format or
  // the memory a conversion needs) is gone for whatever opens it again.
  ScratchFolder folder;
  WriteBytes(folder / "song.vgz", ReadBytes(FixturePath("genesis-song.vgz")));
  const CliRun file_info = RunCli(folder.path(), {"-i", "song.vgz"});
  ASSERT_EQ(file_info.exit_status, 0) << file_info.err;
  for (const Names& options : {Names{}, Names{"--faithful"}}) {
    Names args = options;
    args.insert(args.end(), {"-q", "-f", "-o", "from-file.mid", "song.vgz"});
    ASSERT_EQ(RunCli(folder.path(), args).exit_status, 0);
    const Bytes expected = ReadBytes(folder / "from-file.mid");
    args = options;
    args.insert(args.end(), {"-q", "-f", "-o", "from-pipe.mid", "/dev/stdin"});
    const CliRun piped = RunCli(folder.path(), args, CliSetup{.wrapper = {"sh", "-c", "cat song.vgz | \"$@\"", "sh"}});
    EXPECT_EQ(piped.exit_status, 0) << piped.err;
    EXPECT_EQ(ReadBytes(folder / "from-pipe.mid"), expected) << (options.empty() ? "classic" : "faithful");
  }
  for (const char* feed : {"cat song.vgz | \"$@\"", "\"$@\" < song.vgz"}) {
    const CliRun info = RunCli(folder.path(), {"-i", "/dev/stdin"}, CliSetup{.wrapper = {"sh", "-c", feed, "sh"}});
    EXPECT_EQ(info.exit_status, 0) << feed << ": " << info.err;
    EXPECT_EQ(info.out, "/dev/stdin" + file_info.out.substr(file_info.out.find(':'))) << feed;
  }
}

TEST(Descriptors, AnyJobCountStaysWithinTheOpenFileLimit) {
  // Under a limit of 48 descriptors, 60 conversions at once would each open 2 or 3 files: many
  // would fail with "too many open files".
  ScratchFolder folder;
  Names args = {"-q", "-j", "1000000"};
  for (int i = 0; i < 60; ++i) {
    const std::string name = "in" + std::to_string(i) + ".gym";
    WriteBytes(folder / name, KeyLog(20'000));
    args.push_back(name);
  }
  const CliRun run = RunCli(folder.path(), args, CliSetup{.wrapper = {"sh", "-c", "ulimit -n 48 && exec \"$@\"", "sh"}});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(folder.Entries().size(), 120u);
}

TEST(Signals, EndTheBatchWithTheirStatusAndNoTemporaryLeft) {
  ScratchFolder folder;
  const Bytes log = KeyLog(1'500'000);  // about 10 MB each: long enough to be caught in the middle
  Names args = {"-f", "-q", "-j", "4"};
  for (int i = 0; i < 12; ++i) {
    const std::string input = "in" + std::to_string(i) + ".gym";
    WriteBytes(folder / input, log);
    args.push_back(input);
  }
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    const pid_t child = cli_testing::StartCli(args, folder.path());
    ASSERT_GT(child, 0);
    ASSERT_TRUE(AwaitTemporary(child, folder)) << "no conversion seen under way";
    ::kill(child, signal_number);
    EXPECT_EQ(cli_testing::WaitFor(child), 128 + signal_number) << strsignal(signal_number);
    EXPECT_EQ(Temporaries(folder), Names{}) << strsignal(signal_number);
  }
}

TEST(Terminal, HostileNamesAndTagsAreShownEscaped) {
  ScratchFolder folder;
  WriteBytes(folder / "a\x1b[2Jb.gym", KeyLog(1));
  // A GYMX header whose song is a C1 control sequence (CSI as one byte, in UTF-8), whose game
  // is Latin-1, and whose publisher is valid UTF-8 that must pass as it is.
  WriteBytes(folder / "tags.gym", GymxLog(0, {}, {"x\xC2\x9B" "2J", "caf\xE9", "caf\xC3\xA9"}));

  const CliRun fake = RunCli(folder.path(), {"fake.gym\nkorvane-cli: other.gym: fake error"});
  EXPECT_EQ(fake.err, "korvane-cli: fake.gym\\x0akorvane-cli: other.gym: fake error: cannot be opened: no such file or folder\n");

  const CliRun escaped = RunCli(folder.path(), {"-f", "a\x1b[2Jb.gym"});
  // Three events: slot 0's note before it (0) off, then its note on and, a frame later, off.
  EXPECT_EQ(escaped.out, "a\\x1b[2Jb.gym -> a\\x1b[2Jb.mid: 3 events, 1 frames (0:00.01)\n");

  const CliRun tags = RunCli(folder.path(), {"-i", "tags.gym"});
  EXPECT_NE(tags.out.find("  song: x\\xc2\\x9b2J\n"), std::string::npos) << tags.out;
  EXPECT_NE(tags.out.find("  game: caf\\xe9\n"), std::string::npos) << tags.out;
  EXPECT_NE(tags.out.find("  publisher: caf\xC3\xA9\n"), std::string::npos) << tags.out;
}

// The visible part of each redraw of the bar: what follows each "\r\033[K".
Names Redraws(const std::string& err) {
  Names lines;
  const std::string erase = "\r\033[K";
  for (std::size_t at = err.find(erase); at != std::string::npos;) {
    const std::size_t next = err.find(erase, at + erase.size());
    lines.push_back(err.substr(at + erase.size(), next == std::string::npos ? std::string::npos : next - at - erase.size()));
    at = next;
  }
  return lines;
}

TEST(Terminal, TheBarFitsTheWidthAndFollowsAResize) {
  ScratchFolder folder;
  const std::string name = std::string(120, 'n') + ".gym";
  WriteBytes(folder / name, KeyLog(16'000'000));  // converts in several times the wait below
  const auto resize = [](pid_t child, int terminal) {
    // After the first bar is drawn (its first write), however slowly the child starts: a
    // sanitized build on a busy machine can take longer than the wait below to get there.
    const auto written = [child] {
      std::ifstream io("/proc/" + std::to_string(child) + "/io");
      for (std::string key, value; io >> key >> value;)
        if (key == "syscw:") return std::stoull(value) > 0;
      return true;  // no such file: the wait below alone
    };
    for (int i = 0; i < 1000 && !written(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    winsize wider{};
    wider.ws_col = 70;
    wider.ws_row = 24;
    ::ioctl(terminal, TIOCSWINSZ, &wider);
    ::kill(child, SIGWINCH);  // the child is in no session of this terminal: told by hand
  };
  const CliRun run = RunCli(folder.path(), {"-f", "-q", name},
                            CliSetup{.on_terminal = true, .terminal_columns = 40, .while_running = resize});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const Names redraws = Redraws(run.err);
  ASSERT_GE(redraws.size(), 3u) << "the conversion is over too soon to see a resize";
  std::size_t widest = 0;
  bool narrow_first = true;
  for (std::size_t i = 0; i < redraws.size(); ++i) {
    EXPECT_LE(redraws[i].size(), 69u) << redraws[i];
    if (widest > 39 && redraws[i].size() <= 39 && !redraws[i].empty()) narrow_first = false;
    widest = std::max(widest, redraws[i].size());
  }
  EXPECT_LE(redraws.front().size(), 39u) << redraws.front();
  EXPECT_EQ(widest, 69u) << "the bar never used the new width";
  EXPECT_TRUE(narrow_first) << "a narrow bar after the wide one";
}

}  // namespace
}  // namespace korvane::testing
