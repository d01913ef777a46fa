// The interpreter and the track builder together: chip writes in, the tracks' events out.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <set>

#include "faithful/drum_notes.h"
#include "faithful/faithful_interpreter.h"
#include "faithful/track_builder.h"
#include "midi/midi_file.h"
#include "midi_reader.h"
#include "timeline_song.h"

namespace korvane::faithful {
namespace {

using korvane::testing::MidiEvent;
using korvane::testing::MidiFile;
using korvane::testing::ReadMidi;
using Script = std::function<void(FaithfulInterpreter&)>;

constexpr std::uint64_t kFrame = kSamplesPerFrame;

// The tracks of what `script` writes; on the frames map unless `options` ask for another.
MidiFile Build(const Script& script, const LogInfo& info, const TrackOptions& options) {
  FaithfulInterpreter writer;
  writer.Begin(info);
  script(writer);
  std::vector<TrackWriter> tracks = BuildTracks(writer.Finish(), info, options, "test");
  MemoryOutput output;
  MidiFileWriter file(output, "test.mid");
  EXPECT_TRUE(file.WriteTracks(kFormat, kTicksPerQuarter, tracks));
  return ReadMidi(output.bytes());
}
MidiFile Build(const Script& script, const LogInfo& info = LogInfo{}, int range = 2) {
  return Build(script, info, {.bend_range = range, .tempo = TempoMode::kFrames});
}

// The tick of a sample on the frames map: round(sample x 1,200 / 44,100).
std::uint64_t FramesTick(std::uint64_t sample) { return FramesTempoMap().TickOf(sample); }

const std::vector<MidiEvent>* Track(const MidiFile& file, const std::string& name) {
  for (std::size_t i = 0; i < file.tracks.size(); ++i)
    if (file.track_names[i] == name) return &file.tracks[i];
  return nullptr;
}

// The track's events of one kind (0x80, 0x90, 0xB0 with `controller`, 0xC0, 0xE0).
std::vector<MidiEvent> Events(const MidiFile& file, const std::string& name, std::uint8_t kind, int controller = -1) {
  std::vector<MidiEvent> found;
  const auto* track = Track(file, name);
  if (track == nullptr) return found;
  for (const MidiEvent& e : *track)
    if (e.status != 0xFF && (e.status & 0xF0) == kind && (controller < 0 || e.data1 == controller)) found.push_back(e);
  return found;
}

std::vector<int> NotesOf(const MidiFile& file, const std::string& track) {
  std::vector<int> notes;
  for (const MidiEvent& e : Events(file, track, 0x90)) notes.push_back(e.data1);
  return notes;
}

// FM channel 0-2 (port 0) pitch, keyed with all four operators.
void Pitch(FaithfulInterpreter& w, int channel, int f_number, int block) {
  w.FmWrite(0, static_cast<std::uint8_t>(0xA4 + channel), static_cast<std::uint8_t>(block << 3 | f_number >> 8));
  w.FmWrite(0, static_cast<std::uint8_t>(0xA0 + channel), static_cast<std::uint8_t>(f_number & 0xFF));
}
void Key(FaithfulInterpreter& w, int channel, bool on) { w.FmWrite(0, 0x28, static_cast<std::uint8_t>((on ? 0xF0 : 0) | channel)); }

TEST(TrackBuilder, VibratoIsBentNotRestruck) {
  const MidiFile file = Build([](FaithfulInterpreter& w) {
    Pitch(w, 0, 1000, 4);
    Key(w, 0, true);
    for (int frame = 0; frame < 20; ++frame) {
      w.Wait(kFrame);
      Pitch(w, 0, frame % 2 ? 1010 : 990, 4);  // +-17 cents
    }
    w.Wait(kFrame);
    Key(w, 0, false);
  });
  EXPECT_EQ(Events(file, "FM 1", 0x90).size(), 1u);
  // The first bend goes with the note; then one a frame, each frame's pitch differing.
  EXPECT_EQ(Events(file, "FM 1", 0xE0).size(), 21u);
}

TEST(TrackBuilder, OneBendAFrameThePitchOfItsMiddle) {
  const MidiFile file = Build([](FaithfulInterpreter& w) {
    Pitch(w, 0, 1000, 4);
    Key(w, 0, true);
    w.Wait(kFrame);
    // A VGM's writes spread over one frame: at its middle, sample 735 + 367, F 1020 sounds.
    for (int f : {1005, 1010, 1015, 1020}) {
      Pitch(w, 0, f, 4);
      w.Wait(100);
    }
    w.Wait(kFrame);
  });
  const auto bends = Events(file, "FM 1", 0xE0);
  ASSERT_EQ(bends.size(), 2u);
  // F 1000 in block 4 is 6762.46 cents, note 68; F 1020 is 6796.74 cents, 3.26 below 68
  // hundred: 8192 - 3.26 / 200 x 8192 = 8058.
  EXPECT_EQ(bends[1].data1 | bends[1].data2 << 7, 8058);
  EXPECT_EQ(bends[1].tick, FramesTick(kFrame + 300));
}

TEST(TrackBuilder, LeavingTheRangeRestrikes) {
  const MidiFile file = Build([](FaithfulInterpreter& w) {
    Pitch(w, 0, 1000, 4);
    Key(w, 0, true);
    w.Wait(kFrame);
    Pitch(w, 0, 1189, 4);  // three semitones up: beyond a range of 2
    w.Wait(kFrame);
  });
  const auto ons = Events(file, "FM 1", 0x90);
  const auto offs = Events(file, "FM 1", 0x80);
  ASSERT_EQ(ons.size(), 2u);
  EXPECT_EQ(ons[0].data1, 68);
  EXPECT_EQ(ons[1].data1, 71);  // F 1189: 7062.15 cents
  EXPECT_EQ(offs[0].tick, ons[1].tick);
  // With a range of 12 the same slide is bent.
  const MidiFile wide = Build([](FaithfulInterpreter& w) {
    Pitch(w, 0, 1000, 4);
    Key(w, 0, true);
    w.Wait(kFrame);
    Pitch(w, 0, 1189, 4);
    w.Wait(kFrame);
  }, LogInfo{}, 12);
  EXPECT_EQ(Events(wide, "FM 1", 0x90).size(), 1u);
  EXPECT_EQ(Events(wide, "FM 1", 0xB0, 6)[0].data2, 12);  // the range the RPN sets
}

// RPN 1's value on a track: the data entry after 101 0, 100 1, or 8192 where none is set.
int FineTuning(const MidiFile& file, const std::string& name) {
  int coarse = 127, fine = 127, msb = 64, lsb = 0;
  for (const MidiEvent& e : Events(file, name, 0xB0)) {
    if (e.data1 == 101) coarse = e.data2;
    if (e.data1 == 100) fine = e.data2;
    if (coarse == 0 && fine == 1 && e.data1 == 6) msb = e.data2;
    if (coarse == 0 && fine == 1 && e.data1 == 38) lsb = e.data2;
  }
  return msb << 7 | lsb;
}

TEST(TrackBuilder, AConstantDetuneIsTheChannelsTuning) {
  // F-number 617 in blocks 3, 4 and 5: notes 47, 59 and 71, each 26.47 cents sharp (617 x
  // 7670453 / (144 x 2^17) = 250.75 Hz in block 4). The channel says it once: RPN 1 at 8192 +
  // 26.47 / 100 x 8192 = 10360, and the notes need no bend.
  const MidiFile tuned = Build([](FaithfulInterpreter& w) {
    for (int block : {3, 4, 5, 4}) {
      Pitch(w, 0, 617, block);
      Key(w, 0, true);
      w.Wait(10 * kFrame);
      Key(w, 0, false);
      w.Wait(2 * kFrame);
    }
  });
  EXPECT_EQ(NotesOf(tuned, "FM 1"), (std::vector<int>{47, 59, 71, 59}));
  EXPECT_EQ(FineTuning(tuned, "FM 1"), 10360);
  EXPECT_TRUE(Events(tuned, "FM 1", 0xE0).empty());
  // A slide away from that pitch is bent from the tuned note: F 637 in block 4 is 5981.7
  // cents, 55.2 above the tuning's 5926.5, 8192 + 55.2 / 200 x 8192 = 10453.
  const MidiFile slid = Build([](FaithfulInterpreter& w) {
    Pitch(w, 0, 617, 4);
    Key(w, 0, true);
    w.Wait(20 * kFrame);
    Pitch(w, 0, 637, 4);
    w.Wait(kFrame);
  });
  const auto bends = Events(slid, "FM 1", 0xE0);
  ASSERT_EQ(bends.size(), 1u);
  EXPECT_NEAR(bends[0].data1 | bends[0].data2 << 7, 10453, 2);
  // Vibrato of +-17 cents around a note in tune tells no constant: no RPN 1.
  const MidiFile vibrato = Build([](FaithfulInterpreter& w) {
    Pitch(w, 0, 1000, 4);
    Key(w, 0, true);
    for (int frame = 0; frame < 20; ++frame) {
      w.Wait(kFrame);
      Pitch(w, 0, frame % 2 ? 1010 : 990, 4);
    }
    w.Wait(kFrame);
  });
  EXPECT_EQ(FineTuning(vibrato, "FM 1"), 8192);
  EXPECT_EQ(Events(vibrato, "FM 1", 0xB0, 100).size(), 2u);  // RPN 0 and the null RPN alone
}

TEST(TrackBuilder, KeyOnsAsTheChipTakesThem) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> key_writes;  // register 0x28, one frame apart unless 0xFF (no wait)
    std::size_t note_ons;
  };
  const Case cases[] = {
      {"a key-on over a keyed voice does not restart it", {0xF0, 0xF0, 0x10}, 1},
      {"some operators keyed is keyed", {0x10, 0xF0}, 1},
      {"off and on in one frame restarts", {0xF0, 0x00, 0xFF, 0xF0}, 2},
      {"off, a frame, on", {0xF0, 0x00, 0xF0}, 2},
      {"channel code 3 is no channel", {0xF3}, 0},
  };
  for (const Case& c : cases) {
    const MidiFile file = Build([&](FaithfulInterpreter& w) {
      Pitch(w, 0, 1000, 4);
      bool wait = true;
      for (std::uint8_t write : c.key_writes) {
        if (write == 0xFF) {
          wait = false;
          continue;
        }
        if (wait) w.Wait(kFrame);
        wait = true;
        w.FmWrite(0, 0x28, write);
      }
      w.Wait(kFrame);
    });
    const auto ons = Events(file, "FM 1", 0x90);
    EXPECT_EQ(ons.size(), c.note_ons) << c.what;
    if (ons.size() == 2 && c.key_writes.size() == 4) {  // mono: the first note ends where the second starts, before it
      const auto& track = *Track(file, "FM 1");
      auto off = std::find_if(track.begin(), track.end(), [](const MidiEvent& e) { return (e.status & 0xF0) == 0x80; });
      auto second = std::find_if(off, track.end(), [](const MidiEvent& e) { return (e.status & 0xF0) == 0x90; });
      EXPECT_EQ(off->tick, second->tick) << c.what;
      EXPECT_LT(off, second) << c.what;
    }
  }
}

