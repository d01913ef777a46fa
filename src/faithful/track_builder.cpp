#include "faithful/track_builder.h"

#include <array>
#include <bit>
#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "chips/genesis_timing.h"
#include "common/task_threads.h"
#include "faithful/drum_notes.h"
#include "faithful/fm_drums.h"
#include "faithful/gm_programs.h"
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
constexpr std::uint8_t kRpnFineTuning = 1;  // RPN 0 is the pitch-bend range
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
  bool noise = false;     // PSG noise: a burst's drum also by its length
  bool expression = true;
  int fine_tuning = kBendCenter;  // RPN 1: 8192 in tune, 100 cents over 8192 either way
  double tuning_cents = 0;        // what it tunes the channel by

  // A pitch as the channel's notes and bends reach it, the tuning taken off.
  double Tuned(double cents) const { return cents - tuning_cents; }
  const std::vector<PatchChoice>* patches = nullptr;  // FM: each patch's program and name
};

// Past the bend range (and the cent a bend may miss by), only a new note reaches the pitch: a
// slide of exactly the range, whose F-numbers round a little beyond, is still bent.
bool OutOfRange(double cents, int key, int range) {
  return std::abs(cents - key * kCentsPerSemitone) > range * kCentsPerSemitone + kLeastBendCents;
}

// The PSG tone at records[i] is near another note than `key`: does it stay near it?
bool Stays(const RecordStore& records, std::size_t i, int nearest, const Voicing& voicing) {
  const std::uint64_t until = records[i].sample + kPsgHoldFrames * voicing.frame_samples;
  for (std::size_t j = i + 1; j < records.size() && records[j].sample < until; ++j) {
    if (!records[j].sounding) return true;  // it ends there: the note it moved to was played
    if (NearestNote(voicing.Tuned(records[j].cents)) != nearest) return false;
  }
  return true;
}

// A voice's notes one at a time, in order, each once its end is known: a note ends at a
// silence, at the next note's start, or at the log's end. A noise voice's drum is then told by
// its burst's length.
class NoteSplitter {
 public:
  NoteSplitter(const RecordStore& records, std::uint64_t end_sample, const Voicing& voicing)
      : records_(records), end_sample_(end_sample), voicing_(voicing) {}

  std::optional<Note> Next() {
    while (i_ < records_.size()) {
      const std::size_t i = i_++;
      const VoiceRecord record = records_[i];
      if (!record.sounding) {
        if (!open_) continue;
        open_ = false;
        return Finished(record.sample);
      }
      bool start = !open_ || record.strike;
      const int key = voicing_.melodic ? NearestNote(voicing_.Tuned(record.cents)) : record.drum;
      if (!start && voicing_.melodic) {
        if (OutOfRange(voicing_.Tuned(record.cents), note_.key, voicing_.bend_range)) {
          start = true;
        } else if (voicing_.psg_tone && key != note_.key && Stays(records_, i, key, voicing_)) {
          start = true;
        }
      }
      if (!start) {
        note_.last = i + 1;
        note_.loudest_db = std::max<double>(note_.loudest_db, record.level_db);
        continue;
      }
      std::optional<Note> finished;
      if (open_) finished = Finished(record.sample);
      note_ = Note{.first = i, .last = i + 1, .end_sample = end_sample_, .key = key};
      note_.loudest_db = std::max<double>(note_.loudest_db, record.level_db);
      open_ = true;
      if (finished) return finished;
    }
    if (!open_) return std::nullopt;
    open_ = false;
    return Finished(end_sample_);
  }

 private:
  Note Finished(std::uint64_t end) {
    Note note = note_;
    note.end_sample = end;
    if (voicing_.noise)
      note.key = NoiseDrumOfLength(static_cast<std::uint8_t>(note.key), end - records_[note.first].sample,
                                   voicing_.frame_samples);
    return note;
  }

  const RecordStore& records_;
  std::uint64_t end_sample_;
  const Voicing& voicing_;
  std::size_t i_ = 0;
  bool open_ = false;
  Note note_;  // the open one
};

// The first sample of the frame holding `sample`. The two frame lengths are constants, so
// that the division is a multiplication, not a divide instruction for every record.
std::uint64_t FrameStart(std::uint64_t sample, std::uint64_t frame) {
  if (frame == kSamplesPerFrame) return sample / kSamplesPerFrame * kSamplesPerFrame;
  if (frame == kSamplesPerPalFrame) return sample / kSamplesPerPalFrame * kSamplesPerPalFrame;
  return sample / frame * frame;
}

