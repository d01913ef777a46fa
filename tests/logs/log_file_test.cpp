// Loading logs: told by their first bytes, behind a GYMX header, packed with zlib or gzip, damaged.
#include "logs/log_file.h"
#include "logs/read_log.h"

#include <gtest/gtest.h>

#include <cstring>

#include "hostile_inputs.h"
#include "io/read_file.h"
#include "logs/gymx_header.h"
#include "test_support.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::Deflate;
using testing::FixturePath;
using testing::GymxLog;
using testing::ReadBytes;
using testing::Wrapper;

// Three register writes, two frames and a key-off write: 9 + 2 + 3 = 14 bytes. The 14 comes back
// below as the declared and the inflated length, the two frames as 2 * 735 samples.
const Bytes kCommands = {0x01, 0xA4, 0x22, 0x01, 0xA0, 0x69, 0x01, 0x28, 0xF0, 0x00, 0x00, 0x01, 0x28, 0x00};

// Writes what it is driven with as GYM commands again: for logs of frames and writes alone,
// the command stream the reader was given.
struct GymEncoder {
  Bytes commands;
  void Begin(const LogInfo&) {}
  // A wait becomes one 0x00 for each whole frame in it; a remainder shorter than a frame would be
  // lost, which is why this suits only logs whose waits are whole frames.
  void Wait(std::uint64_t samples) { commands.insert(commands.end(), samples / kSamplesPerFrame, 0x00); }
  void FmWrite(std::uint8_t port, std::uint8_t reg, std::uint8_t data) {
    // Port 0 is written by command 0x01 and port 1 by 0x02.
    commands.insert(commands.end(), {static_cast<std::uint8_t>(port + 1), reg, data});
  }
  void PsgWrite(std::uint8_t data) { commands.insert(commands.end(), {0x03, data}); }
};

// If the encoder stops meeting the concept, the build fails here with a plain reason instead of
// inside the decoder's templates.
static_assert(ChipWriter<GymEncoder>);

// The commands `log` decodes to, or the error of decoding it; log.info is complete afterwards.
Result<Bytes> Decoded(LoadedLog& log) {
  // Callers that check the warnings or the length must come through here first: those are settled
  // while the commands are decoded, not by LoadLog.
  GymEncoder encoder;
  testing::SilentStatus status;
  if (auto decoded = DecodeLog(log, "a.gym", encoder, status); !decoded) return decoded.error();
  return encoder.commands;
}

// For tests where decoding must succeed: a failure is recorded with its message, and the empty
// result lets the test go on without touching a value that is not there.
Bytes Commands(LoadedLog& log) {
  auto commands = Decoded(log);
  EXPECT_TRUE(commands) << commands.error().Message();
  return commands ? *commands : Bytes{};
}

// LoadLog, then DecodeLog: where a packed stream fails, it fails while it inflates.
Result<LoadedLog> LoadAndDecode(const Bytes& file, const std::string& name) {
  // Either step may be the one that fails: a damaged header is found here, a cut-off stream only
  // by the decoding below. Tests of errors need not know which.
  auto log = LoadLog(file, name);
  if (!log) return log.error();
  GymEncoder encoder;
  testing::SilentStatus status;
  if (auto decoded = DecodeLog(*log, name, encoder, status); !decoded) return decoded.error();
  return log;
}

