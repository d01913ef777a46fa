// Made VGM logs whose faithful file can be stated: notes with length, pickups in whole eighths,
// tempos a musician counts, loops whose passes agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "conversion/convert_log.h"
#include "made_song.h"
#include "midi_reader.h"
#include "test_support.h"
#include "vgm_builder.h"

namespace korvane {
namespace {

using testing::MidiEvent;
using testing::MidiFile;
using testing::SilentStatus;
using testing::VgmBuilder;

using faithful::testing::MadeSong;

constexpr std::uint32_t kNtscFmClock = MadeSong::kNtscFmClock;
constexpr std::uint64_t kFrame = MadeSong::kFrame;
constexpr std::uint64_t kRow = MadeSong::kRow;
constexpr const int (&kFNumbers)[3] = MadeSong::kMelody;

MidiFile Faithful(const std::vector<std::uint8_t>& log, int loops = 1) {
  SilentStatus status;
  FaithfulOptions options;
  options.loops = loops;
  auto converted = ConvertLog({log, "made.vgm"}, MidiTarget::Memory(), {.faithful = options}, status);
  EXPECT_TRUE(converted) << converted.error().Message();
  if (!converted) return {};
  return testing::ReadMidi(converted->midi);
}

// Each note of a track: its start and end tick and key, paired as a player pairs them.
struct PlayedNote {
  std::uint64_t on, off;
  int key;
};
std::vector<PlayedNote> NotesOf(const std::vector<MidiEvent>& track) {
  std::vector<PlayedNote> notes;
  std::map<int, std::size_t> open;  // key, its note
  for (const MidiEvent& e : track) {
    const int kind = e.status & 0xF0;
    if (kind == 0x90 && e.data2 > 0) {
      open[e.data1] = notes.size();
      notes.push_back({e.tick, e.tick, e.data1});
    } else if ((kind == 0x80 || kind == 0x90) && open.contains(e.data1)) {
      notes[open[e.data1]].off = e.tick;
      open.erase(e.data1);
    }
  }
  return notes;
}

const std::vector<MidiEvent>& TrackNamed(const MidiFile& file, const std::string& name) {
  static const std::vector<MidiEvent> none;
  for (std::size_t i = 0; i < file.tracks.size(); ++i)
    if (file.track_names[i] == name) return file.tracks[i];
  ADD_FAILURE() << "no track " << name;
  return none;
}

TEST(CleanMidi, ADriversRestrikeWithinATickIsOneNote) {
  // 16 bars, the melody keyed off and on with its old pitch before each new one: 128 notes,
  // each struck once, none without length, each at its new pitch.
  MadeSong song;
  for (int bar = 0; bar < 16; ++bar) {
    for (int row = 0; row < 16; row += 2) {
      const int f = kFNumbers[(bar * 16 + row) / 2 % 3];
      song.Note(song.At(bar * 16 + row), 0, f, kRow - kFrame, /*restrike=*/true);
    }
    for (int beat = 0; beat < 4; ++beat) song.Note(song.At(bar * 16 + 4 * beat), 1, 600, 3 * kRow);
  }
  const MidiFile file = Faithful(song.Log(44100));
  const std::vector<PlayedNote> notes = NotesOf(TrackNamed(file, "FM 1"));
  ASSERT_EQ(notes.size(), 128u);
  std::set<std::uint64_t> ons;
  for (const PlayedNote& note : notes) {
    EXPECT_GT(note.off, note.on) << "a note of no length at tick " << note.on;
    EXPECT_TRUE(ons.insert(note.on).second) << "struck twice at tick " << note.on;
  }
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(notes[i].key, (std::array{68, 71, 75}[i])) << i;
}

struct Signature {
  std::uint64_t tick;
  int numerator, denominator;
  bool operator==(const Signature&) const = default;
};
std::vector<Signature> SignaturesOf(const MidiFile& file) {
  std::vector<Signature> found;
  for (const MidiEvent& e : file.tracks.at(0))
    if (e.status == 0xFF && e.meta == 0x58) found.push_back({e.tick, e.text[0], 1 << e.text[1]});
  return found;
}
// The conductor's tempos, in bpm.
std::vector<double> TemposOf(const MidiFile& file) {
  std::vector<double> found;
  for (const MidiEvent& e : file.tracks.at(0))
    if (e.status == 0xFF && e.meta == 0x51) {
      const auto byte = [&](int i) { return static_cast<std::uint8_t>(e.text[static_cast<std::size_t>(i)]); };
      found.push_back(60e6 / (byte(0) << 16 | byte(1) << 8 | byte(2)));
    }
  return found;
}

TEST(CleanMidi, APickupOfThreeEighthsAfterSilence) {
  // 24 frames of silence, then the melody's three 8ths (rows 0, 2, 4) before bar 1 at row 6.
  // The silence is two 8ths of 12 frames (150 bpm); with the three 8ths it is a pickup bar of
  // 5/8, its first two 8ths rests: the notes at ticks 480, 720, 960, bar 1 at 1200.
  MadeSong song;
  song.lead = 24 * kFrame;
  for (int row = 0; row < 6; row += 2) song.Note(song.At(row), 0, kFNumbers[row / 2 % 3], kRow - kFrame);
  for (int bar = 0; bar < 16; ++bar) song.Bar(6 + 16 * bar);
  const MidiFile file = Faithful(song.Log(44100));
  EXPECT_EQ(SignaturesOf(file), (std::vector<Signature>{{0, 5, 8}, {1200, 4, 4}}));
  const std::vector<double> tempos = TemposOf(file);
  ASSERT_EQ(tempos.size(), 2u);
  EXPECT_NEAR(tempos[0], 150, 0.01);
  EXPECT_NEAR(tempos[1], 3600.0 / 28, 0.01);
  const std::vector<PlayedNote> notes = NotesOf(TrackNamed(file, "FM 1"));
  ASSERT_GE(notes.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(notes[i].on, 480 + 240 * i) << i;
}

TEST(CleanMidi, ASongInRowsOfThreeIsInTwelveEight) {
  // Rows of 8 frames, each an 8th of the melody, grouped in threes: the bass on every third
  // row, a chord every twelfth. A beat of three rows is 24 frames, a dotted quarter at 150 bpm,
  // so its quarter note (two rows, 16 frames, 266,667 us) is 225 bpm; the bar is 12/8 from
  // tick 0, its metronome clicking every 36 MIDI clocks, and row r's note at tick 240 x r.
  MadeSong song;
  song.row = 8 * kFrame;
  for (int bar = 0; bar < 16; ++bar) {
    for (int r = 0; r < 12; ++r) song.Note(song.At(12 * bar + r), 0, kFNumbers[r % 3], song.row - kFrame);
    for (int beat = 0; beat < 4; ++beat) song.Note(song.At(12 * bar + 3 * beat), 1, 600, 2 * song.row);
    song.Note(song.At(12 * bar), 2, 800, 3 * song.row);
  }
  const MidiFile file = Faithful(song.Log(44100));
  EXPECT_EQ(SignaturesOf(file), (std::vector<Signature>{{0, 12, 8}}));
  for (const MidiEvent& e : file.tracks.at(0))
    if (e.status == 0xFF && e.meta == 0x58) {
      EXPECT_EQ(e.text.at(2), 36) << "MIDI clocks a click";
    }
  const std::vector<double> tempos = TemposOf(file);
  ASSERT_EQ(tempos.size(), 1u);
  EXPECT_NEAR(tempos[0], 225, 0.01);
  const std::vector<PlayedNote> notes = NotesOf(TrackNamed(file, "FM 1"));
  ASSERT_EQ(notes.size(), 16u * 12);
  for (std::size_t i = 0; i < notes.size(); ++i) EXPECT_EQ(notes[i].on, 240 * i) << i;
}

TEST(CleanMidi, EveryTempoOneAMusicianCounts) {
  // Songs that change from rows of 7 frames to rows of 6 after a bar and a few rows, the few
  // rows a gap too short for a beat at the new tempo: the bridge takes a beat of the old one.
  for (int gap_rows = 1; gap_rows < 8; ++gap_rows) {
    MadeSong song;
    for (int bar = 0; bar < 12; ++bar) song.Bar(16 * bar);
    song.lead = song.At(12 * 16 + gap_rows);
    song.row = 6 * kFrame;
    for (int bar = 0; bar < 12; ++bar) song.Bar(16 * bar);
    const MidiFile file = Faithful(song.Log(44100));
    const std::vector<double> tempos = TemposOf(file);
    for (const double bpm : tempos) {
      EXPECT_GE(bpm, 70) << gap_rows << " rows";
      EXPECT_LE(bpm, 180) << gap_rows << " rows";
    }
    // Both tempos are there: 128.57 and 150 bpm.
    EXPECT_NEAR(tempos.front(), 3600.0 / 28, 0.01) << gap_rows << " rows";
    EXPECT_NEAR(tempos.back(), 150, 0.01) << gap_rows << " rows";
    for (const Signature& signature : SignaturesOf(file)) EXPECT_LE(signature.denominator, 8);
  }
}

// A song of beats all alike from row 0 to `loop_row`, then bars with their downbeats marked.
MadeSong IntroThenLoop(int loop_row, int loop_bars) {
  MadeSong song;
  for (int row = 0; row < loop_row; row += 2) {
    song.Note(song.At(row), 0, kFNumbers[row / 2 % 3], kRow - kFrame);
    if (row % 4 == 0) song.Note(song.At(row), 1, 600, 3 * kRow);
  }
  for (int bar = 0; bar < loop_bars; ++bar) song.Bar(loop_row + 16 * bar);
  return song;
}

TEST(CleanMidi, TheIntroAloneKeepsTheSongsBarLines) {
  // The intro starts on beat 2 of a bar: three beats, two bars, then the loop from bar 3. Its
  // beats tell no downbeat; the loop's start does. The intro alone has the same pickup of 3/4
  // and bar lines, and the same notes at the same ticks, as the song it begins.
  constexpr int kLoopRow = 12 + 32;
  const MadeSong song = IntroThenLoop(kLoopRow, 8);
  const std::vector<std::uint8_t> log = song.Log(kRow, song.At(kLoopRow));
  const MidiFile whole = Faithful(log, 1);
  const MidiFile intro = Faithful(log, 0);
  const std::vector<Signature> bars{{0, 3, 4}, {1440, 4, 4}};
  EXPECT_EQ(SignaturesOf(whole), bars);
  EXPECT_EQ(SignaturesOf(intro), bars);
  std::vector<PlayedNote> before_loop = NotesOf(TrackNamed(whole, "FM 1"));
  before_loop.resize(kLoopRow / 2);
  const std::vector<PlayedNote> alone = NotesOf(TrackNamed(intro, "FM 1"));
  ASSERT_EQ(alone.size(), before_loop.size());
  for (std::size_t i = 0; i < alone.size(); ++i) {
    EXPECT_EQ(alone[i].on, before_loop[i].on) << i;
    EXPECT_EQ(alone[i].key, before_loop[i].key) << i;
  }
  // The loop written three times strikes each note once as each pass enters it.
  const MidiFile thrice = Faithful(log, 3);
  for (const std::string name : {"FM 1", "FM 2", "FM 3"}) {
    std::set<std::pair<std::uint64_t, int>> struck;
    for (const PlayedNote& note : NotesOf(TrackNamed(thrice, name))) {
      EXPECT_GT(note.off, note.on) << name << " at tick " << note.on;
      EXPECT_TRUE(struck.insert({note.on, note.key}).second) << name << " struck twice at tick " << note.on;
    }
  }
}

TEST(CleanMidi, ALoopOfTheWholeSongHasNoIntro) {
  // Looping from its first command: the markers at tick 0, and the intro alone is an error
  // naming the log, not an empty file.
  const MadeSong song = IntroThenLoop(0, 8);
  const std::vector<std::uint8_t> log = song.Log(kRow, 0);
  const MidiFile whole = Faithful(log, 1);
  std::vector<std::pair<std::uint64_t, std::string>> markers;
  for (const MidiEvent& e : whole.tracks.at(0))
    if (e.status == 0xFF && e.meta == 0x06) markers.push_back({e.tick, e.text});
  ASSERT_EQ(markers.size(), 2u);
  EXPECT_EQ(markers[0], (std::pair<std::uint64_t, std::string>{0, "loopStart"}));
  SilentStatus status;
  FaithfulOptions options;
  options.loops = 0;
  auto intro = ConvertLog({log, "whole.vgm"}, MidiTarget::Memory(), {.faithful = options}, status);
  ASSERT_FALSE(intro);
  EXPECT_EQ(intro.error().file, "whole.vgm");
  EXPECT_NE(intro.error().cause.find("no intro"), std::string::npos) << intro.error().cause;
}

TEST(CleanMidi, ALoopShorterThanABeatAtTheEndIsNoLoop) {
  // A log whose loop is its last 100 samples: the file plays once, whatever --loops says, with
  // no markers and a warning that names the log.
  const MadeSong song = IntroThenLoop(0, 8);
  // The last bass note, from row 124, ends at row 127; the log a row later.
  const std::vector<std::uint8_t> log = song.Log(kRow, song.At(8 * 16) - 100);
  SilentStatus status;
  std::vector<std::vector<std::uint8_t>> files;
  for (const int loops : {0, 1, 3}) {
    FaithfulOptions options;
    options.loops = loops;
    auto converted = ConvertLog({log, "short.vgm"}, MidiTarget::Memory(), {.faithful = options}, status);
    ASSERT_TRUE(converted) << converted.error().Message();
    EXPECT_FALSE(converted->info.loop_sample) << loops;
    ASSERT_FALSE(converted->warnings.empty()) << loops;
    EXPECT_NE(converted->warnings.front().find("short.vgm: warning: its loop starts 100 samples before its end"), std::string::npos)
        << converted->warnings.front();
    files.push_back(converted->midi);
  }
  EXPECT_EQ(files[0], files[1]);
  EXPECT_EQ(files[2], files[1]);
  const MidiFile once = testing::ReadMidi(files[1]);
  for (const MidiEvent& e : once.tracks.at(0)) EXPECT_NE(e.meta, 0x06) << "a marker: " << e.text;
}

}  // namespace
}  // namespace korvane
