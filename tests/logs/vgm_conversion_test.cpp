// The classic conversion of a VGM is that of the GYM log holding the same writes on the 1/60 s
// frame grid: a write at sample s falls in frame floor(s / 735).
#include <gtest/gtest.h>

#include "conversion/convert_log.h"
#include "conversion/convert_faithfully.h"
#include "logs/log_file.h"
#include "hostile_inputs.h"
#include "test_support.h"
#include "vgm_builder.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::FixturePath;
using testing::GymCommandsOf;
using testing::ReadBytes;
using testing::SilentStatus;
using testing::VgmBuilder;

// The classic file of `log`, which converts with the warnings `warnings` (none by default).
Bytes Midi(const Bytes& log, const std::string& name, const std::vector<std::string>& warnings = {}) {
  SilentStatus status;
  auto converted = ConvertLog({log, name}, MidiTarget::Memory(), {}, status);
  EXPECT_TRUE(converted) << converted.error().Message();
  if (!converted) return {};
  EXPECT_EQ(converted->warnings, warnings) << name;
  return converted->midi;
}

// The frame's 735 samples spelled in one of several ways, some of them split around writes
// that belong to the frame after it. `frame` picks the spelling.
void FrameWait(VgmBuilder& vgm, std::size_t frame) {
  switch (frame % 6) {
    case 0: vgm.Commands({0x62}); break;                        // one NTSC frame
    case 1: vgm.Wait(735); break;                               // 0x61 nn nn
    case 2: vgm.Wait(700).Commands({0x7F, 0x7F, 0x72}); break;  // 700 + 16 + 16 + 3
    case 3: vgm.Commands({0x70}).Wait(734); break;              // 1 + 734
    case 4: vgm.Wait(300).Wait(0).Wait(435); break;             // a wait of nothing among them
    case 5: vgm.Commands({0x8F}).Wait(720); break;              // a DAC byte, then 15 samples, then the rest
  }
}

// What a VGM player skips, and the classic conversion must too: other chips, a second YM2612
// and PSG, DAC streams, PCM RAM, seeks, data blocks of every kind.
const Bytes kOtherCommands = {
    0xA2, 0x28, 0xF0,                    // the second YM2612 keys a note on
    0xA3, 0xB4, 0x80,                    // and pans through its port 1
    0x30, 0x9F,                          // the second PSG
    0x4F, 0xFF,                          // Game Gear stereo
    0x51, 0x20, 0x10,                    // a YM2413
    0x54, 0x28, 0xF0,                    // a YM2151
    0xE0, 0x00, 0x00, 0x00, 0x00,        // seek to the bank's start
    0x90, 0x00, 0x02, 0x00, 0x2A,        // DAC stream set-up
    0x91, 0x00, 0x00, 0x01, 0x00,        // stream data
    0x92, 0x00, 0x44, 0xAC, 0x00, 0x00,  // stream frequency
    0x93, 0x00, 0, 0, 0, 0, 0x01, 0, 0, 0, 0,  // stream start
    0x94, 0x00,                          // stream stop
    0x95, 0x00, 0x00, 0x00, 0x00,        // fast stream start
    0x68, 0x66, 0x00, 0, 0, 0, 0, 0, 0, 0x01, 0, 0,  // PCM RAM write
    0xC0, 0x00, 0x00, 0x00,              // a Sega PCM write
    0xE1, 0x00, 0x00, 0x00, 0x00,        // a C352 write
};

// The GYM log's commands as VGM commands, frame after frame, with the other chips' commands and
// data blocks among them.
Bytes VgmOf(const Bytes& gym_commands) {
  VgmBuilder vgm(0x171, 0x100);
  vgm.Field(0x0C, 3579545).Field(0x2C, 7670453);
  vgm.DataBlock(0x00, Bytes(64, 0x80));  // YM2612 PCM, as most rips start
  std::size_t frame = 0;
  for (std::size_t i = 0; i < gym_commands.size(); ++i) {
    switch (gym_commands[i]) {
      case 0x00:
        FrameWait(vgm, frame++);
        if (frame % 97 == 0) vgm.Commands(kOtherCommands);
        if (frame % 211 == 0) vgm.DataBlock(0x00, Bytes(16, 0x7F)).DataBlock(0x40, Bytes(5, 1));
        break;
      case 0x01: vgm.Fm(0, gym_commands[i + 1], gym_commands[i + 2]), i += 2; break;
      case 0x02: vgm.Fm(1, gym_commands[i + 1], gym_commands[i + 2]), i += 2; break;
      case 0x03: vgm.Psg(gym_commands[i + 1]), ++i; break;
      default: break;  // skipped by the GYM reader, no time
    }
  }
  return vgm.End().Build();
}

