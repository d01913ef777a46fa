#include "faithful/track_builder.h"

#include <array>
#include <algorithm>
#include <cmath>
#include <optional>

#include "chips/genesis_timing.h"
#include "faithful/drum_notes.h"
#include "faithful/voice_math.h"
#include "midi/midi_messages.h"

namespace korvane::faithful {

namespace {

// MIDI messages and controllers.
using midi::kController;
using midi::kExpressionController;
using midi::kMetaInstrumentName;
using midi::kMetaMarker;
using midi::kMetaTempo;
using midi::kMetaText;
using midi::kMetaTimeSignature;
using midi::kMetaTrackName;
using midi::kNoteOff;
using midi::kNoteOn;
using midi::kPercussionChannel;
using midi::kPitchBend;
using midi::kProgramChange;
constexpr std::uint8_t kDataEntry = 6;
constexpr std::uint8_t kDataEntryFine = 38;
constexpr std::uint8_t kRpnFine = 100;
constexpr std::uint8_t kRpnCoarse = 101;
constexpr std::uint8_t kRpnNull = 127;
constexpr std::uint8_t kLoopStartController = 111;
constexpr std::uint8_t kPsgChannel = 6;      // PSG 1-3 on channels 7-9
constexpr std::uint8_t kSquareLead = 80;     // General MIDI "Lead 1 (square)"
constexpr std::uint8_t kNoteOffVelocity = 64;

constexpr double kLeastBendCents = 1.0;      // a smaller change sends no bend
// A PSG tone that moves to another note is a new note if it stays there this many frames.
constexpr std::uint64_t kPsgHoldFrames = 3;

// One note of a voice: its records [first, last) and what is struck.
struct Note {
  std::size_t first = 0;
  std::size_t last = 0;
  std::uint64_t end_sample = 0;
  int key = 0;
  double loudest_db = -1000;
};

struct Voicing {
  std::uint8_t channel = 0;
  int bend_range = 2;
  std::uint64_t frame_samples = kSamplesPerFrame;
  bool melodic = true;    // notes follow the pitch; else drums by record
  bool psg_tone = false;  // no key: a note also starts where the pitch moves to another note and stays
  bool expression = true;
};

// Past the bend range (and the cent a bend may miss by), only a new note reaches the pitch: a
// slide of exactly the range, whose F-numbers round a little beyond, is still bent.
bool OutOfRange(double cents, int key, int range) {
  return std::abs(cents - key * kCentsPerSemitone) > range * kCentsPerSemitone + kLeastBendCents;
}

// The PSG tone at records[i] is near another note than `key`: does it stay near it?
bool Stays(const std::vector<VoiceRecord>& records, std::size_t i, int nearest, const Voicing& voicing) {
  const std::uint64_t until = records[i].sample + kPsgHoldFrames * voicing.frame_samples;
  for (std::size_t j = i + 1; j < records.size() && records[j].sample < until; ++j) {
    if (!records[j].sounding) return true;  // it ends there: the note it moved to was played
    if (NearestNote(records[j].cents) != nearest) return false;
  }
  return true;
}

std::vector<Note> SplitNotes(const std::vector<VoiceRecord>& records, std::uint64_t end_sample, const Voicing& voicing) {
  std::vector<Note> notes;
  bool open = false;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const VoiceRecord& record = records[i];
    if (!record.sounding) {
      if (open) notes.back().end_sample = record.sample;
      open = false;
      continue;
    }
    bool start = !open || record.strike;
    int key = voicing.melodic ? NearestNote(record.cents) : record.drum;
    if (!start && voicing.melodic) {
      const int held = notes.back().key;
      if (OutOfRange(record.cents, held, voicing.bend_range)) {
        start = true;
      } else if (voicing.psg_tone && key != held && Stays(records, i, key, voicing)) {
        start = true;
      }
    }
    if (start) {
      if (open) notes.back().end_sample = record.sample;
      notes.push_back(Note{.first = i, .last = i + 1, .end_sample = end_sample, .key = key});
      open = true;
    } else {
      notes.back().last = i + 1;
    }
    notes.back().loudest_db = std::max<double>(notes.back().loudest_db, record.level_db);
  }
  return notes;
}

// The first sample of the frame holding `sample`. The two frame lengths are constants, so
// that the division is a multiplication, not a divide instruction for every record.
std::uint64_t FrameStart(std::uint64_t sample, std::uint64_t frame) {
  if (frame == kSamplesPerFrame) return sample / kSamplesPerFrame * kSamplesPerFrame;
  if (frame == kSamplesPerPalFrame) return sample / kSamplesPerPalFrame * kSamplesPerPalFrame;
  return sample / frame * frame;
}

// Writes one voice's notes with their bends, expression and programs.
class VoiceWriter {
 public:
  VoiceWriter(TrackWriter& track, const Voicing& voicing) : track_(track), voicing_(voicing) {}

