// FM drums: which patches are drums and which drum each plays, and their strikes on the percussion channel, one note a key-on.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "faithful/faithful_interpreter.h"
#include "faithful/fm_drums.h"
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

PatchUse Use(std::uint32_t notes, int key, double frames, double two_key_share, double falling_share, int voices = 1) {
  PatchUse use;
  use.notes = notes;
  use.median_key = key;
  use.median_frames = frames;
  use.two_key_share = two_key_share;
  use.falling_share = falling_share;
  use.voices = static_cast<std::uint8_t>(voices);
  return use;
}

TEST(FmDrums, WhichPatchesAreDrumsAndWhichDrum) {
  PatchSound noisy;
  noisy.noisy = true;
  noisy.brightness = Brightness::kBright;
  PatchSound hiss = noisy;  // and a modulator far above its carrier
  hiss.metallic = true;
  PatchSound bright;  // deep modulation, no noise
  bright.brightness = Brightness::kBright;
  const struct {
    const char* why;
    PatchSound sound;
    PatchUse use;
    int drum;
  } cases[] = {
      {"a low noisy patch on one key, a few frames", noisy, Use(300, 19, 7, 1.0, 0), 36},
      {"in the middle it is a snare", noisy, Use(175, 47, 7, 1.0, 0), 38},
      {"higher an electric snare", noisy, Use(175, 64, 7, 1.0, 0), 40},
      // A modulator far above its carrier makes the noise a hiss: never a kick, however low.
      {"hiss struck low is a snare", hiss, Use(300, 19, 7, 1.0, 0), 38},
      {"a tick of hiss is a closed hi-hat wherever struck", hiss, Use(90, 30, 2, 1.0, 0), 42},
      {"hiss that sweeps down from low is a kick's attack", hiss, Use(60, 23, 20, 1.0, 0.8), 36},
      {"from C5 up and short a closed hi-hat", noisy, Use(200, 102, 7, 1.0, 0), 42},
      {"longer an open one", noisy, Use(200, 102, 14, 1.0, 0), 46},
      {"the longest a crash", noisy, Use(200, 102, 20, 1.0, 0), 49},
      {"a sweep from low down needs no noise: a kick", PatchSound{}, Use(50, 23, 20, 0.5, 0.6), 36},
      {"a sweep from higher up is a tom", PatchSound{}, Use(50, 64, 20, 0.5, 0.6), 48},
      {"bright but not noisy on fixed keys: a melody's repeated notes", bright, Use(300, 66, 7, 1.0, 0), 0},
      {"noisy on many keys: a melody", noisy, Use(300, 60, 7, 0.5, 0), 0},
      {"notes longer than 24 frames are no drum's", noisy, Use(300, 19, 25, 1.0, 0.6), 0},
      {"three notes tell nothing", noisy, Use(3, 19, 7, 1.0, 1.0), 0},
      {"fifteen notes on fixed keys alone are not sure", noisy, Use(15, 40, 7, 1.0, 0), 0},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> drums = FmDrumNotes({c.sound}, {c.use});
    EXPECT_EQ(drums[0], c.drum) << c.why;
  }
  // A few notes on fixed keys are a drum on a voice that surely plays drums, not on another.
  const std::vector<std::uint8_t> shared = FmDrumNotes({noisy, noisy}, {Use(300, 19, 7, 1.0, 0, 0b100), Use(4, 64, 7, 1.0, 0, 0b110)});
  EXPECT_EQ(shared, (std::vector<std::uint8_t>{36, 40}));
  const std::vector<std::uint8_t> apart = FmDrumNotes({noisy, noisy}, {Use(300, 19, 7, 1.0, 0, 0b100), Use(4, 64, 7, 1.0, 0, 0b010)});
  EXPECT_EQ(apart, (std::vector<std::uint8_t>{36, 0}));
}

// Made strikes at 44,100 Hz, 200 ms: a sine falling from 120 Hz to 50 Hz over 60 ms and fading
// over 200 ms, a kick's thump; white noise gone within 40 ms, a closed hi-hat's tick.
std::vector<std::int16_t> MadeThump() {
  std::vector<std::int16_t> points(8820);
  double phase = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double ms = static_cast<double>(i) / 44.1;
    phase += 2 * std::numbers::pi * (50 + 70 * std::exp(-ms / 20)) / 44100;
    points[i] = static_cast<std::int16_t>(20000 * std::exp(-ms / 80) * std::sin(phase));
  }
  return points;
}
std::vector<std::int16_t> MadeTick() {
  std::vector<std::int16_t> points(8820);
  std::uint32_t seed = 1;
  for (std::size_t i = 0; i < points.size(); ++i) {
    seed = seed * 1664525 + 1013904223;
    const double white = static_cast<double>(seed >> 16) / 32768.0 - 1;
    points[i] = static_cast<std::int16_t>(20000 * std::exp(-static_cast<double>(i) / 44.1 / 8) * white);
  }
  return points;
}