// How many times VgmOf puts kOtherCommands among the commands: every 97th frame.
int OtherCommandsIn(const Bytes& gym_commands) {
  int frames = 0;
  for (std::size_t i = 0; i < gym_commands.size(); ++i) {
    const std::uint8_t command = gym_commands[i];
    if (command == 0x00) ++frames;
    if (command == 0x01 || command == 0x02) i += 2;
    if (command == 0x03) ++i;
  }
  return frames / 97;
}

// What kOtherCommands make `times` of them say: each chip they write, with the count of its
// commands (the second YM2612 has two in each).
std::vector<std::string> OtherChipsWarning(const std::string& file, int times) {
  if (times == 0) return {};
  const std::string n = std::to_string(times);
  return {file + ": warning: not converted, as only the first YM2612 and SN76489 are: YM2413 (" + n +
          " commands skipped), YM2151 (" + n + " commands skipped), Sega PCM (" + n + " commands skipped), C352 (" + n +
          " commands skipped), second SN76489 (" + n + " commands skipped), second YM2612 (" +
          std::to_string(2 * times) + " commands skipped)"};
}

TEST(VgmConversion, SameWritesAsAGymLogGiveTheSameFile) {
  for (const char* name : {"small-log.gym", "arrow-flash.gym"}) {
    const Bytes gym = ReadBytes(FixturePath(name));
    const Bytes from_gym = Midi(GymCommandsOf(gym), name);
    ASSERT_GT(from_gym.size(), 26u) << name;
    const int others = OtherCommandsIn(GymCommandsOf(gym));
    EXPECT_EQ(Midi(VgmOf(GymCommandsOf(gym)), "made.vgm", OtherChipsWarning("made.vgm", others)), from_gym) << name;
    EXPECT_EQ(Midi(testing::Deflate(0, VgmOf(GymCommandsOf(gym)), testing::Wrapper::kGzip), "made.vgz",
                   OtherChipsWarning("made.vgz", others)),
              from_gym)
        << name;
  }
}

// A .vgz of several MiB is inflated a MiB at a time: commands and data blocks cut by the pieces'
// ends convert as whole ones do.
TEST(VgmConversion, ALongVgzGivesTheFileOfItsGymTwin) {
  const Bytes once = GymCommandsOf(ReadBytes(FixturePath("arrow-flash.gym")));
  Bytes gym;
  while (gym.size() < (4u << 20)) gym.insert(gym.end(), once.begin(), once.end());
  const Bytes vgm = VgmOf(gym);
  ASSERT_GT(vgm.size(), 4u << 20);
  const Bytes from_gym = Midi(gym, "long.gym");
  EXPECT_EQ(Midi(testing::Deflate(0, vgm, testing::Wrapper::kGzip), "long.vgz",
                 OtherChipsWarning("long.vgz", OtherCommandsIn(gym))),
            from_gym);
}

// The real song's writes put on the frame grid as a GYM log, by a walk of its own over the few
// commands the rip holds; any other command fails the test rather than be guessed at.
Bytes GymOfSong(const Bytes& vgm) {
  const std::size_t start = 0x34 + (vgm[0x34] | vgm[0x35] << 8 | vgm[0x36] << 16 | std::size_t{vgm[0x37]} << 24);
  Bytes gym;
  std::uint64_t sample = 0;
  std::uint64_t frames = 0;
  const auto to_frame = [&] {
    for (; frames < sample / 735; ++frames) gym.push_back(0x00);
  };
  for (std::size_t i = start; i < vgm.size();) {
    const std::uint8_t command = vgm[i];
    if (command == 0x52 || command == 0x53) {
      to_frame();
      gym.insert(gym.end(), {static_cast<std::uint8_t>(command - 0x51), vgm[i + 1], vgm[i + 2]});
      i += 3;
    } else if (command == 0x50) {
      to_frame();
      gym.insert(gym.end(), {0x03, vgm[i + 1]});
      i += 2;
    } else if (command == 0x61) {
      sample += vgm[i + 1] | vgm[i + 2] << 8;
      i += 3;
    } else if (command == 0x62 || command == 0x63) {
      sample += command == 0x62 ? 735 : 882;
      ++i;
    } else if (command >= 0x70 && command <= 0x7F) {
      sample += command - 0x6F;
      ++i;
    } else if (command == 0x4F) {  // Game Gear stereo, nothing on a Genesis
      i += 2;
    } else if (command == 0x66) {
      break;
    } else {
      ADD_FAILURE() << "command " << int{command} << " at byte " << i;
      break;
    }
  }
  to_frame();
  return gym;
}