  void Write(const std::vector<VoiceRecord>& records, const std::vector<Note>& notes, bool fm) {
    for (const Note& note : notes) {
      const VoiceRecord& first = records[note.first];
      const std::uint64_t tick = TickOfSample(first.sample);
      if (fm && program_ != first.patch) {
        program_ = first.patch;
        track_.AppendEventAt(tick, kProgramChange | voicing_.channel, static_cast<std::uint8_t>(first.patch % 128));
        track_.AppendMetaAt(tick, kMetaInstrumentName, "patch " + std::to_string(first.patch + 1));
      }
      const int velocity = std::max(1, MidiLevel(note.loudest_db));
      velocity_db_ = LevelOfMidi(velocity);
      Follow(first, note.key, tick, /*starts=*/true);
      track_.AppendEventAt(tick, kNoteOn | voicing_.channel, static_cast<std::uint8_t>(note.key), static_cast<std::uint8_t>(velocity));
      const std::uint64_t frame = voicing_.frame_samples;
      for (std::size_t i = note.first + 1; i < note.last; ++i) {
        // One bend and one expression a frame: the state sounding in the frame's middle stands
        // for the frame, sent where it begins (or where the frame does, if it began earlier).
        // A state that ends before any frame's middle is passed over.
        const std::uint64_t start = records[i].sample;
        const std::uint64_t until = i + 1 < note.last ? records[i + 1].sample : note.end_sample;
        std::uint64_t middle = FrameStart(start, frame) + frame / 2;  // the first at or after `start`
        if (middle < start) middle += frame;
        if (middle >= until) continue;
        Follow(records[i], note.key, TickOfSample(std::max(start, middle - frame / 2)), /*starts=*/false);
      }
      track_.AppendEventAt(TickOfSample(note.end_sample), kNoteOff | voicing_.channel, static_cast<std::uint8_t>(note.key),
                     kNoteOffVelocity);
    }
  }

 private:
  void Follow(const VoiceRecord& record, int key, std::uint64_t tick, bool starts) {
    if (voicing_.melodic && (starts || std::abs(record.cents - bent_cents_) >= kLeastBendCents)) {
      const int bend = BendValue(record.cents, key, voicing_.bend_range);
      bent_cents_ = record.cents;
      if (bend != bend_) {
        bend_ = bend;
        track_.AppendEventAt(tick, kPitchBend | voicing_.channel, bend & 0x7F, bend >> 7);
      }
    }
    if (voicing_.expression && (starts || record.level_db != level_db_)) {
      level_db_ = record.level_db;
      const int expression = MidiLevel(record.level_db - velocity_db_);
      if (expression != expression_) {
        expression_ = expression;
        track_.AppendEventAt(tick, kController | voicing_.channel, kExpressionController, static_cast<std::uint8_t>(expression));
      }
    }
  }

