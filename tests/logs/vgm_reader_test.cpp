// The VGM command loop: what each command passes on, skips, waits; cut-off logs; the loop; a real song.
#include "logs/vgm_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "hostile_inputs.h"
#include "logs/vgm_file.h"
#include "test_support.h"
#include "vgm_builder.h"
#include "vgm_decoding.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::Decode;
using testing::Decoded;
using testing::PutLe32;
using testing::VgmBuilder;
using Calls = std::vector<std::string>;

// The warnings of a decode whose command at `byte` (counted from 1) is cut off.
std::vector<std::string> CutOff(int byte) {
  return {"the command at byte " + std::to_string(byte) + " is cut off by the end of the file"};
}

Decoded DecodeCommands(const Bytes& commands, std::uint32_t version = 0x171) {
  return Decode(VgmBuilder(version).Commands(commands).Build());
}

TEST(DecodeVgm, WritesAndWaitsOfEveryKind) {
  const Decoded decoded = DecodeCommands({
      0x52, 0xA4, 0x22,  // port 0
      0x53, 0xA0, 0x69,  // port 1
      0x50, 0x9F,        // PSG
      0x61, 0x34, 0x12,  // 0x1234 samples, little-endian
      0x52, 0x28, 0xF0,
      0x62,              // 735
      0x50, 0x80,
      0x63,              // 882
      0x52, 0x28, 0x00,
      0x70,              // 1
      0x50, 0x01,
      0x7F,              // 16
      0x52, 0x2B, 0x80,
      0x61, 0x00, 0x00,  // 0 samples
      0x50, 0x02,
      0x61, 0xFF, 0xFF,  // 65535
      0x66,
  });
  const Calls expected = {
      "fm 0 A4 22", "fm 1 A0 69", "psg 9F", "wait 4660", "fm 0 28 F0", "wait 735", "psg 80",
      "wait 882",   "fm 0 28 00", "wait 1",  "psg 01",    "wait 16",    "fm 0 2B 80", "psg 02",
      "wait 65535",
  };
  EXPECT_EQ(decoded.calls, expected);  // and no "begin": the caller begins
  EXPECT_EQ(decoded.info.total_samples, 4660u + 735 + 882 + 1 + 16 + 65535);
  EXPECT_TRUE(decoded.info.warnings.empty());
  EXPECT_FALSE(decoded.info.loop_sample);
}

TEST(DecodeVgm, EveryShortWait) {
  for (int n = 0; n < 16; ++n) {
    const Decoded decoded = DecodeCommands({static_cast<std::uint8_t>(0x70 + n), 0x50, 0x01});
    EXPECT_EQ(decoded.calls, (Calls{"wait " + std::to_string(n + 1), "psg 01"})) << n;
  }
}

TEST(DecodeVgm, TheEndCommandEndsTheData) {
  const Decoded decoded = DecodeCommands({0x50, 0x01, 0x62, 0x66, 0x50, 0x02, 0x62});
  EXPECT_EQ(decoded.calls, (Calls{"psg 01", "wait 735"}));
  EXPECT_EQ(decoded.info.total_samples, 735u);
  // Positions count from 1 in the file: the commands' last bytes, 0x42, 0x43, then the end at 0x44.
  EXPECT_EQ(decoded.positions, (std::vector<std::uint64_t>{0x42, 0x43, 0x44}));
  EXPECT_EQ(decoded.lengths, (std::vector<std::uint64_t>(3, 0x47)));
}

TEST(DecodeVgm, WithoutEndCommandTheDataEndsWithTheFile) {
  const Decoded decoded = DecodeCommands({0x50, 0x01, 0x62, 0x52, 0x28, 0xF0});
  EXPECT_EQ(decoded.calls, (Calls{"psg 01", "wait 735", "fm 0 28 F0"}));
  EXPECT_TRUE(decoded.info.warnings.empty());
  EXPECT_EQ(decoded.positions.back(), 0x46u);
}

TEST(DecodeVgm, ARarelyReportingStatusStillHearsOfTheLastCommand) {
  const Decoded decoded = Decode(VgmBuilder(0x150).Commands({0x50, 0x01, 0x62, 0x52, 0x28, 0xF0, 0x66}).Build(), false);
  EXPECT_EQ(decoded.positions, (std::vector<std::uint64_t>{0x42, 0x47}));  // the first asks for no more
}

