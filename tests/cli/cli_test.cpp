// korvane-cli run as a process: batches, output names, refusals, usage errors and reports.
#include <gtest/gtest.h>

#include <sstream>

#include "cli_runner.h"
#include "hostile_inputs.h"
#include "vgm_builder.h"

namespace korvane::cli_testing {
namespace {

using Strings = std::vector<std::string>;

using testing::kSmallLogMidi;
using testing::VgmBuilder;

// Keys slot 0 on at note 59 and never off: a converter that kept the FM state between files
// would begin the next file's first key-on of slot 0 with "note 59 off" instead of "note 0 off".
const Bytes kNoteLeftSounding = {0x01, 0xA4, 0x22, 0x01, 0xA0, 0x69, 0x01, 0x28, 0xF0};

// Stands for a file the user already has. It cannot be taken for converter output, so finding
// these bytes afterwards proves that the file was not replaced.
const Bytes kOldOutput = {'o', 'l', 'd', ' ', 'M', 'I', 'D', 'I'};

// The bad input is placed between two good ones, so the batch has to go on past the failure. With
// -f the old bad.mid may be replaced, yet it must survive: a conversion that fails may not cost
// the user the earlier output. One failure is enough to make the exit status 1.
TEST(Batch, OneBadInputFailsAloneAndKeepsItsOldOutput) {
  ScratchFolder folder;
  AddFixture(folder, "small-log.gym", "first.gym");
  AddFixture(folder, "cut-off-write.gym", "bad.gym");
  AddFixture(folder, "small-log.gym", "last.gym");
  WriteBytes(folder / "bad.mid", kOldOutput);

  const CliRun run = RunCli(folder.path(), {"-f", "first.gym", "bad.gym", "last.gym"});

  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(ReadBytes(folder / "first.mid"), kSmallLogMidi);
  EXPECT_EQ(ReadBytes(folder / "last.mid"), kSmallLogMidi) << "the inputs after a failed one go on";
  EXPECT_EQ(ReadBytes(folder / "bad.mid"), kOldOutput);
  EXPECT_EQ(run.err, "korvane-cli: bad.gym: register write at byte 7 is cut off by the end of the file (8 bytes)\n");
  // The failed input has no line here, and the others keep the order of the command line. The 10
  // frames last 10/60 s, or 0.1666, which is cut to 0.16 and not rounded.
  EXPECT_EQ(run.out,
            "first.gym -> first.mid: 3 events, 10 frames (0:00.16)\n"
            "last.gym -> last.mid: 3 events, 10 frames (0:00.16)\n");
  EXPECT_EQ(AllEntries(folder), (Strings{"bad.gym", "bad.mid", "first.gym", "first.mid", "last.gym", "last.mid"}))
      << "no temporary file is left behind";
}

// A log that leaves slot 0 sounding goes directly before each of the two logs that are checked, so
// FM state carried from one input to the next would show in their first key-on.
TEST(Batch, EachInputStartsFromAFreshFmState) {
  ScratchFolder folder;
  WriteBytes(folder / "sounding.gym", kNoteLeftSounding);
  AddFixture(folder, "small-log.gym", "small.gym");
  AddFixture(folder, "arrow-flash.gym", "arrow.gym");
  // The reference: the same log converted by a process that has no other input. The file gets a
  // name of its own, because the batch below writes arrow.mid and has no -f to replace one.
  ASSERT_EQ(RunCli(folder.path(), {"-q", "-o", "arrow-alone.mid", "arrow.gym"}).exit_status, 0);

  WriteBytes(folder / "sounding-again.gym", kNoteLeftSounding);
  ASSERT_EQ(RunCli(folder.path(), {"-q", "sounding.gym", "small.gym", "sounding-again.gym", "arrow.gym"}).exit_status, 0);

  EXPECT_EQ(ReadBytes(folder / "small.mid"), kSmallLogMidi);
  EXPECT_EQ(ReadBytes(folder / "arrow.mid"), ReadBytes(folder / "arrow-alone.mid"));
}

// Packing is a matter of how the log is stored and may not reach the MIDI file.
TEST(Batch, PackedAndPlainLogGiveTheSameFile) {
  ScratchFolder folder;
  AddFixture(folder, "arrow-flash.gym", "plain.gym");
  AddFixture(folder, "arrow-flash-packed.gym", "packed.gym");

  const CliRun run = RunCli(folder.path(), {"plain.gym", "packed.gym"});

  ASSERT_EQ(run.exit_status, 0) << run.err;
  const Bytes plain = ReadBytes(folder / "plain.mid");
  // The fixed size keeps the comparison from passing on two files that are equally empty or cut
  // short.
  EXPECT_EQ(plain.size(), 33562u);
  EXPECT_EQ(ReadBytes(folder / "packed.mid"), plain);
}

// Pins the wording of the report and its counts. Both streams are captured and neither is a
// terminal, so standard output must hold the report lines alone and standard error nothing.
TEST(Report, OneLinePerFileOnStdoutAndNoProgressOffTerminal) {
  ScratchFolder folder;
  AddFixture(folder, "small-log.gym", "small-log.gym");
  AddFixture(folder, "arrow-flash.gym", "arrow-flash.gym");
  Bytes trailing = ReadBytes(FixturePath("small-log.gym"));
  // Five more 00 bytes are five more frames: 10 + 5 = 15, or 0.25 s. The event count stays at 3,
  // since frames after the last event produce none.
  trailing.insert(trailing.end(), 5, 0x00);
  WriteBytes(folder / "trailing.gym", trailing);
  // Operands that are 00 are not frames: a PSG write, a write of register 0 with data 0.
  WriteBytes(folder / "operands.gym", {0x03, 0x00, 0x00, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00});

  // operands.gym reads as 03 00, a frame, 01 00 00, 02 00 00, a frame. That is 2 frames, where a
  // count of its 00 bytes would give 7.
  const CliRun run = RunCli(folder.path(), {"small-log.gym", "trailing.gym", "operands.gym", "arrow-flash.gym"});

  EXPECT_EQ(run.exit_status, 0);
  // The real log's counts come from a separate walk of its commands and of the MIDI track.
  EXPECT_EQ(run.out,
            "small-log.gym -> small-log.mid: 3 events, 10 frames (0:00.16)\n"
            "trailing.gym -> trailing.mid: 3 events, 15 frames (0:00.25)\n"
            "operands.gym -> operands.mid: 0 events, 2 frames (0:00.03)\n"
            "arrow-flash.gym -> arrow-flash.mid: 8514 events, 4374 frames (1:12.90); "
            "song \"The Source of Evilness\", game \"Arrow Flash\"\n");
  EXPECT_EQ(run.err, "") << "standard error is a pipe here, so no progress bar";
}

// With nothing printed, the exit status and the file itself are the evidence that the conversion
// took place.
TEST(Report, QuietPrintsNothingButStillConverts) {
  ScratchFolder folder;
  AddFixture(folder, "small-log.gym", "song.gym");

  const CliRun run = RunCli(folder.path(), {"-q", "song.gym"});

  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadBytes(folder / "song.mid"), kSmallLogMidi);
}

// Each row converts one log and expects one new file. The rows cover the name derived from the
// input, the names that only look as if they had an extension, and a name given with -o or
// --output.
TEST(Output, NameComesFromTheInputOrFromDashO) {
  struct Case {
    const char* input;   // created from small-log.gym
    Strings args;        // the arguments, the input among them
    const char* output;  // the one file that appears
  } cases[] = {
      {"song.gym", {"song.gym"}, "song.mid"},
      {"song.GYM", {"song.GYM"}, "song.mid"},
      {"song", {"song"}, "song.mid"},                            // no extension: .mid added
      {"song.tar.gym", {"song.tar.gym"}, "song.tar.mid"},        // only the last extension goes
      {".gym", {".gym"}, ".gym.mid"},                            // a hidden name is no extension
      {"v1.2/song", {"v1.2/song"}, "v1.2/song.mid"},             // a dot in the folder is not one
      {"it's $(x) `y`.gym", {"it's $(x) `y`.gym"}, "it's $(x) `y`.mid"},  // no shell in between
      {"-dash.gym", {"--", "-dash.gym"}, "-dash.mid"},
      {"song.gym", {"-o", "elsewhere.out", "song.gym"}, "elsewhere.out"},
      {"song.gym", {"song.gym", "--output=v1.2/x.mid"}, "v1.2/x.mid"},
  };
  // A new folder for each row, since several rows write song.mid and a second one would be refused
  // as already existing.
  for (const Case& c : cases) {
    ScratchFolder folder;
    std::filesystem::create_directory(folder / "v1.2");
    AddFixture(folder, "small-log.gym", c.input);
    // Taken before the run, so it holds the input and the v1.2 folder. With the output added and
    // the list sorted as AllEntries sorts it, the comparison also catches stray files.
    Strings expected = AllEntries(folder);
    expected.push_back(c.output);
    std::sort(expected.begin(), expected.end());

    const CliRun run = RunCli(folder.path(), c.args);

    EXPECT_EQ(run.exit_status, 0) << c.input << ": " << run.err;
    EXPECT_EQ(AllEntries(folder), expected) << c.input;
    // The report shows both names as they were given or derived, relative to the folder the
    // program runs in, and not as absolute paths.
    EXPECT_EQ(run.out, std::string(c.input) + " -> " + c.output + ": 3 events, 10 frames (0:00.16)\n");
    // A missing output has already failed the comparison of the entries; this keeps the test from
    // reading a file that is not there.
    if (std::filesystem::exists(folder / c.output)) {
      EXPECT_EQ(ReadBytes(folder / c.output), kSmallLogMidi) << c.input;
    }
  }
}

// Naming the file with -o gives no leave to replace it: the derived and the given name are refused
// alike. The status is 1 and not 2, because the command line itself is in order and what stands in
// the way is the state of the folder.
TEST(Output, ExistingFileIsKeptWithoutForceAndReplacedWithIt) {
  for (const Strings& output_args : {Strings{}, Strings{"-o", "song.mid"}}) {
    ScratchFolder folder;
    AddFixture(folder, "small-log.gym", "song.gym");
    WriteBytes(folder / "song.mid", kOldOutput);
    Strings args = output_args;
    args.push_back("song.gym");

    const CliRun refused = RunCli(folder.path(), args);
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.err, "korvane-cli: song.mid: already exists; use -f to replace it\n");
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(ReadBytes(folder / "song.mid"), kOldOutput);

    // The option comes after the input this time, so the test also holds the parser to accepting
    // options behind file names.
    args.push_back("-f");
    const CliRun forced = RunCli(folder.path(), args);
    EXPECT_EQ(forced.exit_status, 0) << forced.err;
    EXPECT_EQ(ReadBytes(folder / "song.mid"), kSmallLogMidi);
  }
}

