// TFI instrument files: a patch written from known registers and read back field by field.
#include <gtest/gtest.h>

#include <cstdint>

#include "chips/ym2612_registers.h"
#include "faithful/tfi_export.h"
#include "test_support.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::ReadBytes;
using testing::ScratchFolder;

TEST(TfiExport, FileHoldsEachRegisterFieldInTfiOrder) {
  // Channel 6: port 1, slot 2. A TFI file lists its operators as the registers do (slots 1-4,
  // operators 1, 3, 2, 4), so the expected bytes follow the register addresses.
  struct Slot {
    std::uint8_t registers[7];  // 30 DT/MUL, 40 TL, 50 RS/AR, 60 AM/D1R, 70 D2R, 80 SL/RR, 90 SSG-EG
    std::uint8_t tfi[10];       // MUL, DT (3 + the detune in -3..+3), TL, RS, AR, D1R, D2R, RR, SL, SSG-EG
  };
  const Slot slots[4] = {
      // Detune 7 is -3; AM/D1R 0x93: the AM bit is no part of D1R 19.
      {{0x7A, 0x25, 0xDF, 0x93, 0x0E, 0x5C, 0x0B}, {10, 0, 0x25, 3, 31, 19, 14, 12, 5, 11}},
      // Detune 1 is +1; the unused top bits of TL, AR, D2R and SSG-EG are dropped.
      {{0x10, 0xFF, 0x20, 0x80, 0xE0, 0xFF, 0xF0}, {0, 4, 127, 0, 0, 0, 0, 15, 15, 0}},
      // Detune 4 is -0, TFI's 3 as detune 0 is.
      {{0x43, 0x00, 0x41, 0x1F, 0x1F, 0x0F, 0x08}, {3, 3, 0, 1, 1, 31, 31, 15, 0, 8}},
      // Detune 3 is +3.
      {{0x3F, 0x01, 0x9F, 0x05, 0x01, 0xF0, 0x0F}, {15, 6, 1, 2, 31, 5, 1, 0, 15, 15}},
  };
  Ym2612Registers chip;
  Bytes expected = {5, 7};  // B2 0x3D: feedback 7, algorithm 5, in TFI's order algorithm first
  chip.Write(1, 0xB2, 0x3D);
  for (int slot = 0; slot < 4; ++slot) {
    for (int group = 0; group < 7; ++group)
      chip.Write(1, static_cast<std::uint8_t>(0x30 + 0x10 * group + 4 * slot + 2), slots[slot].registers[group]);
    expected.insert(expected.end(), std::begin(slots[slot].tfi), std::end(slots[slot].tfi));
  }

  faithful::VoiceTimeline timeline;
  timeline.patches.push_back(faithful::FmPatch{chip.patch(5), 5});
  ScratchFolder folder;
  ASSERT_TRUE(faithful::WriteTfiFiles(timeline, "song", folder.path().string()));
  const Bytes file = ReadBytes(folder / "song FM 6 patch 1.tfi");
  ASSERT_EQ(file.size(), expected.size());
  for (std::size_t i = 0; i < file.size(); ++i) EXPECT_EQ(int{file[i]}, int{expected[i]}) << "byte " << i;
}

}  // namespace
}  // namespace korvane