// Takes its first argument by value, so the caller's bytes stay as they are.
Bytes Joined(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(LoadLog, CommandStreamWhereverItIs) {
  const Bytes packed = Deflate(0, kCommands, Wrapper::kZlib);
  const Bytes gzipped = Deflate(0, kCommands, Wrapper::kGzip);
  // GymxLog's first argument is the unpacked length the header declares; 0 marks commands that are
  // not packed.
  const auto size = static_cast<std::uint32_t>(kCommands.size());
  struct Case {
    const char* name;
    Bytes file;
    bool has_header;
    bool packed;   // by the GYMX header
    bool gzipped;  // the whole file
    // Most cases must yield kCommands without a warning, so only the exception spells these two
    // out: G, Y and M are skipped and the two zeros after them are frames.
    Bytes commands = kCommands;
    std::vector<std::string> warnings = {};
  } cases[] = {
      {"headerless: the file is the stream", kCommands, false, false, false},
      {"three bytes that start like GYMX are commands",
       {'G', 'Y', 'M', 0x00, 0x00},
       false,
       false,
       false,
       {0x00, 0x00},
       {"3 bytes that are no GYM command were skipped"}},
      {"behind an unpacked header", GymxLog(0, kCommands, {"Song"}), true, false, false},
      {"behind a header, zlib", GymxLog(size, packed), true, true, false},
      {"behind a header, gzip", GymxLog(size, gzipped), true, true, false},
      {"a whole headerless log gzipped, whatever its name", gzipped, false, false, true},
      {"a whole GYMX log gzipped", Deflate(0, GymxLog(0, kCommands), Wrapper::kGzip), true, false, true},
      {"a packed GYMX log gzipped again", Deflate(0, GymxLog(size, packed), Wrapper::kGzip), true, true, true},
  };
  for (const Case& c : cases) {
    auto log = LoadLog(c.file, "a.gym");
    ASSERT_TRUE(log) << c.name << ": " << log.error().Message();
    // Decoding comes before the checks of the warnings and the length, which it completes.
    EXPECT_EQ(Commands(*log), c.commands) << c.name;
    EXPECT_EQ(log->info.has_header, c.has_header) << c.name;
    EXPECT_EQ(log->info.packed, c.packed) << c.name;
    EXPECT_EQ(log->info.gzipped, c.gzipped) << c.name;
    EXPECT_EQ(log->info.warnings, c.warnings) << c.name;
    // Holds for the GYM near miss too, as its two 0x00 bytes are also two frames.
    EXPECT_EQ(log->info.total_samples, 2u * 735) << c.name;
  }
}

TEST(LoadLog, HeaderAloneHasNoCommands) {
  auto log = LoadLog(GymxLog(0, {}), "a.gym");
  ASSERT_TRUE(log);
  // What follows the 428-byte header is an empty stream, not an error.
  EXPECT_TRUE(log->commands().empty());
}

TEST(LoadLog, PackedCommandsCutAcrossInflatedPieces) {
  // More than one piece of inflated commands, with writes cut off at the pieces' ends, and a
  // PSG write in the very last byte whose operand never comes.
  Bytes commands;
  // Each round adds 9 bytes: a register write, a PSG write, a frame and another register write.
  // The counter, modulo 256, makes neighbouring rounds differ, so a round lost or repeated where
  // two pieces meet shows in the comparison.
  for (int i = 0; commands.size() < (3u << 20); ++i) {
    commands.insert(commands.end(), {0x01, 0x28, static_cast<std::uint8_t>(i), 0x03, 0x9F, 0x00, 0x02, 0xB4, 0xC0});
  }
  Bytes with_psg = commands;
  // A lone 0x03 as the last byte: the decoder must accept it without passing on a write.
  with_psg.push_back(0x03);
  const auto size = static_cast<std::uint32_t>(with_psg.size());
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"behind a GYMX header", GymxLog(size, Deflate(0, with_psg, Wrapper::kZlib))},
      {"a whole headerless log gzipped", Deflate(0, with_psg, Wrapper::kGzip)},
      {"a whole GYMX log gzipped", Deflate(0, GymxLog(0, with_psg), Wrapper::kGzip)},
  };
  for (const Case& c : cases) {
    auto log = LoadLog(c.file, "a.gym");
    ASSERT_TRUE(log) << c.name;
    // Compared with the commands without the trailing 0x03; an operand made up for it would add
    // two bytes here.
    EXPECT_EQ(Commands(*log), commands) << c.name;
  }
}

TEST(LoadLog, GzipMembersAreReadOneAfterAnother) {
  // The cut after 9 bytes falls between commands: the three register writes are in the first
  // member, the frames and the key-off in the second.
  const Bytes first(kCommands.begin(), kCommands.begin() + 9);
  const Bytes second(kCommands.begin() + 9, kCommands.end());
  // gzip itself writes such a file for `gzip -c a >f; gzip -c b >>f`, and reads it back whole.
  auto log = LoadLog(Joined(Deflate(0, first, Wrapper::kGzip), Deflate(0, second, Wrapper::kGzip)), "two.vgz");
  ASSERT_TRUE(log) << log.error().Message();
  EXPECT_EQ(Commands(*log), kCommands);
  // The second member is part of the log, so it is not counted as bytes after the stream's end.
  // Two zeros after a member are, in the next test.
  EXPECT_TRUE(log->info.warnings.empty());
}