// With -d the folders of the inputs are dropped from the output names, so a/song.gym and
// b/song.gym both become out/song.mid. The first half checks that such a clash stops the whole
// batch, the second that the same folder works once the names differ.
TEST(Output, DashDPutsEachOutputInTheFolderNamedAfterItsInput) {
  ScratchFolder folder;
  for (const char* sub : {"a", "b", "out"}) std::filesystem::create_directory(folder / sub);
  AddFixture(folder, "small-log.gym", "a/song.gym");
  AddFixture(folder, "arrow-flash.gym", "b/song.gym");  // another log of the same name
  AddFixture(folder, "small-log.gym", "a/other.vgm.GYM");
  ASSERT_EQ(RunCli(folder.path(), {"-q", "-o", "arrow.mid", "b/song.gym"}).exit_status, 0);

  // Two inputs of one name are one output: refused before any work, with or without -f.
  for (const char* force : {"-q", "-f"}) {
    // a/other.vgm.GYM clashes with nothing, but it is not converted either: `out` must still be
    // empty afterwards. The clash can be told from the names alone, hence status 2, and -q does
    // not silence the message.
    const CliRun refused = RunCli(folder.path(), {force, "-d", "out", "a/song.gym", "a/other.vgm.GYM", "b/song.gym"});
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_EQ(refused.out, "");
    // rfind with position 0 can match at the start only, so a result of 0 means that the text
    // begins with this message. Other tests in this file use the same form.
    EXPECT_EQ(refused.err.rfind("korvane-cli: out/song.mid (the MIDI file of a/song.gym) and out/song.mid (the MIDI "
                                "file of b/song.gym) are one file", 0), 0u) << refused.err;
    EXPECT_EQ(AllEntries(folder), (Strings{"a", "a/other.vgm.GYM", "a/song.gym", "arrow.mid", "b", "b/song.gym", "out"}));
  }
  // The slash at the end of `out/` must not be doubled in the reported names, and of `.vgm.GYM`
  // the last extension alone is replaced.
  const CliRun apart = RunCli(folder.path(), {"--output-dir=out/", "a/song.gym", "a/other.vgm.GYM"});
  EXPECT_EQ(apart.exit_status, 0) << apart.err;
  EXPECT_EQ(apart.out,
            "a/song.gym -> out/song.mid: 3 events, 10 frames (0:00.16)\n"
            "a/other.vgm.GYM -> out/other.vgm.mid: 3 events, 10 frames (0:00.16)\n");
  EXPECT_EQ(ReadBytes(folder / "out/song.mid"), kSmallLogMidi);
}