TEST(TrackBuilder, UnheardVoicesGetNoTrack) {
  const MidiFile file = Build([](FaithfulInterpreter& w) {
    w.FmWrite(0, 0xB4, 0x00);  // channel 1 let out on neither side
    Pitch(w, 0, 1000, 4);
    Key(w, 0, true);
    w.FmWrite(0, 0x2B, 0x80);  // the DAC replaces channel 6
    w.FmWrite(1, 0xA6, 0x22);
    w.FmWrite(1, 0xA2, 0x69);
    w.FmWrite(0, 0x28, 0xF6);
    w.Wait(10 * kFrame);
  });
  EXPECT_EQ(Track(file, "FM 1"), nullptr);
  EXPECT_EQ(Track(file, "FM 6"), nullptr);
  EXPECT_EQ(file.tracks.size(), 1u);  // the conductor alone
}

TEST(TrackBuilder, VelocityIsTheLoudestAndExpressionFollows) {
  const MidiFile file = Build([](FaithfulInterpreter& w) {
    Pitch(w, 0, 1000, 4);
    w.FmWrite(0, 0x4C, 20);  // operator 4, the carrier of algorithm 0: -15 dB
    w.FmWrite(0, 0x40, 0);   // a modulator's level is not the voice's
    Key(w, 0, true);
    w.Wait(kFrame);
    w.FmWrite(0, 0x4C, 4);   // -3 dB, the loudest
    w.Wait(kFrame);
    w.FmWrite(0, 0x4C, 40);  // -30 dB
    w.Wait(kFrame);
  });
  const auto ons = Events(file, "FM 1", 0x90);
  ASSERT_EQ(ons.size(), 1u);
  EXPECT_EQ(ons[0].data2, 107);  // 127 x 10^(-3 / 40) = 106.86
  // Against velocity 107 (-2.98 dB): -15 dB is 127 x 10^(-12.02 / 40) = 63.6, -3 dB 127 x
  // 10^(-0.02 / 40) = 126.8, -30 dB 127 x 10^(-27.02 / 40) = 26.8.
  const auto expression = Events(file, "FM 1", 0xB0, 11);
  ASSERT_EQ(expression.size(), 3u);
  EXPECT_EQ(expression[0].data2, 64);  // sent before the note, at its tick
  EXPECT_EQ(expression[0].tick, ons[0].tick);
  EXPECT_EQ(expression[1].data2, 127);
  EXPECT_EQ(expression[2].data2, 27);
}