// The bank of YM2612 PCM data: type-0 blocks anywhere, appended in order; others skipped.
TEST(DecodeVgm, DataBlocksFeedTheDacWrites) {
  const Decoded decoded = Decode(VgmBuilder(0x150)
                                     .DataBlock(0x00, {0x10, 0x11})
                                     .DataBlock(0x01, {0xEE, 0xEE, 0xEE})  // RF5C68 data: not the bank
                                     .Commands({0x80, 0x81})               // 10 then wait 1
                                     .DataBlock(0x00, {0x12, 0x13, 0x14})  // appended after 10 11
                                     .Commands({0x82, 0x8F})               // 11, wait 2; 12, wait 15
                                     .Commands({0xE0, 0x04, 0x00, 0x00, 0x00, 0x80})  // seek: 14
                                     .Commands({0x80, 0x80})                          // past the end twice
                                     .Commands({0xE0, 0x00, 0x00, 0x00, 0x00, 0x80})  // back to 10
                                     .DataBlock(0x40, {0xEE, 0xEE})                   // compressed: skipped
                                     .Commands({0xE0, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x50, 0x01})
                                     .End()
                                     .Build());
  const Calls expected = {
      "fm 0 2A 10", "fm 0 2A 11", "wait 1",     "fm 0 2A 12", "wait 2",     "fm 0 2A 13",
      "wait 15",    "fm 0 2A 14", "fm 0 2A 80", "fm 0 2A 80", "fm 0 2A 10", "fm 0 2A 80", "psg 01",
  };
  EXPECT_EQ(decoded.calls, expected);
  EXPECT_EQ(decoded.info.total_samples, 18u);
  EXPECT_TRUE(decoded.info.warnings.empty());
}

TEST(DecodeVgm, DacWritesWithoutAnyDataBlockAreSilence) {
  EXPECT_EQ(DecodeCommands({0x80, 0x83}).calls, (Calls{"fm 0 2A 80", "fm 0 2A 80", "wait 3"}));
}

TEST(DecodeVgm, AnEmptyDataBlock) {
  EXPECT_EQ(Decode(VgmBuilder(0x150).DataBlock(0x00, {}).Psg(0x01).Build()).calls, (Calls{"psg 01"}));
}

// The bank keeps 16 MiB of PCM data, several cartridges' worth; what lies past it plays silence,
// and a warning says so.
TEST(DecodeVgm, ThePcmBankStopsAt16MiB) {
  constexpr std::size_t k16MiB = 16 << 20;
  Bytes pcm(k16MiB + 2, 0x11);
  pcm[k16MiB] = 0x22;
  pcm[k16MiB + 1] = 0x33;
  const Decoded decoded = Decode(VgmBuilder(0x150)
                                     .DataBlock(0x00, pcm)
                                     .Commands({0xE0, 0xFF, 0xFF, 0xFF, 0x00, 0x80, 0x80, 0x80})
                                     .End()
                                     .Build());
  EXPECT_EQ(decoded.calls, (Calls{"fm 0 2A 11", "fm 0 2A 80", "fm 0 2A 80"}));
  EXPECT_EQ(decoded.info.warnings, (std::vector<std::string>{"the YM2612 PCM data past 16 MiB were ignored: the DAC "
                                                              "writes that read them play silence"}));
}

