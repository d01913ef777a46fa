// A conversion's outputs (the MIDI file, its patch files, its preview) as one: a preview that
// fails, or SIGKILL at any moment, leaves no output of the new run beside old ones it belongs to.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "cli_runner.h"
#include "test_support.h"

namespace korvane::testing {
namespace {

using cli_testing::CliRun;
using cli_testing::RunCli;
using Files = std::map<std::string, Bytes>;

// The outputs, by their paths in the folder.
const char* const kMidi = "song.mid";
const char* const kPreview = "roll.svg";
const char* const kPatchFiles[] = {"p/song FM 1 patch 1.tfi", "p/song.opm"};
const std::vector<std::string> kArgs = {"-q", "-f", "--faithful", "--patches", "p", "--patch-format", "tfi,opm",
                                        "--preview", kPreview, "-o", kMidi, "song.gym"};

// A GYM log of one FM voice, audible (algorithm 7, loud, fast attack), striking a new key every
// other frame for `notes` notes: about 2.4 MB of MIDI and 14 MB of SVG for 200 000, a conversion
// of a few tenths of a second, half of it the preview's.
Bytes NotesLog(int notes) {
  Bytes log;
  const auto fm = [&log](std::uint8_t reg, std::uint8_t value) { log.insert(log.end(), {0x01, reg, value}); };
  fm(0xB0, 0x07);
  fm(0xB4, 0xC0);
  for (std::uint8_t op = 0; op < 16; op += 4) {
    fm(0x30 + op, 0x01);
    fm(0x40 + op, 0x00);
    fm(0x50 + op, 0x1F);
    fm(0x80 + op, 0x0F);
  }
  std::uint32_t seed = 1;
  for (int i = 0; i < notes; ++i) {
    seed = seed * 1103515245 + 12345;
    const std::uint32_t block = 1 + (seed >> 16) % 6, number = 0x200 + (seed >> 8) % 0x300;
    fm(0xA4, static_cast<std::uint8_t>(block << 3 | number >> 8));
    fm(0xA0, static_cast<std::uint8_t>(number));
    fm(0x28, 0xF0);
    log.push_back(0x00);
    fm(0x28, 0x00);
    log.push_back(0x00);
  }
  return log;
}

// Whether files made in `folder` can wait unnamed, gone with the process however it ends.
bool TakesUnnamedFiles(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return ::access("/proc/self/fd", X_OK) == 0;
}

std::vector<std::string> OutputNames() {
  std::vector<std::string> names = {kMidi, kPreview};
  names.insert(names.end(), std::begin(kPatchFiles), std::end(kPatchFiles));
  return names;
}

class CommittedTogether : public ::testing::Test {
 protected:
  CommittedTogether() {
    WriteBytes(folder_ / "song.gym", NotesLog(200'000));
    std::filesystem::create_directory(folder_ / "p");
    const CliRun first = RunCli(folder_.path(), kArgs);
    EXPECT_EQ(first.exit_status, 0) << first.err;
    for (const std::string& name : OutputNames()) complete_[name] = ReadBytes(folder_ / name);
    // Old outputs that no run makes: each told apart from the new one at a glance.
    for (const std::string& name : OutputNames()) {
      old_[name] = Bytes{'o', 'l', 'd', ' ', static_cast<std::uint8_t>(name.back()), '\n'};
    }
  }

  void PutOldOutputs() const {
    for (const auto& [name, bytes] : old_) WriteBytes(folder_ / name, bytes);
  }

  ScratchFolder folder_;
  Files complete_;  // as a whole run writes them
  Files old_;
};

// With the outputs moved into place one by one as each was written (the MIDI file and the
// patch files, then the preview drawn and written), a preview that fails leaves the new MIDI
// and patch files in place beside the old preview: the run "failed", yet changed the song.
TEST_F(CommittedTogether, APreviewThatCannotBeWrittenKeepsTheOldMidiAndPatchFiles) {
  constexpr rlim_t kLimit = 8 << 20;  // above the MIDI file, below the preview
  ASSERT_LT(complete_[kMidi].size(), kLimit);
  ASSERT_GT(complete_[kPreview].size(), kLimit);
  PutOldOutputs();
  const std::vector<std::string> before = cli_testing::AllEntries(folder_);
  const CliRun failed = RunCli(folder_.path(), kArgs, kLimit);
  EXPECT_EQ(failed.exit_status, 1);
  EXPECT_EQ(failed.err, std::string("korvane-cli: ") + kPreview +
                            ": cannot be written: the file would grow beyond the largest size allowed\n");
  for (const auto& [name, bytes] : old_) EXPECT_EQ(ReadBytes(folder_ / name), bytes) << name;
  EXPECT_EQ(cli_testing::AllEntries(folder_), before);  // nothing left aside either
}

// SIGKILL runs no cleanup, so each output must be old or whole at every moment, and the MIDI
// file, which names the patch files' instruments and is what the preview pictures, moves into
// place last: once it is new, so is every other output. With the outputs committed one by one,
// the new MIDI file stands beside the old preview all the while the preview is drawn, about
// half of the run; the kills are spread evenly over a whole run's length, one in each tenth of
// it at a random place, so several fall there.
TEST_F(CommittedTogether, SigkillAtAnyMomentLeavesEachOutputOldOrCompleteTheMidiFileLast) {
  const bool unnamed = TakesUnnamedFiles(folder_.path()) && TakesUnnamedFiles(folder_ / "p");
  // The quickest of a few runs: a first run slowed by cold caches or a busy machine would spread
  // the kills past the end of the later ones.
  auto run_length = std::chrono::steady_clock::duration::max();
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(cli_testing::WaitFor(cli_testing::StartCli(kArgs, folder_.path())), 0);
    run_length = std::min(run_length, std::chrono::steady_clock::now() - start);
  }
  std::mt19937 random(std::random_device{}());
  std::uniform_real_distribution<double> within(0, 1);
  constexpr int kKills = 10;
  int killed = 0;
  for (int i = 0; i < kKills; ++i) {
    PutOldOutputs();
    const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(run_length * ((i + within(random)) / kKills));
    const pid_t child = cli_testing::StartCli(kArgs, folder_.path());
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(delay);
    ::kill(child, SIGKILL);
    const int status = cli_testing::WaitFor(child);
    if (status == 128 + SIGKILL) ++killed;
    const std::string moment = "killed after " + std::to_string(delay.count()) + " us";
    std::map<std::string, bool> is_new;
    for (const std::string& name : OutputNames()) {
      const Bytes now = ReadBytes(folder_ / name);
      EXPECT_TRUE(now == old_[name] || now == complete_[name]) << name << " is neither old nor complete, " << moment;
      is_new[name] = now == complete_[name];
    }
    if (is_new[kMidi]) {
      for (const auto& [name, fresh] : is_new) EXPECT_TRUE(fresh) << "the new MIDI file beside the old " << name << ", " << moment;
    }
    // Where files wait unnamed, nothing else may appear; elsewhere SIGKILL leaves the hidden
    // temporaries, which are no outputs.
    for (const std::string& entry : cli_testing::AllEntries(folder_)) {
      const bool hidden = entry.starts_with(".") || entry.find("/.") != std::string::npos;
      const bool known = entry == "song.gym" || entry == "p" || is_new.contains(entry) || (hidden && !unnamed);
      EXPECT_TRUE(known) << entry << ", " << moment;
    }
  }
  EXPECT_GE(killed, kKills / 2) << "most runs should be caught under way";
}

}  // namespace
}  // namespace korvane::testing