// Failures that come from the files and not from the command line, hence status 1 throughout.
// song.mid exists beforehand in each row, whether or not the row would write to it, and must come
// through with its old bytes.
TEST(Failure, EachNamesTheFileAndLeavesTheFolderAsItWas) {
  struct Case {
    const char* name;
    Strings args;
    // Empty for no limit; otherwise the largest file in bytes that the child may write.
    std::optional<rlim_t> file_size_limit;
    const char* message;  // standard error starts with it
  } cases[] = {
      {"missing input", {"absent.gym"}, {}, "korvane-cli: absent.gym: cannot be opened: no such file or folder"},
      {"input is a folder", {"sub"}, {}, "korvane-cli: sub: is a folder"},
      {"no output folder", {"-o", "nowhere/x.mid", "song.gym"}, {}, "korvane-cli: nowhere/x.mid: the folder nowhere"},
      {"output is a folder", {"-f", "-o", "sub", "song.gym"}, {}, "korvane-cli: sub: is a folder"},
      // The 33,562-byte file cannot be written under a 4 KB limit: the write fails rather
      // than the process being killed, and the old output stays.
      {"file size limit", {"-f", "-o", "song.mid", "arrow.gym"}, 4096, "korvane-cli: song.mid: cannot be written"},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    std::filesystem::create_directory(folder / "sub");
    AddFixture(folder, "small-log.gym", "song.gym");
    AddFixture(folder, "arrow-flash.gym", "arrow.gym");
    WriteBytes(folder / "song.mid", kOldOutput);
    // Comparing the entries before and after shows two things at once: that nothing was removed,
    // and that no temporary file was left by a write that broke off.
    const Strings before = AllEntries(folder);

    const CliRun run = RunCli(folder.path(), c.args, c.file_size_limit);

    EXPECT_EQ(run.exit_status, 1) << c.name;
    EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_EQ(AllEntries(folder), before) << c.name;
    EXPECT_EQ(ReadBytes(folder / "song.mid"), kOldOutput) << c.name;
  }
}