TEST(VgmConversion, RealSongIsItsWritesOnTheFrameGrid) {
  const Bytes vgz = ReadBytes(FixturePath("genesis-song.vgz"));
  const Bytes vgm = testing::Inflate(vgz);
  ASSERT_EQ(vgm.size(), 589921u);
  const Bytes from_gym = Midi(GymOfSong(vgm), "song.gym");
  ASSERT_GT(from_gym.size(), 1000u);
  EXPECT_EQ(Midi(vgz, "genesis-song.vgz"), from_gym);
  EXPECT_EQ(Midi(vgm, "genesis-song.vgm"), from_gym);  // a .vgm that is not gzipped, read the same
}

TEST(VgmConversion, InfoShowsTheLoopTheHeaderDeclaresAndDecodingFindsIt) {
  // 5,901,851 samples in all, the last 3,914,105 of them the loop: it starts at 1,987,746.
  auto info = ReadLogInfo(FixturePath("genesis-song.vgz"));
  ASSERT_TRUE(info) << info.error().Message();
  EXPECT_EQ(info->loop_sample, 1987746u);
  SilentStatus status;
  auto converted = ConvertLog({ReadBytes(FixturePath("genesis-song.vgz")), "song.vgz"}, MidiTarget::Memory(), {}, status);
  ASSERT_TRUE(converted);
  EXPECT_EQ(converted->info.loop_sample, 1987746u);
  EXPECT_EQ(converted->info.total_samples, 5901851u);
  EXPECT_EQ(converted->frames, 5901851u / 735);
}

TEST(VgmConversion, CutOffCommandConvertsWhatCameBeforeWithAWarning) {
  VgmBuilder whole;
  whole.Field(0x2C, 7670453).Fm(0, 0xA4, 0x22).Fm(0, 0xA0, 0x69).Fm(0, 0x28, 0xF0).Wait(7350).Fm(0, 0x28, 0x00);
  Bytes cut = whole.Build();
  cut.pop_back();  // the key-off's data byte
  SilentStatus status;
  auto converted = ConvertLog({cut, "cut.vgm"}, MidiTarget::Memory(), {}, status);
  ASSERT_TRUE(converted) << converted.error().Message();
  // The key-on, not the key-off: the golden small log's first two events, then the end.
  const Bytes& golden = testing::kSmallLogMidi;
  Bytes expected(golden.begin(), golden.begin() + 30);
  expected.insert(expected.end(), {0x00, 0xFF, 0x2F, 0x00});
  expected[21] = 12;  // the track's length
  EXPECT_EQ(converted->midi, expected);
  EXPECT_EQ(converted->warnings,
            (std::vector<std::string>{
                "cut.vgm: warning: the file ends after 78 bytes, before the 79 its header gives: it is converted as far "
                "as it goes",
                "cut.vgm: warning: the command at byte 77 is cut off by the end of the file"}));
}

// Both conversions refuse what holds nothing they convert, and keep to the classic's words.
TEST(VgmConversion, LogForNeitherChipIsRefused) {
  VgmBuilder vgm(0x151, 0x80);
  vgm.Field(0x30, 3579545).Wait(735).End();  // a YM2151, and nothing the Genesis has
  SilentStatus status;
  auto converted = ConvertLog({vgm.Build(), "arcade.vgm"}, MidiTarget::Memory(), {}, status);
  ASSERT_FALSE(converted);
  const std::string kMessage =
      "arcade.vgm: the log is for neither a YM2612 nor an SN76489, the Genesis's sound chips: nothing to convert";
  EXPECT_EQ(converted.error().Message(), kMessage);
  auto faithful = ConvertLog({vgm.Build(), "arcade.vgm"}, MidiTarget::Memory(), {.faithful = FaithfulOptions{}}, status);
  ASSERT_FALSE(faithful);
  EXPECT_EQ(faithful.error().Message(), kMessage);
}

// A MIDI file, such as one converted before, is no log to either conversion.
TEST(VgmConversion, AMidiFileIsRefused) {
  SilentStatus status;
  auto converted = ConvertLog({testing::kSmallLogMidi, "song.mid"}, MidiTarget::Memory(), {}, status);
  ASSERT_FALSE(converted);
  EXPECT_EQ(converted.error().Message(), "song.mid: is a MIDI file, not a log");
  auto faithful = ConvertLog({testing::kSmallLogMidi, "song.mid"}, MidiTarget::Memory(), {.faithful = FaithfulOptions{}}, status);
  ASSERT_FALSE(faithful);
  EXPECT_EQ(faithful.error().Message(), "song.mid: is a MIDI file, not a log");
}