// Every command the loop does not act on, with its length in bytes (command byte included),
// written from the VGM format's command list, not from the reader's table.
struct Skip {
  int first, last;
  int length;
  const char* what;
};
constexpr Skip kSkipsFrom160[] = {
    {0x30, 0x3F, 2, "reserved, one operand; the second PSG (0x30) and its Game Gear stereo (0x3F)"},
    {0x40, 0x4E, 3, "reserved, two operands from 1.60"},
    {0x4F, 0x4F, 2, "Game Gear PSG stereo"},
    {0x51, 0x51, 3, "YM2413"},
    {0x54, 0x5F, 3, "YM2151 to YMF262 port 1"},
    {0x64, 0x64, 4, "0x62/0x63 length override: cc nn nn"},
    {0x68, 0x68, 12, "PCM RAM write: 0x68 0x66 cc oo oo oo dd dd dd ss ss ss"},
    {0x90, 0x90, 5, "DAC stream set-up: ss tt pp cc"},
    {0x91, 0x91, 5, "DAC stream data: ss dd ll bb"},
    {0x92, 0x92, 6, "DAC stream frequency: ss ff ff ff ff"},
    {0x93, 0x93, 11, "DAC stream start: ss aa aa aa aa mm ll ll ll ll"},
    {0x94, 0x94, 2, "DAC stream stop: ss"},
    {0x95, 0x95, 5, "DAC stream fast start: ss bb bb ff"},
    {0x96, 0x9F, 1, "undefined"},
    {0xA0, 0xA0, 3, "AY8910"},
    {0xA1, 0xAF, 3, "second YM chips (0xA2/0xA3: the second YM2612), two operands"},
    {0xB0, 0xBF, 3, "RF5C68 to GA20: aa dd"},
    {0xC0, 0xC8, 4, "Sega PCM to X1-010: three operands"},
    {0xC9, 0xCF, 4, "reserved, three operands"},
    {0xD0, 0xD6, 4, "YMF278B to ES5506: three operands"},
    {0xD7, 0xDF, 4, "reserved, three operands"},
    {0xE1, 0xE1, 5, "C352: aabb ddee"},
    {0xE2, 0xFF, 5, "reserved, four operands"},
    // The format defines no length for these; a stray byte is skipped alone.
    {0x00, 0x2F, 1, "undefined"},
    {0x60, 0x60, 1, "undefined"},
    {0x65, 0x65, 1, "undefined"},
    {0x69, 0x6F, 1, "undefined"},
};
// What the loop acts on: 0x50, 0x52, 0x53, 0x61-0x63, 0x66, 0x67, 0x70-0x8F, 0xE0.
bool Acted(int command) {
  return command == 0x50 || command == 0x52 || command == 0x53 || (command >= 0x61 && command <= 0x63) ||
         command == 0x66 || command == 0x67 || (command >= 0x70 && command <= 0x8F) || command == 0xE0;
}

int SkipLength(int command, std::uint32_t version) {
  if (command >= 0x40 && command <= 0x4E && version < 0x160) return 2;  // "one operand only til v1.60"
  for (const Skip& skip : kSkipsFrom160) {
    if (command >= skip.first && command <= skip.last) return skip.length;
  }
  return 0;
}

TEST(DecodeVgm, EveryOtherCommandIsSkippedWholeAndPassesNothingOn) {
  for (std::uint32_t version : {0x150u, 0x151u, 0x160u, 0x171u}) {
    for (int command = 0; command < 256; ++command) {
      if (Acted(command)) continue;
      const int length = SkipLength(command, version);
      ASSERT_NE(length, 0) << "no row for command " << command;
      // Operands that would be PSG writes if read as commands; then a PSG write to be seen.
      Bytes commands(1, static_cast<std::uint8_t>(command));
      commands.resize(length, 0x50);
      commands.insert(commands.end(), {0x50, 0x01, 0x66});
      const Decoded decoded = DecodeCommands(commands, version);
      EXPECT_EQ(decoded.calls, Calls{"psg 01"}) << "command " << command << " in version " << std::hex << version;
      // A chip's write is named (SkippedChipsAreNamed); nothing else is said.
      EXPECT_LE(decoded.info.warnings.size(), 1u) << "command " << command;
      if (!decoded.info.warnings.empty()) {
        EXPECT_EQ(decoded.info.warnings[0].rfind("not converted", 0), 0u);
      }
      EXPECT_EQ(decoded.positions.front(), 0x40u + length) << "command " << command;
    }
  }
}

TEST(DecodeVgm, TheTableOfSkipsCoversEveryByteOnce) {
  for (int command = 0; command < 256; ++command) {
    int rows = Acted(command) ? 1 : 0;
    for (const Skip& skip : kSkipsFrom160) rows += command >= skip.first && command <= skip.last;
    EXPECT_EQ(rows, 1) << "command " << command;
  }
}