// Samples at each pitch: an open-addressed table on the pitch's bits, which a voice's records
// look up one after another.
class PitchTimes {
 public:
  void Add(float cents, std::uint64_t samples) {
    if (2 * (entries_.size() + 1) > slots_.size()) Grow();
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(cents);
    for (std::size_t at = Hash(bits);; at = (at + 1) & (slots_.size() - 1)) {
      if (slots_[at] == kFree) {
        slots_[at] = static_cast<std::uint32_t>(entries_.size());
        entries_.push_back({cents, samples});
        return;
      }
      if (std::bit_cast<std::uint32_t>(entries_[slots_[at]].first) == bits) {
        entries_[slots_[at]].second += samples;
        return;
      }
    }
  }
  const std::vector<std::pair<float, std::uint64_t>>& entries() const { return entries_; }

 private:
  static constexpr std::uint32_t kFree = UINT32_MAX;
  std::size_t Hash(std::uint32_t bits) const { return (bits * 0x9E3779B1u) >> 8 & (slots_.size() - 1); }
  void Grow() {
    slots_.assign(std::max<std::size_t>(256, 2 * slots_.size()), kFree);
    for (std::uint32_t e = 0; e < entries_.size(); ++e) {
      std::size_t at = Hash(std::bit_cast<std::uint32_t>(entries_[e].first));
      while (slots_[at] != kFree) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = e;
    }
  }

  std::vector<std::uint32_t> slots_;
  std::vector<std::pair<float, std::uint64_t>> entries_;
};

// A voice's constant detune: the median of its pitches' offsets from the nearest note over the
// time it sounds, where most of that time lies within a few cents of it (a driver's tuning, or
// its F-number table's); vibrato, slides and notes each detuned their own way tell none.
void FindTuning(const RecordStore& records, std::uint64_t end_sample, Voicing& voicing) {
  constexpr double kNear = 3;          // cents either side of the median
  constexpr double kMostlyNear = 0.6;  // of the sounding time
  // The time at each pitch: a voice plays a few hundred pitches, its vibrato and slides
  // included, so a few hundred to sort where a voice has millions of records.
  PitchTimes time_at;
  std::uint64_t total = 0;
  float cents = 0;
  std::uint64_t run = 0;  // samples at `cents` since it was last counted
  for (std::size_t i = 0; i < records.size(); ++i) {
    const VoiceRecord record = records[i];
    if (!record.sounding) continue;
    const std::uint64_t until = i + 1 < records.size() ? records[i + 1].sample : end_sample;
    if (until <= record.sample) continue;
    if (record.cents != cents && run != 0) {
      time_at.Add(cents, run);
      run = 0;
    }
    cents = record.cents;
    run += until - record.sample;
    total += until - record.sample;
  }
  if (run != 0) time_at.Add(cents, run);
  std::vector<std::pair<double, std::uint64_t>> offsets;  // cents, samples
  for (const auto& [pitch, samples] : time_at.entries()) {
    const double at = pitch;
    offsets.push_back({at - NearestNote(at) * kCentsPerSemitone, samples});
  }
  if (total == 0) return;
  std::sort(offsets.begin(), offsets.end());
  std::uint64_t passed = 0;
  double median = 0;
  for (const auto& [offset, length] : offsets) {
    passed += length;
    if (2 * passed >= total) {
      median = offset;
      break;
    }
  }
  std::uint64_t near = 0;
  for (const auto& [offset, length] : offsets) near += std::abs(offset - median) <= kNear ? length : 0;
  if (static_cast<double>(near) < kMostlyNear * static_cast<double>(total)) return;
  voicing.fine_tuning = std::clamp(kBendCenter + static_cast<int>(std::lround(median / kCentsPerSemitone * kBendCenter)), 0, kBendMax);
  voicing.tuning_cents = (voicing.fine_tuning - kBendCenter) * kCentsPerSemitone / kBendCenter;
}

// Writes one voice's notes with their bends, expression and programs.
class VoiceWriter {
 public:
  VoiceWriter(TrackWriter& track, const Voicing& voicing, const TempoMap& map) : track_(track), voicing_(voicing), map_(map) {}

