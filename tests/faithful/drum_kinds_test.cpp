// Drum kinds told from made samples, and the kit's keys on channel 10 across the DAC, the FM drums and the noise.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <set>
#include <vector>

#include "conversion/convert_log.h"
#include "faithful/drum_kinds.h"
#include "faithful/drum_notes.h"
#include "midi_reader.h"
#include "test_support.h"
#include "vgm_builder.h"

namespace korvane::faithful {
namespace {

using korvane::testing::Bytes;
using korvane::testing::MidiEvent;
using korvane::testing::MidiFile;
using korvane::testing::ReadMidi;
using korvane::testing::SilentStatus;
using korvane::testing::VgmBuilder;

// ---- Made drums: 8-bit unsigned PCM, synthesised as the drums are

// A repeatable noise, -1 to 1.
struct Noise {
  std::uint32_t seed;
  double operator()() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / (1 << 23) - 1.0;
  }
};

using Shape = std::function<double(double t, Noise& noise)>;  // t in seconds, -1 to 1

Bytes Synthesised(const Shape& shape, double rate, double seconds, std::uint32_t seed = 1) {
  Noise noise{seed};
  Bytes bytes(static_cast<std::size_t>(rate * seconds));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const double v = std::clamp(shape(static_cast<double>(i) / rate, noise), -1.0, 1.0);
    bytes[i] = static_cast<std::uint8_t>(std::lround(128 + 120 * v));
  }
  return bytes;
}

double Decay(double t, double tau) { return std::exp(-t / tau); }

// A sine whose pitch falls from `from` to `to` Hz, about `fall` seconds a step of e.
Shape Sweep(double from, double to, double fall, double tau) {
  return [=](double t, Noise&) {
    const double phase = 2 * std::numbers::pi * (to * t + (from - to) * fall * (1 - std::exp(-t / fall)));
    return std::sin(phase) * Decay(t, tau);
  };
}
Shape Kick() { return Sweep(160, 50, 0.03, 0.08); }
Shape Tom(double hz) { return Sweep(hz * 1.1, hz, 0.05, 0.15); }
// White noise, and noise with its lows taken off (each byte less the last): a hi-hat's hiss.
Shape Hiss(double tau) {
  return [=](double t, Noise& noise) {
    static thread_local double last = 0;
    const double now = noise();
    const double hiss = (now - last) * 0.5;
    last = now;
    return hiss * Decay(t, tau);
  };
}
Shape Snare() {
  return [](double t, Noise& noise) {
    return 0.5 * std::sin(2 * std::numbers::pi * 190 * t) * Decay(t, 0.04) + 0.6 * noise() * Decay(t, 0.06);
  };
}
// Four hands 12 ms apart, each 5 ms of noise, then the room's tail.
Shape Clap() {
  return [](double t, Noise& noise) {
    const double hand = t < 0.048 ? (std::fmod(t, 0.012) < 0.005 ? 1.0 : 0.05) : 0.7 * Decay(t - 0.048, 0.05);
    return noise() * hand;
  };
}

struct MadeDrum {
  const char* what;
  Shape shape;
  double seconds;
  DrumKind kind;
};
std::vector<MadeDrum> Kit() {
  return {
      {"kick: a sine falling 160 to 50 Hz", Kick(), 0.25, DrumKind::kKick},
      {"snare: a 190 Hz shell and noise", Snare(), 0.2, DrumKind::kSnare},
      {"closed hi-hat: 60 ms of hiss", Hiss(0.015), 0.06, DrumKind::kClosedHat},
      {"open hi-hat: hiss ringing 400 ms", Hiss(0.1), 0.4, DrumKind::kOpenHat},
      {"low tom: 100 Hz, held", Tom(100), 0.4, DrumKind::kLowTom},
      {"high tom: 250 Hz, held", Tom(250), 0.3, DrumKind::kHighTom},
      {"clap: four hands then a tail", Clap(), 0.2, DrumKind::kClap},
  };
}

TEST(DrumKinds, MadeDrumsOfEachKindAtEachRate) {
  for (const double rate : {8000.0, 11025.0, 16000.0, 22050.0}) {
    for (const MadeDrum& made : Kit()) {
      const Bytes bytes = Synthesised(made.shape, rate, made.seconds);
      const DrumFeatures f = FeaturesOf(bytes, rate, bytes.size());
      EXPECT_EQ(DrumKindName(KindOf(f)), DrumKindName(made.kind))
          << made.what << " at " << rate << " Hz: centroid " << f.centroid_hz << ", low " << f.low << ", body "
          << f.body << ", tone " << f.tone << ", pitch " << f.pitch_hz << ", fall " << f.fall << ", decay "
          << f.decay_ms << ", swells " << f.reattacks;
    }
  }
}

