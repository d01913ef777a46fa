// Patch files in every format, read back field by field by readers of this test's own and held
// against the registers the patches came from.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <sstream>

#include "chips/ym2612_registers.h"
#include "faithful/patch_files/patch_files.h"
#include "faithful/patch_files/tfi_file.h"
#include "patch_readers.h"
#include "test_support.h"

namespace korvane::faithful {
namespace {

using testing::Bytes;
using testing::PatchFields;

constexpr PatchFormat kAllFormats[] = {PatchFormat::kTfi, PatchFormat::kDmp, PatchFormat::kFui, PatchFormat::kOpm,
                                       PatchFormat::kWopn};

// Channel 6's patch after these writes to the 29 registers that make it (port 1, slot 2): the
// seven of each operator slot, 30 to 90, then B2.
Ym2612Patch PatchOfRegisters(const std::array<std::array<std::uint8_t, 7>, 4>& slots, std::uint8_t b2) {
  Ym2612Registers chip;
  for (int slot = 0; slot < 4; ++slot)
    for (int group = 0; group < 7; ++group)
      chip.Write(1, static_cast<std::uint8_t>(0x30 + 0x10 * group + 4 * slot + 2), slots[slot][group]);
  chip.Write(1, 0xB2, b2);
  return chip.patch(5);
}

// Random registers, every bit of each byte (the unused ones too), with a carrier that sounds.
Ym2612Patch RandomPatch(std::mt19937& random) {
  std::array<std::array<std::uint8_t, 7>, 4> slots;
  for (auto& slot : slots)
    for (auto& byte : slot) byte = static_cast<std::uint8_t>(random());
  for (auto& slot : slots) slot[2] |= 0x01;  // some attack on every operator, the carriers among them
  return PatchOfRegisters(slots, static_cast<std::uint8_t>(random()));
}

VoiceTimeline TimelineOf(const std::vector<Ym2612Patch>& patches) {
  VoiceTimeline timeline;
  for (std::size_t i = 0; i < patches.size(); ++i)
    timeline.patches.push_back(FmPatch{patches[i], static_cast<int>(i % 6)});
  return timeline;
}

const PatchFile* FileNamed(const PatchFiles& made, const std::string& name) {
  for (const PatchFile& file : made.files)
    if (file.name == name) return &file;
  return nullptr;
}

TEST(TfiFile, HoldsEachRegisterFieldInTfiOrder) {
  // A TFI file lists its operators as the registers do (slots 1-4, operators 1, 3, 2, 4), so
  // the expected bytes follow the register addresses.
  struct Slot {
    std::array<std::uint8_t, 7> registers;  // 30 DT/MUL, 40 TL, 50 RS/AR, 60 AM/D1R, 70 D2R, 80 SL/RR, 90 SSG-EG
    std::uint8_t tfi[10];  // MUL, DT (3 + the detune in -3..+3), TL, RS, AR, D1R, D2R, RR, SL, SSG-EG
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
  Bytes expected = {5, 7};  // B2 0x3D: feedback 7, algorithm 5, in TFI's order algorithm first
  std::array<std::array<std::uint8_t, 7>, 4> registers;
  for (int slot = 0; slot < 4; ++slot) {
    registers[slot] = slots[slot].registers;
    expected.insert(expected.end(), std::begin(slots[slot].tfi), std::end(slots[slot].tfi));
  }
  const PatchFiles made =
      MakePatchFiles(TimelineOf({PatchOfRegisters(registers, 0x3D)}), "song", std::vector{PatchFormat::kTfi});
  ASSERT_EQ(made.files.size(), 1u);
  EXPECT_EQ(made.files[0].name, "song FM 1 patch 1.tfi");
  EXPECT_EQ(made.files[0].bytes, expected);
}

TEST(PatchFiles, EveryFormatReadsBackAsItsRegisters) {
  std::mt19937 random(1234);
  std::vector<Ym2612Patch> patches;
  for (int i = 0; i < 60; ++i) patches.push_back(RandomPatch(random));
  const VoiceTimeline timeline = TimelineOf(patches);
  const PatchFiles made = MakePatchFiles(timeline, "song", kAllFormats);
  EXPECT_TRUE(made.notes.empty());
  ASSERT_EQ(made.files.size(), 3 * patches.size() + 2);

  for (std::size_t i = 0; i < patches.size(); ++i) {
    const std::string stem = "song FM " + std::to_string(i % 6 + 1) + " patch " + std::to_string(i + 1);
    const PatchFile* tfi = FileNamed(made, stem + ".tfi");
    const PatchFile* dmp = FileNamed(made, stem + ".dmp");
    const PatchFile* fui = FileNamed(made, stem + ".fui");
    ASSERT_TRUE(tfi && dmp && fui) << stem;
    testing::ExpectSameFields(testing::ReadTfi(tfi->bytes), patches[i], testing::kTfiHolds, stem + ".tfi");
    testing::ExpectSameFields(testing::ReadDmp(dmp->bytes), patches[i], testing::kDmpHolds, stem + ".dmp");
    const PatchFields furnace = testing::ReadFui(fui->bytes);
    testing::ExpectSameFields(furnace, patches[i], testing::kFuiHolds, stem + ".fui");
    EXPECT_EQ(furnace.name, "song patch " + std::to_string(i + 1));
  }

  const PatchFile* opm = FileNamed(made, "song.opm");
  ASSERT_TRUE(opm);
  const std::map<std::uint32_t, PatchFields> voices = testing::ReadOpm(std::string(opm->bytes.begin(), opm->bytes.end()));
  ASSERT_EQ(voices.size(), patches.size());
  for (const auto& [number, voice] : voices) {
    ASSERT_LT(number, patches.size());
    testing::ExpectSameFields(voice, patches[number], testing::kOpmHolds, "@:" + std::to_string(number));
    EXPECT_EQ(voice.name, "patch " + std::to_string(number + 1));
  }

  const PatchFile* wopn = FileNamed(made, "song.wopn");
  ASSERT_TRUE(wopn);
  const testing::WopnReading bank = testing::ReadWopn(wopn->bytes);
  EXPECT_EQ(bank.name, "song");
  for (std::size_t program = 0; program < 128; ++program) {
    // The file plays patch n with program n - 1 (of 128); the drum bank holds nothing yet.
    EXPECT_FALSE(bank.drums[program]) << "drum " << program;
    if (program >= patches.size()) {
      EXPECT_FALSE(bank.melodic[program]) << "program " << program;
      continue;
    }
    ASSERT_TRUE(bank.melodic[program]) << "program " << program;
    testing::ExpectSameFields(*bank.melodic[program], patches[program], testing::kWopnHolds,
                              "program " + std::to_string(program));
    EXPECT_EQ(bank.melodic[program]->name, "patch " + std::to_string(program + 1));
  }
}

TEST(PatchFiles, DetuneInEachFormatsOwnCount) {
  // Detune 0-3 raise, 4-7 lower by 0-3: TFI and DMP count 0-6 from -3, Furnace 0-7 with 7 the
  // chip's "-0", OPM and WOPN as the chip does. One detune each operator; the rest alike.
  struct Case {
    std::uint8_t detunes[4];  // slots 1-4
    int centered[4];          // TFI's and DMP's
    int furnace[4];
  };
  const Case cases[] = {
      {{0, 1, 2, 3}, {3, 4, 5, 6}, {3, 4, 5, 6}},
      {{4, 5, 6, 7}, {3, 2, 1, 0}, {7, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    std::array<std::array<std::uint8_t, 7>, 4> slots{};
    for (int slot = 0; slot < 4; ++slot) slots[slot] = {static_cast<std::uint8_t>(c.detunes[slot] << 4 | 1), 0, 31};
    const PatchFiles made = MakePatchFiles(TimelineOf({PatchOfRegisters(slots, 0x07)}), "d", kAllFormats);
    const Bytes& tfi = made.files[0].bytes;
    const Bytes& dmp = made.files[1].bytes;
    const Bytes& fui = made.files[2].bytes;
    // FINS, version, type; NA, its length and the name; FM, its length, 4 bytes; 8 an operator.
    const std::size_t fui_operators = 8 + 4 + (fui[10] | fui[11] << 8) + 4 + 4;
    for (int slot = 0; slot < 4; ++slot) {
      EXPECT_EQ(tfi[2 + 10 * slot + 1], c.centered[slot]) << "tfi slot " << slot;
      EXPECT_EQ(dmp[7 + 11 * slot + 8], c.centered[slot]) << "dmp slot " << slot;
      EXPECT_EQ(fui[fui_operators + 8 * slot] >> 4, c.furnace[slot]) << "fui slot " << slot;
    }
  }
}

TEST(PatchFiles, PatchThatNeverSoundsIsLeftOutOfEveryFile) {
  std::mt19937 random(99);
  std::vector<Ym2612Patch> patches = {RandomPatch(random), RandomPatch(random), RandomPatch(random)};
  // Patch 2: algorithm 4 hears operators 2 and 4 (slots 3 and 4); both attack at 0, while the
  // modulators' attacks do not count.
  std::array<std::array<std::uint8_t, 7>, 4> slots{};
  slots[0][2] = slots[1][2] = 31;
  patches[1] = PatchOfRegisters(slots, 0x04);
  const PatchFiles made = MakePatchFiles(TimelineOf(patches), "song", kAllFormats);
  EXPECT_EQ(made.notes, std::vector<std::string>{
                            "patch 2 never sounds (attack rate 0 on every carrier): no patch file holds it"});
  for (const char* name : {"song FM 2 patch 2.tfi", "song FM 2 patch 2.dmp", "song FM 2 patch 2.fui"})
    EXPECT_FALSE(FileNamed(made, name)) << name;
  EXPECT_TRUE(FileNamed(made, "song FM 3 patch 3.dmp"));
  const PatchFile* opm = FileNamed(made, "song.opm");
  ASSERT_TRUE(opm);
  const auto voices = testing::ReadOpm(std::string(opm->bytes.begin(), opm->bytes.end()));
  EXPECT_EQ(voices.size(), 2u);
  EXPECT_EQ(voices.count(1), 0u);
  const auto bank = testing::ReadWopn(FileNamed(made, "song.wopn")->bytes);
  EXPECT_TRUE(bank.melodic[0] && bank.melodic[2]);
  EXPECT_FALSE(bank.melodic[1]);
}

TEST(PatchFiles, WopnKeepsTheFirstPatchOfEachProgram) {
  // 130 patches: patch 129 plays with program 0, as patch 1 does, and 130 with patch 2's.
  std::mt19937 random(7);
  std::vector<Ym2612Patch> patches;
  for (int i = 0; i < 130; ++i) patches.push_back(RandomPatch(random));
  const PatchFiles made = MakePatchFiles(TimelineOf(patches), "song", std::vector{PatchFormat::kWopn});
  EXPECT_EQ(made.notes, std::vector<std::string>{"patches 129 and 130 share programs with earlier patches: the WOPN "
                                                 "bank holds the first patch of each program"});
  const auto bank = testing::ReadWopn(made.files.at(0).bytes);
  ASSERT_TRUE(bank.melodic[0] && bank.melodic[1]);
  testing::ExpectSameFields(*bank.melodic[0], patches[0], testing::kWopnHolds, "program 0");
  testing::ExpectSameFields(*bank.melodic[1], patches[1], testing::kWopnHolds, "program 1");
}

TEST(PatchFiles, HostileTitleStaysOneLineInTheOpmBank) {
  std::mt19937 random(3);
  const PatchFiles made =
      MakePatchFiles(TimelineOf({RandomPatch(random)}), "a\r\n@:9 b", std::vector{PatchFormat::kOpm});
  ASSERT_EQ(made.files.size(), 1u);
  EXPECT_EQ(made.files[0].name, "a\r\n@:9 b.opm");  // a name the file system takes as it is
  const auto voices = testing::ReadOpm(std::string(made.files[0].bytes.begin(), made.files[0].bytes.end()));
  ASSERT_EQ(voices.size(), 1u);
  EXPECT_EQ(voices.begin()->first, 0u);
}

TEST(PatchFiles, FormatsByName) {
  for (const auto& [format, name] : kPatchFormatNames) EXPECT_EQ(PatchFormatNamed(name), format) << name;
  for (const char* bad : {"", "TFI", "tfi ", "y12", "opni"}) EXPECT_FALSE(PatchFormatNamed(bad)) << bad;
}

}  // namespace
}  // namespace korvane::faithful