TEST(TrackBuilder, PsgNotesStartFromSilenceAndWhereThePitchStays) {
  auto tone = [](FaithfulInterpreter& w, int period) {
    w.PsgWrite(static_cast<std::uint8_t>(0x80 | (period & 0x0F)));
    w.PsgWrite(static_cast<std::uint8_t>(period >> 4));
  };
  const MidiFile file = Build([&](FaithfulInterpreter& w) {
    tone(w, 254);        // 3579545 / (32 x 254) = 440.4 Hz: note 69
    w.PsgWrite(0x92);    // attenuation 2: -4 dB, out of silence
    w.Wait(10 * kFrame);
    tone(w, 240);        // 466.1 Hz: note 70, one frame only, then back
    w.Wait(kFrame);
    tone(w, 254);
    w.Wait(10 * kFrame);
    tone(w, 226);        // 495 Hz: note 71, and it stays
    w.Wait(10 * kFrame);
    w.PsgWrite(0x9F);    // silent
    w.Wait(kFrame);
  });
  const auto ons = Events(file, "PSG 1", 0x90);
  ASSERT_EQ(ons.size(), 2u);
  EXPECT_EQ(ons[0].data1, 69);
  EXPECT_EQ(ons[0].data2, 101);  // 127 x 10^(-4 / 40) = 100.9
  EXPECT_EQ(ons[1].data1, 71);
  EXPECT_EQ(ons[1].tick, FramesTick(21 * kFrame));
  EXPECT_EQ(Events(file, "PSG 1", 0xC0)[0].data1, 80);  // square lead
  EXPECT_EQ(Events(file, "PSG 1", 0x80).back().tick, FramesTick(31 * kFrame));
  EXPECT_EQ(Events(file, "PSG 1", 0x90)[0].status & 0x0F, 6);  // channel 7
}

TEST(TrackBuilder, NoiseDrumsByKindOnChannel10) {
  const MidiFile file = Build([](FaithfulInterpreter& w) {
    w.PsgWrite(0xE4);  // white, rate 0
    w.PsgWrite(0xF0);  // out of silence: a strike
    w.Wait(4 * kFrame);
    w.PsgWrite(0xE2);  // periodic, rate 2, while it sounds: a re-trigger
    w.Wait(4 * kFrame);
    w.PsgWrite(0xF4);  // a level change is no strike
    w.Wait(4 * kFrame);
    w.PsgWrite(0xFF);
    w.Wait(kFrame);
  });
  const auto ons = Events(file, "PSG noise", 0x90);
  ASSERT_EQ(ons.size(), 2u);
  EXPECT_EQ(ons[0].status, 0x99);
  EXPECT_EQ(ons[0].data1, 44);  // white, rate 0: pedal hi-hat
  EXPECT_EQ(ons[1].data1, 41);  // periodic, rate 2: low floor tom
  EXPECT_EQ(Events(file, "PSG noise", 0x80).back().tick, FramesTick(12 * kFrame));
  // No DAC: the noise's fade goes to expression, 127 x 10^(-8 / 40) = 80.1.
  EXPECT_EQ(Events(file, "PSG noise", 0xB0, 11).back().data2, 80);
}

