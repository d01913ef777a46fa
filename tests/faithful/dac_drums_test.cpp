// The DAC's drums and sampled instruments of whole logs: every start heard, one sample one note.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "conversion/convert_log.h"
#include "faithful/autocorrelation.h"
#include "logs/read_log.h"
#include "midi_reader.h"
#include "test_support.h"
#include "vgm_builder.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::FixturePath;
using testing::MidiEvent;
using testing::MidiFile;
using testing::ReadBytes;
using testing::ReadMidi;
using testing::SilentStatus;
using testing::VgmBuilder;

// Where the reader says DAC samples start: at which sample of the log, and from which place in
// its PCM data. This is the reader's account, not the faithful conversion's.
struct StartRecorder {
  void Begin(const LogInfo&) {}
  void Wait(std::uint64_t samples) { now += samples; }
  void FmWrite(std::uint8_t, std::uint8_t, std::uint8_t) {}
  void PsgWrite(std::uint8_t) {}
  void DacSampleStart(std::uint64_t offset, std::uint32_t) { starts.push_back({now, offset}); }

  std::uint64_t now = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> starts;  // sample, offset
};

std::vector<std::pair<std::uint64_t, std::uint64_t>> StartsOf(const std::string& path) {
  auto log = ReadLogFile(path);
  EXPECT_TRUE(log) << log.error().Message();
  StartRecorder recorder;
  SilentStatus status;
  EXPECT_TRUE(DecodeLog(*log, path, recorder, status));
  return recorder.starts;
}

MidiFile Faithful(const Bytes& log, const std::string& name) {
  SilentStatus status;
  // On the frames map, 1,200 ticks a second, that the starts are held against.
  FaithfulOptions frames;
  frames.tempo = faithful::TempoMode::kFrames;
  auto converted = ConvertLog({log, name}, MidiTarget::Memory(), {.faithful = frames}, status);
  EXPECT_TRUE(converted) << converted.error().Message();
  return converted ? ReadMidi(converted->midi) : MidiFile{};
}