// The chips a log names or writes that are not converted are named, with their skipped
// commands, by both conversions; the classic file is that of the Genesis's writes alone.
TEST(VgmConversion, ChipsNotConvertedAreNamed) {
  VgmBuilder vgm(0x171, 0x100);
  vgm.Field(0x10, 3579545)                 // a YM2413, never written
      .Field(0x2C, 7670453 | 0x40000000)  // two YM2612s
      .Field(0x30, 3579545)                // a YM2151
      .Fm(0, 0xA4, 0x22).Fm(0, 0xA0, 0x69).Fm(0, 0x28, 0xF0)
      .Commands({0x54, 0x28, 0x08, 0x54, 0x20, 0xC0, 0xA2, 0x28, 0xF0})
      .Wait(7350)
      .Commands({0x54, 0x08, 0x00})
      .Fm(0, 0x28, 0x00)
      .End();
  const std::string kSkipped =
      "not converted, as only the first YM2612 and SN76489 are: YM2413 (named by the header, no commands), YM2151 (3 "
      "commands skipped), second YM2612 (1 command skipped)";
  EXPECT_EQ(Midi(vgm.Build(), "two.vgm", {"two.vgm: warning: " + kSkipped}), testing::kSmallLogMidi);
  SilentStatus status;
  auto faithful = ConvertLog({vgm.Build(), "two.vgm"}, MidiTarget::Memory(), {.faithful = FaithfulOptions{}}, status);
  ASSERT_TRUE(faithful) << faithful.error().Message();
  EXPECT_EQ(faithful->info.warnings, std::vector<std::string>{kSkipped});
}

// The length of each VGM command from the format's list, data blocks with their data.
std::size_t CommandLength(const Bytes& vgm, std::size_t at) {
  const std::uint8_t command = vgm[at];
  if (command == 0x67) return 7 + (vgm[at + 3] | vgm[at + 4] << 8 | vgm[at + 5] << 16 | std::size_t{vgm[at + 6]} << 24);
  if (command >= 0x30 && command <= 0x3F) return 2;
  if (command >= 0x40 && command <= 0x4E) return 3;  // from 1.60
  if (command == 0x4F || command == 0x50) return 2;
  if ((command >= 0x51 && command <= 0x5F) || command == 0x61 || (command >= 0xA0 && command <= 0xBF)) return 3;
  if (command == 0x64) return 4;
  if (command == 0x68) return 12;
  if (command == 0x90 || command == 0x91 || command == 0x95) return 5;
  if (command == 0x92) return 6;
  if (command == 0x93) return 11;
  if (command == 0x94) return 2;
  if (command >= 0xC0 && command <= 0xDF) return 4;
  if (command >= 0xE0) return 5;
  return 1;
}

// The classic conversion's only drum is the stereo write on channel 6: the DAC's bytes make
// nothing in it, so a log's streams leave its file as it was. The same log with each stream
// command overwritten by as many bytes 00 (undefined, skipped one by one) converts to the
// same classic file; the faithful one, which plays the streams, differs.
TEST(VgmConversion, StreamsLeaveTheClassicFileAsItWas) {
  for (const char* name : {"sor2.vgm", "sonic1.vgm", "city-lights.vgm"}) {
    const Bytes file = ReadBytes(FixturePath(name));
    Bytes without = file;
    const std::size_t start = 0x34 + (file[0x34] | file[0x35] << 8 | file[0x36] << 16 | std::size_t{file[0x37]} << 24);
    int streams = 0;
    for (std::size_t at = start; at < file.size() && file[at] != 0x66; at += CommandLength(file, at)) {
      if (file[at] < 0x90 || file[at] > 0x95) continue;
      std::fill_n(without.begin() + static_cast<std::ptrdiff_t>(at), CommandLength(file, at), 0x00);
      ++streams;
    }
    EXPECT_GT(streams, 300) << name;
    EXPECT_EQ(Midi(file, name), Midi(without, name)) << name;
    SilentStatus status;
    auto with_streams = ConvertLog({file, name}, MidiTarget::Memory(), {.faithful = FaithfulOptions{}}, status);
    auto no_streams = ConvertLog({without, name}, MidiTarget::Memory(), {.faithful = FaithfulOptions{}}, status);
    ASSERT_TRUE(with_streams && no_streams) << name;
    EXPECT_NE(with_streams->midi, no_streams->midi) << name;
  }
}

}  // namespace
}  // namespace korvane