TEST(TrackBuilder, NoiseDrumsByLength) {
  // Bursts following tone 3 (period 34, 3,290 Hz: white noise at 6.6 kHz), each its length, then
  // silence. Short is up to 3.5 frames.
  struct Case {
    const char* what;
    std::uint8_t control;  // 0xE4 | rate for white noise, 0xE0 | rate periodic
    std::uint64_t samples;
    int drum;
  };
  const Case cases[] = {
      {"a 2-frame white burst: closed hi-hat", 0xE7, 2 * kFrame, 42},
      {"3 frames and a VGM's few samples late, still closed", 0xE7, 3 * kFrame + 100, 42},
      {"4 frames: open hi-hat", 0xE7, 4 * kFrame, 46},
      {"a short periodic burst: a thump, the bass drum", 0xE3, 2 * kFrame, 35},
      {"a long periodic one: the high floor tom", 0xE3, 5 * kFrame, 43},
      {"other rates keep their drum however short", 0xE4, 2 * kFrame, 44},
      {"and however long", 0xE5, 9 * kFrame, 40},
  };
  for (const Case& c : cases) {
    const MidiFile file = Build([&](FaithfulInterpreter& w) {
      w.PsgWrite(0xC2);  // tone 3, period 0x22 = 34
      w.PsgWrite(0x02);
      w.PsgWrite(c.control);
      w.PsgWrite(0xF0);
      w.Wait(c.samples);
      w.PsgWrite(0xFF);
      w.Wait(kFrame);
    });
    EXPECT_EQ(NotesOf(file, "PSG noise"), std::vector<int>{c.drum}) << c.what;
  }
}

TEST(TrackBuilder, DacSamplesEachOnAKeyOfTheirOwn) {
  // A sample is its bytes between pauses of a frame or more, each byte a Wait of 10 samples.
  auto play = [](FaithfulInterpreter& w, int length, int period) {
    for (int i = 0; i < length; ++i) {
      w.FmWrite(0, 0x2A, (i / period) % 2 ? 0xC0 : 0x40);
      w.Wait(10);
    }
    w.Wait(2 * kFrame);
  };
  const MidiFile file = Build([&](FaithfulInterpreter& w) {
    w.FmWrite(0, 0x2B, 0x80);
    play(w, 400, 40);  // long and low: a crossing every 40 bytes
    play(w, 100, 2);   // short and bright
    play(w, 200, 10);  // between
    play(w, 400, 40);  // the first again
    play(w, 300, 20);  // another between
  });
  const auto ons = Events(file, "DAC", 0x90);
  ASSERT_EQ(ons.size(), 5u);
  // Squares are tones: at 4,410 bytes a second the slow one (55 Hz) is a low tom, the fastest
  // (1.1 kHz, nothing below 1 kHz) a closed hi-hat, those between toms by their pitch.
  EXPECT_EQ(ons[0].data1, 41);
  EXPECT_EQ(ons[1].data1, 42);
  EXPECT_EQ(ons[3].data1, ons[0].data1);  // the same sample, the same drum
  const std::set<int> keys = {ons[0].data1, ons[1].data1, ons[2].data1, ons[4].data1};
  EXPECT_EQ(keys.size(), 4u);  // four samples, four keys
  EXPECT_EQ(ons[0].status, 0x99);
  EXPECT_EQ(Events(file, "DAC", 0x80)[0].tick, FramesTick(4000));
}

