// Whole conversions, from a log on disk to the MIDI file's bytes.
#include <gtest/gtest.h>

#include "conversion/gym_reader.h"
#include "midi/write_midi.h"
#include "test_support.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::FixturePath;
using testing::ReadBytes;
using testing::RecordingStatus;
using testing::ScratchFolder;
using testing::SilentStatus;

Bytes Convert(basKorvane& module, const std::string& in, const std::filesystem::path& out) {
  SilentStatus status;
  auto converted = ConvertGym(module, in, status);
  EXPECT_TRUE(converted) << converted.error().Message();
  auto written = WriteMidi(module.TrackData, out, status);
  EXPECT_TRUE(written) << written.error().Message();
  return ReadBytes(out);
}

TEST(Conversion, SmallLogGivesTheGoldenFile) {
  // The fixture: 01 A4 22, 01 A0 69, 01 28 F0, ten frames 00, 01 28 00.
  const Bytes expected = {
      0x4D, 0x54, 0x68, 0x64,  // "MThd"
      0x00, 0x00, 0x00, 0x06,  // header length 6
      0x00, 0x00,              // format 0
      0x00, 0x01,              // one track
      0x00, 0x1E,              // 30 ticks per quarter note
      0x4D, 0x54, 0x72, 0x6B,  // "MTrk"
      0x00, 0x00, 0x00, 0x10,  // 16 bytes of events
      0x00, 0x90, 0x00, 0x00,  // key-on, slot 0: first the previous note 0 off
      0x00, 0x90, 0x3B, 0x7F,  // then block 4, F-number 617 = note 59 on
      0x0A, 0x90, 0x3B, 0x00,  // key-off ten frames later
      0x00, 0xFF, 0x2F, 0x00,  // end of track
  };
  ScratchFolder folder;
  basKorvane module;
  EXPECT_EQ(Convert(module, FixturePath("small-log.gym"), folder / "small.mid"), expected);
}

}  // namespace
}  // namespace korvane
