// The entry point: whole files, its errors, the patch files it writes.
#include <gtest/gtest.h>

#include "conversion/convert_log.h"
#include "faithful/patch_files/patch_files.h"
#include <algorithm>
#include <random>
#include <set>
#include <tuple>

#include "chips/ym2612_registers.h"
#include "midi_reader.h"
#include "patch_readers.h"
#include "test_support.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::FixturePath;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::SilentStatus;
using testing::WriteBytes;

// The faithful file of the log at `path`, in memory.
Result<ConvertedLog> ConvertFaithfully(const std::string& path, const FaithfulOptions& options, StatusLine& status) {
  return ConvertLog(path, MidiTarget::Memory(), {.faithful = options}, status);
}

TEST(ConvertFaithfully, BadInputsAndOptionsFailNamingTheFile) {
  ScratchFolder folder;
  WriteBytes(folder / "empty.gym", {});
  struct Case {
    const char* why;
    std::string path;
    int bend_range;
    std::string cause_has;
    int loops = 1;
  };
  const Case cases[] = {
      {"the file is not there", (folder / "missing.gym").string(), 2, ""},
      {"a register write cut off by the end", FixturePath("cut-off-write.gym"), 2, ""},
      {"a bend range of 0", FixturePath("small-log.gym"), 0, "1 to 24"},
      {"a bend range of 25", FixturePath("small-log.gym"), 25, "1 to 24"},
      {"the loop written -1 times", FixturePath("small-log.gym"), 2, "0 to 100", -1},
      {"the loop written 101 times: a file a hundred songs long", FixturePath("small-log.gym"), 2, "0 to 100", 101},
  };
  for (const Case& c : cases) {
    SilentStatus status;
    FaithfulOptions options;
    options.bend_range = c.bend_range;
    options.loops = c.loops;
    auto converted = ConvertFaithfully(c.path, options, status);
    ASSERT_FALSE(converted) << c.why;
    EXPECT_EQ(converted.error().file, c.path) << c.why;
    EXPECT_NE(converted.error().cause.find(c.cause_has), std::string::npos) << c.why << ": " << converted.error().cause;
  }
  // An empty log is a log of nothing: the conductor alone.
  SilentStatus status;
  auto empty = ConvertFaithfully((folder / "empty.gym").string(), FaithfulOptions{}, status);
  ASSERT_TRUE(empty) << empty.error().Message();
  EXPECT_EQ(testing::ReadMidi(empty->midi).tracks.size(), 1u);
}

TEST(ConvertFaithfully, PackedTwinMakesTheSameFile) {
  SilentStatus status;
  auto plain = ConvertFaithfully(FixturePath("arrow-flash.gym"), FaithfulOptions{}, status);
  auto packed = ConvertFaithfully(FixturePath("arrow-flash-packed.gym"), FaithfulOptions{}, status);
  ASSERT_TRUE(plain && packed);
  EXPECT_EQ(plain->midi, packed->midi);
  EXPECT_EQ(plain->info.title, "The Source of Evilness");
  const auto file = testing::ReadMidi(plain->midi);
  EXPECT_EQ(file.format, 1);
  EXPECT_EQ(file.division, 480);
  EXPECT_EQ(file.track_names[0], "The Source of Evilness");
  // Arrow Flash plays all six FM voices, two PSG tones and the noise.
  for (const char* name : {"FM 1", "FM 6", "PSG 1", "PSG 2", "PSG noise"})
    EXPECT_NE(std::find(file.track_names.begin(), file.track_names.end(), name), file.track_names.end()) << name;
  std::uint64_t events = 0;
  for (const auto& track : file.tracks) events += track.size();
  EXPECT_EQ(plain->events, events);
}

TEST(ConvertFaithfully, PatchThatNeverSoundsGetsNoFile) {
  // small-log.gym keys FM 1 with every register 0: its carrier never attacks.
  ScratchFolder folder;
  SilentStatus status;
  FaithfulOptions options;
  options.patches_folder = folder.path().string();
  const std::string log = FixturePath("small-log.gym");
  auto converted = ConvertFaithfully(log, options, status);
  ASSERT_TRUE(converted) << converted.error().Message();
  EXPECT_TRUE(folder.Entries().empty());
  EXPECT_EQ(converted->warnings,
            std::vector<std::string>{log + ": warning: patch 1 never sounds (attack rate 0 on every carrier): no "
                                           "patch file holds it"});
}