TEST(DrumKinds, SoundsBetweenKinds) {
  constexpr double kRate = 16000;
  const struct {
    const char* why;
    Shape shape;
    double seconds;
    DrumKind kind;
  } cases[] = {
      // Hiss that rings 150-250 ms: a hi-hat left open, not a closed one cut late.
      {"hiss ringing about 200 ms is an open hi-hat", Hiss(0.08), 0.3, DrumKind::kOpenHat},
      // Hiss ringing past a second, with no body: a crash, not an open hi-hat.
      {"hiss ringing past a second is a crash", Hiss(0.5), 1.6, DrumKind::kCrash},
      // A tone that holds 90 Hz: a floor tom; the kick is told by its fall, not its depth.
      {"a held 90 Hz tone is a low tom, not a kick", Tom(90), 0.4, DrumKind::kLowTom},
      // A sweep from 120 Hz down to 45: the fall tells the kick, however high it starts.
      {"a sweep down from 120 Hz is a kick", Sweep(120, 45, 0.03, 0.08), 0.25, DrumKind::kKick},
      // A snare's shell with little noise: the noise still tells it from a tom.
      {"a snare of more shell than noise is a snare", [](double t, Noise& noise) {
         return 0.7 * std::sin(2 * std::numbers::pi * 200 * t) * Decay(t, 0.05) + 0.4 * noise() * Decay(t, 0.05);
       }, 0.2, DrumKind::kSnare},
      // A clear tone high up rings like a cowbell: other percussion, not a tom.
      {"a clear 800 Hz tone is other percussion", Tom(800), 0.2, DrumKind::kOther},
  };
  for (const auto& c : cases) {
    const Bytes bytes = Synthesised(c.shape, kRate, c.seconds);
    const DrumFeatures f = FeaturesOf(bytes, kRate, bytes.size());
    EXPECT_EQ(DrumKindName(KindOf(f)), DrumKindName(c.kind))
        << c.why << ": centroid " << f.centroid_hz << ", spread " << f.spread_hz << ", low " << f.low << ", body "
        << f.body << ", tone " << f.tone << ", pitch " << f.pitch_hz << ", fall " << f.fall << ", decay " << f.decay_ms;
  }
}

// ---- Whole kits in a log