// A mistake in the command line is found before any file is written, so the folder must be
// unchanged even where the inputs named are good ones. To cover a new option, add a row for each
// way its value can be wrong.
TEST(Usage, ErrorsExitWithTwoAndTouchNothing) {
  struct Case {
    const char* name;
    Strings args;
  } cases[] = {
      {"no input", {}},
      {"only options", {"-f", "-q"}},
      {"unknown option", {"--bogus", "song.gym"}},
      {"unknown short option", {"-x", "song.gym"}},
      {"-o with two inputs", {"-o", "x.mid", "song.gym", "other.gym"}},
      {"-o without its file", {"song.gym", "-o"}},
      {"-o with an empty name", {"-o", "", "song.gym"}},
      {"-i with -o", {"-i", "-o", "x.mid", "song.gym"}},
      {"-i with -q", {"-i", "-q", "song.gym"}},
      {"-j 0", {"-j", "0", "song.gym", "other.gym"}},
      {"-j negative", {"-j", "-2", "song.gym", "other.gym"}},
      {"-j a fraction", {"--jobs=1.5", "song.gym", "other.gym"}},
      {"-j a word", {"--jobs", "all", "song.gym", "other.gym"}},
      {"-j empty", {"--jobs=", "song.gym", "other.gym"}},
      {"-j past the largest number", {"-j", "99999999999999999999", "song.gym", "other.gym"}},
      {"-j without its number", {"song.gym", "other.gym", "-j"}},
      {"-j in a cluster without its number", {"song.gym", "-fj"}},
      {"--bend-range a fraction", {"--faithful", "--bend-range", "2.5", "song.gym"}},
      {"--bend-range past 24", {"--faithful", "--bend-range=25", "song.gym"}},
      {"--bend-range without --faithful", {"--bend-range", "3", "song.gym"}},
      {"--patches without --faithful", {"--patches", ".", "song.gym"}},
      {"--programs of another kind", {"--faithful", "--programs", "random", "song.gym"}},
      {"--programs without --faithful", {"--programs", "order", "song.gym"}},
      {"--patches= takes no next word", {"--faithful", "--patches=", "-f", "song.gym"}},
      {"--patches with an empty name", {"--faithful", "--patches", "", "song.gym"}},
      {"--patch-format without --patches", {"--faithful", "--patch-format", "tfi", "song.gym"}},
      {"--patch-format of an unknown format", {"--faithful", "--patches", ".", "--patch-format", "tfi,y12", "song.gym"}},
      {"--patch-format with an empty name in its list", {"--faithful", "--patches", ".", "--patch-format=tfi,", "song.gym"}},
      {"a flag given a value", {"--force=yes", "song.gym"}},
      {"-o with -d", {"-o", "x.mid", "-d", ".", "song.gym"}},
      {"-i with -d", {"-i", "-d", ".", "song.gym"}},
      {"-d with an empty name", {"-d", "", "song.gym"}},
      {"-d without its folder", {"song.gym", "-d"}},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    AddFixture(folder, "small-log.gym", "song.gym");
    // The second log is there for the rows with two inputs, so that they fail by their options and
    // not by a missing file.
    AddFixture(folder, "small-log.gym", "other.gym");
    const Strings before = AllEntries(folder);

    const CliRun run = RunCli(folder.path(), c.args);

    EXPECT_EQ(run.exit_status, 2) << c.name;
    // One line in the program's words, then where to read more: nothing in the parser's.
    EXPECT_EQ(run.err.rfind("korvane-cli: ", 0), 0u) << c.name << ": " << run.err;
    // The first line break must be the one just before the closing help line, which makes the
    // message above it exactly one line long. For "x\n" and a help line of n characters, the size
    // is n + 2 and the break sits at n + 2 - n - 1 = 1.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - std::string_view("Run with --help for more information.\n").size() - 1)
        << c.name << ": " << run.err;
    EXPECT_TRUE(run.err.ends_with("\nRun with --help for more information.\n")) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_EQ(AllEntries(folder), before) << c.name;
  }
}