TEST(DecodeVgm, SecondChipsAreNotMixedIntoTheFirst) {
  const Decoded decoded = DecodeCommands({
      0x52, 0x28, 0xF0,  // first YM2612
      0xA2, 0x28, 0xF1,  // second YM2612, port 0
      0xA3, 0xA4, 0x22,  // second YM2612, port 1
      0x30, 0x9F,        // second PSG
      0x3F, 0xFF,        // second PSG's stereo
      0x50, 0x90,        // first PSG
      0x51, 0x20, 0x10,  // YM2413
      0x54, 0x08, 0x00,  // YM2151
      0x53, 0xB4, 0xC0,  // first YM2612, port 1
  });
  EXPECT_EQ(decoded.calls, (Calls{"fm 0 28 F0", "psg 90", "fm 1 B4 C0"}));
}

// The lengths of the commands the loop acts on, from the format's command list.
int ActedLength(int command) {
  switch (command) {
    case 0x50: return 2;                          // dd
    case 0x52: case 0x53: case 0x61: return 3;    // aa dd; nn nn
    case 0x67: return 7;                          // 0x66 tt ss ss ss ss, before the data
    case 0xE0: return 5;                          // pp pp pp pp
    default: return 1;
  }
}

// A command cut off by the end of the data, at every cut point of every command byte: what came
// before is passed on, and a warning names the command's byte.
TEST(DecodeVgm, CutOffCommandsAtEveryCutPoint) {
  const Bytes before = {0x52, 0x28, 0xF0, 0x62};  // at 0x40-0x43
  std::vector<Bytes> commands = {
      // Data blocks cut inside their data.
      {0x67, 0x66, 0x00, 0x02, 0x00, 0x00, 0x00, 0xAA, 0xBB},
      {0x67, 0x66, 0x01, 0x01, 0x00, 0x00, 0x00, 0xAA},
  };
  for (int command = 0; command < 256; ++command) {
    const int length = Acted(command) ? ActedLength(command) : SkipLength(command, 0x171);
    Bytes whole(length, 0x00);
    whole[0] = static_cast<std::uint8_t>(command);
    commands.push_back(whole);
  }
  for (const Bytes& command : commands) {
    for (std::size_t cut = 1; cut < command.size(); ++cut) {
      Bytes data = before;
      data.insert(data.end(), command.begin(), command.begin() + cut);
      const Decoded decoded = DecodeCommands(data);
      const std::string name = "command " + std::to_string(command[0]) + " cut to " + std::to_string(cut);
      EXPECT_EQ(decoded.calls, (Calls{"fm 0 28 F0", "wait 735"})) << name;
      EXPECT_EQ(decoded.info.total_samples, 735u) << name;
      // The command's byte is the file's 0x45th (0x44 counted from 0).
      EXPECT_EQ(decoded.info.warnings, CutOff(69)) << name;
      EXPECT_EQ(decoded.positions.back(), 0x44u) << name;
    }
  }
}

TEST(DecodeVgm, ADataBlockLongerThanTheFileIsCutOff) {
  Bytes commands = {0x50, 0x01, 0x67, 0x66, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02};
  const Decoded decoded = DecodeCommands(commands);
  EXPECT_EQ(decoded.calls, Calls{"psg 01"});
  EXPECT_EQ(decoded.info.warnings, CutOff(67));
}

// The same far from the end, where the loop reads commands without checking their lengths.
TEST(DecodeVgm, ADataBlockLongerThanTheFileIsCutOffFarFromTheEnd) {
  Bytes commands = {0x50, 0x01, 0x67, 0x66, 0x00, 0x00, 0x01, 0x00, 0x00};  // 256 bytes of data
  commands.resize(commands.size() + 255, 0x50);
  const Decoded decoded = Decode(VgmBuilder(0x150).Commands(commands).Build(), false);
  EXPECT_EQ(decoded.calls, Calls{"psg 01"});
  EXPECT_EQ(decoded.info.warnings, CutOff(67));
  EXPECT_EQ(decoded.positions, (std::vector<std::uint64_t>{0x42}));
}

TEST(DecodeVgm, ACutOffAtTheDeclaredEndBeforeTheFilesEnd) {
  Bytes file = VgmBuilder(0x150).Commands({0x50, 0x01, 0x52, 0x28, 0xF0}).Build();
  PutLe32(file, 0x04, 0x44 - 4);  // the data ends inside the FM write
  const Decoded decoded = Decode(file);
  EXPECT_EQ(decoded.calls, Calls{"psg 01"});
  EXPECT_EQ(decoded.info.warnings, CutOff(67));
}

