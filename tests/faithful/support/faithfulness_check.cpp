/*
 * Scores a MIDI file against the chip model's frames and strikes. Check puts the events of all
 * tracks on one timeline in seconds, assigns each to a lane, then walks the frames, applying the
 * events due by each frame's middle before comparing what the lane plays with what the voice does.
 * Strikes are matched separately, by the times of note-ons alone. The model must already have been
 * run through the whole log, since its frames set how far the comparison goes.
 */
#include "faithfulness_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace korvane::faithful::testing {

namespace {

struct Timed {
  double seconds;
  const MidiEvent* event;
};

// RPN 127/127 selects no parameter, so data entry is ignored until a channel has chosen one; the
// bend range is then the usual 2 semitones.
struct ChannelState {
  int bend = 8192;
  int expression = 127;
  int range = 2;
  int tuning = 8192;  // RPN 1, fine tuning: 100 cents over 8192 either way
  int rpn_coarse = 127, rpn_fine = 127;
};

struct LaneState {
  std::vector<std::pair<int, int>> notes;  // note, velocity, oldest first
  std::vector<int> drums;                  // an FM voice's drum notes, on the percussion channel
};

// The FM voice 0-5 whose drums a track named "FM 3 drums" holds, else -1.
int FmDrumsLane(const std::string& name) {
  // The length test comes first, so the character at index 3 exists; in "FM 3 drums" it is '3',
  // giving voice 2.
  if (name.size() != 10 || name.compare(0, 3, "FM ") != 0 || name.compare(4, 6, " drums") != 0) return -1;
  const int voice = name[3] - '1';
  return voice >= 0 && voice < 6 ? voice : -1;
}

// Takes the value at the nearest rank, without interpolation: of 10 values, 0.5 picks the 5th
// smallest and 0.95 the 10th. No values give 0.
double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(std::ceil(fraction * values.size())) - 1;
  return values[std::min(at, values.size() - 1)];
}

// Nothing to hear counts as all heard. Where 0 is the good result, as for false notes, the caller
// handles an empty whole itself.
double Fraction(std::uint64_t part, std::uint64_t whole) { return whole == 0 ? 1.0 : static_cast<double>(part) / whole; }

}  // namespace

// Indexed by lane. The noise and the DAC share channel 9, so Check tells them apart by track name.
ChannelMap FaithfulChannels() { return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9}; }
ChannelMap ClassicChannels() { return {0, 1, 2, 4, 5, 6, -1, -1, -1, -1, 9}; }