  // `pass_starts`: where each pass of the loop begins, in order; the first note of each pass
  // states its program, bend and expression whatever stands, so that a pass plays alike on
  // its own.
  // `notes` gives them, from the next; `first` is the one it gave last.
  void Write(const RecordStore& records, std::optional<Note> first_note, NoteSplitter& notes, bool fm,
             std::span<const std::uint64_t> pass_starts) {
    for (std::optional<Note> next = first_note; next; next = notes.Next()) {
      const Note& note = *next;
      const VoiceRecord& first = records[note.first];
      const std::uint64_t tick = map_.TickOf(first.sample);
      bool restate = false;
      for (; !pass_starts.empty() && pass_starts.front() <= first.sample; pass_starts = pass_starts.subspan(1))
        restate = true;
      if (fm && (program_ != first.patch || restate)) {
        program_ = first.patch;
        const PatchChoice& patch = (*voicing_.patches)[first.patch];
        track_.AppendEventAt(tick, kProgramChange | voicing_.channel, patch.program);
        track_.AppendMetaAt(tick, kMetaInstrumentName, patch.name);
      }
      const int velocity = std::max(1, MidiLevel(note.loudest_db));
      velocity_db_ = LevelOfMidi(velocity);
      Follow(first, note.key, tick, /*starts=*/true, restate);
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
        Follow(records[i], note.key, map_.TickOf(std::max(start, middle - frame / 2)), /*starts=*/false, false);
      }
      track_.AppendEventAt(map_.TickOf(note.end_sample), kNoteOff | voicing_.channel, static_cast<std::uint8_t>(note.key),
                     kNoteOffVelocity);
    }
  }

 private:
  void Follow(const VoiceRecord& record, int key, std::uint64_t tick, bool starts, bool restate) {
    const double cents = voicing_.Tuned(record.cents);
    bool restate_bend = restate;
    // A new note is held against what its key sounds with the bend standing: a note within a
    // cent of that needs none, so that a tuned voice's notes, each an F-number's rounding off,
    // carry no bend each.
    if (starts) bent_cents_ = key * kCentsPerSemitone + (bend_ - kBendCenter) * voicing_.bend_range * kCentsPerSemitone / kBendCenter;
    if (voicing_.melodic && std::abs(cents - bent_cents_) >= kLeastBendCents) {
      const int bend = BendValue(cents, key, voicing_.bend_range);
      bent_cents_ = cents;
      if (bend != bend_) {
        bend_ = bend;
        track_.AppendEventAt(tick, kPitchBend | voicing_.channel, bend & 0x7F, bend >> 7);
        restate_bend = false;
      }
    }
    if (voicing_.melodic && restate_bend) track_.AppendEventAt(tick, kPitchBend | voicing_.channel, bend_ & 0x7F, bend_ >> 7);
    if (voicing_.expression && (starts || record.level_db != level_db_)) {
      level_db_ = record.level_db;
      const int expression = MidiLevel(record.level_db - velocity_db_);
      if (expression != expression_ || restate) {
        expression_ = expression;
        track_.AppendEventAt(tick, kController | voicing_.channel, kExpressionController, static_cast<std::uint8_t>(expression));
      }
    }
  }

  TrackWriter& track_;
  const Voicing& voicing_;
  const TempoMap& map_;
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
    if (voicing.fine_tuning != kBendCenter) {
      // RPN 1, channel fine tuning: a voice detuned by a constant says so once.
      track.AppendEventAt(0, status, kRpnCoarse, 0);
      track.AppendEventAt(0, status, kRpnFine, kRpnFineTuning);
      track.AppendEventAt(0, status, kDataEntry, static_cast<std::uint8_t>(voicing.fine_tuning >> 7));
      track.AppendEventAt(0, status, kDataEntryFine, static_cast<std::uint8_t>(voicing.fine_tuning & 0x7F));
    }
    track.AppendEventAt(0, status, kRpnCoarse, kRpnNull);
    track.AppendEventAt(0, status, kRpnFine, kRpnNull);
  }
  return track;
}