// Both options print to standard output and need no input file. The version line is compared in
// full, so the text here has to change together with the program's version.
TEST(Usage, VersionAndHelpPrintAndExitWithZero) {
  ScratchFolder folder;
  const CliRun version = RunCli(folder.path(), {"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, "korvane 0.2.26\n");
  EXPECT_EQ(version.err, "");

  // --help wins wherever it is, even after an option that takes a value.
  for (const Strings& args : {Strings{"--help"}, Strings{"-h"}, Strings{"-o", "x.mid", "--help", "--bogus"}}) {
    // In the last row the unknown --bogus is not reported, because the request for help takes
    // precedence over it.
    const CliRun help = RunCli(folder.path(), args);
    EXPECT_EQ(help.exit_status, 0) << args.back();
    EXPECT_EQ(help.err, "") << args.back();
    EXPECT_EQ(help.out.rfind("Usage: korvane-cli [OPTIONS] INPUT [INPUT ...]\n", 0), 0u) << help.out;
    EXPECT_EQ(AllEntries(folder), Strings{}) << "x.mid is never written";
  }
}

// Takes the help text apart line by line instead of comparing it whole, so a meaning can be
// reworded freely while the layout, the set of options and their order stay fixed. A new option
// needs its row in the list at the end.
TEST(Usage, HelpListsEveryOptionInAlignedColumns) {
  ScratchFolder folder;
  const CliRun help = RunCli(folder.path(), {"--help"});
  ASSERT_EQ(help.exit_status, 0);
  // Each option's row: its names from column 2, its meaning from one column shared by all;
  // a meaning's further lines start at that column too, and nothing passes column 79.
  std::size_t column = 0;
  std::string options;
  std::istringstream lines(help.out);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 79u) << line;
    // Lines without the two-space indent, such as the usage line, belong to no option and are held
    // to the width limit alone.
    if (!line.starts_with("  ")) continue;
    const std::size_t first = line.find_first_not_of(' ');
    // A dash as the first visible character marks a row of names. A further line of some meaning
    // must therefore not begin with a dash, or it would be taken for an option.
    const bool names = line[first] == '-';
    // The names end at the first pair of spaces, and the meaning starts at the next character that
    // is not a space. A single space, as in `--output FILE`, does not end them.
    const std::size_t meaning = names ? line.find_first_not_of(' ', line.find("  ", first)) : first;
    // The first indented line sets the column for the rest. It is 27, counted from 0:
    // `--patch-format LIST` ends at 25 and leaves just the two spaces needed to tell names from
    // meaning.
    if (column == 0) column = meaning;
    EXPECT_EQ(meaning, column) << line;
    // Keeps the padding up to the shared column, which is why the expected rows below end in
    // spaces.
    if (names) options += line.substr(0, column) + "\n";
  }
  EXPECT_EQ(options,
            "  -o, --output FILE        \n"
            "  -d, --output-dir DIR     \n"
            "  -f, --force              \n"
            "  -q, --quiet              \n"
            "  -i, --info               \n"
            "  -j, --jobs N             \n"
            "      --faithful           \n"
            "      --bend-range N       \n"
            "      --patches DIR        \n"
            "      --patch-format LIST  \n"
            "      --preview FILE       \n"
            "      --score FILE         \n"
            "      --soundfont FILE     \n"
            "      --tempo MODE         \n"
            "      --loops N            \n"
            "      --programs HOW       \n"
            "      --tracks HOW         \n"
            "  -h, --help               \n"
            "      --version            \n");
}