// DAC bytes of a waveform: `period` bytes a cycle of a square (bright when short) or a sine,
// `length` bytes, played one every `spacing` samples from where the writer stands.
std::vector<std::uint8_t> Square(int length, int period) {
  std::vector<std::uint8_t> bytes(length);
  for (int i = 0; i < length; ++i) bytes[i] = (i / (period / 2)) % 2 ? 0xC0 : 0x40;
  return bytes;
}
std::vector<std::uint8_t> Sine(int length, double period) {
  std::vector<std::uint8_t> bytes(length);
  for (int i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(128 + 100 * std::sin(2 * M_PI * i / period));
  return bytes;
}
void PlayBytes(FaithfulInterpreter& w, const std::vector<std::uint8_t>& bytes, double spacing) {
  double due = 0;
  std::uint64_t at = 0;
  for (const std::uint8_t byte : bytes) {
    w.FmWrite(0, 0x2A, byte);
    due += spacing;
    const auto next = static_cast<std::uint64_t>(due);
    w.Wait(next - at);
    at = next;
  }
}
void Silence(FaithfulInterpreter& w, int bytes, std::uint8_t value = 0x80) {
  for (int i = 0; i < bytes; ++i) {
    w.FmWrite(0, 0x2A, value);
    w.Wait(6);
  }
}


TEST(TrackBuilder, AGymSampleCutShortIsTheSameDrum) {
  // A kick cut short by a hi-hat is the kick's beginning: the same drum, not another sample.
  const auto kick = Square(600, 80), hat = Square(200, 4), snare = Square(400, 20);
  const MidiFile file = Build([&](FaithfulInterpreter& w) {
    w.FmWrite(0, 0x2B, 0x80);
    PlayBytes(w, kick, 6);
    w.Wait(2 * kFrame);
    PlayBytes(w, std::vector<std::uint8_t>(kick.begin(), kick.begin() + 150), 6);
    w.FmWrite(1, 0xB6, 0xC0);  // no pause: a stereo write to channel 6 starts the hat
    PlayBytes(w, hat, 6);
    w.Wait(2 * kFrame);
    PlayBytes(w, snare, 6);
    w.Wait(2 * kFrame);
    PlayBytes(w, hat, 6);
  });
  // Three samples: the kick (a slow square, a low tom's tone), the hat, the snare (a tom higher).
  EXPECT_EQ(NotesOf(file, "DAC"), (std::vector<int>{41, 41, 42, 48, 42}));
}

TEST(TrackBuilder, SilenceWrittenBetweenSamplesStillSeparatesThem) {
  // Drivers that write the midpoint (or a dither around it) between drums leave no pause.
  const MidiFile file = Build([&](FaithfulInterpreter& w) {
    w.FmWrite(0, 0x2B, 0x80);
    for (int hit = 0; hit < 4; ++hit) {
      PlayBytes(w, Square(300, hit % 2 ? 4 : 60), 6);
      Silence(w, 200, hit % 2 ? 0x80 : 0x81);
    }
  });
  const auto ons = Events(file, "DAC", 0x90);
  ASSERT_EQ(ons.size(), 4u);
  EXPECT_EQ(NotesOf(file, "DAC"), (std::vector<int>{41, 42, 41, 42}));
  // Each ends at its last loud byte, not at the silence behind it: 300 bytes, 6 samples each.
  EXPECT_EQ(Events(file, "DAC", 0x80)[0].tick, FramesTick(1800));
}

TEST(TrackBuilder, APlacedSampleIsWhereItStarts) {
  // Where the log names a place in its PCM data, that place is the sample, however long it plays.
  const auto kick = Square(800, 80), hat = Square(300, 4);
  const MidiFile file = Build([&](FaithfulInterpreter& w) {
    w.FmWrite(0, 0x2B, 0x80);
    w.DacSampleStart(0, 0);
    PlayBytes(w, kick, 6);
    w.DacSampleStart(800, 0);
    PlayBytes(w, hat, 6);
    w.DacSampleStart(0, 0);
    PlayBytes(w, std::vector<std::uint8_t>(kick.begin(), kick.begin() + 100), 6);  // stopped early
    w.DacSampleStart(800, 0);
    PlayBytes(w, hat, 6);
    w.FmWrite(1, 0xB6, 0xC0);  // a stereo write is no start where the log places its samples
    PlayBytes(w, hat, 6);
  });
  EXPECT_EQ(NotesOf(file, "DAC"), (std::vector<int>{41, 42, 41, 42}));
}

TEST(TrackBuilder, ASampleStreamedAtSeveralRatesIsAnInstrument) {
  // A kick, a snare and a hi-hat at one rate; a tone (a sine of 28 bytes a cycle: 262.5 Hz at
  // 7,350 bytes a second, middle C) at that rate, a major third and a fifth above it.
  constexpr double kRate = 7350;
  const double third = std::pow(2.0, 4 / 12.0), fifth = std::pow(2.0, 7 / 12.0);
  const MidiFile file = Build([&](FaithfulInterpreter& w) {
    w.FmWrite(0, 0x2B, 0x80);
    auto play = [&](std::uint64_t origin, const std::vector<std::uint8_t>& bytes, double rate) {
      w.DacSampleStart(origin, static_cast<std::uint32_t>(rate));
      PlayBytes(w, bytes, 44100 / rate);
      w.Wait(kFrame);
    };
    play(0, Square(1200, 100), kRate);     // kick
    play(5000, Sine(2000, 28), kRate);     // tone
    play(1200, Square(600, 16), kRate);    // snare
    play(5000, Sine(2000, 28), kRate * third);
    play(1800, Square(300, 4), kRate);     // hi-hat
    play(5000, Sine(2000, 28), kRate * fifth);
    play(0, Square(1200, 100), kRate * 1.004);  // a rate that jitters is the same rate
  });
  // Squares are tones: the slow one (73 Hz) a low tom, the middle one (460 Hz) other percussion.
  EXPECT_EQ(NotesOf(file, "DAC"), (std::vector<int>{41, 56, 42, 41}));
  EXPECT_EQ(NotesOf(file, "PCM 1"), (std::vector<int>{60, 64, 67}));
  const auto tone = Events(file, "PCM 1", 0x90);
  ASSERT_FALSE(tone.empty());
  EXPECT_EQ(tone[0].status, 0x9A);  // channel 11, beside the drums
}

TEST(DacNotes, SamplePitchFromTheWaveform) {
  struct Case {
    double period;  // bytes a cycle
    double rate;    // bytes a second
    int note;       // 69 + 12 log2(rate / period / 440), rounded
  };
  const Case cases[] = {
      {28, 7350, 60},          // 262.5 Hz
      {16.7, 7350, 69},        // 440.1 Hz
      {50, 13200, 60},         // 264 Hz
      {100, 8000, 39},         // 80 Hz
  };
  for (const Case& c : cases) EXPECT_EQ(SamplePitch(Sine(4000, c.period), c.rate, -1), c.note) << c.period;
  // Noise repeats at no period.
  std::mt19937 random(7);
  std::vector<std::uint8_t> noise(4000);
  for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
  EXPECT_EQ(SamplePitch(noise, 8000, -1), -1);
}

TEST(TrackBuilder, ConductorNamesTagsAndTheLoop) {
  LogInfo info;
  info.title = "Frozen Sea";
  info.tags = {{"song", "Frozen Sea"}, {"game", "Harrier"}};
  info.loop_sample = 44100;
  const MidiFile file = Build([](FaithfulInterpreter& w) { w.Wait(2 * 44100); }, info);
  const auto& conductor = file.tracks[0];
  EXPECT_EQ(file.track_names[0], "Frozen Sea");
  std::vector<std::string> texts, markers;
  for (const MidiEvent& e : conductor) {
    if (e.status == 0xFF && e.meta == 0x01) texts.push_back(e.text);
    if (e.status == 0xFF && e.meta == 0x06) markers.push_back(e.text + "@" + std::to_string(e.tick));
    if (e.status == 0xB0) {
      EXPECT_EQ(e.data1, 111);
      EXPECT_EQ(e.tick, 1200u);
    }
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"game: Harrier"}));
  EXPECT_EQ(markers, (std::vector<std::string>{"loopStart@1200", "loopEnd@2400"}));
  EXPECT_EQ(conductor.back().tick, 2400u);
}