Figures Check(const ChipReference& chips, const MidiFile& midi, const ChannelMap& channels) {
  // The seconds of a tick, through the tempo events as a player adds them up (120 bpm before
  // the first).
  std::map<std::uint64_t, double> tempos{{0, 500000}};  // tick, us a quarter note
  for (const auto& track : midi.tracks)
    for (const MidiEvent& e : track)
      if (e.status == 0xFF && e.meta == 0x51 && e.text.size() == 3)
        tempos[e.tick] = (static_cast<std::uint8_t>(e.text[0]) << 16) | (static_cast<std::uint8_t>(e.text[1]) << 8) |
                         static_cast<std::uint8_t>(e.text[2]);
  std::vector<std::pair<std::uint64_t, double>> starts;  // tick, seconds there
  {
    double seconds = 0;
    std::uint64_t tick = 0;
    double tempo = 500000;
    for (const auto& [at, us] : tempos) {
      // The stretch up to a tempo event runs at the tempo before it: 960 ticks at 500000 us and
      // 480 ticks a quarter are 1 second.
      seconds += static_cast<double>(at - tick) * tempo / 1e6 / midi.division;
      starts.push_back({at, seconds});
      tick = at;
      tempo = us;
    }
  }
  auto seconds_of = [&](std::uint64_t tick) {
    auto after = std::upper_bound(starts.begin(), starts.end(), tick, [](std::uint64_t t, const auto& s) { return t < s.first; });
    // The entry at tick 0 is always there, so a start at or before any tick exists to step back
    // to.
    const auto& [at, seconds] = *(after - 1);
    return seconds + static_cast<double>(tick - at) * tempos.at(at) / 1e6 / midi.division;
  };
  std::vector<Timed> events;
  for (const auto& track : midi.tracks)
    for (const MidiEvent& e : track) events.push_back({seconds_of(e.tick), &e});
  // Stable, so events at one moment keep their order within a track: a note-off stays ahead of the
  // next note-on, and an RPN's selection ahead of its data.
  std::stable_sort(events.begin(), events.end(), [](const Timed& a, const Timed& b) { return a.seconds < b.seconds; });

  auto lane_of = [&](const MidiEvent& e) {
    const int channel = e.status & 0x0F;
    if (channel == 9) {
      if (const int fm = FmDrumsLane(midi.track_names[e.track]); fm >= 0) return channels[fm] >= 0 ? fm : -1;
      const bool noise = midi.track_names[e.track] == "PSG noise";
      return noise ? (channels[kNoiseLane] == 9 ? kNoiseLane : -1) : (channels[kDacLane] == 9 ? kDacLane : -1);
    }
    for (int lane = 0; lane < kLanes; ++lane)
      if (channels[lane] == channel) return lane;
    return -1;
  };

  // Note-on times per lane, for the strikes.
  std::array<std::vector<double>, kLanes> note_ons;
  for (const Timed& t : events) {
    const MidiEvent& e = *t.event;
    if ((e.status & 0xF0) == 0x90 && e.data2 > 0) {
      const int lane = lane_of(e);
      if (lane >= 0) note_ons[lane].push_back(t.seconds);
    }
  }

  std::array<ChannelState, 16> channel_state;
  std::array<LaneState, kLanes> lane_state;
  std::size_t next = 0;
  const double frame_seconds = chips.frame_samples() / static_cast<double>(kSampleRate);
  std::uint64_t loud = 0, loud_heard = 0, midi_sounding = 0, midi_false = 0;
  std::vector<double> pitch_errors, level_errors;
  for (std::size_t k = 0; k < chips.frames().size(); ++k) {
    const double now = (k * chips.frame_samples() + chips.frame_samples() / 2) / static_cast<double>(kSampleRate);
    // `next` carries over between frames, so each event is applied once.
    for (; next < events.size() && events[next].seconds <= now; ++next) {
      const MidiEvent& e = *events[next].event;
      if (e.status == 0xFF) continue;
      ChannelState& channel = channel_state[e.status & 0x0F];
      const int lane = lane_of(e);
      const int kind = e.status & 0xF0;
      if (kind == 0xE0) channel.bend = e.data1 | e.data2 << 7;
      if (kind == 0xB0) {
        if (e.data1 == 11) channel.expression = e.data2;
        if (e.data1 == 101) channel.rpn_coarse = e.data2;
        if (e.data1 == 100) channel.rpn_fine = e.data2;
        if (e.data1 == 6 && channel.rpn_coarse == 0 && channel.rpn_fine == 0) channel.range = e.data2;
        if (e.data1 == 6 && channel.rpn_coarse == 0 && channel.rpn_fine == 1)
          channel.tuning = e.data2 << 7 | (channel.tuning & 0x7F);
        if (e.data1 == 38 && channel.rpn_coarse == 0 && channel.rpn_fine == 1)
          channel.tuning = (channel.tuning & ~0x7F) | e.data2;
      }
      // Controllers were taken in above even for events with no lane, since their state belongs to
      // the channel.
      if (lane < 0) continue;
      if (lane < 6 && (e.status & 0x0F) == 9) {  // an FM voice's drum: heard, its pitch not followed
        auto& drums = lane_state[lane].drums;
        if (kind == 0x80 || kind == 0x90) std::erase(drums, e.data1);
        if (kind == 0x90 && e.data2 > 0) drums.push_back(e.data1);
        continue;
      }
      auto& notes = lane_state[lane].notes;
      if (kind == 0x80 || kind == 0x90) {
        // A repeated note replaces the earlier one and moves to the back, where the comparison
        // looks for the newest.
        std::erase_if(notes, [&](const auto& n) { return n.first == e.data1; });
        if (kind == 0x90 && e.data2 > 0) notes.push_back({e.data1, e.data2});
      }
    }
    const auto& chip = chips.frames()[k];
    for (int lane = 0; lane < kLanes; ++lane) {
      const VoiceSnapshot& voice = chip[lane];
      const bool plays = !lane_state[lane].notes.empty() || !lane_state[lane].drums.empty();
      // Loudness here includes the envelope's fall, but a note is false only if the voice is
      // silent outright: a voice faded to -70 dB counts neither as missed nor as false.
      if (voice.sounding && voice.heard_db >= -60) {
        ++loud;
        loud_heard += plays;
      }
      if (plays) {
        ++midi_sounding;
        midi_false += !voice.sounding;
      }
      if (lane_state[lane].notes.empty() || !voice.sounding || channels[lane] < 0) continue;
      const ChannelState& channel = channel_state[channels[lane]];
      const auto [note, velocity] = lane_state[lane].notes.back();
      if (lane < kNoiseLane) {
        // Note 67 with bend 10240 and range 2 is 6700 + 2048 / 8192 x 200 = 6750 cents, before
        // fine tuning.
        const double cents = note * 100.0 + (channel.bend - 8192) / 8192.0 * channel.range * 100.0 +
                             (channel.tuning - 8192) / 8192.0 * 100.0;
        pitch_errors.push_back(std::abs(cents - voice.cents));
      }
      if (lane != kDacLane && voice.level_db >= -40) {
        // Velocity and expression each follow a 40 log10 curve: velocity 64 at full expression is
        // about -11.9 dB. Held velocities are above 0, but expression 0 needs its own value,
        // having no logarithm.
        const double level = 40 * std::log10(velocity / 127.0) +
                             (channel.expression == 0 ? -200 : 40 * std::log10(channel.expression / 127.0));
        level_errors.push_back(std::abs(level - voice.level_db));
      }
    }
  }

  std::uint64_t heard_strikes = 0, fm_key_ons = 0;
  for (const Strike& strike : chips.strikes()) {
    const double at = strike.sample / static_cast<double>(kSampleRate);
    fm_key_ons += strike.lane < 6;
    const auto& ons = note_ons[strike.lane];
    // Finds the first note-on from a frame and 1 ms before the strike; if that one lies past the
    // same margin after it, no other can be inside. One note-on may answer several strikes.
    const auto near = std::lower_bound(ons.begin(), ons.end(), at - frame_seconds - 1e-3);
    heard_strikes += near != ons.end() && *near <= at + frame_seconds + 1e-3;
  }
  // Includes the notes of FM drum tracks, which lane_of assigns to their FM voice.
  std::uint64_t fm_note_ons = 0;
  for (int lane = 0; lane < 6; ++lane) fm_note_ons += note_ons[lane].size();

  Figures figures;
  figures.heard = Fraction(loud_heard, loud);
  // With no notes played nothing is false, so this is 0 where Fraction would give 1.
  figures.false_sounding = midi_sounding == 0 ? 0 : Fraction(midi_false, midi_sounding);
  figures.pitch_median = Percentile(pitch_errors, 0.5);
  figures.pitch_p99 = Percentile(pitch_errors, 0.99);
  figures.level_median = Percentile(level_errors, 0.5);
  figures.level_p95 = Percentile(level_errors, 0.95);
  figures.strikes_heard = Fraction(heard_strikes, chips.strikes().size());
  figures.fm_note_ons_per_key_on = fm_key_ons == 0 ? 0 : static_cast<double>(fm_note_ons) / fm_key_ons;
  figures.sounding_frames = loud;
  figures.strikes = chips.strikes().size();
  return figures;
}

std::string Describe(const Figures& f) {
  char line[256];
  std::snprintf(line, sizeof line,
                "heard %.1f%%, false %.1f%%, pitch %.1f/%.1f cents, level %.1f/%.1f dB, strikes heard %.1f%%, "
                "%.2f FM note-ons a key-on (%llu voice-frames, %llu strikes)",
                100 * f.heard, 100 * f.false_sounding, f.pitch_median, f.pitch_p99, f.level_median, f.level_p95,
                100 * f.strikes_heard, f.fm_note_ons_per_key_on, static_cast<unsigned long long>(f.sounding_frames),
                static_cast<unsigned long long>(f.strikes));
  return line;
}

}  // namespace korvane::faithful::testing
