// A made log's SoundFont beside its MIDI file: every bank, program and drum key the file plays has its zone; the kit is the log's bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <map>

#include "chips/genesis_timing.h"
#include "conversion/convert_log.h"
#include "midi_reader.h"
#include "sf2_reader.h"
#include "soundfont/log_soundfont.h"
#include "test_support.h"
#include "vgm_builder.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::ReadBank;
using testing::ScratchFolder;
using testing::VgmBuilder;

Bytes Square(int length, int period) {
  Bytes bytes(length);
  for (int i = 0; i < length; ++i) bytes[i] = (i / (period / 2)) % 2 ? 0xC0 : 0x40;
  return bytes;
}

void Le32Into(Bytes& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Channel `ch`'s patch: algorithm 7, one operator heard (a sine alone, or operator 1 with feedback 5).
void Patch(VgmBuilder& vgm, int ch, bool bright) {
  const int heard = bright ? 0 : 3;
  for (int op = 0; op < 4; ++op) {
    const std::uint8_t at = static_cast<std::uint8_t>(kOperatorOffset[op] + ch);
    vgm.Fm(0, 0x30 + at, 0x01).Fm(0, 0x40 + at, op == heard ? 0 : 127).Fm(0, 0x50 + at, 31);
    vgm.Fm(0, 0x60 + at, 0).Fm(0, 0x70 + at, 0).Fm(0, 0x80 + at, 0x0F).Fm(0, 0x90 + at, 0);
  }
  vgm.Fm(0, static_cast<std::uint8_t>(0xB0 + ch), bright ? (5 << 3 | 7) : 7).Fm(0, static_cast<std::uint8_t>(0xB4 + ch), 0xC0);
}

// Notes on channel `ch` at block 4, F-number `fnumber`, a quarter second each.
void Notes(VgmBuilder& vgm, int ch, int fnumber, int count) {
  for (int i = 0; i < count; ++i) {
    vgm.Fm(0, static_cast<std::uint8_t>(0xA4 + ch), static_cast<std::uint8_t>(4 << 3 | fnumber >> 8));
    vgm.Fm(0, static_cast<std::uint8_t>(0xA0 + ch), static_cast<std::uint8_t>(fnumber & 0xFF));
    vgm.Fm(0, 0x28, static_cast<std::uint8_t>(0xF0 | ch)).Wait(11025);
    vgm.Fm(0, 0x28, static_cast<std::uint8_t>(ch)).Wait(4410);
  }
}

// Two FM patches of known sound, then a kit of two DAC samples streamed at 7,350 Hz.
Bytes TwoPatchesAndAKit(const Bytes& kick, const Bytes& hat) {
  Bytes bank = kick;
  bank.insert(bank.end(), hat.begin(), hat.end());
  VgmBuilder vgm(0x160, 0x80);
  vgm.Field(0x2C, kNtscFmClock).DataBlock(0x00, bank);
  Patch(vgm, 0, false);
  Patch(vgm, 1, true);
  Notes(vgm, 0, 1083, 20);  // A4
  Notes(vgm, 1, 1083 * 3 / 4, 20);
  vgm.Fm(0, 0x2B, 0x80);
  vgm.Commands({0x90, 0x00, 0x02, 0x00, 0x2A});  // stream 0: the YM2612, port 0, register 2A
  vgm.Commands({0x91, 0x00, 0x00, 0x01, 0x00});  // from bank 0, a byte a step
  Bytes rate = {0x92, 0x00};
  Le32Into(rate, 7350);
  vgm.Commands(rate);
  for (int i = 0; i < 8; ++i) {
    const bool is_kick = i % 2 == 0;
    Bytes start = {0x93, 0x00};
    Le32Into(start, is_kick ? 0 : static_cast<std::uint32_t>(kick.size()));
    start.push_back(0x01);  // the length counts bytes played
    Le32Into(start, static_cast<std::uint32_t>(is_kick ? kick.size() : hat.size()));
    vgm.Commands(start).Wait(20000);
  }
  vgm.End();
  return vgm.Build();
}

TEST(LogSoundFont, EverythingTheFilePlaysHasItsZone) {
  const Bytes kick = Square(2000, 100), hat = Square(600, 4);
  ScratchFolder folder;
  const auto midi_path = folder.path() / "song.mid", sf2_path = folder.path() / "song.sf2";
  testing::SilentStatus status;
  ConversionOptions options{.faithful = FaithfulOptions{}};
  options.soundfont = sf2_path.string();
  auto converted = ConvertLog({TwoPatchesAndAKit(kick, hat), "song.vgm"}, MidiTarget::File(midi_path.string()), options, status);
  ASSERT_TRUE(converted) << converted.error().Message();

  ReadBank bank;
  std::string error;
  ASSERT_TRUE(testing::ReadSoundFont(testing::ReadBytes(sf2_path), bank, error)) << error;
  const testing::MidiFile midi = testing::ReadMidi(testing::ReadBytes(midi_path));

  // Every note-on, with the bank and program standing on its channel, finds a zone on its key.
  std::map<int, std::pair<int, int>> selected;  // channel: bank, program
  std::set<std::pair<int, int>> fm_presets;
  std::set<int> drum_keys;
  std::size_t notes = 0;
  for (const auto& track : midi.tracks) {
    for (const testing::MidiEvent& e : track) {
      const int channel = e.status & 0x0F;
      if ((e.status & 0xF0) == 0xB0 && e.data1 == 0) selected[channel].first = e.data2;
      if ((e.status & 0xF0) == 0xC0) selected[channel].second = e.data1;
      if ((e.status & 0xF0) != 0x90 || e.data2 == 0) continue;
      ++notes;
      const bool drum = channel == 9;
      const testing::ReadPreset* preset = drum ? bank.Find(128, 0) : bank.Find(selected[channel].first, selected[channel].second);
      ASSERT_NE(preset, nullptr) << "channel " << channel << " bank " << selected[channel].first << " program "
                                 << selected[channel].second;
      const bool keyed = std::any_of(preset->zones.begin(), preset->zones.end(), [&](const testing::ReadZone& z) {
        return z.low_key <= e.data1 && e.data1 <= z.high_key;
      });
      EXPECT_TRUE(keyed) << preset->name << ": no zone on key " << int{e.data1};
      if (drum) drum_keys.insert(e.data1);
      if (channel < 6) fm_presets.insert(selected[channel]);
    }
  }
  EXPECT_EQ(notes, 48u);  // 20 + 20 FM notes, 8 drums
  // The two patches are two presets, neither of them General MIDI's bank.
  ASSERT_EQ(fm_presets.size(), 2u);
  for (const auto& [bank_number, program] : fm_presets) EXPECT_GE(bank_number, 1);

  // The kit: each sample's bytes, each held for six points (44,100 / 7,350), at 44,100 Hz.
  ASSERT_EQ(drum_keys.size(), 2u);
  const testing::ReadPreset* kit = bank.Find(128, 0);
  std::vector<std::vector<std::int16_t>> heard;
  for (const testing::ReadZone& zone : kit->zones) {
    if (!drum_keys.count(zone.low_key)) continue;
    const testing::ReadSample& sample = bank.samples[zone.sample];
    EXPECT_EQ(sample.rate, 44100u);
    EXPECT_EQ(zone.root_key, zone.low_key);  // its own rate on its own key
    heard.push_back(sample.points);
  }
  const auto held = [](const Bytes& bytes) {
    std::vector<std::int16_t> points;
    for (std::uint8_t b : bytes) points.insert(points.end(), 6, static_cast<std::int16_t>((b - 128) * 85));
    return points;
  };
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_TRUE((heard[0] == held(kick) && heard[1] == held(hat)) || (heard[0] == held(hat) && heard[1] == held(kick)));
  // The PSG's square where its tracks' program is.
  EXPECT_NE(bank.Find(0, 80), nullptr);
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

TEST(LogSoundFont, AHostileLogGetsABoundedSoundFont) {
  // 3,000 patches, each struck once; then a 16 MiB sample streamed at 4.29 GHz and again at 1 Hz.
  constexpr int kPatches = 3000;
  const Bytes huge(std::size_t{16} << 20, 0xF0);
  VgmBuilder vgm(0x160, 0x80);
  vgm.Field(0x2C, kNtscFmClock).DataBlock(0x00, huge);
  Patch(vgm, 0, true);
  for (int i = 0; i < kPatches; ++i) {
    vgm.Fm(0, 0x40, static_cast<std::uint8_t>(i % 128)).Fm(0, 0x30, static_cast<std::uint8_t>(i / 128 % 16));
    Notes(vgm, 0, 600 + i % 400, 1);
  }
  vgm.Fm(0, 0x2B, 0x80);
  vgm.Commands({0x90, 0x00, 0x02, 0x00, 0x2A});
  vgm.Commands({0x91, 0x00, 0x00, 0x01, 0x00});
  for (const std::uint32_t rate : {0xFFFFFFFFu, 1u}) {
    Bytes command = {0x92, 0x00};
    Le32Into(command, rate);
    Bytes start = {0x93, 0x00};
    Le32Into(start, 0);
    start.push_back(0x01);
    Le32Into(start, static_cast<std::uint32_t>(huge.size()));
    vgm.Commands(command).Commands(start).Wait(44100);
  }
  vgm.End();
  ScratchFolder folder;
  const auto midi_path = folder.path() / "hostile.mid", sf2_path = folder.path() / "hostile.sf2";
  testing::SilentStatus status;
  ConversionOptions options{.faithful = FaithfulOptions{}};
  options.soundfont = sf2_path.string();
  auto converted = ConvertLog({vgm.Build(), "hostile.vgm"}, MidiTarget::File(midi_path.string()), options, status);
  ASSERT_TRUE(converted) << converted.error().Message();
  const Bytes bytes = testing::ReadBytes(sf2_path);
  EXPECT_LE(bytes.size(), std::size_t{16} << 20);
  ReadBank bank;
  std::string error;
  ASSERT_TRUE(testing::ReadSoundFont(bytes, bank, error)) << error;
  std::size_t fm_zones = 0;
  for (const testing::ReadPreset& preset : bank.presets)
    if (preset.bank >= 1 && preset.bank <= 119) fm_zones += preset.zones.size();
  std::cout << "hostile log: a SoundFont of " << bytes.size() << " bytes, " << bank.presets.size() << " presets, "
            << fm_zones << " FM zones\n";
  EXPECT_GE(fm_zones, 1u);
  EXPECT_LE(fm_zones, soundfont::kMostRenderedNotes);
  // The DAC's sample: at most a MiB of points, at a rate a player plays.
  for (const testing::ReadSample& sample : bank.samples) {
    EXPECT_LE(sample.points.size(), soundfont::kMostPointsOfOneDacSample) << sample.name;
    EXPECT_LE(sample.rate, 96000u) << sample.name;
    EXPECT_GE(sample.rate, 1000u) << sample.name;
  }
}

}  // namespace
}  // namespace korvane