TEST(FmDrums, ADrumPatchIsTheDrumItsStrikeSoundsAs) {
  // Struck most on key 30 though its median is 50, sweeping on most notes: the strike is asked
  // for there, and its sound, not the patch's registers, says which drum.
  PatchUse use = Use(120, 50, 6, 1.0, 0.8);
  use.commonest_key = 30;
  int asked_key = -1;
  bool asked_falls = false;
  const auto thump = [&](const Ym2612Patch&, int key, bool falls) {
    asked_key = key, asked_falls = falls;
    return MadeThump();
  };
  EXPECT_EQ(RenderedDrumNote(Ym2612Patch{}, use, thump), std::optional<std::uint8_t>(36));
  EXPECT_EQ(asked_key, 30);
  EXPECT_TRUE(asked_falls);
  const auto tick = [](const Ym2612Patch&, int, bool) { return MadeTick(); };
  EXPECT_EQ(RenderedDrumNote(Ym2612Patch{}, Use(120, 50, 6, 1.0, 0), tick), std::optional<std::uint8_t>(42));
  // Nothing rendered: nothing told (the register table then tells it).
  const auto silent = [](const Ym2612Patch&, int, bool) { return std::vector<std::int16_t>{}; };
  EXPECT_EQ(RenderedDrumNote(Ym2612Patch{}, use, silent), std::nullopt);
}

// FM 1 (port 0, channel 0) pitch and key.
void Pitch(FaithfulInterpreter& w, int f_number, int block) {
  w.FmWrite(0, 0xA4, static_cast<std::uint8_t>(block << 3 | f_number >> 8));
  w.FmWrite(0, 0xA0, static_cast<std::uint8_t>(f_number & 0xFF));
}
void Key(FaithfulInterpreter& w, bool on) { w.FmWrite(0, 0x28, on ? 0xF0 : 0x00); }
// Operator 1's level and the feedback: at 0 and 7 a noise, at 40 and 0 a tone.
void Noise(FaithfulInterpreter& w, bool noisy) {
  w.FmWrite(0, 0x40, noisy ? 0 : 40);
  w.FmWrite(0, 0xB0, noisy ? 0x38 : 0x00);
  for (const std::uint8_t reg : {0x48, 0x44}) w.FmWrite(0, reg, 40);  // operators 2 and 3: light modulators
  for (const std::uint8_t reg : {0x50, 0x58, 0x54, 0x5C}) w.FmWrite(0, reg, 31);  // a fast attack
}

MidiFile Build(FaithfulInterpreter& w, int range = 2) {
  std::vector<TrackWriter> tracks =
      BuildTracks(w.Finish(), LogInfo{}, {.bend_range = range, .tempo = TempoMode::kFrames}, "test");
  MemoryOutput output;
  MidiFileWriter file(output, "test.mid");
  EXPECT_TRUE(file.WriteTracks(kFormat, kTicksPerQuarter, tracks));
  return ReadMidi(output.bytes());
}

std::vector<MidiEvent> NoteOns(const MidiFile& file, const std::string& track) {
  std::vector<MidiEvent> ons;
  for (std::size_t t = 0; t < file.tracks.size(); ++t)
    if (file.track_names[t] == track)
      for (const MidiEvent& e : file.tracks[t])
        if ((e.status & 0xF0) == 0x90 && e.data2 > 0) ons.push_back(e);
  return ons;
}