// FF 51 03 tt tt tt: us per quarter note, big-endian.
void AppendTempo(TrackWriter& track, std::uint64_t tick, std::uint32_t us_per_quarter) {
  const char tempo[] = {static_cast<char>(us_per_quarter >> 16), static_cast<char>(us_per_quarter >> 8 & 0xFF),
                        static_cast<char>(us_per_quarter & 0xFF)};
  track.AppendMetaAt(tick, kMetaTempo, std::string_view(tempo, 3));
}

TrackWriter Conductor(const LogInfo& info, const std::string& file_title, const TempoMap& map, std::uint64_t loop_end_tick,
                      std::uint64_t end_tick) {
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
  // The tempo events and the signatures, merged in tick order, a tempo first at one tick.
  const std::vector<TimeSignature> signatures = map.TimeSignatures();
  auto signature = signatures.begin();
  auto append_signatures_to = [&](std::uint64_t tick) {
    for (; signature != signatures.end() && signature->tick < tick; ++signature) {
      // 24 MIDI clocks a click, eight 32nds a quarter note.
      const char bytes[] = {static_cast<char>(signature->numerator), static_cast<char>(signature->denominator_power), 24, 8};
      track.AppendMetaAt(signature->tick, kMetaTimeSignature, std::string_view(bytes, 4));
    }
  };
  for (const TempoSegment& segment : map.segments) {
    append_signatures_to(segment.start_tick);
    AppendTempo(track, segment.start_tick, segment.us_per_quarter);
  }
  append_signatures_to(UINT64_MAX);
  if (info.loop_sample) {
    const std::uint64_t loop_tick = std::min(map.TickOf(*info.loop_sample), loop_end_tick);
    track.AppendMetaAt(loop_tick, kMetaMarker, "loopStart");
    track.AppendEventAt(loop_tick, kController, kLoopStartController, 0);
    track.AppendMetaAt(loop_end_tick, kMetaMarker, "loopEnd");
  }
  track.AppendEndOfTrackAt(end_tick);
  return track;
}

// The DAC's samples: the drums on the DAC track, each sampled instrument on a track of its own
// on the channels above the drums', 11-16 (the seventh and later share the last).
void WriteDac(std::vector<TrackWriter>& tracks, const std::vector<DacSample>& samples, const ChunkStore<DacNote>& notes,
              const TempoMap& map, std::uint64_t end_tick) {
  constexpr int kFirstPcmChannel = 10;
  constexpr int kPcmTracks = 6;
  std::array<std::optional<TrackWriter>, 1 + kPcmTracks> played;  // the DAC's drums, then "PCM 1" on
  auto channel_of = [&](std::size_t index) {
    return static_cast<std::uint8_t>(index == 0 ? kPercussionChannel : kFirstPcmChannel + index - 1);
  };
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const DacSample sample = samples[i];
    if (sample.length == 0) continue;  // nothing loud was played
    const DacNote note = notes[i];
    const std::size_t index = note.instrument == kDrum ? 0 : 1 + std::min(note.instrument, kPcmTracks - 1);
    const std::uint8_t channel = channel_of(index);
    if (!played[index]) {
      Voicing unbent;
      unbent.melodic = false;
      unbent.channel = channel;
      played[index] = OpenTrack(index == 0 ? "DAC" : "PCM " + std::to_string(index), unbent, std::nullopt);
      // Room for every play, which costs no memory until it is written: a long log's track
      // grown by doubling would hold two copies of itself while it moves.
      constexpr std::size_t kBytesPerPlay = 10;  // two events and their deltas, most of them
      played[index]->Reserve(samples.size() * kBytesPerPlay);
    }
    constexpr double kFullScale = 128.0;
    const double db = sample.peak == 0 ? -96.0 : 20.0 * std::log10(sample.peak / kFullScale);
    const auto velocity = static_cast<std::uint8_t>(std::max(1, MidiLevel(db)));
    played[index]->AppendEventAt(map.TickOf(sample.start), kNoteOn | channel, note.note, velocity);
    played[index]->AppendEventAt(map.TickOf(sample.end), kNoteOff | channel, note.note, kNoteOffVelocity);
  }
  for (std::optional<TrackWriter>& track : played) {
    if (!track) continue;
    track->AppendEndOfTrackAt(end_tick);
    tracks.push_back(std::move(*track));
  }
}