// A GYM log that plays FM 1-3 with the patches of `notes`, each a voice and its 29 registers
// (30-9F by slot, then B0), and the chip's patches as a model of the registers takes them, one
// for each distinct sound in order of first use with the voice that played it first.
struct MadeLog {
  Bytes bytes;
  std::vector<std::pair<Ym2612Patch, int>> patches;
};
MadeLog PatchLog(const std::vector<std::pair<int, std::array<std::uint8_t, 29>>>& notes) {
  MadeLog made;
  Ym2612Registers model;
  const auto write = [&](std::uint8_t reg, std::uint8_t data) {
    made.bytes.insert(made.bytes.end(), {0x01, reg, data});
    model.Write(0, reg, data);
  };
  for (const auto& [voice, registers] : notes) {
    const auto channel = static_cast<std::uint8_t>(voice);
    for (int i = 0; i < 28; ++i) write(static_cast<std::uint8_t>(0x30 + 0x10 * (i / 4) + 4 * (i % 4) + channel), registers[i]);
    write(static_cast<std::uint8_t>(0xB0 + channel), registers[28]);
    write(static_cast<std::uint8_t>(0xA4 + channel), 0x22);
    write(static_cast<std::uint8_t>(0xA0 + channel), 0x69);
    write(0x28, static_cast<std::uint8_t>(0xF0 | channel));
    made.bytes.push_back(0x00);
    write(0x28, channel);
    made.bytes.push_back(0x00);
    const Ym2612Patch patch = model.patch(voice);
    bool known = false;
    for (const auto& [seen, first_voice] : made.patches) known = known || seen.SoundsAs(patch);
    if (!known) made.patches.emplace_back(patch, voice);
  }
  return made;
}

TEST(ConvertFaithfully, PatchesGoToFilesInEachFormat) {
  std::mt19937 random(2024);
  const auto registers = [&random] {
    std::array<std::uint8_t, 29> bytes;
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    for (int slot = 0; slot < 4; ++slot) bytes[8 + slot] |= 1;  // 50-5C: every attack above 0
    return bytes;
  };
  auto silent = registers();
  for (int slot = 0; slot < 4; ++slot) silent[8 + slot] = 0;  // no attack: never heard
  auto first = registers();
  first[28] &= 0x38;  // algorithm 0: operator 4 (slot 4, 4C) alone is heard
  first[4 + 3] &= 0x3F;  // at a level that is heard, 47 dB down at most
  auto softer = first;
  softer[4 + 3] ^= 0x10;  // the same sound, softer
  const MadeLog log = PatchLog({{0, first}, {1, softer}, {2, silent}, {1, registers()}, {0, first}});
  ASSERT_EQ(log.patches.size(), 3u);

  ScratchFolder inputs;
  ScratchFolder folder;
  WriteBytes(inputs / "made.gym", log.bytes);
  FaithfulOptions options;
  options.patches_folder = folder.path().string();
  options.patch_formats = {faithful::PatchFormat::kWopn, faithful::PatchFormat::kTfi, faithful::PatchFormat::kDmp,
                           faithful::PatchFormat::kFui, faithful::PatchFormat::kOpm, faithful::PatchFormat::kTfi};
  options.programs = faithful::ProgramMode::kOrder;  // patch n on program n - 1, where the bank is read below
  SilentStatus status;
  auto converted = ConvertFaithfully((inputs / "made.gym").string(), options, status);
  ASSERT_TRUE(converted) << converted.error().Message();
  ASSERT_EQ(converted->warnings.size(), 1u);
  EXPECT_NE(converted->warnings[0].find("patch 2 never sounds"), std::string::npos) << converted->warnings[0];

  std::vector<std::string> expected = {"made.opm", "made.wopn"};
  for (const char* ext : {"tfi", "dmp", "fui"})
    for (const char* stem : {"made FM 1 patch 1.", "made FM 2 patch 3."})
      expected.push_back(std::string(stem) + ext);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder.Entries(), expected);

  const auto opm_bytes = ReadBytes(folder / "made.opm");
  const auto voices = testing::ReadOpm(std::string(opm_bytes.begin(), opm_bytes.end()));
  const auto bank = testing::ReadWopn(ReadBytes(folder / "made.wopn"));
  for (const std::size_t i : {0u, 2u}) {
    const Ym2612Patch& patch = log.patches[i].first;
    const std::string stem = "made FM " + std::to_string(log.patches[i].second + 1) + " patch " + std::to_string(i + 1);
    testing::ExpectSameFields(testing::ReadTfi(ReadBytes(folder / (stem + ".tfi"))), patch, testing::kTfiHolds, stem);
    testing::ExpectSameFields(testing::ReadDmp(ReadBytes(folder / (stem + ".dmp"))), patch, testing::kDmpHolds, stem);
    testing::ExpectSameFields(testing::ReadFui(ReadBytes(folder / (stem + ".fui"))), patch, testing::kFuiHolds, stem);
    ASSERT_EQ(voices.count(static_cast<std::uint32_t>(i)), 1u) << stem;
    testing::ExpectSameFields(voices.at(static_cast<std::uint32_t>(i)), patch, testing::kOpmHolds, stem + " in the bank");
    ASSERT_TRUE(bank.melodic[i]) << stem;
    testing::ExpectSameFields(*bank.melodic[i], patch, testing::kWopnHolds, stem + " in the WOPN bank");
  }
  EXPECT_EQ(voices.size(), 2u);
  EXPECT_FALSE(bank.melodic[1]);

  // The MIDI file plays patch n with program n - 1, where the bank holds it.
  const auto midi = testing::ReadMidi(converted->midi);
  for (std::size_t t = 0; t < midi.tracks.size(); ++t)
    for (const auto& event : midi.tracks[t])
      if ((event.status & 0xF0) == 0xC0) {
        EXPECT_LE(event.data1, 2);
      }
}