TEST(TrackBuilder, LoopsThatLoop) {
  // FM 1 keyed from frame 0 to 35 across the loop's start at frame 30, again from 40 to 50; the
  // log ends at frame 60. On the frames map a frame is 20 ticks.
  LogInfo info;
  info.loop_sample = 30 * kFrame;
  const Script song = [](FaithfulInterpreter& w) {
    Pitch(w, 0, 1000, 4);
    Key(w, 0, true);
    w.Wait(35 * kFrame);
    Key(w, 0, false);
    w.Wait(5 * kFrame);
    Key(w, 0, true);
    w.Wait(10 * kFrame);
    Key(w, 0, false);
    w.Wait(10 * kFrame);
  };
  struct Case {
    int loops;
    std::vector<std::uint64_t> ons, offs;
    std::vector<std::string> markers;
    std::uint64_t end;
  };
  const Case cases[] = {
      // As logged: the held note struck again at the loop's start, ended there first.
      {1, {0, 600, 800}, {600, 700, 1000}, {"loopStart@600", "loopEnd@1200"}, 1200},
      // Three times over: each pass from frame 30's state, the note sounding there struck at
      // each pass's start (frames 60 and 90); the markers on the first.
      {3, {0, 600, 800, 1200, 1400, 1800, 2000}, {600, 700, 1000, 1300, 1600, 1900, 2200},
       {"loopStart@600", "loopEnd@1200"}, 2400},
      // The intro alone: the note cut where the loop starts, no markers.
      {0, {0}, {600}, {}, 600},
  };
  for (const Case& c : cases) {
    const MidiFile file = Build(song, info, {.bend_range = 2, .tempo = TempoMode::kFrames, .loops = c.loops});
    std::vector<std::uint64_t> ons, offs;
    for (const MidiEvent& e : Events(file, "FM 1", 0x90)) ons.push_back(e.tick);
    for (const MidiEvent& e : Events(file, "FM 1", 0x80)) offs.push_back(e.tick);
    EXPECT_EQ(ons, c.ons) << c.loops << " loops";
    EXPECT_EQ(offs, c.offs) << c.loops << " loops";
    std::vector<std::string> markers;
    for (const MidiEvent& e : file.tracks[0])
      if (e.status == 0xFF && e.meta == 0x06) markers.push_back(e.text + "@" + std::to_string(e.tick));
    EXPECT_EQ(markers, c.markers) << c.loops << " loops";
    EXPECT_EQ(file.tracks[0].back().tick, c.end) << c.loops << " loops";
    EXPECT_EQ(Track(file, "FM 1")->back().tick, c.end) << c.loops << " loops";
    // Each pass's first note states the program, the bend and the expression again.
    for (std::size_t pass = 0; pass < static_cast<std::size_t>(c.loops); ++pass) {
      const std::uint64_t start = pass == 0 ? 600 : 1200 + 600 * (pass - 1);
      for (const std::uint8_t kind : {0xC0, 0xE0, 0xB0}) {
        const auto events = Events(file, "FM 1", kind, kind == 0xB0 ? 11 : -1);
        EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const MidiEvent& e) { return e.tick == start; }))
            << c.loops << " loops, pass " << pass << ", kind " << int{kind};
      }
    }
  }
  // A log that does not loop is written as logged, whatever the count.
  const MidiFile plain = Build(song, LogInfo{}, {.bend_range = 2, .tempo = TempoMode::kFrames, .loops = 3});
  EXPECT_EQ(Events(plain, "FM 1", 0x90).size(), 2u);
  EXPECT_EQ(plain.tracks[0].back().tick, 1200u);
}

TEST(TrackBuilder, ProgramsByDistinctPatch) {
  const MidiFile file = Build([](FaithfulInterpreter& w) {
    Pitch(w, 0, 1000, 4);
    for (auto [reg, level] : {std::pair{0x4C, 10}, {0x4C, 30}, {0x40, 30}, {0x4C, 10}}) {
      w.FmWrite(0, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(level));
      Key(w, 0, true);
      w.Wait(kFrame);
      Key(w, 0, false);
      w.Wait(kFrame);
    }
  }, LogInfo{}, {.tempo = TempoMode::kFrames, .programs = ProgramMode::kOrder});
  // The carrier's level changes the loudness, not the patch; a modulator's changes the patch.
  // By order, each patch's program is its number from 0.
  const auto programs = Events(file, "FM 1", 0xC0);
  ASSERT_EQ(programs.size(), 2u);
  EXPECT_EQ(programs[0].data1, 0);
  EXPECT_EQ(programs[1].data1, 1);
  std::vector<std::string> names;
  for (const MidiEvent& e : *Track(file, "FM 1"))
    if (e.status == 0xFF && e.meta == 0x04) names.push_back(e.text);
  EXPECT_EQ(names, (std::vector<std::string>{"patch 1", "patch 2"}));
}

TEST(TrackBuilder, NotesHangingAtTheEndAreEnded) {
  const MidiFile file = Build([](FaithfulInterpreter& w) {
    Pitch(w, 0, 1000, 4);
    Key(w, 0, true);
    w.Wait(5 * kFrame);
  });
  const auto offs = Events(file, "FM 1", 0x80);
  ASSERT_EQ(offs.size(), 1u);
  EXPECT_EQ(offs[0].tick, 100u);
}

// Channel 1 with algorithm 7 and operator 4 (slot 4C) alone heard: multiple `multiple`, level
// `level`, attacking at once, no first decay (sustain level 0), then its sustain rate
// `sustain_rate`; key scaling `scaling`. The other three at level 127.
void OneCarrier(FaithfulInterpreter& w, int level, int sustain_rate, int scaling, int multiple = 1) {
  w.FmWrite(0, 0xB0, 0x07);
  for (const std::uint8_t slot : {0x0, 0x4, 0x8, 0xC}) {
    const bool carrier = slot == 0xC;
    w.FmWrite(0, 0x30 + slot, static_cast<std::uint8_t>(carrier ? multiple : 1));
    w.FmWrite(0, 0x40 + slot, static_cast<std::uint8_t>(carrier ? level : 127));
    w.FmWrite(0, 0x50 + slot, static_cast<std::uint8_t>(scaling << 6 | 31));
    w.FmWrite(0, 0x60 + slot, 0);
    w.FmWrite(0, 0x70 + slot, static_cast<std::uint8_t>(sustain_rate));
    w.FmWrite(0, 0x80 + slot, 0x0F);
  }
}