// The log as the file plays it: as logged, then the loop N - 1 times more, each pass starting
// with the state at the loop's start, every sounding voice struck again; or the intro alone.
// No note crosses a pass's start or end.
struct Performance {
  VoiceTimeline timeline;                  // its voices, DAC samples and end; no patches or bytes
  ChunkStore<DacNote> dac_notes;           // each of timeline.dac's, as the log's own sample plays
  std::vector<std::uint64_t> pass_starts;  // samples where each pass of the loop begins
};

// The first of `records` at or after `sample` (at: after it).
std::size_t FirstFrom(const RecordStore& records, std::uint64_t sample, bool after) {
  std::size_t low = 0;
  std::size_t high = records.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const std::uint64_t at = records[middle].sample;
    if (after ? at <= sample : at < sample) low = middle + 1;
    else high = middle;
  }
  return low;
}

Performance Perform(const VoiceTimeline& log, std::uint64_t loop, int loops) {
  Performance played{.timeline = VoiceTimeline(log.spill), .dac_notes = ChunkStore<DacNote>(log.spill), .pass_starts = {}};
  const std::uint64_t length = log.end_sample - loop;  // of a pass
  played.timeline.end_sample = loops == 0 ? loop : log.end_sample + static_cast<std::uint64_t>(loops - 1) * length;
  for (int k = 0; k < loops; ++k) played.pass_starts.push_back(k == 0 ? loop : log.end_sample + static_cast<std::uint64_t>(k - 1) * length);
  for (int voice = 0; voice < kVoices; ++voice) {
    const RecordStore& records = log.voices[voice];
    RecordStore& out = played.timeline.voices[voice];
    const std::size_t at_loop = FirstFrom(records, loop, /*after=*/true);
    out.Append(records, 0, FirstFrom(records, loop, /*after=*/false));
    // What stands at the loop's start (silence if nothing was written yet), struck again.
    VoiceRecord state = at_loop == 0 ? VoiceRecord{} : records[at_loop - 1];
    state.strike = state.sounding;
    for (const std::uint64_t start : played.pass_starts) {
      out.push_back(state);
      out.back().sample = start;
      for (std::size_t r = at_loop; r < records.size(); ++r) {
        out.push_back(records[r]);
        out.back().sample += start - loop;
      }
    }
  }
  const ChunkStore<DacNote> notes = DacNotes(log);
  auto play = [&](std::size_t i, std::uint64_t shift, std::uint64_t until) {
    DacSample sample = log.dac[i];
    sample.start += shift;
    sample.end = std::min(sample.end + shift, until);
    played.timeline.dac.push_back(sample);
    played.dac_notes.push_back(notes[i]);
  };
  for (std::size_t i = 0; i < log.dac.size(); ++i)
    if (log.dac[i].start < loop) play(i, 0, loop);
  for (std::size_t k = 0; k < played.pass_starts.size(); ++k) {
    const std::uint64_t start = played.pass_starts[k];
    for (std::size_t i = 0; i < log.dac.size(); ++i)
      if (log.dac[i].start >= loop) play(i, start - loop, start + length);
  }
  return played;
}

TempoMap MapOf(const VoiceTimeline& timeline, const LogInfo& info, const TrackOptions& options, std::uint64_t frame_samples) {
  switch (options.tempo) {
    case TempoMode::kFrames:
      return FramesTempoMap();
    case TempoMode::kFixed:
      return FixedTempoMap(options.bpm);
    case TempoMode::kAuto:
      break;
  }
  return FindTempoMap(timeline, frame_samples, info.loop_sample);
}

}  // namespace

std::string FmTrackName(int voice) { return "FM " + std::to_string(voice + 1); }

std::vector<TrackWriter> BuildTracks(const VoiceTimeline& timeline, const LogInfo& info, const TrackOptions& options,
                                     const std::string& file_title) {
  std::vector<PatchChoice> patches;
  return BuildTracks(timeline, info, options, file_title, patches);
}