// The missing file stands between two good ones: its error goes to standard error and makes the
// status 1, while the reports of the other two follow each other on standard output without a gap.
TEST(Info, PrintsTheTagsAndConvertsNothing) {
  ScratchFolder folder;
  AddFixture(folder, "arrow-flash.gym", "arrow-flash.gym");
  AddFixture(folder, "small-log.gym", "small-log.gym");
  const Strings before = AllEntries(folder);

  const CliRun run = RunCli(folder.path(), {"--info", "arrow-flash.gym", "absent.gym", "small-log.gym"});

  EXPECT_EQ(run.exit_status, 1);
  // The header's fields as a hex dump of the fixture shows them.
  EXPECT_EQ(run.out,
            "arrow-flash.gym:\n"
            "  format: GYMX\n"
            "  length: 1:12.90 (4374 frames)\n"  // 4,374 / 60 s
            "  loop: none\n"
            "  song: The Source of Evilness\n"
            "  game: Arrow Flash\n"
            "  publisher: 1990 Sega\n"
            "  emulator: Magasis\n"
            "  dumper: Guy\n"
            "  comment: Last Stage Music\n"
            "small-log.gym:\n"
            "  format: GYM, no header\n"
            "  length: 0:00.16 (10 frames)\n"
            "  loop: none\n");
  EXPECT_EQ(run.err, "korvane-cli: absent.gym: cannot be opened: no such file or folder\n");
  // No .mid file may appear, as --info reads the logs and writes nothing to the folder.
  EXPECT_EQ(AllEntries(folder), before);
}

// The song tag holds an escape sequence that clears the screen of a terminal. It has to come out
// as readable text, the escape byte written as the four characters \x1b.
TEST(Info, ControlBytesInTagsAreNotSentToTheTerminal) {
  Bytes header = testing::GymxLog(0, {0x00}, {"a\x1b[2Jb"});
  header[0x1A4] = 0x10;  // loop start: frame 16
  ScratchFolder folder;
  WriteBytes(folder / "odd.gym", header);

  const CliRun run = RunCli(folder.path(), {"-i", "odd.gym"});

  EXPECT_EQ(run.exit_status, 0);
  EXPECT_NE(run.out.find("  song: a\\x1b[2Jb\n"), std::string::npos) << run.out;
  // Frame 16 of a log of one: a loop past the end is none.
  EXPECT_NE(run.out.find("  loop: none (the one named from 0:00.26 (frame 16) is past the end)\n"), std::string::npos) << run.out;
}