TEST(LoadLog, WhatDisagreesWithTheStreamIsAWarning) {
  const auto size = static_cast<std::uint32_t>(kCommands.size());
  const Bytes packed = Deflate(0, kCommands, Wrapper::kZlib);
  struct Case {
    const char* name;
    Bytes file;
    std::string warning;
  } cases[] = {
      {"declared too small: the stream decides", GymxLog(1, packed),
       "the header declares 1 unpacked bytes, but the packed commands inflate to 14"},
      {"declared too large: the stream decides", GymxLog(1 << 20, packed),
       "the header declares 1048576 unpacked bytes, but the packed commands inflate to 14"},
      {"bytes after a zlib stream", GymxLog(size, Joined(packed, {1, 2, 3})),
       "3 bytes after the end of the compressed stream were ignored"},
      {"a gzip member followed by what is not one", Joined(Deflate(0, kCommands, Wrapper::kGzip), {0, 0}),
       "2 bytes after the end of the compressed stream were ignored"},
      {"bytes after a zlib stream, the log gzipped again",
       Deflate(0, GymxLog(size, Joined(packed, {1, 2, 3})), Wrapper::kGzip),
       "3 bytes after the end of the compressed stream were ignored"},
  };
  for (const Case& c : cases) {
    auto log = LoadLog(c.file, "p.gym");
    ASSERT_TRUE(log) << c.name << ": " << log.error().Message();
    // The declared length can be compared only once the stream is inflated, so the commands are
    // decoded before the warnings are read. They come out whole in every case: a wrong declaration
    // neither cuts nor pads them.
    EXPECT_EQ(Commands(*log), kCommands) << c.name;
    EXPECT_EQ(log->info.warnings, std::vector<std::string>{c.warning}) << c.name;
  }
}

TEST(LoadLog, DamagedFilesAreErrors) {
  // A zlib stream ends in a 4-byte checksum, so the case that drops 6 bytes loses the end of the
  // deflate data as well.
  const Bytes packed = Deflate(0, kCommands, Wrapper::kZlib);
  // A bare header of 428 bytes less its last: the longest file that starts with GYMX and is still
  // too short.
  Bytes header_less_one = GymxLog(0, {});
  header_less_one.pop_back();
  Bytes flipped = packed;
  flipped[0] ^= 0xFF;  // no longer a zlib or gzip header
  // A gzip member ends in 8 bytes of checksum and length; dropping 9 takes one byte of the deflate
  // data too.
  const Bytes gzipped = Deflate(0, kCommands, Wrapper::kGzip);
  struct Case {
    const char* name;
    Bytes file;
    std::string message;
  } cases[] = {
      {"header cut short", Bytes{'G', 'Y', 'M', 'X', 0, 0},
       "bad.gym: damaged GYMX header: the file is 6 bytes, shorter than the 428-byte header"},
      {"one byte short of a header", header_less_one,
       "bad.gym: damaged GYMX header: the file is 427 bytes, shorter than the 428-byte header"},
      {"packed, but nothing follows", GymxLog(14, {}),
       "bad.gym: the packed commands are cut off: the compressed stream ends early"},
      {"stream cut off", GymxLog(14, Bytes(packed.begin(), packed.end() - 6)),
       "bad.gym: the packed commands are cut off: the compressed stream ends early"},
      {"not a compressed stream", GymxLog(14, flipped), "bad.gym: the packed commands are damaged (incorrect header check)"},
      {"declared beyond the bound", GymxLog((256u << 20) + 1, packed),
       "bad.gym: the GYMX header declares 268435457 packed bytes, more than the 268435456 bytes (256 MiB) this "
       "program reads"},
      {"a gzip file cut off", Bytes(gzipped.begin(), gzipped.end() - 9),
       "bad.gym: the gzip data are cut off: the compressed stream ends early"},
  };
  for (const Case& c : cases) {
    // The first, second and oversized cases concern the header, the others the stream, so loading
    // alone would not bring out every error.
    auto log = LoadAndDecode(c.file, "bad.gym");
    ASSERT_FALSE(log) << c.name;
    EXPECT_EQ(log.error().Message(), c.message) << c.name;
  }
}