std::vector<TrackWriter> BuildTracks(const VoiceTimeline& timeline, const LogInfo& info, const TrackOptions& options,
                                     const std::string& file_title, std::vector<PatchChoice>& patches) {
  const std::uint64_t frame_samples = FrameSamplesOf(info);
  // Where the log loops, its passes as the options ask; else the log as it is.
  const bool loops = info.loop_sample && *info.loop_sample < timeline.end_sample;
  Performance played;
  if (loops) played = Perform(timeline, *info.loop_sample, options.loops);
  const VoiceTimeline& heard = loops ? played.timeline : timeline;
  const std::uint64_t end_sample = heard.end_sample;
  LogInfo looped = info;
  if (loops && options.loops == 0) looped.loop_sample.reset();  // the intro alone: no loop to mark
  // Both read the records through readers of their own.
  TempoMap map;
  {
    TaskThreads beside(RecordCount(timeline) >= kRecordsForThreads);
    beside.Run([&] { patches = ChoosePatches(timeline, options.programs, frame_samples); });
    beside.Run([&] { map = MapOf(heard, looped, options, frame_samples); });
    beside.Wait();
  }
  const std::uint64_t end_tick = map.TickOf(end_sample);
  // The markers bound the first pass: the log's own end.
  const std::uint64_t loop_end_tick = loops ? map.TickOf(timeline.end_sample) : end_tick;
  const bool dac_plays = !heard.dac.empty();
  // Each voice's tracks on a thread of its own: they share nothing but what is read.
  struct VoiceTracks {
    std::optional<TrackWriter> track;
    std::optional<TrackWriter> drums;  // an FM voice's drum patches' notes
  };
  std::array<VoiceTracks, kVoices> made;
  auto write_voice = [&](int voice) {
    RecordStore melodic(heard.spill);  // an FM voice's records without its drums' notes
    const RecordStore& records = voice < kPsg1 ? MelodicRecords(heard.voices[voice], patches, melodic) : heard.voices[voice];
    Voicing voicing;
    voicing.bend_range = options.bend_range;
    voicing.frame_samples = frame_samples;
    voicing.patches = &patches;
    std::string name;
    std::optional<std::uint8_t> program;
    if (voice < kPsg1) {
      voicing.channel = static_cast<std::uint8_t>(voice);
      name = FmTrackName(voice);
      made[voice].drums = FmDrumTrack(voice, heard.voices[voice], end_sample, patches, map, end_tick);
    } else if (voice < kNoise) {
      voicing.channel = static_cast<std::uint8_t>(kPsgChannel + voice - kPsg1);
      voicing.psg_tone = true;
      name = "PSG " + std::to_string(voice - kPsg1 + 1);
      program = kSquareLead;
    } else {
      voicing.channel = kPercussionChannel;
      voicing.melodic = false;
      voicing.noise = true;
      // Expression on channel 10 would reach the DAC's drums too.
      voicing.expression = !dac_plays;
      name = "PSG noise";
    }
    if (voicing.melodic) FindTuning(records, end_sample, voicing);
    NoteSplitter notes(records, end_sample, voicing);
    const std::optional<Note> first_note = notes.Next();
    if (!first_note) return;
    TrackWriter track = OpenTrack(name, voicing, program);
    constexpr std::size_t kBytesPerRecord = 10;  // a bend and an expression at most, with deltas
    track.Reserve(records.size() * kBytesPerRecord);
    VoiceWriter(track, voicing, map).Write(records, first_note, notes, voice < kPsg1, played.pass_starts);
    track.AppendEndOfTrackAt(end_tick);
    made[voice].track = std::move(track);
  };
  std::vector<TrackWriter> dac_tracks;
  auto write_dac = [&] {
    if (!dac_plays) return;
    if (loops) {
      WriteDac(dac_tracks, heard.dac, played.dac_notes, map, end_tick);
    } else {
      WriteDac(dac_tracks, timeline.dac, DacNotes(timeline), map, end_tick);
    }
  };
  {
    TaskThreads tasks(RecordCount(heard) >= kRecordsForThreads);
    for (int voice = 0; voice < kVoices; ++voice)
      if (!heard.voices[voice].empty()) tasks.Run([&write_voice, voice] { write_voice(voice); });
    tasks.Run(write_dac);
    tasks.Wait();
  }
  std::vector<TrackWriter> tracks;
  tracks.push_back(Conductor(looped, file_title, map, loop_end_tick, end_tick));
  for (VoiceTracks& voice : made)
    if (voice.track) tracks.push_back(std::move(*voice.track));
  for (VoiceTracks& voice : made)
    if (voice.drums) tracks.push_back(std::move(*voice.drums));
  for (TrackWriter& track : dac_tracks) tracks.push_back(std::move(track));
  return tracks;
}

}  // namespace korvane::faithful
