// Programs from the patches' sound: what the registers are heard as, the program table's rows, and a made log with a patch of each kind.
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "chips/ym2612_registers.h"
#include "faithful/faithful_interpreter.h"
#include "faithful/gm_programs.h"
#include "faithful/track_builder.h"
#include "midi/midi_file.h"
#include "midi_reader.h"
#include "timeline_song.h"

namespace korvane::faithful {
namespace {

using korvane::testing::MidiEvent;
using korvane::testing::MidiFile;
using korvane::testing::ReadMidi;

constexpr std::uint64_t kFrame = kSamplesPerFrame;

// One operator's fields, as the registers hold them.
struct Op {
  int multiple = 1, total_level = 0, attack = 31, decay = 0, sustain_level = 0, sustain_rate = 0;
};
struct PatchSetting {
  int algorithm = 0, feedback = 0;
  std::array<Op, 4> ops;  // operators 1-4
};

// Writes `setting` into channel 0-5's registers.
template <typename Chip>
void SetPatch(Chip& chip, int channel, const PatchSetting& setting) {
  const auto port = static_cast<std::uint8_t>(channel / 3);
  const int c = channel % 3;
  auto write = [&](int reg, int data) { chip.FmWrite(port, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(data)); };
  for (int op = 0; op < 4; ++op) {
    const int at = c + kOperatorOffset[op];
    const Op& o = setting.ops[op];
    write(0x30 + at, o.multiple);
    write(0x40 + at, o.total_level);
    write(0x50 + at, o.attack);
    write(0x60 + at, o.decay);
    write(0x70 + at, o.sustain_rate);
    write(0x80 + at, o.sustain_level << 4 | 0x0F);
  }
  write(0xB0 + c, setting.feedback << 3 | setting.algorithm);
  write(0xB4 + c, 0xC0);
}

// A Ym2612Registers takes the same writes as the interpreter, for patches on their own.
struct RegisterChip {
  void FmWrite(std::uint8_t port, std::uint8_t reg, std::uint8_t data) { chip.Write(port, reg, data); }
  Ym2612Registers chip;
};
Ym2612Patch PatchOf(const PatchSetting& setting) {
  RegisterChip chip;
  SetPatch(chip, 0, setting);
  return chip.chip.patch(0);
}

// The kinds of the made log, each with the registers that make it, the keys it is played on and
// its notes' length in frames.
struct Kind {
  const char* name;
  PatchSetting setting;
  std::vector<int> keys;
  int frames;
};
// Modulators: operators 1-3 (algorithms 0-3), 1 and 3 (4), 1 (5-6). Carriers at level 0.
const Kind kKinds[] = {
    // Plucked, falling by 24 dB at decay rate 10, its modulator at 24 steps: a bass, below C3.
    {"bass", {0, 3, {{{1, 24}, {1, 30}, {2, 30}, {1, 0, 31, 10, 8, 4}}}}, {36, 38, 40, 43, 45}, 10},
    // Two carriers swelling in over about 150 ms (attack 20) and held, deeply modulated, high.
    {"brass", {4, 4, {{{1, 12}, {1, 0, 20}, {1, 12}, {1, 0, 20}}}}, {72, 74, 76, 79}, 30},
    // A modulator at 7 times against a carrier at 2 (7/2: out of the harmonic series), struck.
    {"bell", {4, 0, {{{7, 28}, {2, 0, 31, 6, 10, 3}, {7, 28}, {2, 0, 31, 6, 10, 3}}}}, {76, 79, 81, 84}, 20},
    // Three carriers swelling for seconds (attack 8), a light modulator: a pad.
    {"pad", {5, 0, {{{1, 40}, {1, 0, 8}, {2, 0, 8}, {1, 0, 8}}}}, {60, 64, 67}, 120},
    // All four operators heard, held: drawbars.
    {"organ", {7, 2, {{{1, 0}, {2, 0}, {4, 0}, {8, 0}}}}, {60, 62, 64, 65, 67}, 30},
    // High feedback on an operator 1 at full level, struck on one low key for a few frames.
    {"kick", {4, 6, {{{0, 0, 31, 22, 3, 7}, {1, 6, 31, 15, 0, 19}, {1, 0, 31, 22, 5, 12}, {0, 6, 31, 15, 1, 17}}}}, {24}, 4},
    // The same noise an octave and more higher: heard at 50, its carriers at multiple 0 (x1/2)
    // sounding an octave below the channel's 62.
    {"snare", {4, 7, {{{0, 1, 31, 25}, {0, 11, 31, 15, 2, 16}, {2, 3, 31, 25, 8, 9}, {0, 7, 31, 10, 0, 17}}}}, {62}, 4},
};

// The made log: one kind a voice (FM 1-5), the kick and the snare taking turns on FM 6, 24
// notes each, a frame of silence after every note.
VoiceTimeline MadeLog(FaithfulInterpreter& w) {
  PitchTable pitches(kNtscFmClock, kNtscPsgClock);
  auto f_number = [&](int key, int block) {  // the F-number nearest the key in the block
    int best = 1;
    double best_error = 1e9, cents = 0;
    for (int f = 1; f < 2048; ++f)
      if (pitches.Fm(f, block, cents) && std::abs(cents - key * 100.0) < best_error) {
        best_error = std::abs(cents - key * 100.0);
        best = f;
      }
    return best;
  };
  auto play = [&](int channel, const Kind& kind, int note) {
    const auto port = static_cast<std::uint8_t>(channel / 3);
    const int c = channel % 3;
    SetPatch(w, channel, kind.setting);
    const int key = kind.keys[note % kind.keys.size()];
    const int block = std::clamp(key / 12 - 2, 0, 7);
    const int f = f_number(key, block);
    w.FmWrite(port, static_cast<std::uint8_t>(0xA4 + c), static_cast<std::uint8_t>(block << 3 | f >> 8));
    w.FmWrite(port, static_cast<std::uint8_t>(0xA0 + c), static_cast<std::uint8_t>(f & 0xFF));
    w.FmWrite(0, 0x28, static_cast<std::uint8_t>(0xF0 | (channel < 3 ? channel : channel + 1)));
  };
  auto release = [&](int channel) { w.FmWrite(0, 0x28, static_cast<std::uint8_t>(channel < 3 ? channel : channel + 1)); };
  constexpr int kNotes = 24;
  for (int channel = 0; channel < 6; ++channel) {
    const bool drums = channel == 5;
    for (int note = 0; note < (drums ? 2 * kNotes : kNotes); ++note) {
      const Kind& kind = drums ? kKinds[5 + note % 2] : kKinds[channel];
      play(channel, kind, note);
      w.Wait(kind.frames * kFrame);
      release(channel);
      w.Wait(kFrame);
    }
  }
  return std::move(w.Finish());
}

MidiFile FileOf(const VoiceTimeline& timeline, ProgramMode programs = ProgramMode::kSound) {
  std::vector<TrackWriter> tracks =
      BuildTracks(timeline, LogInfo{}, {.tempo = TempoMode::kFrames, .programs = programs}, "made");
  MemoryOutput output;
  MidiFileWriter file(output, "made.mid");
  EXPECT_TRUE(file.WriteTracks(kFormat, kTicksPerQuarter, tracks));
  return ReadMidi(output.bytes());
}

TEST(GmPrograms, EachKindOfTheMadeLogLandsInItsFamily) {
  FaithfulInterpreter w;
  const VoiceTimeline& timeline = MadeLog(w);
  const MidiFile file = FileOf(timeline);
  const struct {
    const char* track;
    GmFamily family;
    std::string instrument;
  } expected[] = {
      {"FM 1", GmFamily::kBass, "patch 1 (bass)"},
      {"FM 2", GmFamily::kBrass, "patch 2 (brass)"},
      {"FM 3", GmFamily::kChromaticPercussion, "patch 3 (chromatic percussion)"},
      {"FM 4", GmFamily::kSynthPad, "patch 4 (synth pad)"},
      {"FM 5", GmFamily::kOrgan, "patch 5 (organ)"},
  };
  for (const auto& row : expected) {
    std::vector<int> programs;
    std::vector<std::string> names;
    for (std::size_t t = 0; t < file.tracks.size(); ++t) {
      if (file.track_names[t] != row.track) continue;
      for (const MidiEvent& e : file.tracks[t]) {
        if ((e.status & 0xF0) == 0xC0) programs.push_back(e.data1);
        if (e.status == 0xFF && e.meta == 0x04) names.push_back(e.text);
      }
    }
    ASSERT_EQ(programs.size(), 1u) << row.track;
    EXPECT_EQ(static_cast<GmFamily>(programs[0] / 8), row.family) << row.track << ": program " << programs[0];
    EXPECT_EQ(names, std::vector<std::string>{row.instrument}) << row.track;
  }
  // FM 6 played nothing but drums: no track of pitched notes.
  EXPECT_EQ(std::count(file.track_names.begin(), file.track_names.end(), "FM 6"), 0);

  // The drum channel holds the kick and the snare, one note a key-on, and nothing else.
  std::multiset<int> drums;
  for (std::size_t t = 0; t < file.tracks.size(); ++t)
    for (const MidiEvent& e : file.tracks[t])
      if (e.status == 0x99 && e.data2 > 0) {
        EXPECT_EQ(file.track_names[t], "FM 6 drums");
        drums.insert(e.data1);
      }
  const int kicks = static_cast<int>(drums.count(35) + drums.count(36));
  const int snares = static_cast<int>(drums.count(38) + drums.count(40));
  EXPECT_EQ(kicks, 24);
  EXPECT_EQ(snares, 24);
  EXPECT_EQ(drums.size(), 48u);
}

TEST(GmPrograms, ByOrderTheProgramsAreThePatchNumbers) {
  FaithfulInterpreter w;
  const std::vector<PatchChoice> choices = ChoosePatches(MadeLog(w), ProgramMode::kOrder, kFrame);
  ASSERT_EQ(choices.size(), 7u);
  for (std::size_t p = 0; p < choices.size(); ++p) {
    EXPECT_EQ(choices[p].program, p);
    EXPECT_EQ(choices[p].name, "patch " + std::to_string(p + 1));
  }
  // The drums are told either way.
  EXPECT_TRUE(choices[5].drum && choices[6].drum);
  EXPECT_FALSE(choices[0].drum);
}

TEST(GmPrograms, RegistersReadAsTheirSound) {
  const struct {
    const char* why;
    PatchSetting setting;
    PatchSound sound;
  } cases[] = {
      {"attack 24 is fast, 23 medium; sustain level 3 at any decay is held; modulators at 31 mellow",
       {0, 0, {{{1, 31}, {1, 32}, {1, 32}, {1, 0, 24, 31, 3}}}}, {Attack::kFast, Decay::kHeld, Brightness::kMellow, 1}},
      {"the loudest carrier counts: operator 2 at level 5 over operator 4 at 10; modulators at 30 are medium",
       {4, 0, {{{1, 30}, {1, 5, 23}, {1, 31}, {1, 10, 31}}}}, {Attack::kMedium, Decay::kHeld, Brightness::kMedium, 2}},
      {"attack 12 is slow, 11 swells; a modulator at 16 is bright",
       {0, 0, {{{1, 16}, {1, 40}, {1, 40}, {1, 0, 12}}}}, {Attack::kSlow, Decay::kHeld, Brightness::kBright, 1}},
      {"falling 18 dB at decay rate 12 is quick; a modulator at 8 is noise",
       {0, 0, {{{1, 8}, {1, 40}, {1, 40}, {1, 0, 11, 12, 6}}}},
       {Attack::kSwell, Decay::kQuick, Brightness::kBright, 1, false, true}},
      {"a sustain rate of 12 is quick whatever the fall",
       {0, 0, {{{1, 40}, {1, 40}, {1, 40}, {1, 0, 31, 0, 0, 12}}}}, {Attack::kFast, Decay::kQuick, Brightness::kMellow, 1}},
      {"decay 11 to 18 dB lingers", {0, 0, {{{1, 40}, {1, 40}, {1, 40}, {1, 0, 31, 11, 6}}}},
       {Attack::kFast, Decay::kSlow, Brightness::kMellow, 1}},
      {"algorithm 7: no modulator, feedback 6 is bright", {7, 6, {{{1, 127}, {1, 0}, {1, 0}, {1, 0}}}},
       {Attack::kFast, Decay::kHeld, Brightness::kBright, 4}},
      {"feedback 6 on an operator 1 at level 16 is noise", {4, 6, {{{1, 16}, {1, 0}, {1, 30}, {1, 0}}}},
       {Attack::kFast, Decay::kHeld, Brightness::kBright, 2, false, true}},
      {"a modulator at 3 halves of the carrier's multiple is in the series (an octave below)",
       {0, 0, {{{3, 30}, {1, 127}, {1, 127}, {2, 0}}}}, {Attack::kFast, Decay::kHeld, Brightness::kMedium, 1}},
      {"at 5 times the carrier it is a bell's", {0, 0, {{{5, 30}, {1, 127}, {1, 127}, {1, 0}}}},
       {Attack::kFast, Decay::kHeld, Brightness::kMedium, 1, true}},
      {"multiple 0 is a half: 1 against 0 is twice, in the series", {0, 0, {{{1, 30}, {1, 127}, {1, 127}, {0, 0}}}},
       {Attack::kFast, Decay::kHeld, Brightness::kMedium, 1}},
      {"a modulator at 2 against 3, heard, is out of the series", {0, 0, {{{2, 40}, {1, 127}, {1, 127}, {3, 0}}}},
       {Attack::kFast, Decay::kHeld, Brightness::kMellow, 1, true}},
      {"a modulator at 7 against 2, quieter than 40, is not heard", {0, 0, {{{7, 41}, {1, 127}, {1, 127}, {2, 0}}}},
       {Attack::kFast, Decay::kHeld, Brightness::kMellow, 1}},
      {"7 against 2 heard is a bell's", {0, 0, {{{7, 40}, {1, 127}, {1, 127}, {2, 0}}}},
       {Attack::kFast, Decay::kHeld, Brightness::kMellow, 1, true}},
  };
  for (const auto& c : cases) {
    const PatchSound got = SoundOf(PatchOf(c.setting));
    EXPECT_EQ(got.attack, c.sound.attack) << c.why;
    EXPECT_EQ(got.decay, c.sound.decay) << c.why;
    EXPECT_EQ(got.brightness, c.sound.brightness) << c.why;
    EXPECT_EQ(got.carriers, c.sound.carriers) << c.why;
    EXPECT_EQ(got.metallic, c.sound.metallic) << c.why;
    EXPECT_EQ(got.noisy, c.sound.noisy) << c.why;
  }
}

TEST(GmPrograms, TheTableTakesTheFirstRowThatFits) {
  auto use_at = [](int key) {
    PatchUse use;
    use.notes = 20;
    use.median_key = key;
    return use;
  };
  const PatchSound plucked{Attack::kFast, Decay::kQuick, Brightness::kMedium, 1};
  const PatchSound held_bright{Attack::kFast, Decay::kHeld, Brightness::kBright, 2};
  const PatchSound swelling{Attack::kSwell, Decay::kHeld, Brightness::kMellow, 2};
  PatchSound noisy_swell = swelling;
  noisy_swell.noisy = true;
  PatchSound held_bright_noisy = held_bright;
  held_bright_noisy.noisy = true;
  PatchSound held_metallic{Attack::kFast, Decay::kHeld, Brightness::kMedium, 1};
  held_metallic.metallic = true;
  PatchSound held_mellow_metallic{Attack::kFast, Decay::kHeld, Brightness::kMellow, 2};
  held_mellow_metallic.metallic = true;
  PatchSound lingering_mellow_metallic = held_mellow_metallic;
  lingering_mellow_metallic.decay = Decay::kSlow;
  const struct {
    const char* why;
    PatchSound sound;
    int key;
    int program;
  } cases[] = {
      {"played below C3 a pluck is a bass", plucked, 47, 34},
      {"from C3 up it is a guitar", plucked, 48, 25},
      {"below C3 even a pad's sound is a bass", swelling, 40, 35},
      {"a swell is a warm pad", swelling, 60, 89},
      {"a noisy swell is an atmosphere", noisy_swell, 60, 99},
      {"held and bright is brass", held_bright, 60, 61},
      {"held and bright below C3 is a synth bass", held_bright, 47, 38},
      {"held, bright and noisy is a saw lead from C5 up", held_bright_noisy, 72, 81},
      {"and a distortion guitar below", held_bright_noisy, 60, 30},
      {"down to E2, a guitar's lowest string, ahead of the basses", held_bright_noisy, 40, 30},
      {"below E2 it is a bass", held_bright_noisy, 39, 38},
      {"a bass with a partial far above its carrier is slapped", held_metallic, 38, 36},
      {"held and mellow with a partial far above is an electric piano", held_mellow_metallic, 50, 4},
      {"the same struck, fading, is a vibraphone", lingering_mellow_metallic, 50, 11},
  };
  for (const auto& c : cases) {
    const GmProgram got = ProgramOf(c.sound, use_at(c.key));
    EXPECT_EQ(got.program, c.program) << c.why;
    EXPECT_EQ(got.family, static_cast<GmFamily>(c.program / 8)) << c.why;
  }
}

TEST(GmPrograms, ChipPatchesFromTheRealLogsGetTheirInstruments) {
  const struct {
    const char* why;
    PatchSetting setting;
    int key;
    int program;
  } cases[] = {
      // Arrow Flash's bass: operator 1 at 9 times the carrier and level 24 is heard (a bell's
      // partial, the slap's pop); the carrier falls 3 dB (held); played at D2.
      {"a bass with a partial 9 times up is a slap bass",
       {0, 1, {{{9, 24, 31, 15, 3, 14}, {3, 37, 31, 31, 1, 13}, {1, 18, 31, 2, 0, 1}, {1, 11, 31, 20, 1, 3}}}}, 38, 36},
      // Its rhythm part: a chain with operator 2 at level 7, all but full (noise), the carrier
      // held, played at A2, on a guitar's low strings.
      {"a noisy held chain from E2 up is a distortion guitar",
       {0, 0, {{{2, 25, 31, 20, 2, 8}, {0, 7, 27, 20, 1, 5}, {1, 19, 31, 25, 0, 0}, {1, 17, 31, 2, 0, 1}}}}, 45, 30},
      // The VGZ song's ostinato: operator 1 at 12 against its carrier's 2 and level 40, the
      // mellowest heard (operator 3 at 42 is not), both carriers held: the tine.
      {"held, mellow, a quiet partial 6 times up is an electric piano",
       {4, 7, {{{12, 40, 31, 17}, {2, 39, 31, 4}, {6, 42, 31, 15}, {1, 39, 31, 15}}}}, 50, 4},
  };
  for (const auto& c : cases) {
    PatchUse use;
    use.notes = 20;
    use.median_key = c.key;
    const GmProgram got = ProgramOf(SoundOf(PatchOf(c.setting)), use);
    EXPECT_EQ(got.program, c.program) << c.why << ": " << ProgramName(got.program);
  }
}

TEST(GmPrograms, NamesOfProgramsAndDrums) {
  EXPECT_EQ(ProgramName(0), "Acoustic Grand Piano");
  EXPECT_EQ(ProgramName(38), "Synth Bass 1");
  EXPECT_EQ(ProgramName(127), "Gunshot");
  EXPECT_EQ(ProgramName(128), "");
  EXPECT_EQ(DrumName(34), "");
  EXPECT_EQ(DrumName(35), "Acoustic Bass Drum");
  EXPECT_EQ(DrumName(38), "Acoustic Snare");
  EXPECT_EQ(DrumName(81), "Open Triangle");
  EXPECT_EQ(DrumName(82), "");
  EXPECT_EQ(FamilyName(GmFamily::kSynthEffects), "synth effects");
}

TEST(GmPrograms, AKickAndANoisySnareStruckLow) {
  // Both struck on one low key, the kick sweeping an octave down, the snare held: the snare's
  // hiss (feedback 7, its first modulator at x15 over a carrier at x1) makes it a snare however
  // low it is struck, where its key alone would make it a kick.
  PatchSetting kick;  // algorithm 0, every operator at x1, the modulators soft
  kick.ops = {Op{.total_level = 50}, Op{.total_level = 50}, Op{.total_level = 45}, Op{}};
  PatchSetting snare = kick;
  snare.feedback = 7;
  snare.ops[0] = Op{.multiple = 15, .total_level = 0};
  PatchUse use;
  use.notes = 120;
  use.median_key = 30;
  use.median_frames = 6;
  use.two_key_share = 1.0;
  use.voices = 1;
  PatchUse sweeping = use;
  sweeping.falling_share = 0.9;
  const std::vector<PatchChoice> choices =
      ChoosePatches({FmPatch{PatchOf(kick), 0}, FmPatch{PatchOf(snare), 0}}, {sweeping, use}, ProgramMode::kSound);
  ASSERT_EQ(choices.size(), 2u);
  EXPECT_TRUE(choices[0].drum && choices[1].drum);
  EXPECT_EQ(choices[0].drum_note, 36);
  EXPECT_EQ(choices[1].drum_note, 38);
}

}  // namespace
}  // namespace korvane::faithful