TEST(TrackBuilder, ANoteEndsWhereItsVoiceFallsSilent) {
  // F-number 644 in block 4 (key code 16) keyed on a second in, off at 9 s. The seconds after
  // the key-on where Game_Music_Emu's render of the same log falls to zero (bench/render's
  // gme_render), or the key-off.
  struct Case {
    const char* name;
    int level, sustain_rate, scaling;
    double silent_after;  // s
  };
  const Case cases[] = {
      {"sustain rate 10 at full level", 0, 10, 0, 3.988},
      {"the same 30 dB down", 40, 10, 0, 2.450},
      {"a fast rate, scaled by the key", 20, 14, 3, 0.0755},
      {"a sustain that holds", 0, 0, 0, 8.0},
  };
  for (const Case& c : cases) {
    const MidiFile file = Build([&](FaithfulInterpreter& w) {
      OneCarrier(w, c.level, c.sustain_rate, c.scaling);
      Pitch(w, 0, 644, 4);
      w.Wait(kSampleRate);
      Key(w, 0, true);
      w.Wait(8 * kSampleRate);
      Key(w, 0, false);
      w.Wait(kSampleRate);
    });
    const auto ons = Events(file, "FM 1", 0x90);
    const auto offs = Events(file, "FM 1", 0x80);
    ASSERT_EQ(ons.size(), 1u) << c.name;
    ASSERT_EQ(offs.size(), 1u) << c.name;
    const double seconds = static_cast<double>(offs[0].tick - ons[0].tick) / (kTicksPerQuarter * 2.5);  // 150 bpm
    EXPECT_NEAR(seconds, c.silent_after, 2.0 / kNtscFrameRate) << c.name;  // within two frames
  }
  // A carrier's level taken to 127 silences the voice while it stays keyed; brought back, the
  // envelope still holding, the voice sounds again, a note of its own.
  const MidiFile file = Build([](FaithfulInterpreter& w) {
    OneCarrier(w, 0, 0, 0);
    Pitch(w, 0, 644, 4);
    Key(w, 0, true);
    w.Wait(10 * kFrame);
    w.FmWrite(0, 0x4C, 127);
    w.Wait(10 * kFrame);
    w.FmWrite(0, 0x4C, 0);
    w.Wait(10 * kFrame);
  });
  const auto ons = Events(file, "FM 1", 0x90);
  const auto offs = Events(file, "FM 1", 0x80);
  ASSERT_EQ(ons.size(), 2u);
  ASSERT_EQ(offs.size(), 2u);
  EXPECT_EQ(offs[0].tick, FramesTick(10 * kFrame));
  EXPECT_EQ(ons[1].tick, FramesTick(20 * kFrame));
}

TEST(TrackBuilder, APitchBeyondMidisNotesIsWrittenOctavesIntoThem) {
  // F 1000 in block 7 is 10362.46 cents; a carrier at multiple 4 sounds two octaves above it,
  // 12762.46, past note 127 and its half semitone: an octave down, 11562.46, note 116 less 37.5
  // cents. Multiple 0 an octave under F 600 in block 0 (1078.1 cents) is -121.9: an octave up,
  // note 11. In range, a note stays where it is.
  struct Case {
    int f_number, block, multiple;
    int note;
  };
  const Case cases[] = {{1000, 7, 4, 116}, {600, 0, 0, 11}, {1000, 4, 1, 68}};
  for (const Case& c : cases) {
    const MidiFile file = Build([&](FaithfulInterpreter& w) {
      OneCarrier(w, 0, 0, 0, c.multiple);
      Pitch(w, 0, c.f_number, c.block);
      Key(w, 0, true);
      w.Wait(10 * kFrame);
    });
    EXPECT_EQ(NotesOf(file, "FM 1"), std::vector<int>{c.note}) << c.f_number << " block " << c.block;
    // Its bend, if any, within a semitone: never run out to reach a note clamped to the end.
    for (const MidiEvent& bend : Events(file, "FM 1", 0xE0))
      EXPECT_LT(std::abs((bend.data1 | bend.data2 << 7) - kBendCenter), kBendCenter / 2) << c.f_number;
  }
}

TEST(TrackBuilder, WritesLandOnTheRoundedTick) {
  // round(s x 1200 / 44100): sample 18 is tick 0.49, 19 is 0.517, 44100 x 1000 + 19 is 1,200,000.517.
  struct Case {
    std::uint64_t sample, tick;
  };
  const Case cases[] = {{18, 0}, {19, 1}, {37, 1}, {55, 1}, {56, 2}, {44100ull * 1000 + 19, 1200001}};
  for (const Case& c : cases) {
    EXPECT_EQ(FramesTick(c.sample), c.tick) << c.sample;
    const MidiFile file = Build([&](FaithfulInterpreter& w) {
      Pitch(w, 0, 1000, 4);
      w.Wait(c.sample);
      Key(w, 0, true);
      w.Wait(kFrame);
    });
    EXPECT_EQ(Events(file, "FM 1", 0x90).at(0).tick, c.tick) << c.sample;
  }
}

// The conductor's tempo events, us a quarter note by tick.
std::vector<std::pair<std::uint64_t, std::uint32_t>> Tempos(const MidiFile& file) {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> tempos;
  for (const MidiEvent& e : file.tracks[0])
    if (e.status == 0xFF && e.meta == 0x51)
      tempos.push_back({e.tick, static_cast<std::uint32_t>(static_cast<std::uint8_t>(e.text[0]) << 16 |
                                                           static_cast<std::uint8_t>(e.text[1]) << 8 |
                                                           static_cast<std::uint8_t>(e.text[2]))});
  return tempos;
}