// A file of another kind is refused before any work, whatever it is called; a headerless GYM
// log would have taken it whole.
TEST(LoadLog, FilesOfOtherKindsAreRefused) {
  // The first entry is used again below, from a file and gzipped, and must stay the MIDI one. Of
  // the two RIFF files only the form type at byte 8 tells them apart: WAVE is named as a WAV file,
  // another form as a RIFF file.
  const struct {
    Bytes head;
    const char* kind;
  } cases[] = {
      {{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 30}, "a MIDI file"},
      {{'M', 'T', 'h', 'd'}, "a MIDI file"},  // no more than its magic
      {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13}, "a PNG image"},
      {{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'}, "a JPEG image"},
      {{'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}, "a WAV file"},
      {{'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'A', 'V', 'I', ' '}, "a RIFF file"},
      {{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0}, "an MP3 file"},
      {{'f', 'L', 'a', 'C', 0, 0, 0, 0x22}, "a FLAC file"},
      {{'O', 'g', 'g', 'S', 0, 2}, "an Ogg file"},
      {{'P', 'K', 3, 4, 20, 0}, "a ZIP archive"},
      {{'P', 'K', 5, 6, 0, 0}, "a ZIP archive"},
      {{'%', 'P', 'D', 'F', '-', '1', '.', '7'}, "a PDF document"},
      {{0x7F, 'E', 'L', 'F', 2, 1, 1}, "an ELF program"},
  };
  for (const auto& c : cases) {
    // LoadLog itself must refuse; nothing is decoded here.
    auto log = LoadLog(c.head, "song.gym");
    ASSERT_FALSE(log) << c.kind;
    EXPECT_EQ(log.error().Message(), std::string("song.gym: is ") + c.kind + ", not a log");
  }
  testing::ScratchFolder folder;
  testing::WriteBytes(folder / "song.mid", cases[0].head);
  auto info = ReadLogInfo((folder / "song.mid").string());
  ASSERT_FALSE(info);
  // The cause is the message without the file's name in front, so the scratch folder's path need
  // not be built in.
  EXPECT_EQ(info.error().cause, "is a MIDI file, not a log");
  // The kind is told from the inflated bytes, already while loading, and the message says that the
  // file was gzipped.
  auto gzipped = LoadLog(Deflate(0, cases[0].head, Wrapper::kGzip), "song.vgz");
  ASSERT_FALSE(gzipped);
  EXPECT_EQ(gzipped.error().Message(), "song.vgz: is a MIDI file, gzipped, not a log");
  // Near misses are logs: a GYM log's commands, a lone RIFF-like start, a magic not at the start.
  for (const Bytes& log : {Bytes{0x00, 'M', 'T', 'h', 'd'}, Bytes{'R', 'I', 'F'}, Bytes{0x01, 0x28, 0xF0, 0x00}}) {
    // Only loading is checked: whether such bytes hold commands is a matter for the warnings of
    // decoding.
    EXPECT_TRUE(LoadLog(log, "a.gym"));
  }
}

// A headerless GYM log is any file that is no other log: what in it is no command is said.
TEST(LoadLog, AHeaderlessLogSaysWhatInItIsNoCommand) {
  // Skipped bytes are counted in total, wherever they stand: 04 and FF before the commands and 7E
  // after them make 3. A file without a single command gets a text of its own, with its inflated
  // size if it was gzipped.
  const struct {
    const char* name;
    Bytes file;
    std::vector<std::string> warnings;
  } cases[] = {
      {"commands only", kCommands, {}},
      {"frames only", Bytes(100, 0x00), {}},
      {"a PSG write cut off by the end is a command", {0x00, 0x03}, {}},
      {"stray bytes among the commands", Joined({0x04, 0xFF}, Joined(kCommands, {0x7E})),
       {"3 bytes that are no GYM command were skipped"}},
      {"no command at all", {'h', 'e', 'l', 'l', 'o', '\n'},
       {"the file holds no GYM command at all: its 6 bytes were skipped"}},
      {"an empty file", {}, {"the log is empty: it holds no command"}},
      {"gzipped, the same", Deflate(0, {'h', 'i'}, Wrapper::kGzip),
       {"the file holds no GYM command at all: its 2 bytes were skipped"}},
  };
  for (const auto& c : cases) {
    auto log = LoadLog(c.file, "a.gym");
    ASSERT_TRUE(log) << c.name;
    // Called for what decoding adds to the warnings; the commands themselves do not matter here.
    Commands(*log);
    EXPECT_EQ(log->info.warnings, c.warnings) << c.name;
  }
  // Behind a GYMX header the log is known for one: nothing more is said.
  auto gymx = LoadLog(GymxLog(0, {0x04, 0x00}), "a.gym");
  // The 0x04 is as much a stray byte as those above, so the header alone makes the difference.
  ASSERT_TRUE(gymx);
  Commands(*gymx);
  EXPECT_TRUE(gymx->info.warnings.empty());
}

TEST(LoadLog, RealLogTagsAndPackedTwin) {
  auto plain = LoadLog(ReadBytes(FixturePath("arrow-flash.gym")), "arrow-flash.gym");
  auto packed = LoadLog(ReadBytes(FixturePath("arrow-flash-packed.gym")), "arrow-flash-packed.gym");
  ASSERT_TRUE(plain);
  ASSERT_TRUE(packed);
  // The file's size less the 428-byte header: 341,133 bytes of commands.
  EXPECT_EQ(plain->commands().size(), 341561u - 428u);
  // Despite its name this is the declared length of the inflated commands, not their compressed
  // size, so it equals the plain twin's command count.
  EXPECT_EQ(packed->packed_size, 341133u);
  GymEncoder plain_writes, packed_writes;
  testing::SilentStatus status;
  ASSERT_TRUE(DecodeLog(*plain, "plain", plain_writes, status));
  ASSERT_TRUE(DecodeLog(*packed, "packed", packed_writes, status));
  // The twins are compared by the commands both decode to, since one is held as plain bytes and
  // the other as a compressed stream.
  EXPECT_EQ(packed_writes.commands, plain_writes.commands);
  EXPECT_TRUE(packed->info.warnings.empty());  // its header declares exactly the 341,133 bytes

  const LogInfo& info = plain->info;
  EXPECT_TRUE(info.has_header);
  EXPECT_EQ(info.title, "The Source of Evilness");
  EXPECT_EQ(info.game, "Arrow Flash");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"song", "The Source of Evilness"}, {"game", "Arrow Flash"}, {"publisher", "1990 Sega"},
      {"emulator", "Magasis"},            {"dumper", "Guy"},       {"comment", "Last Stage Music"},
  };
  // An ASSERT, as the loop below indexes the tags by the expected count. Their order is part of
  // what is checked.
  ASSERT_EQ(info.tags.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(info.tags[i].name, expected[i].first);
    EXPECT_EQ(info.tags[i].value, expected[i].second);
  }
  EXPECT_FALSE(info.loop_sample);
  // A GYMX header has no field for the clocks, so these are the NTSC Mega Drive's, supplied by the
  // loader.
  EXPECT_EQ(info.fm_clock, 7670453u);
  EXPECT_EQ(info.psg_clock, 3579545u);
}

TEST(LoadLog, TextFieldsStopAtTheirSizeWithoutNul) {
  Bytes file = GymxLog(0, {});
  // The song's 32 bytes run from offset 4 to 0x23 and the game's begin at 0x24. Reading up to a
  // NUL instead of the field's size would give a title of 64 characters.
  std::memset(file.data() + 4, 'S', 32);     // song fills its field: no NUL
  std::memset(file.data() + 0x24, 'G', 32);  // so does the game right after it
  // Little-endian, so 10 01 is 0x110, or 272 frames. The loop is kept in samples: 272 * 735 =
  // 199,920.
  file[0x1A4] = 0x10;                        // loop start 0x00000110 frames
  file[0x1A5] = 0x01;
  auto log = LoadLog(file, "a.gym");
  ASSERT_TRUE(log);
  EXPECT_EQ(log->info.title, std::string(32, 'S'));
  EXPECT_EQ(log->info.game, std::string(32, 'G'));
  EXPECT_EQ(log->info.loop_sample, std::uint64_t{0x110} * 735);
}

TEST(ReadLogInfo, ReadsTheWholeLogForItsLength) {
  // A GYM header does not say how long the log is: its 4,374 frames are counted.
  auto info = ReadLogInfo(FixturePath("arrow-flash-packed.gym"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->game, "Arrow Flash");
  EXPECT_TRUE(info->packed);
  // Counting needs the packed stream inflated to its end: 4,374 frames are 3,214,890 samples.
  EXPECT_EQ(info->total_samples, 4374u * 735);
  auto none = ReadLogInfo(FixturePath("small-log.gym"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_header);
  // A headerless log is measured the same way: ten frames are 7,350 samples, and its register
  // writes take no time.
  EXPECT_EQ(none->total_samples, 10u * 735);
}

TEST(ReadLogInfo, RefusesWhatAConversionRefuses) {
  // A header in front of 3 GiB of (sparse) commands: too large to read, so its length unknown.
  testing::ScratchFolder folder;
  const auto path = folder / "long.gym";
  testing::WriteBytes(path, GymxLog(0, {}, {"Long"}));
  // Growing the file leaves a hole that reads as zeros, so the test need not write 3 GiB. The
  // shift is done in 64 bits because the size does not fit an int.
  std::filesystem::resize_file(path, std::uint64_t{3} << 30);
  auto info = ReadLogInfo(path.string());
  ASSERT_FALSE(info);
  // The message gives the size of the file as it lies on disk: 3 * 1,073,741,824 = 3,221,225,472
  // bytes.
  EXPECT_EQ(info.error().Message(), path.string() + ": is 3221225472 bytes; logs larger than 1073741824 bytes (1 GiB) are not supported");
  // Finding the length means decoding every command, so a register write cut off by the end fails
  // here just as it does in a conversion.
  EXPECT_FALSE(ReadLogInfo(FixturePath("cut-off-write.gym")));
}

}  // namespace
}  // namespace korvane
