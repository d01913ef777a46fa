// Made VGM logs whose faithful file can be stated: notes with length, pickups in whole eighths,
// tempos a musician counts, loops whose passes agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "conversion/convert_log.h"
#include "midi_reader.h"
#include "test_support.h"
#include "vgm_builder.h"

namespace korvane {
namespace {

using testing::MidiEvent;
using testing::MidiFile;
using testing::SilentStatus;
using testing::VgmBuilder;

constexpr std::uint32_t kNtscFmClock = 7670453;
constexpr std::uint64_t kFrame = 735;
constexpr std::uint64_t kRow = 7 * kFrame;  // a driver's row: a 16th at 128.57 bpm

// F-numbers in block 4 of a melody's notes 68, 71 and 75, each more than the bend range from
// the next, so that every note is struck (1038 is 6,827 cents at this clock).
constexpr int kFNumbers[] = {1038, 1235, 1556};

// A song as a driver plays it: FM writes at samples, turned into a VGM log.
class MadeSong {
 public:
  // Channel `channel` (0-2) keyed on at `sample` with F-number `f` for `length` samples; with
  // `restrike`, the driver keys it off and on with the old pitch first and sets the new pitch
  // two samples later, as some drivers do.
  void Note(std::uint64_t sample, int channel, int f, std::uint64_t length, bool restrike = false) {
    const auto ch = static_cast<std::uint8_t>(channel);
    Write(sample, 0x28, ch);
    if (restrike) {
      Write(sample, 0x28, static_cast<std::uint8_t>(0xF0 | ch));
      sample += 2;
    }
    Write(sample, static_cast<std::uint8_t>(0xA4 + ch), static_cast<std::uint8_t>(4 << 3 | f >> 8));
    Write(sample, static_cast<std::uint8_t>(0xA0 + ch), static_cast<std::uint8_t>(f & 0xFF));
    Write(sample, 0x28, static_cast<std::uint8_t>(0xF0 | ch));
    Write(sample + length, 0x28, ch);
  }
  // A bar of 4/4 in rows from row `first`: a chord on the downbeat (three voices), the bass on
  // every beat, the melody on every 8th.
  void Bar(int first, int melody_from = 0) {
    for (int row = melody_from; row < 16; row += 2) Note(At(first + row), 0, kFNumbers[(first + row) / 2 % 3], kRow - kFrame);
    for (int beat = 0; beat < 4; ++beat) Note(At(first + 4 * beat), 1, 600, 3 * kRow);
    Note(At(first), 2, 800, 3 * kRow);
  }
  std::uint64_t At(int row) const { return lead + static_cast<std::uint64_t>(row) * kRow; }

  // The log, ending `tail` samples after the last write, looping from `loop` if given.
  std::vector<std::uint8_t> Log(std::uint64_t tail, std::optional<std::uint64_t> loop = std::nullopt) const {
    VgmBuilder vgm(0x150);
    vgm.Field(0x2C, kNtscFmClock);
    std::uint64_t now = 0;
    auto wait_to = [&](std::uint64_t sample) {
      for (; now < sample; now += std::min<std::uint64_t>(sample - now, 60000))
        vgm.Wait(static_cast<std::uint16_t>(std::min<std::uint64_t>(sample - now, 60000)));
    };
    bool looped = false;
    for (const auto& [sample, writes] : writes_) {
      if (loop && !looped && sample >= *loop) {
        wait_to(*loop);
        vgm.LoopHere();
        looped = true;
      }
      wait_to(sample);
      for (const auto& [reg, data] : writes) vgm.Fm(0, reg, data);
    }
    wait_to(now + tail);
    return vgm.End().Build();
  }

  std::uint64_t lead = 0;  // samples before row 0

 private:
  void Write(std::uint64_t sample, std::uint8_t reg, std::uint8_t data) { writes_[sample].push_back({reg, data}); }
  std::map<std::uint64_t, std::vector<std::pair<std::uint8_t, std::uint8_t>>> writes_;
};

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

}  // namespace
}  // namespace korvane