// By their sound the patches get other programs, and the WOPN bank holds each where the MIDI
// file plays it: a program change finds its patch in the bank, an FM drum its key in the drums.
TEST(ConvertFaithfully, TheWopnBankHoldsEachPatchWhereTheFilePlaysIt) {
  ScratchFolder folder;
  FaithfulOptions options;
  options.patches_folder = folder.path().string();
  options.patch_formats = {faithful::PatchFormat::kWopn};
  SilentStatus status;
  auto converted = ConvertFaithfully(FixturePath("arrow-flash.gym"), options, status);
  ASSERT_TRUE(converted) << converted.error().Message();
  const auto bank = testing::ReadWopn(ReadBytes(folder / "arrow-flash.wopn"));
  const auto midi = testing::ReadMidi(converted->midi);
  int programs = 0, drums = 0;
  for (std::size_t t = 0; t < midi.tracks.size(); ++t)
    for (const auto& event : midi.tracks[t]) {
      const bool fm = midi.track_names[t].starts_with("FM ");  // the PSG's square lead is no patch
      if (fm && (event.status & 0xF0) == 0xC0) {
        EXPECT_TRUE(bank.melodic[event.data1]) << "program " << int{event.data1};
        ++programs;
      }
      if (midi.track_names[t].ends_with(" drums") && (event.status & 0xF0) == 0x90 && event.data2 != 0) {
        EXPECT_TRUE(bank.drums[event.data1]) << "drum " << int{event.data1};
        ++drums;
      }
    }
  EXPECT_GT(programs, 0);
  EXPECT_GT(drums, 0);  // Arrow Flash's FM 3 plays a kick and a snare
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// Every note-on of a file: tick, status (kind and channel), key.
std::multiset<std::tuple<std::uint64_t, int, int>> NoteOnsOf(const testing::MidiFile& file) {
  std::multiset<std::tuple<std::uint64_t, int, int>> ons;
  for (const auto& track : file.tracks)
    for (const auto& e : track)
      if ((e.status & 0xF0) == 0x90 && e.data2 > 0) ons.insert({e.tick, e.status, e.data1});
  return ons;
}

TEST(ConvertFaithfully, ATrackForEachPatchHasOneProgram) {
  // sor2's FM voices change patch mid-song: by patch, each of their tracks states one program
  // alone, and the file strikes the same notes on the same channels at the same ticks.
  SilentStatus status;
  FaithfulOptions by_patch;
  by_patch.tracks = faithful::TrackMode::kPatch;
  auto voices = ConvertFaithfully(FixturePath("sor2.vgm"), FaithfulOptions{}, status);
  auto patches = ConvertFaithfully(FixturePath("sor2.vgm"), by_patch, status);
  ASSERT_TRUE(voices && patches);
  const auto by_voice = testing::ReadMidi(voices->midi);
  const auto file = testing::ReadMidi(patches->midi);
  std::size_t changing = 0;
  for (const auto& track : by_voice.tracks) {
    std::set<int> programs;
    for (const auto& e : track)
      if ((e.status & 0xF0) == 0xC0) programs.insert(e.data1);
    changing += programs.size() > 1;
  }
  EXPECT_GT(changing, 0u) << "no voice of the log changes program: the test shows nothing";
  EXPECT_GT(file.tracks.size(), by_voice.tracks.size());
  for (std::size_t i = 0; i < file.tracks.size(); ++i) {
    std::set<int> programs;
    for (const auto& e : file.tracks[i])
      if ((e.status & 0xF0) == 0xC0) programs.insert(e.data1);
    EXPECT_LE(programs.size(), 1u) << file.track_names[i];
    if (file.track_names[i].starts_with("FM ") && !file.track_names[i].ends_with("drums")) {
      EXPECT_NE(file.track_names[i].find(" patch "), std::string::npos) << file.track_names[i];
    }
  }
  EXPECT_EQ(NoteOnsOf(file), NoteOnsOf(by_voice));
}

// What a player keeps for a channel, as one track's events alone set it: what a DAW plays a
// track with once its tracks go to instruments of their own. Unset values are General MIDI's.
struct ChannelState {
  int bank = 0, bank_fine = 0, program = 0;
  int volume = 100, pan = 64, expression = 127;
  int bend = 8192;
  int bend_range = 2 << 7, fine_tuning = 8192;  // RPN 0 and 1, coarse and fine
  auto operator<=>(const ChannelState&) const = default;
};

// Each FM note-on of the file (tick, channel, key) with the state its own track alone gives it.
std::multiset<std::tuple<std::uint64_t, int, int, ChannelState>> FmNotesAlone(const testing::MidiFile& file) {
  std::multiset<std::tuple<std::uint64_t, int, int, ChannelState>> notes;
  for (const auto& track : file.tracks) {
    ChannelState state;
    int rpn = 0x3FFF;  // none selected
    for (const auto& e : track) {
      const int channel = e.status & 0x0F;
      if (e.status == 0xFF || channel >= 6) continue;
      switch (e.status & 0xF0) {
        case 0x90:
          if (e.data2 > 0) notes.insert({e.tick, channel, e.data1, state});
          break;
        case 0xC0:
          state.program = e.data1;
          break;
        case 0xE0:
          state.bend = e.data1 | e.data2 << 7;
          break;
        case 0xB0: {
          int* rpn_value = rpn == 0 ? &state.bend_range : rpn == 1 ? &state.fine_tuning : nullptr;
          switch (e.data1) {
            case 0: state.bank = e.data2; break;
            case 32: state.bank_fine = e.data2; break;
            case 7: state.volume = e.data2; break;
            case 10: state.pan = e.data2; break;
            case 11: state.expression = e.data2; break;
            case 101: rpn = (rpn & 0x7F) | e.data2 << 7; break;
            case 100: rpn = (rpn & ~0x7F) | e.data2; break;
            case 6: if (rpn_value) *rpn_value = (*rpn_value & 0x7F) | e.data2 << 7; break;
            case 38: if (rpn_value) *rpn_value = (*rpn_value & ~0x7F) | e.data2; break;
          }
          break;
        }
      }
    }
  }
  return notes;
}

TEST(ConvertFaithfully, EachPatchTrackStatesTheChannelAlone) {
  // Tracks that share a channel each set, where they play, what the channel's state is: played
  // alone, every note sounds with the program, bank, expression, bend and ranges it has when
  // the voice's one track plays it. sonic2's "FM 2 patch 6" takes over an expression set lower
  // by the track before it; sor2 changes patch mid-song; with loops, each pass restates too.
  struct Case {
    const char* log;
    int loops;
  };
  for (const Case& c : {Case{"sonic2-emerald-hill.vgm", 1}, Case{"sor2.vgm", 1}, Case{"sor2.vgm", 3}}) {
    SilentStatus status;
    FaithfulOptions by_voice;
    by_voice.loops = c.loops;
    FaithfulOptions by_patch = by_voice;
    by_patch.tracks = faithful::TrackMode::kPatch;
    auto voices = ConvertFaithfully(FixturePath(c.log), by_voice, status);
    auto patches = ConvertFaithfully(FixturePath(c.log), by_patch, status);
    ASSERT_TRUE(voices && patches) << c.log;
    const auto voice_file = testing::ReadMidi(voices->midi);
    const auto patch_file = testing::ReadMidi(patches->midi);
    EXPECT_GT(patch_file.tracks.size(), voice_file.tracks.size()) << c.log << ": no voice changes patch";
    const auto expected = FmNotesAlone(voice_file);
    const auto alone = FmNotesAlone(patch_file);
    ASSERT_EQ(alone.size(), expected.size()) << c.log;
    std::size_t differing = 0;
    for (auto e = expected.begin(), a = alone.begin(); e != expected.end(); ++e, ++a) {
      if (*e == *a) continue;
      if (++differing > 3) continue;
      const auto& [tick, channel, key, want] = *e;
      const auto& got = std::get<3>(*a);
      ADD_FAILURE() << c.log << " x" << c.loops << ": tick " << tick << " channel " << channel + 1 << " key " << key
                    << ": expression " << got.expression << " not " << want.expression << ", bend " << got.bend
                    << " not " << want.bend << ", program " << got.program << " not " << want.program;
    }
    EXPECT_EQ(differing, 0u) << c.log << " x" << c.loops;
  }
}

}  // namespace
}  // namespace korvane