// One report for each kind of container around a log. The first five rows hold the same six
// command bytes, so their length must be the same however they are wrapped.
TEST(Info, EveryLogItsFormatLengthAndLoop) {
  // One frame, a key-on, then two frames: three frames, 1/20 s. Times are cut to the
  // hundredth: 2 frames are 3.33 hundredths, 44,835 samples 101.67.
  const Bytes commands = {0x00, 0x01, 0x28, 0xF0, 0x00, 0x00};
  const auto size = static_cast<std::uint32_t>(commands.size());
  Bytes looped = testing::GymxLog(0, commands);
  looped[0x1A4] = 0x02;  // loop start: frame 2
  // The first argument of GymxLog is 0 for plain commands, as above, and the unpacked size for
  // packed ones.
  const Bytes packed = testing::GymxLog(size, testing::Deflate(0, commands, testing::Wrapper::kZlib));
  // A VGM 1.50 whose 64-byte header declares a YM2612, then waits of 44,100 and 735 samples:
  // the loop is the last 735, behind the first wait (byte 0x43).
  Bytes vgm(0x40, 0);
  vgm[0] = 'V', vgm[1] = 'g', vgm[2] = 'm', vgm[3] = ' ';
  vgm[0x08] = 0x50, vgm[0x09] = 0x01;
  // The clock is stored with its lowest byte first: 0x750AB5 is 7,670,453 Hz. No clock is set for
  // the other chip, which is why the report says `SN76489: none`.
  vgm[0x2C] = 0xB5, vgm[0x2D] = 0x0A, vgm[0x2E] = 0x75;
  vgm[0x18] = 0x23, vgm[0x19] = 0xAF;                     // 44,835 samples in all
  // The loop offset counts from the position of its own field and not from the start of the file,
  // so 0x1C has to be taken off the target: 0x43 - 0x1C = 0x27.
  vgm[0x1C] = 0x27;                                       // the loop at 0x1C + 0x27 = 0x43
  vgm[0x20] = 0xDF, vgm[0x21] = 0x02;                     // 735 samples looped
  vgm.insert(vgm.end(), {0x61, 0x44, 0xAC, 0x62, 0x66});  // 44,100 samples, a frame, the end
  struct Case {
    const char* name;
    Bytes file;
    std::string lines;  // the report's lines after "log:"
  } cases[] = {
      {"headerless", commands, "  format: GYM, no header\n  length: 0:00.05 (3 frames)\n  loop: none\n"},
      // A loop of one frame at the end is a driver's last tick, not a song's loop.
      {"GYMX with a loop", looped,
       "  format: GYMX\n  length: 0:00.05 (3 frames)\n"
       "  loop: none (the one named from 0:00.03 (frame 2) is less than a beat before the end)\n"},
      {"packed GYMX", packed, "  format: GYMX, packed\n  length: 0:00.05 (3 frames)\n  loop: none\n"},
      {"gzipped", testing::Deflate(0, commands, testing::Wrapper::kGzip),
       "  format: GYM, no header, gzipped\n  length: 0:00.05 (3 frames)\n  loop: none\n"},
      {"packed and gzipped again", testing::Deflate(0, packed, testing::Wrapper::kGzip),
       "  format: GYMX, packed, gzipped\n  length: 0:00.05 (3 frames)\n  loop: none\n"},
      {"VGM", vgm,
       "  format: VGM 1.50\n  YM2612: 7670453 Hz\n  SN76489: none\n  length: 0:01.01 (44835 samples)\n"
       "  loop: none (the one named from 0:01.00 (sample 44100) is less than a beat before the end)\n"},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    // The name has no extension, so the format in the report has to come from the bytes of the
    // file.
    WriteBytes(folder / "log", c.file);
    const CliRun run = RunCli(folder.path(), {"-i", "log"});
    EXPECT_EQ(run.exit_status, 0) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, "log:\n" + c.lines) << c.name;
  }
}

}  // namespace
}  // namespace korvane::cli_testing