// A note every 7 frames, louder on every 4th: a driver's rows of 7 frames, 16ths of a beat of
// 28 frames (20,580 samples, 466,666.7 us: 128.57 bpm).
// The notes walk four pitches, a tune: struck on one key, short notes of a noisy patch would be
// an FM drum.
void RowsOfSeven(FaithfulInterpreter& w, int rows, int lead_frames) {
  w.Wait(static_cast<std::uint64_t>(lead_frames) * kFrame);
  for (int row = 0; row < rows; ++row) {
    Pitch(w, 0, 1000 + 100 * (row % 4), 4);
    w.FmWrite(0, 0x4C, row % 4 == 0 ? 0 : 8);
    Key(w, 0, true);
    w.Wait(3 * kFrame);
    Key(w, 0, false);
    w.Wait(4 * kFrame);
  }
}

TEST(TrackBuilder, TheTempoModes) {
  const Script song = [](FaithfulInterpreter& w) { RowsOfSeven(w, 128, 0); };
  struct Case {
    const char* what;
    TempoMode mode;
    double bpm;
    std::uint32_t tempo;  // the one tempo event, us a quarter note
    std::uint64_t tick_of_row_16;  // 16 x 7 frames = 82,320 samples in
  };
  const Case cases[] = {
      // Four beats of 480 ticks.
      {"auto: the song's beat", TempoMode::kAuto, 0, 466667, 1920},
      // 82,320 x 1,200 / 44,100 = 2,240.
      {"frames: today's grid", TempoMode::kFrames, 0, 400000, 2240},
      // 1.8667 s at two beats a second: 1,792 ticks.
      {"a fixed 120 bpm", TempoMode::kFixed, 120, 500000, 1792},
  };
  for (const Case& c : cases) {
    const MidiFile file = Build(song, LogInfo{}, {.bend_range = 2, .tempo = c.mode, .bpm = c.bpm});
    EXPECT_EQ(Tempos(file), (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{0, c.tempo}})) << c.what;
    const auto ons = Events(file, "FM 1", 0x90);
    ASSERT_EQ(ons.size(), 128u) << c.what;
    EXPECT_EQ(ons[16].tick, c.tick_of_row_16) << c.what;
    // Every note-on within 1 ms of its moment: row n at n x 7 frames.
    for (std::size_t n = 0; n < ons.size(); ++n) {
      const double seconds = static_cast<double>(ons[n].tick) * c.tempo / 480 / 1e6;
      EXPECT_NEAR(seconds, n * 7.0 / 60, 1e-3) << c.what << ", row " << n;
    }
  }
}

TEST(TrackBuilder, ASongOffTheBeatStartsWithALeadIn) {
  // The same rows from frame 2: two frames are too short for an 8th of 180 bpm or slower, so
  // the lead-in takes in the music's first 8th, 16 frames as one 8th at 533,333 us a quarter;
  // the song's tempo from tick 240. The first note, 2 frames of the 16 in, is at tick 30; the
  // beats all alike, the first after the lead-in, at tick 480, is the first downbeat.
  const MidiFile file = Build([](FaithfulInterpreter& w) { RowsOfSeven(w, 128, 2); }, LogInfo{}, TrackOptions{});
  EXPECT_EQ(Tempos(file), (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{0, 533333}, {240, 466667}}));
  std::vector<std::pair<std::uint64_t, std::string>> signatures;
  for (const MidiEvent& e : file.tracks[0])
    if (e.status == 0xFF && e.meta == 0x58) signatures.push_back({e.tick, e.text});
  EXPECT_EQ(signatures, (std::vector<std::pair<std::uint64_t, std::string>>{{0, std::string("\x01\x02\x18\x08", 4)},
                                                                            {480, std::string("\x04\x02\x18\x08", 4)}}));
  const auto ons = Events(file, "FM 1", 0x90);
  ASSERT_EQ(ons.size(), 128u);
  EXPECT_EQ(ons[0].tick, 30u);
  EXPECT_EQ(ons[4].tick, 480u);  // the second beat
}

}  // namespace
}  // namespace korvane::faithful

namespace korvane::faithful {
namespace {

TEST(TrackBuilder, AnyWritesMakeAWellFormedMonoFile) {
  // Random bytes to every register, random waits (some of nothing, some of a sample): whatever a
  // damaged log holds, each track is mono, every note ends, and the file parses strictly.
  std::mt19937 random(9);
  for (int round = 0; round < 5; ++round) {
    const MidiFile file = Build([&](FaithfulInterpreter& w) {
      for (int i = 0; i < 50000; ++i) {
        const unsigned pick = random() % 16;
        const auto byte = [&] { return static_cast<std::uint8_t>(random()); };
        if (pick < 6) {
          w.FmWrite(byte() & 1, byte(), byte());
        } else if (pick < 8) {
          w.FmWrite(0, 0x28, byte());
        } else if (pick < 10) {
          w.FmWrite(0, static_cast<std::uint8_t>(0x2A + (random() % 2)), byte());
        } else if (pick < 13) {
          w.PsgWrite(byte());
        } else {
          w.Wait(random() % 3 == 0 ? random() % 2 : random() % 2000);
        }
      }
    }, LogInfo{}, 1 + round * 5);
    for (std::size_t t = 1; t < file.tracks.size(); ++t) {
      std::set<int> sounding;
      for (const MidiEvent& e : file.tracks[t]) {
        const int kind = e.status & 0xF0;
        if (kind == 0x90) {
          EXPECT_TRUE(sounding.empty()) << file.track_names[t] << " at " << e.tick;
          sounding.insert(e.data1);
          EXPECT_GT(e.data2, 0);
        }
        if (kind == 0x80) {
          EXPECT_EQ(sounding.erase(e.data1), 1u) << file.track_names[t] << " at " << e.tick;
        }
      }
      EXPECT_TRUE(sounding.empty()) << file.track_names[t];
    }
  }
}

}  // namespace
}  // namespace korvane::faithful