TEST(DecodeVgm, TheLoopStartsWhereTheHeaderSays) {
  const Decoded decoded =
      Decode(VgmBuilder(0x150).Wait(100).Psg(0x01).Wait(200).LoopHere().Fm(0, 0x28, 0xF0).Wait(300).End().Build());
  EXPECT_EQ(decoded.info.loop_sample, 300u);
  EXPECT_EQ(decoded.info.total_samples, 600u);
}

TEST(DecodeVgm, ALoopAtTheFirstCommandStartsAt0) {
  const Decoded decoded = Decode(VgmBuilder(0x150).LoopHere().Wait(100).End().Build());
  EXPECT_EQ(decoded.info.loop_sample, 0u);
}

TEST(DecodeVgm, ALoopInsideACommandStartsAtTheNext) {
  Bytes file = VgmBuilder(0x150).Wait(100).Wait(200).Psg(0x01).End().Build();
  PutLe32(file, 0x1C, 0x44 - 0x1C);  // the second wait's first operand
  EXPECT_EQ(Decode(file).info.loop_sample, 300u);
}

TEST(DecodeVgm, ALoopAfterTheEndCommandIsNeverReached) {
  Bytes file = VgmBuilder(0x150).Wait(100).End().LoopHere().Psg(0x01).Build();
  EXPECT_FALSE(Decode(file).info.loop_sample);
}

// The real song and the numbers its source gives (tests/fixtures/README.md).
TEST(DecodeVgm, RealSong) {
  std::ifstream in(std::string(KORVANE_FIXTURES) + "/genesis-song.vgz", std::ios::binary);
  ASSERT_TRUE(in);
  const Bytes packed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const Bytes file = testing::Inflate(packed);
  ASSERT_EQ(file.size(), 589921u);
  ASSERT_TRUE(HasVgmMagic(file));

  LogInfo info;
  auto layout = ParseVgm(file, "genesis-song.vgz", info);
  ASSERT_TRUE(layout);
  EXPECT_EQ(info.version, "1.50");
  EXPECT_EQ(layout->data_start, 0x40u);
  EXPECT_EQ(info.fm_clock, 7670453u);
  EXPECT_EQ(info.psg_clock, 3579545u);
  EXPECT_EQ(info.rate, 60u);
  EXPECT_EQ(info.total_samples, 5901851u);
  EXPECT_EQ(layout->loop_offset, 0x1Cu + 167686);
  EXPECT_EQ(info.title, "Frozen Sea (Area 3)");
  EXPECT_EQ(info.game, "Task Force Harrier EX");
  ASSERT_GE(info.tags.size(), 5u);
  EXPECT_EQ(info.tags[4].name, "system");
  EXPECT_EQ(info.tags[4].value, "Sega Mega Drive / Genesis");
  EXPECT_TRUE(info.warnings.empty());

  testing::RecordingWriter writer;
  testing::ProgressRecorder status(false);
  info.total_samples = 0;
  DecodeVgm(file, *layout, info, writer, status);
  EXPECT_TRUE(info.warnings.empty());
  EXPECT_EQ(info.total_samples, 5901851u);
  // The header's loop length, 3,914,105 samples, ends the song.
  EXPECT_EQ(info.loop_sample, 5901851u - 3914105u);
  std::size_t fm = 0;
  for (const std::string& call : writer.calls) {
    // FM only: the PSG is only ever silenced, each volume latch (1cc1 vvvv) at attenuation 15.
    if (call.rfind("psg", 0) == 0) {
      const int byte = std::stoi(call.substr(4), nullptr, 16);
      if ((byte & 0x90) == 0x90) {
        EXPECT_EQ(byte & 0x0F, 0x0F) << call;
      }
    }
    EXPECT_EQ(call.rfind("fm 0 2A", 0), std::string::npos) << "no DAC data: " << call;
    fm += call.rfind("fm", 0) == 0;
  }
  EXPECT_GT(fm, 10000u);
  ASSERT_FALSE(status.positions.empty());
  EXPECT_LE(status.positions.back(), layout->data_end);
  EXPECT_EQ(status.lengths.back(), layout->data_end);
}

}  // namespace
}  // namespace korvane