namespace korvane::cli_testing {
namespace {

// The same gzipped log under two names, .vgz and .vgm, must give the same MIDI file. The size
// check before the comparison rules out two outputs that are equal because both are nearly empty.
TEST(Vgm, ConvertsBesideItLikeAGymLog) {
  ScratchFolder folder;
  AddFixture(folder, "genesis-song.vgz", "song.vgz");
  AddFixture(folder, "genesis-song.vgz", "gzipped.vgm");  // the name says VGM, the bytes say gzip

  const CliRun run = RunCli(folder.path(), {"song.vgz", "gzipped.vgm"});

  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const Bytes song = ReadBytes(folder / "song.mid");
  ASSERT_GT(song.size(), 1000u);
  EXPECT_EQ(ReadBytes(folder / "gzipped.mid"), song);
  // 5,901,851 samples: 8,029 whole frames.
  EXPECT_NE(run.out.find("song.vgz -> song.mid: "), std::string::npos) << run.out;
  // The frames are whole ones of 735 samples, while the time follows the samples: 5,901,851 /
  // 44,100 is 133.828 s, shown as 2:13.82. Worked out from 8,029 frames it would be 133.816 s and
  // show 2:13.81.
  EXPECT_NE(run.out.find(" events, 8029 frames (2:13.82); song \"Frozen Sea (Area 3)\", game \"Task Force Harrier EX\"\n"),
            std::string::npos)
      << run.out;
}

// Unlike the short loops in the tests above, this one is reported as a loop: from its start to the
// end of the log there are 3,914,105 samples, or about 88 s.
TEST(Vgm, InfoShowsTheChipsTheGd3TagsAndTheLoop) {
  ScratchFolder folder;
  AddFixture(folder, "genesis-song.vgz", "song.vgz");
  const CliRun run = RunCli(folder.path(), {"-i", "song.vgz"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // 5,901,851 samples are 133.82 s; the loop starts 1,987,746 samples (45.07 s) in.
  for (const char* line : {"song.vgz:\n", "  format: VGM 1.50, gzipped\n", "  YM2612: 7670453 Hz\n",
                           "  SN76489: 3579545 Hz\n", "  length: 2:13.82 (5901851 samples)\n",
                           "  loop: from 0:45.07 (sample 1987746)\n", "  track: Frozen Sea (Area 3)\n",
                           "  game: Task Force Harrier EX\n", "  system: Sega Mega Drive / Genesis\n"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << " in:\n" << run.out;
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "song.mid"));
}

// A log that breaks off is still converted up to the break, so the status is 0 and the MIDI file
// exists. -q takes away the report but not the warning.
TEST(Vgm, CutOffCommandIsAWarningAndTheRestConverts) {
  ScratchFolder folder;
  // A 1.50 header of 64 bytes declaring a YM2612, a key-on, and a write cut after its register.
  WriteBytes(folder / "cut.vgm",
             VgmBuilder(0x150).Field(0x2C, 7670453).Commands({0x52, 0x28, 0xF0, 0x62, 0x52, 0x28}).Build());

  const CliRun run = RunCli(folder.path(), {"-q", "cut.vgm"});

  EXPECT_EQ(run.exit_status, 0);
  // The message counts bytes from 1: the header is bytes 1 to 64, the key-on 65 to 67, the wait
  // 0x62 is 68, and the write that lacks its data starts at 69.
  EXPECT_EQ(run.err, "korvane-cli: cut.vgm: warning: the command at byte 69 is cut off by the end of the file\n");
  EXPECT_TRUE(std::filesystem::exists(folder / "cut.mid"));
}

// The file is a well-formed VGM log, but with both clocks at 0 there is nothing in it for the
// converter. It is refused with status 1, and no empty MIDI file is written in its place.
TEST(Vgm, LogForNeitherChipIsRefusedAndWritesNothing) {
  ScratchFolder folder;
  WriteBytes(folder / "arcade.vgm", VgmBuilder(0x150).End().Build());  // no clock for either chip
  const CliRun run = RunCli(folder.path(), {"arcade.vgm"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err,
            "korvane-cli: arcade.vgm: the log is for neither a YM2612 nor an SN76489, the Genesis's sound chips: "
            "nothing to convert\n");
  EXPECT_FALSE(std::filesystem::exists(folder / "arcade.mid"));
}

// Converting a folder twice, the second time with -f and `*`: the first run's MIDI files are
// inputs too, and would replace themselves with a conversion of their bytes as a GYM log.
TEST(Input, AMidiFileIsNoLogAndIsLeftAsItWas) {
  ScratchFolder folder;
  std::filesystem::copy_file(testing::FixturePath("small-log.gym"), folder / "song.gym");
  ASSERT_EQ(RunCli(folder.path(), {"song.gym"}).exit_status, 0);
  const Bytes converted = ReadBytes(folder / "song.mid");
  // Both inputs would have song.mid as their output, yet the status is 1, that of an input that
  // fails, and not the 2 given for two outputs of one name.
  const CliRun run = RunCli(folder.path(), {"-f", "song.gym", "song.mid"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.err.find("korvane-cli: song.mid: is a MIDI file, not a log\n"), std::string::npos) << run.err;
  EXPECT_EQ(ReadBytes(folder / "song.mid"), converted);
  // The two entries are song.gym and song.mid.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);  // no temporary left
}

}  // namespace
}  // namespace korvane::cli_testing