// The note-ons of the tracks the DAC plays: "DAC" and "PCM n".
std::vector<MidiEvent> DacNoteOns(const MidiFile& file) {
  std::vector<MidiEvent> ons;
  for (std::size_t t = 0; t < file.tracks.size(); ++t) {
    const std::string& name = file.track_names[t];
    if (name != "DAC" && name.rfind("PCM ", 0) != 0) continue;
    for (const MidiEvent& e : file.tracks[t])
      if ((e.status & 0xF0) == 0x90 && e.data2 != 0) ons.push_back(e);
  }
  std::sort(ons.begin(), ons.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
  return ons;
}

std::vector<MidiEvent> NoteOnsOf(const MidiFile& file, const std::string& track) {
  std::vector<MidiEvent> ons;
  for (std::size_t t = 0; t < file.tracks.size(); ++t)
    if (file.track_names[t] == track)
      for (const MidiEvent& e : file.tracks[t])
        if ((e.status & 0xF0) == 0x90 && e.data2 != 0) ons.push_back(e);
  return ons;
}

TEST(DacDrums, EveryStartOfTheRealLogsIsHeardOnOneNoteASample) {
  constexpr std::uint64_t kFrameTicks = 20;  // 1,200 ticks a second
  for (const char* name : {"sor2.vgm", "sonic1.vgm", "city-lights.vgm", "sonic2-emerald-hill.vgm"}) {
    const auto starts = StartsOf(FixturePath(name));
    ASSERT_GT(starts.size(), 100u) << name;
    const auto ons = DacNoteOns(Faithful(ReadBytes(FixturePath(name)), name));
    // Each start with a note-on within a frame of its moment, each note-on used once.
    std::size_t heard = 0, next = 0;
    std::map<std::uint64_t, std::map<int, int>> notes_of_place;
    for (const auto& [sample, offset] : starts) {
      const std::uint64_t tick = (sample * 8 + 147) / 294;
      while (next < ons.size() && ons[next].tick + kFrameTicks < tick) ++next;
      if (next < ons.size() && ons[next].tick <= tick + kFrameTicks) {
        ++heard;
        ++notes_of_place[offset][ons[next].status << 8 | ons[next].data1];
        ++next;
      }
    }
    EXPECT_GE(heard * 100, starts.size() * 99) << name << ": " << heard << " of " << starts.size();
    std::size_t on_main_note = 0;
    for (const auto& [place, notes] : notes_of_place) {
      int most = 0;
      for (const auto& [note, count] : notes) most = std::max(most, count);
      on_main_note += most;
    }
    EXPECT_GE(on_main_note * 100, heard * 95) << name;
    std::cout << name << ": " << starts.size() << " starts, " << heard << " heard, " << on_main_note
              << " on their sample's note, " << ons.size() << " DAC note-ons\n";
  }
}

// A waveform of `length` bytes: a square of `period` bytes (bright when short) or a sine.
Bytes Square(int length, int period) {
  Bytes bytes(length);
  for (int i = 0; i < length; ++i) bytes[i] = (i / (period / 2)) % 2 ? 0xC0 : 0x40;
  return bytes;
}
Bytes Sine(int length, double period) {
  Bytes bytes(length);
  for (int i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(128 + 100 * std::sin(2 * M_PI * i / period));
  return bytes;
}

void Le32Into(Bytes& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

TEST(DacDrums, AKitAndAToneStreamedAChordApart) {
  // One data block: a kick (slow square), a snare, a hi-hat (fast squares) and a tone (a sine of
  // 28 bytes a cycle, 262.5 Hz at 7,350 Hz: middle C). One stream on the DAC plays each part by
  // offset and length (0x93, mode 1), the tone at its rate, a major third and a fifth above.
  const Bytes kick = Square(2000, 100), snare = Square(1200, 16), hat = Square(600, 4), tone = Sine(3000, 28);
  Bytes bank;
  std::vector<std::uint32_t> at;
  for (const Bytes* part : {&kick, &snare, &hat, &tone}) {
    at.push_back(static_cast<std::uint32_t>(bank.size()));
    bank.insert(bank.end(), part->begin(), part->end());
  }
  VgmBuilder vgm(0x160, 0x80);
  vgm.Field(0x2C, kNtscFmClock).DataBlock(0x00, bank).Fm(0, 0x2B, 0x80);
  vgm.Commands({0x90, 0x00, 0x02, 0x00, 0x2A});  // stream 0: the YM2612, port 0, register 2A
  vgm.Commands({0x91, 0x00, 0x00, 0x01, 0x00});  // from bank 0, a byte a step
  auto play = [&](int part, std::uint32_t length, double rate) {
    Bytes rate_command = {0x92, 0x00};
    Le32Into(rate_command, static_cast<std::uint32_t>(std::lround(rate)));
    Bytes start = {0x93, 0x00};
    Le32Into(start, at[part]);
    start.push_back(0x01);  // the length counts bytes played
    Le32Into(start, length);
    vgm.Commands(rate_command).Commands(start).Wait(30000);
  };
  constexpr double kRate = 7350;
  play(0, 2000, kRate);
  play(3, 3000, kRate);
  play(1, 1200, kRate);
  play(3, 3000, kRate * std::pow(2.0, 4 / 12.0));
  play(2, 600, kRate);
  play(3, 3000, kRate * std::pow(2.0, 7 / 12.0));
  play(0, 800, kRate);  // the kick cut short is the kick
  vgm.End();
  const MidiFile file = Faithful(vgm.Build(), "kit.vgm");
  std::vector<int> drums, pitches;
  for (const MidiEvent& e : NoteOnsOf(file, "DAC")) drums.push_back(e.data1);
  for (const MidiEvent& e : NoteOnsOf(file, "PCM 1")) pitches.push_back(e.data1);
  // Squares are tones: the slow one (73 Hz) a low tom, the middle one (460 Hz) other
  // percussion, the fastest (1.8 kHz) a closed hi-hat; the kick cut short the same.
  EXPECT_EQ(drums, (std::vector<int>{41, 56, 42, 41}));
  EXPECT_EQ(pitches, (std::vector<int>{60, 64, 67}));
}

// The note-ons and note-offs of a track, each as its tick and note.
std::vector<std::pair<std::uint64_t, int>> OnsAndOffsOf(const MidiFile& file, const std::string& track, bool ons) {
  std::vector<std::pair<std::uint64_t, int>> found;
  for (std::size_t t = 0; t < file.tracks.size(); ++t)
    if (file.track_names[t] == track)
      for (const MidiEvent& e : file.tracks[t]) {
        const bool on = (e.status & 0xF0) == 0x90 && e.data2 != 0;
        const bool off = (e.status & 0xF0) == 0x80 || ((e.status & 0xF0) == 0x90 && e.data2 == 0);
        if (ons ? on : off) found.emplace_back(e.tick, e.data1);
      }
  return found;
}

// Two streams on the DAC started at the same sample, each on its own samples: a tone played a
// major third apart (a sampled instrument) and a drum. Each is heard, the drum on every strike;
// and a drum struck on one stream while a longer one sounds on the other starts at its own time.
// A data block that comes while a stream's bytes are still to be played grows the bank under it:
// the stream reads the bytes where they are now (under the sanitizers, a read of the old ones fails).
TEST(DacDrums, ABankGrowingUnderAPlayingStreamIsReadWhereItIsNow) {
  const Bytes snare = Square(1200, 16);
  for (const std::uint32_t length : {8u, static_cast<std::uint32_t>(snare.size())}) {
    SCOPED_TRACE(length);
    VgmBuilder vgm(0x160, 0x80);
    vgm.Field(0x2C, kNtscFmClock).DataBlock(0x00, snare).Fm(0, 0x2B, 0x80);
    vgm.Commands({0x90, 0x00, 0x02, 0x00, 0x2A}).Commands({0x91, 0x00, 0x00, 0x01, 0x00});
    Bytes start = {0x92, 0x00};
    Le32Into(start, 11025);
    start.insert(start.end(), {0x93, 0x00});
    Le32Into(start, 0);
    start.push_back(0x01);
    Le32Into(start, length);
    // Played out, or nearly, by the time the block comes; its last bytes are read after it.
    vgm.Commands(start).Wait(static_cast<std::uint16_t>(length * 4));
    vgm.DataBlock(0x00, Bytes(std::size_t{1} << 16, 0x80)).Fm(0, 0x2B, 0x80).Wait(20000);
    const MidiFile file = Faithful(vgm.End().Build(), "growing-bank.vgm");
    EXPECT_FALSE(OnsAndOffsOf(file, "DAC", true).empty() && OnsAndOffsOf(file, "PCM 1", true).empty());
  }
}

TEST(DacDrums, StreamsPlayingAtOnceAreEachHeard) {
  const Bytes tone = Sine(3000, 28), snare = Square(1200, 16), kick = Square(6000, 100), hat = Square(600, 4);
  Bytes bank;
  std::vector<std::uint32_t> at;
  for (const Bytes* part : {&tone, &snare, &kick, &hat}) {
    at.push_back(static_cast<std::uint32_t>(bank.size()));
    bank.insert(bank.end(), part->begin(), part->end());
  }
  constexpr double kRate = 7350;
  auto start = [&](std::uint8_t stream, int part, std::uint32_t length, double rate) {
    Bytes commands = {0x92, stream};
    Le32Into(commands, static_cast<std::uint32_t>(std::lround(rate)));
    commands.insert(commands.end(), {0x93, stream});
    Le32Into(commands, at[part]);
    commands.push_back(0x01);  // the length counts bytes played
    Le32Into(commands, length);
    return commands;
  };
  auto log = [&]() {
    VgmBuilder vgm(0x160, 0x80);
    vgm.Field(0x2C, kNtscFmClock).DataBlock(0x00, bank).Fm(0, 0x2B, 0x80);
    for (const std::uint8_t stream : {0, 1}) {
      vgm.Commands({0x90, stream, 0x02, 0x00, 0x2A});  // the YM2612, port 0, register 2A
      vgm.Commands({0x91, stream, 0x00, 0x01, 0x00});  // from bank 0, a byte a step
    }
    return vgm;
  };
  constexpr int kStrikes = 8;
  VgmBuilder together = log();
  for (int i = 0; i < kStrikes; ++i) {
    together.Commands(start(1, 1, 1200, kRate));
    together.Commands(start(0, 0, 3000, i % 2 == 0 ? kRate : kRate * std::pow(2.0, 4 / 12.0))).Wait(15000);
  }
  const MidiFile both = Faithful(together.End().Build(), "two-streams.vgm");
  const auto drums = OnsAndOffsOf(both, "DAC", true);
  ASSERT_EQ(drums.size(), std::size_t{kStrikes});
  for (const auto& [tick, note] : drums) EXPECT_EQ(note, drums.front().second);
  std::vector<int> pitches;
  for (const auto& [tick, note] : OnsAndOffsOf(both, "PCM 1", true)) pitches.push_back(note);
  EXPECT_EQ(pitches, (std::vector<int>{60, 64, 60, 64, 60, 64, 60, 64}));

  // A kick of 6,000 bytes at 7,350 Hz (0.82 s) each second; a hat 0.25 s into each; the log
  // waiting a frame at a time, at whose ends the samples end.
  VgmBuilder overlapping = log();
  auto frames = [&](int count) {
    for (int f = 0; f < count; ++f) overlapping.Wait(735);
  };
  for (int i = 0; i < 4; ++i) {
    overlapping.Commands(start(0, 2, 6000, kRate));
    frames(15);
    overlapping.Commands(start(1, 3, 600, kRate));
    frames(45);
  }
  const MidiFile drummed = Faithful(overlapping.End().Build(), "kick-and-hat.vgm");
  const auto ons = OnsAndOffsOf(drummed, "DAC", true), offs = OnsAndOffsOf(drummed, "DAC", false);
  ASSERT_EQ(ons.size(), 8u);
  ASSERT_EQ(offs.size(), 8u);
  for (std::size_t i = 0; i < ons.size(); ++i) {
    // 1,200 ticks a second: the kick at 1,200 i, the hat 300 later, before the kick ends.
    EXPECT_EQ(ons[i].first, 1200 * (i / 2) + (i % 2 == 0 ? 0 : 300)) << "note-on " << i;
    EXPECT_NE(ons[i].second, ons[i ^ 1].second) << "note-on " << i;
  }
  // Each hat ends 0.08 s on, at the frame's end (tick 400), before its kick does, 0.82 s on
  // (36,000 samples, the 49th frame's end: 980): each note once.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(offs[2 * i], std::make_pair(1200 * i + 400, ons[2 * i + 1].second)) << "strike " << i;
    EXPECT_EQ(offs[2 * i + 1], std::make_pair(1200 * i + 980, ons[2 * i].second)) << "strike " << i;
  }

  // The kick struck on both streams, 0.25 s apart: the first ends where the second starts, on
  // the one key, so that the second is not ended with it.
  VgmBuilder twice = log();
  for (const std::uint8_t stream : {0, 1}) {
    twice.Commands(start(stream, 2, 6000, kRate));
    for (int f = 0; f < 15; ++f) twice.Wait(735);
  }
  for (int f = 0; f < 60; ++f) twice.Wait(735);
  const MidiFile struck = Faithful(twice.End().Build(), "kick-twice.vgm");
  std::vector<std::pair<std::uint64_t, bool>> keys;  // tick, on
  for (std::size_t t = 0; t < struck.tracks.size(); ++t)
    if (struck.track_names[t] == "DAC")
      for (const MidiEvent& e : struck.tracks[t])
        if ((e.status & 0xE0) == 0x80) keys.emplace_back(e.tick, (e.status & 0xF0) == 0x90 && e.data2 != 0);
  EXPECT_EQ(keys, (std::vector<std::pair<std::uint64_t, bool>>{{0, true}, {300, false}, {300, true}, {1280, false}}));
}

TEST(DacDrums, AutocorrelationIsExactAtTheLongestLook) {
  // The loudest bytes make the largest sums, where a transform's rounding would show first.
  struct Case {
    const char* what;
    std::size_t length;
    std::size_t most;
  };
  const Case cases[] = {{"one byte", 1, 0}, {"shorter than its lags", 5, 9}, {"the longest look", 8192, 4097}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes(c.length);
    std::uint32_t seed = 12345;
    for (std::uint8_t& byte : bytes) {
      seed = seed * 1103515245u + 12345u;
      byte = (seed >> 16) % 3 == 0 ? 0 : 255;
    }
    const std::vector<std::int64_t> sums = faithful::Autocorrelation(bytes, c.most);
    ASSERT_EQ(sums.size(), c.most + 1) << c.what;
    for (std::size_t lag = 0; lag <= c.most; ++lag) {
      std::int64_t sum = 0;
      for (std::size_t i = 0; i + lag < bytes.size(); ++i) sum += (bytes[i] - 128) * (bytes[i + lag] - 128);
      ASSERT_EQ(sums[lag], sum) << c.what << ", lag " << lag;
    }
  }
}

}  // namespace
}  // namespace korvane