  TrackWriter& track_;
  const Voicing& voicing_;
  std::optional<std::uint32_t> program_;
  int bend_ = kBendCenter;
  double bent_cents_ = -1e9;
  int expression_ = kMidiValueMax;
  double velocity_db_ = 0;
  float level_db_ = 0;  // of the latest expression worked out
};

// Track name, then what a channel needs before its first note.
TrackWriter OpenTrack(const std::string& name, const Voicing& voicing, std::optional<std::uint8_t> program) {
  TrackWriter track(kStandardEvents);
  track.AppendMetaAt(0, kMetaTrackName, name);
  if (program) track.AppendEventAt(0, kProgramChange | voicing.channel, *program);
  if (voicing.melodic) {
    // RPN 0, pitch-bend sensitivity: the range in semitones, then no RPN selected, so that a
    // stray data entry changes nothing.
    const std::uint8_t status = kController | voicing.channel;
    track.AppendEventAt(0, status, kRpnCoarse, 0);
    track.AppendEventAt(0, status, kRpnFine, 0);
    track.AppendEventAt(0, status, kDataEntry, static_cast<std::uint8_t>(voicing.bend_range));
    track.AppendEventAt(0, status, kDataEntryFine, 0);
    track.AppendEventAt(0, status, kRpnCoarse, kRpnNull);
    track.AppendEventAt(0, status, kRpnFine, kRpnNull);
  }
  return track;
}

TrackWriter Conductor(const LogInfo& info, const std::string& file_title, std::uint64_t end_tick) {
  TrackWriter track(kStandardEvents);
  const std::string& title = info.title.empty() ? file_title : info.title;
  track.AppendMetaAt(0, kMetaTrackName, title);
  bool title_skipped = info.title.empty();
  for (const LogTag& tag : info.tags) {
    if (!title_skipped && tag.value == info.title) {
      title_skipped = true;
      continue;
    }
    track.AppendMetaAt(0, kMetaText, tag.name + ": " + tag.value);
  }
  const char tempo[] = {static_cast<char>(kTempo >> 16), static_cast<char>(kTempo >> 8 & 0xFF), static_cast<char>(kTempo & 0xFF)};
  track.AppendMetaAt(0, kMetaTempo, std::string_view(tempo, 3));
  // 4/4, 24 MIDI clocks a click, eight 32nds a quarter note.
  const char four_four[] = {4, 2, 24, 8};
  track.AppendMetaAt(0, kMetaTimeSignature, std::string_view(four_four, 4));
  if (info.loop_sample) {
    const std::uint64_t loop_tick = std::min(TickOfSample(*info.loop_sample), end_tick);
    track.AppendMetaAt(loop_tick, kMetaMarker, "loopStart");
    track.AppendEventAt(loop_tick, kController, kLoopStartController, 0);
    track.AppendMetaAt(end_tick, kMetaMarker, "loopEnd");
  }
  track.AppendEndOfTrackAt(end_tick);
  return track;
}

// The DAC's samples: the drums on the DAC track, each sampled instrument on a track of its own
// on the channels above the drums', 11-16 (the seventh and later share the last).
void WriteDac(std::vector<TrackWriter>& tracks, const VoiceTimeline& timeline, std::uint64_t end_tick) {
  constexpr int kFirstPcmChannel = 10;
  constexpr int kPcmTracks = 6;
  const std::vector<DacNote> notes = DacNotes(timeline);
  std::array<std::optional<TrackWriter>, 1 + kPcmTracks> played;  // the DAC's drums, then "PCM 1" on
  auto channel_of = [&](std::size_t index) {
    return static_cast<std::uint8_t>(index == 0 ? kPercussionChannel : kFirstPcmChannel + index - 1);
  };
  const auto& samples = timeline.dac;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].length == 0) continue;  // nothing loud was played
    const std::size_t index = notes[i].instrument == kDrum ? 0 : 1 + std::min(notes[i].instrument, kPcmTracks - 1);
    const std::uint8_t channel = channel_of(index);
    if (!played[index]) {
      Voicing unbent;
      unbent.melodic = false;
      unbent.channel = channel;
      played[index] = OpenTrack(index == 0 ? "DAC" : "PCM " + std::to_string(index), unbent, std::nullopt);
    }
    constexpr double kFullScale = 128.0;
    const double db = samples[i].peak == 0 ? -96.0 : 20.0 * std::log10(samples[i].peak / kFullScale);
    const auto velocity = static_cast<std::uint8_t>(std::max(1, MidiLevel(db)));
    played[index]->AppendEventAt(TickOfSample(samples[i].start), kNoteOn | channel, notes[i].note, velocity);
    played[index]->AppendEventAt(TickOfSample(samples[i].end), kNoteOff | channel, notes[i].note, kNoteOffVelocity);
  }
  for (std::optional<TrackWriter>& track : played) {
    if (!track) continue;
    track->AppendEndOfTrackAt(end_tick);
    tracks.push_back(std::move(*track));
  }
}

}  // namespace

std::string FmTrackName(int voice) { return "FM " + std::to_string(voice + 1); }

std::vector<TrackWriter> BuildTracks(const VoiceTimeline& timeline, const LogInfo& info, int bend_range,
                                  const std::string& file_title) {
  const std::uint64_t end_tick = TickOfSample(timeline.end_sample);
  const std::uint64_t frame_samples = info.rate == kPalFrameRate ? kSamplesPerPalFrame : kSamplesPerFrame;
  std::vector<TrackWriter> tracks;
  tracks.push_back(Conductor(info, file_title, end_tick));
  const bool dac_plays = !timeline.dac.empty();
  for (int voice = 0; voice < kVoices; ++voice) {
    const auto& records = timeline.voices[voice];
    Voicing voicing;
    voicing.bend_range = bend_range;
    voicing.frame_samples = frame_samples;
    std::string name;
    std::optional<std::uint8_t> program;
    if (voice < kPsg1) {
      voicing.channel = static_cast<std::uint8_t>(voice);
      name = FmTrackName(voice);
    } else if (voice < kNoise) {
      voicing.channel = static_cast<std::uint8_t>(kPsgChannel + voice - kPsg1);
      voicing.psg_tone = true;
      name = "PSG " + std::to_string(voice - kPsg1 + 1);
      program = kSquareLead;
    } else {
      voicing.channel = kPercussionChannel;
      voicing.melodic = false;
      // Expression on channel 10 would reach the DAC's drums too.
      voicing.expression = !dac_plays;
      name = "PSG noise";
    }
    const std::vector<Note> notes = SplitNotes(records, timeline.end_sample, voicing);
    if (notes.empty()) continue;
    TrackWriter track = OpenTrack(name, voicing, program);
    constexpr std::size_t kBytesPerRecord = 10;  // a bend and an expression at most, with deltas
    track.Reserve(records.size() * kBytesPerRecord + notes.size() * 8);
    VoiceWriter(track, voicing).Write(records, notes, voice < kPsg1);
    track.AppendEndOfTrackAt(end_tick);
    tracks.push_back(std::move(track));
  }
  if (dac_plays) WriteDac(tracks, timeline, end_tick);
  return tracks;
}

}  // namespace korvane::faithful