TEST(FmDrums, ASweepIsOneDrumNoteWhateverTheBendRange) {
  FaithfulInterpreter w;
  Noise(w, false);
  for (int strike = 0; strike < 8; ++strike) {
    // Block 2, F-number 1300 (note 48.5) down to 650 in 12 frames: an octave, past any range.
    Pitch(w, 1300, 2);
    Key(w, true);
    for (int frame = 1; frame <= 12; ++frame) {
      w.Wait(kFrame);
      Pitch(w, 1300 - frame * 650 / 12, 2);
    }
    w.Wait(kFrame);
    Key(w, false);
    w.Wait(4 * kFrame);
  }
  const MidiFile file = Build(w);
  const auto drums = NoteOns(file, "FM 1 drums");
  ASSERT_EQ(drums.size(), 8u);
  for (const MidiEvent& e : drums) {
    EXPECT_EQ(e.status, 0x99);  // the percussion channel
    EXPECT_EQ(e.data1, 36);     // a sweep from below note 60: a kick
    EXPECT_EQ(e.data2, 127);    // its carriers at level 0
  }
  EXPECT_EQ(drums[1].tick, 17u * 20);  // a strike every 17 frames, 20 ticks each
  EXPECT_TRUE(NoteOns(file, "FM 1").empty());
}

TEST(FmDrums, TheVoiceKeepsItsMelodyOnItsOwnTrack) {
  FaithfulInterpreter w;
  const int melody[] = {1000, 1120, 1260, 1335, 1500, 1680};  // block 4: notes 68, 70, 72, 73, 75, 77
  for (int bar = 0; bar < 20; ++bar) {
    Noise(w, false);
    Pitch(w, melody[bar % 6], 4);
    Key(w, true);
    w.Wait(30 * kFrame);
    Key(w, false);
    Noise(w, true);
    Pitch(w, 1300, 1);  // the drum on one low key, for 4 frames
    Key(w, true);
    w.Wait(4 * kFrame);
    Key(w, false);
    w.Wait(kFrame);
  }
  const MidiFile file = Build(w);
  const auto melodic = NoteOns(file, "FM 1");
  const auto drums = NoteOns(file, "FM 1 drums");
  ASSERT_EQ(melodic.size(), 20u);
  ASSERT_EQ(drums.size(), 20u);
  for (int bar = 0; bar < 20; ++bar) {
    EXPECT_EQ(melodic[bar].tick, bar * 35u * 20) << bar;
    EXPECT_EQ(drums[bar].tick, (bar * 35u + 30) * 20) << bar;
    EXPECT_EQ(drums[bar].data1, 36) << bar;
  }
  // The drum's note ends as its key does, and the melody's where the drum's strike begins.
  for (std::size_t t = 0; t < file.tracks.size(); ++t) {
    if (file.track_names[t] != "FM 1 drums") continue;
    for (const MidiEvent& e : file.tracks[t]) {
      if ((e.status & 0xF0) != 0x80) continue;
      EXPECT_EQ(e.tick % (35 * 20), 34u * 20);
    }
  }
}

// What the melody keeps of each record, given one at a time.
VoiceRecords Melodic(const VoiceRecords& records, const std::vector<PatchChoice>& choices) {
  MelodicRecords melodic(choices);
  VoiceRecords kept;
  for (const VoiceRecord& record : records) {
    switch (melodic.Keep(record)) {
      case MelodicRecords::Kept::kRecord:
        kept.push_back(record);
        break;
      case MelodicRecords::Kept::kSilence:
        kept.push_back({.sample = record.sample, .patch = record.patch});
        break;
      case MelodicRecords::Kept::kNothing:
        break;
    }
  }
  return kept;
}

TEST(FmDrums, MelodicRecordsAreTheVoiceOwnWithoutDrums) {
  const VoiceRecords records = {
      {.sample = 0, .cents = 6000, .patch = 0, .sounding = true, .strike = true},
      {.sample = 735, .cents = 2400, .patch = 1, .sounding = true, .strike = true},
      {.sample = 1470, .cents = 2300, .patch = 1, .sounding = true},
      {.sample = 2205, .patch = 1},                                      // the drum's key-off
      {.sample = 2940, .cents = 6200, .patch = 0, .sounding = true},     // the melody again
  };
  std::vector<PatchChoice> choices(2);
  EXPECT_EQ(Melodic(records, choices), records);  // no drum: the records themselves
  choices[1].drum = true;
  const VoiceRecords melodic = Melodic(records, choices);
  ASSERT_EQ(melodic.size(), 4u);
  EXPECT_TRUE(melodic[0].sounding);
  EXPECT_FALSE(melodic[1].sounding);  // the drum's two records are one silence where it starts
  EXPECT_EQ(melodic[1].sample, 735u);
  EXPECT_EQ(melodic[2], records[3]);  // what follows the drum is the voice's own
  EXPECT_EQ(melodic[3], records[4]);
}

}  // namespace
}  // namespace korvane::faithful
