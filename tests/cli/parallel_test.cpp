// korvane-cli converting a batch on several threads: what it prints and writes is what it would
// print and write converting the inputs one after another.
#include <gtest/gtest.h>

#include <sstream>

#include "cli_runner.h"

namespace korvane::cli_testing {
namespace {

using Strings = std::vector<std::string>;

// small-log.gym's commands: slot 0 keyed on at note 59, ten frames, keyed off. Each repetition
// makes three channel events (the note before off, note 59 on, note 59 off) and ten frames.
const Bytes kSmallLogCommands = {0x01, 0xA4, 0x22, 0x01, 0xA0, 0x69, 0x01, 0x28, 0xF0,
                                 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                 0x01, 0x28, 0x00};
// Converting the long log takes far longer than a small one (11 MB: a tenth of a second), the
// shorter one still several times longer.
constexpr std::size_t kLongRepetitions = 500'000;
constexpr std::size_t kShorterRepetitions = 50'000;

Bytes LongLog(std::size_t repetitions = kLongRepetitions) {
  Bytes log;
  log.reserve(kSmallLogCommands.size() * repetitions + 2);
  for (std::size_t i = 0; i < repetitions; ++i) log.insert(log.end(), kSmallLogCommands.begin(), kSmallLogCommands.end());
  return log;
}

Strings Lines(const std::string& text) {
  Strings lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

TEST(Parallel, ReportsComeInInputOrderWhicheverFinishesFirst) {
  ScratchFolder folder;
  const Bytes long_log = LongLog();
  WriteBytes(folder / "long.gym", long_log);
  Bytes long_cut = long_log;
  long_cut.insert(long_cut.end(), {0x01, 0x28});  // a register write without its data byte
  WriteBytes(folder / "long-cut.gym", long_cut);
  AddFixture(folder, "cut-off-write.gym", "cut.gym");
  AddFixture(folder, "small-log.gym", "small.gym");
  AddFixture(folder, "arrow-flash.gym", "arrow.gym");

  // The long ones come first and finish last; the small ones between them finish at once.
  const CliRun run =
      RunCli(folder.path(), {"-j", "4", "long.gym", "cut.gym", "small.gym", "long-cut.gym", "absent.gym", "arrow.gym"});

  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(Lines(run.out),
            (Strings{"long.gym -> long.mid: 1500000 events, 5000000 frames (23:08:53.33)",
                     "small.gym -> small.mid: 3 events, 10 frames (0:00.16)",
                     "arrow.gym -> arrow.mid: 8514 events, 4374 frames (1:12.90); "
                     "song \"The Source of Evilness\", game \"Arrow Flash\""}));
  EXPECT_EQ(Lines(run.err),
            (Strings{"korvane-cli: cut.gym: register write at byte 7 is cut off by the end of the file (8 bytes)",
                     "korvane-cli: long-cut.gym: register write at byte " + std::to_string(long_log.size() + 1) +
                         " is cut off by the end of the file (" + std::to_string(long_cut.size()) + " bytes)",
                     "korvane-cli: absent.gym: cannot be opened: no such file or folder"}));
  EXPECT_EQ(AllEntries(folder), (Strings{"arrow.gym", "arrow.mid", "cut.gym", "long-cut.gym", "long.gym", "long.mid",
                                         "small.gym", "small.mid"}));
}

TEST(Parallel, InputsWritingOneFileAreRefusedBeforeAnyWork) {
  // A long log and a small one aimed at the same output: run side by side, the small one would
  // write first and the long one then replace it. However spelt, the batch is refused whole.
  struct Case {
    const char* name;
    const char* first;   // the long log's name
    const char* second;  // the small log's name
    const char* second_output;
  } cases[] = {
      {"extension in capitals", "a/song.gym", "a/song.GYM", "a/song.mid"},
      {"same name twice", "a/song.gym", "a/song.gym", "a/song.mid"},
      {"through ..", "a/song.gym", "a/../a/song.GYM", "a/../a/song.mid"},
      {"through .", "a/song.gym", "./a/song.GYM", "./a/song.mid"},
      {"through a linked folder", "a/song.gym", "link/song.GYM", "link/song.mid"},
  };
  for (const Case& c : cases) {
    for (const bool force : {false, true}) {
      const std::string name = std::string(c.name) + (force ? " with -f" : "");
      ScratchFolder folder;
      std::filesystem::create_directory(folder / "a");
      std::filesystem::create_directory_symlink("a", folder / "link");
      AddFixture(folder, "small-log.gym", c.second);
      WriteBytes(folder / c.first, LongLog(kShorterRepetitions));
      AddFixture(folder, "small-log.gym", "other.gym");
      const auto before = AllEntries(folder);
      Strings args = {"-q", "-j", "4", c.first, "other.gym", c.second};
      if (force) args.push_back("-f");

      const CliRun run = RunCli(folder.path(), args);

      EXPECT_EQ(run.exit_status, 2) << name << ": " << run.err;
      EXPECT_EQ(run.err.rfind(std::string("korvane-cli: a/song.mid (the MIDI file of ") + c.first + ") and " +
                                  c.second_output + " (the MIDI file of " + c.second + ") are one file", 0), 0u)
          << name << ": " << run.err;
      EXPECT_EQ(AllEntries(folder), before) << name << ": not even other.gym is converted";
    }
  }
}

TEST(Parallel, OneJobAndFourJobsWriteTheSameFiles) {
  const std::pair<const char*, const char*> inputs[] = {
      {"arrow-flash.gym", "arrow.gym"}, {"small-log.gym", "small.gym"},
      {"arrow-flash-packed.gym", "packed.gym"}, {"small-log.gym", "small-again.gym"}};
  Strings args = {"long.gym"};
  for (const auto& [fixture, name] : inputs) args.push_back(name);
  std::vector<CliRun> runs;
  std::vector<std::vector<Bytes>> outputs;
  for (const char* jobs : {"1", "4"}) {
    ScratchFolder folder;
    WriteBytes(folder / "long.gym", LongLog(kShorterRepetitions));
    for (const auto& [fixture, name] : inputs) AddFixture(folder, fixture, name);
    Strings with_jobs = {"-j", jobs};
    with_jobs.insert(with_jobs.end(), args.begin(), args.end());
    runs.push_back(RunCli(folder.path(), with_jobs));
    ASSERT_EQ(runs.back().exit_status, 0) << "-j " << jobs << ": " << runs.back().err;
    outputs.emplace_back();
    for (const std::string& input : args)
      outputs.back().push_back(ReadBytes(folder / std::filesystem::path(input).replace_extension(".mid")));
  }
  EXPECT_EQ(runs[0].out, runs[1].out);
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(outputs[0][i], outputs[1][i]) << args[i];
}

TEST(Progress, OnATerminalOneFileShowsItsBytesABatchItsFiles) {
  struct Case {
    const char* name;
    Strings args;
    const char* shown;  // "": no bar at all
  } cases[] = {
      // The long log takes several times the 50 ms before the first redraw (88 MB at 0.6 GB/s).
      {"one file", {"long.gym"}, "] "},
      {"batch", {"long.gym", "absent.gym", "small.gym"}, " files, last "},
      {"quiet batch", {"-q", "small.gym", "long.gym"}, "/2 files"},
      {"tags only", {"-i", "long.gym", "small.gym"}, ""},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    WriteBytes(folder / "long.gym", LongLog(8 * kLongRepetitions));
    AddFixture(folder, "small-log.gym", "small.gym");

    const CliRun run = RunCliOnTerminal(folder.path(), c.args);

    const std::string erase = "\r\033[K";
    if (std::string(c.shown).empty()) {
      EXPECT_EQ(run.err, "") << c.name;
      continue;
    }
    EXPECT_NE(run.err.find(c.shown), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(run.err.find('%') != std::string::npos, c.args.size() == 1) << c.name << ": percent for one file only";
    const std::size_t message = run.err.find("korvane-cli: ");
    if (message != std::string::npos) {
      EXPECT_EQ(run.err.rfind(erase, message), message - erase.size()) << c.name << ": the bar erased before it";
    }
    EXPECT_TRUE(run.err.ends_with(erase) || run.err.ends_with("\n")) << c.name << ": the bar left behind";
    EXPECT_EQ(run.out.find('\r'), std::string::npos) << c.name << ": nothing of the bar on standard output";
  }
}

}  // namespace
}  // namespace korvane::cli_testing