void Le32Into(Bytes& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

MidiFile Faithful(const Bytes& log) {
  SilentStatus status;
  FaithfulOptions frames;
  frames.tempo = TempoMode::kFrames;
  auto converted = ConvertLog({log, "kit.vgm"}, MidiTarget::Memory(), {.faithful = frames}, status);
  EXPECT_TRUE(converted) << converted.error().Message();
  return converted ? ReadMidi(converted->midi) : MidiFile{};
}

std::vector<int> NotesOf(const MidiFile& file, const std::string& track) {
  std::vector<int> notes;
  for (std::size_t t = 0; t < file.tracks.size(); ++t)
    if (file.track_names[t] == track)
      for (const MidiEvent& e : file.tracks[t])
        if ((e.status & 0xF0) == 0x90 && e.data2 != 0) notes.push_back(e.data1);
  return notes;
}

// The General MIDI notes of a kind's family.
std::set<int> Family(DrumKind kind) {
  switch (kind) {
    case DrumKind::kKick: return {35, 36};
    case DrumKind::kSnare: return {38, 40};
    case DrumKind::kClap: return {37, 39};
    case DrumKind::kLowTom:
    case DrumKind::kMidTom:
    case DrumKind::kHighTom: return {41, 43, 45, 47, 48, 50};
    case DrumKind::kClosedHat: return {42, 44};
    case DrumKind::kOpenHat: return {46};
    default: return {};
  }
}

TEST(DrumKinds, MadeKitsByStreamAndBySeekEachDrumOnItsFamily) {
  struct KitCase {
    const char* what;
    std::vector<int> order;  // of Kit() in the data block
    std::vector<double> rates;
    bool seek;  // 0xE0 and 0x8n waits, else a stream
  };
  const KitCase kits[] = {
      {"in order, streamed at 8 kHz", {0, 1, 2, 3, 4, 5, 6}, {8000}, false},
      {"shuffled, streamed at rates of their own", {6, 3, 0, 5, 2, 4, 1}, {22050, 11025, 16000, 8000}, false},
      {"reversed, by seek at 11 kHz", {6, 5, 4, 3, 2, 1, 0}, {11025}, true},
  };
  const std::vector<MadeDrum> kit = Kit();
  for (const KitCase& k : kits) {
    Bytes bank;
    std::vector<std::uint32_t> at(kit.size()), length(kit.size());
    std::vector<double> rate(kit.size());
    for (std::size_t i = 0; i < k.order.size(); ++i) {
      const int drum = k.order[i];
      rate[drum] = k.rates[i % k.rates.size()];
      const Bytes bytes = Synthesised(kit[drum].shape, rate[drum], kit[drum].seconds, 7 + drum);
      at[drum] = static_cast<std::uint32_t>(bank.size());
      length[drum] = static_cast<std::uint32_t>(bytes.size());
      bank.insert(bank.end(), bytes.begin(), bytes.end());
    }
    VgmBuilder vgm(0x160, 0x80);
    vgm.Field(0x2C, kNtscFmClock).DataBlock(0x00, bank).Fm(0, 0x2B, 0x80);
    vgm.Commands({0x90, 0x00, 0x02, 0x00, 0x2A});  // stream 0 on the DAC
    vgm.Commands({0x91, 0x00, 0x00, 0x01, 0x00});
    // Each drum three times, in a pattern of its own.
    std::vector<std::size_t> plays;
    for (int bar = 0; bar < 3; ++bar)
      for (std::size_t d = 0; d < kit.size(); ++d) plays.push_back((d * (bar + 2)) % kit.size());
    for (const std::size_t d : plays) {
      if (k.seek) {
        Bytes seek = {0xE0};
        Le32Into(seek, at[d]);
        vgm.Commands(seek);
        // 0x8n: a byte of the bank to the DAC, then n samples' wait: 4 at 11,025 Hz.
        for (std::uint32_t i = 0; i < length[d]; ++i) vgm.Commands({0x84});
        vgm.Wait(8000);
      } else {
        Bytes rate_command = {0x92, 0x00};
        Le32Into(rate_command, static_cast<std::uint32_t>(rate[d]));
        Bytes start = {0x93, 0x00};
        Le32Into(start, at[d]);
        start.push_back(0x01);
        Le32Into(start, length[d]);
        vgm.Commands(rate_command).Commands(start).Wait(30000);
      }
    }
    vgm.End();
    const std::vector<int> notes = NotesOf(Faithful(vgm.Build()), "DAC");
    ASSERT_EQ(notes.size(), plays.size()) << k.what;
    std::set<int> keys;
    for (std::size_t i = 0; i < plays.size(); ++i) {
      EXPECT_TRUE(Family(kit[plays[i]].kind).contains(notes[i]))
          << k.what << ": " << kit[plays[i]].what << " on " << notes[i];
      keys.insert(notes[i]);
    }
    EXPECT_EQ(keys.size(), kit.size()) << k.what << ": a key a drum";
  }
}

// ---- One key a sound

TEST(DrumKinds, KeysAcrossTheKitTheFmDrumsAndTheNoise) {
  // Two kicks and a closed hi-hat on the DAC, the noise's short bursts on 42, a snare and a
  // kick among the FM patches: each its own key, the most struck on its kind's usual note.
  DacKit kit;
  auto drum = [&](DrumKind kind, std::uint64_t plays) {
    KitSample& sample = kit.samples.emplace_back();
    sample.kind = kind;
    sample.plays = plays;
    sample.note = KindNotes(kind).front();
  };
  drum(DrumKind::kKick, 100);
  drum(DrumKind::kKick, 40);
  drum(DrumKind::kClosedHat, 30);
  NoiseKeys noise;
  VoiceRecord burst;
  burst.sounding = true;
  burst.strike = true;
  burst.drum = 46;  // open hi-hat, and 42 when short
  for (int i = 0; i < 50; ++i) {
    burst.sample = 1000 * i;
    noise.Take(burst);
  }
  std::vector<PatchChoice> patches(2);
  patches[0].drum = patches[1].drum = true;
  patches[0].drum_note = 38;
  patches[1].drum_note = 36;
  std::vector<PatchUse> uses(2);
  uses[0].notes = 60;
  uses[1].notes = 10;
  const VoiceTimeline timeline;
  const NoiseKeyMap noise_keys = KeyDrums(kit, timeline, patches, uses, noise);
  EXPECT_EQ(kit.samples[0].note, 36);  // the most struck kick
  EXPECT_EQ(kit.samples[1].note, 35);  // the next: the kick's other note
  EXPECT_EQ(noise_keys[46], 46);       // the noise keeps its own
  EXPECT_EQ(noise_keys[42], 42);
  EXPECT_EQ(kit.samples[2].note, 44);  // 42 is the noise's: the hi-hat's other note
  EXPECT_EQ(patches[0].drum_note, 38);
  EXPECT_EQ(patches[1].drum_note, 41);  // both kicks' notes taken: a low tom's
}

}  // namespace
}  // namespace korvane::faithful
