#include "faithful/track_builder.h"

#include <array>
#include <bit>
#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <utility>

#include "chips/genesis_timing.h"
#include "faithful/drum_notes.h"
#include "faithful/fm_drums.h"
#include "faithful/gm_programs.h"
#include "faithful/heard_song.h"
#include "faithful/song_survey.h"
#include "faithful/track_names.h"
#include "faithful/voice_math.h"
#include "midi/midi_messages.h"

namespace korvane::faithful {

namespace {

// MIDI messages and controllers.
using midi::kBankSelect;
using midi::kBankSelectFine;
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
  const NoiseKeyMap* noise_keys = nullptr;            // noise: the key each drum is written on
};

// Past the bend range (and the cent a bend may miss by), only a new note reaches the pitch: a
// slide of exactly the range, whose F-numbers round a little beyond, is still bent.
bool OutOfRange(double cents, int key, int range) {
  return std::abs(cents - key * kCentsPerSemitone) > range * kCentsPerSemitone + kLeastBendCents;
}

// A voice's records as they come, by their number in the voice, from the open note's first on:
// what its notes are split from and written from.
class RecordWindow {
 public:
  void push_back(const VoiceRecord& record) { records_.push_back(record); }
  std::size_t size() const { return first_ + records_.size(); }
  const VoiceRecord& operator[](std::size_t i) const { return records_[i - first_]; }
  const VoiceRecord& back() const { return records_.back(); }
  // Lets the records before number `i` go; their room is taken back once they are most of it.
  void DropBefore(std::size_t i) {
    if (i > first_ + dropped_) dropped_ = i - first_;
    if (2 * dropped_ < records_.size()) return;
    records_.erase(records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(dropped_));
    first_ += dropped_;
    dropped_ = 0;
  }

 private:
  std::vector<VoiceRecord> records_;  // numbers first_ on, the first dropped_ of them let go
  std::size_t first_ = 0;
  std::size_t dropped_ = 0;
};

// The PSG tone at records[i] is near another note than `key`: does it stay near it?
bool Stays(const RecordWindow& records, std::size_t i, int nearest, const Voicing& voicing) {
  const std::uint64_t until = records[i].sample + kPsgHoldFrames * voicing.frame_samples;
  for (std::size_t j = i + 1; j < records.size() && records[j].sample < until; ++j) {
    if (!records[j].sounding) return true;  // it ends there: the note it moved to was played
    if (NearestNote(voicing.Tuned(records[j].cents)) != nearest) return false;
  }
  return true;
}

// A voice's notes one at a time, in order, each once its end is known: a note ends at a
// silence, at the next note's start, or at the log's end. A noise voice's drum is then told by
// its burst's length. Reads the records as they come into the window; Next gives nothing while
// the next note's end is yet to come.
class NoteSplitter {
 public:
  NoteSplitter(const RecordWindow& records, std::uint64_t end_sample, const Voicing& voicing)
      : records_(records), end_sample_(end_sample), voicing_(voicing) {}

  // Every record has come.
  void Complete() { complete_ = true; }
  // The first record a note still to come may read.
  std::size_t FirstNeeded() const { return open_ ? note_.first : i_; }

  // The next note into `note`, where one is whole: false while its end is yet to come. An out
  // parameter, not an optional: a note built in pieces and copied out whole would wait for each
  // piece's store to land.
  bool Next(Note& note) {
    while (i_ < records_.size()) {
      // A PSG tone's move to another note is told by the frames after it.
      if (voicing_.psg_tone && !complete_ &&
          records_.back().sample < records_[i_].sample + kPsgHoldFrames * voicing_.frame_samples)
        return false;
      const std::size_t i = i_++;
      const VoiceRecord record = records_[i];
      if (!record.sounding) {
        if (!open_) continue;
        open_ = false;
        note = Finished(record.sample);
        return true;
      }
      bool start = !open_ || record.strike;
      if (!start && voicing_.melodic) {
        if (OutOfRange(voicing_.Tuned(record.cents), note_.key, voicing_.bend_range)) {
          start = true;
        } else if (voicing_.psg_tone) {
          const int nearest = NearestNote(voicing_.Tuned(record.cents));
          start = nearest != note_.key && Stays(records_, i, nearest, voicing_);
        }
      }
      if (!start) {
        note_.last = i + 1;
        note_.loudest_db = std::max<double>(note_.loudest_db, record.level_db);
        continue;
      }
      // Worked out where a note starts alone: most records go on with one.
      const int key = voicing_.melodic ? NearestNote(voicing_.Tuned(record.cents)) : record.drum;
      const bool finished = open_;
      if (finished) note = Finished(record.sample);
      note_ = Note{.first = i, .last = i + 1, .end_sample = end_sample_, .key = key};
      note_.loudest_db = std::max<double>(note_.loudest_db, record.level_db);
      open_ = true;
      if (finished) return true;
    }
    if (!complete_ || !open_) return false;
    open_ = false;
    note = Finished(end_sample_);
    return true;
  }

 private:
  Note Finished(std::uint64_t end) {
    Note note = note_;
    note.end_sample = end;
    if (voicing_.noise)
      note.key = (*voicing_.noise_keys)[NoiseDrumOfLength(static_cast<std::uint8_t>(note.key),
                                                          end - records_[note.first].sample, voicing_.frame_samples) & 0x7F];
    return note;
  }

  const RecordWindow& records_;
  std::uint64_t end_sample_;
  const Voicing& voicing_;
  std::size_t i_ = 0;
  bool complete_ = false;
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

// A voice's constant detune: the median of its pitches' offsets from the nearest note over the
// time it sounds, where most of that time lies within a few cents of it (a driver's tuning, or
// its F-number table's); vibrato, slides and notes each detuned their own way tell none.
void FindTuning(const PitchTimes& time_at, Voicing& voicing) {
  constexpr double kNear = 3;          // cents either side of the median
  constexpr double kMostlyNear = 0.6;  // of the sounding time
  std::uint64_t total = 0;
  for (const auto& [pitch, samples] : time_at) total += samples;
  std::vector<std::pair<double, std::uint64_t>> offsets;  // cents, samples
  for (const auto& [pitch, samples] : time_at) {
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

// A bank select before a program change: the bank a bank of the song's own sounds holds the
// program in, which a General MIDI player, having no such bank, plays from its own.
void SelectBank(TrackWriter& track, std::uint64_t tick, std::uint8_t channel, std::uint8_t bank) {
  track.AppendEventAt(tick, kController | channel, kBankSelect, bank);
  track.AppendEventAt(tick, kController | channel, kBankSelectFine, 0);
}

// Writes one voice's notes with their bends, expression and programs, one note at a time.
class VoiceWriter {
 public:
  // `pass_starts`: where each pass of the loop begins, in order; the first note of each pass
  // states its program, bend and expression whatever stands, so that a pass plays alike on
  // its own. `fm`: the notes' patches name their programs.
  VoiceWriter(TrackWriter& track, const Voicing& voicing, const TempoMap& map, bool fm,
              std::span<const std::uint64_t> pass_starts)
      : track_(&track), voicing_(voicing), map_(map), fm_(fm), pass_starts_(pass_starts) {}

  // The notes from here on go to `track`, on the same channel: what stands there (program,
  // bend, expression) is the channel's, whichever track set it. Moved to another track, the
  // next note states it all again: a DAW plays each track with the state its own events set.
  void Into(TrackWriter& track) {
    if (&track != track_) moved_ = true;
    track_ = &track;
  }

  // `tick` and `end_tick`: the ticks of the note's start and end.
  void Write(const RecordWindow& records, const Note& note, std::uint64_t tick, std::uint64_t end_tick) {
    {
      const VoiceRecord& first = records[note.first];
      std::span<const std::uint64_t>& pass_starts = pass_starts_;
      const bool fm = fm_;
      bool restate = false;
      for (; !pass_starts.empty() && pass_starts.front() <= first.sample; pass_starts = pass_starts.subspan(1))
        restate = true;
      restate = std::exchange(moved_, false) || restate;
      if (fm && (program_ != first.patch || restate)) {
        program_ = first.patch;
        const PatchChoice& patch = (*voicing_.patches)[first.patch];
        SelectBank(*track_, tick, voicing_.channel, patch.bank);
        track_->AppendEventAt(tick, kProgramChange | voicing_.channel, patch.program);
        track_->AppendMetaAt(tick, kMetaInstrumentName, patch.name);
      }
      const int velocity = std::max(1, MidiLevel(note.loudest_db));
      velocity_db_ = LevelOfMidi(velocity);
      Follow(first, note.key, tick, /*starts=*/true, restate);
      track_->AppendEventAt(tick, kNoteOn | voicing_.channel, static_cast<std::uint8_t>(note.key), static_cast<std::uint8_t>(velocity));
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
        Follow(records[i], note.key, map_.TickOf(std::max(start, middle - frame / 2), segment_), /*starts=*/false, false);
      }
      track_->AppendEventAt(std::max(end_tick, tick + 1), kNoteOff | voicing_.channel, static_cast<std::uint8_t>(note.key),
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
        track_->AppendEventAt(tick, kPitchBend | voicing_.channel, bend & 0x7F, bend >> 7);
        restate_bend = false;
      }
    }
    if (voicing_.melodic && restate_bend) track_->AppendEventAt(tick, kPitchBend | voicing_.channel, bend_ & 0x7F, bend_ >> 7);
    if (voicing_.expression && (starts || record.level_db != level_db_)) {
      level_db_ = record.level_db;
      const int expression = MidiLevel(record.level_db - velocity_db_);
      if (expression != expression_ || restate) {
        expression_ = expression;
        track_->AppendEventAt(tick, kController | voicing_.channel, kExpressionController, static_cast<std::uint8_t>(expression));
      }
    }
  }

  TrackWriter* track_;
  const Voicing& voicing_;
  const TempoMap& map_;
  bool fm_;
  std::span<const std::uint64_t> pass_starts_;
  bool moved_ = false;       // into another track since the last note
  std::size_t segment_ = 0;  // of the map, where the last tick was found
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
      // Eight 32nds a quarter note.
      const char bytes[] = {static_cast<char>(signature->numerator), static_cast<char>(signature->denominator_power),
                            static_cast<char>(signature->clocks_per_click), 8};
      track.AppendMetaAt(signature->tick, kMetaTimeSignature, std::string_view(bytes, 4));
    }
  };
  // The map may run past the song's end (the intro alone keeps the whole song's): none of it is
  // stated there.
  for (const TempoSegment& segment : map.segments) {
    if (segment.start_tick > end_tick) break;
    append_signatures_to(segment.start_tick);
    AppendTempo(track, segment.start_tick, segment.us_per_quarter);
  }
  append_signatures_to(end_tick + 1);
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
void WriteDac(std::vector<TrackWriter>& tracks, const HeardDac& dac, const TempoMap& map, std::uint64_t end_tick) {
  constexpr int kFirstPcmChannel = 10;
  std::array<std::optional<TrackWriter>, 1 + kPcmTracks> played;  // the DAC's drums, then "PCM 1" on
  auto channel_of = [&](std::size_t index) {
    return static_cast<std::uint8_t>(index == 0 ? kPercussionChannel : kFirstPcmChannel + index - 1);
  };
  // Each track's note-offs still to write: samples of streams that play at once overlap.
  struct Off {
    std::uint64_t tick;
    std::uint64_t end;  // sample
    std::uint8_t note;
  };
  std::array<std::vector<Off>, 1 + kPcmTracks> offs;
  // Writes the offs due by a note-on at `tick` of a sample from `start`: those at or before
  // it, those of samples ended by then (a play shorter than a tick still lasts one), and that
  // of a sample on the same key that still sounds, which would end the new note.
  auto write_offs = [&](std::size_t index, std::uint64_t tick, std::uint64_t start, int note) {
    std::vector<Off>& pending = offs[index];
    std::sort(pending.begin(), pending.end(), [](const Off& a, const Off& b) { return a.tick < b.tick; });
    const std::uint8_t channel = channel_of(index);
    std::erase_if(pending, [&](const Off& off) {
      const bool sounds = off.tick > tick && off.end > start;
      if (sounds && off.note != note) return false;
      // A key struck again while it sounds is let go where it is struck.
      played[index]->AppendEventAt(sounds ? tick : off.tick, kNoteOff | channel, off.note, kNoteOffVelocity);
      return true;
    });
  };
  dac.ForEach([&](const DacSample& sample, const DacNote& note) {
    if (sample.length == 0) return;  // nothing loud was played
    const std::uint64_t on = map.TickOf(sample.start);
    if (on >= end_tick) return;  // a play shorter than a tick lasts one, but none runs past the end
    const std::size_t index = note.instrument == kDrum ? 0 : 1 + std::min(note.instrument, kPcmTracks - 1);
    const std::uint8_t channel = channel_of(index);
    if (!played[index]) {
      Voicing unbent;
      unbent.melodic = false;
      unbent.channel = channel;
      played[index] = OpenTrack(index == 0 ? "DAC" : "PCM " + std::to_string(index), unbent, std::nullopt);
      if (index > 0) {
        // Program 0, what the channel plays unselected, in the instrument's own bank.
        SelectBank(*played[index], 0, channel, static_cast<std::uint8_t>(kFirstPcmBank + index - 1));
        played[index]->AppendEventAt(0, kProgramChange | channel, 0);
      }
      // Room for every play, which costs no memory until it is written: a long log's track
      // grown by doubling would hold two copies of itself while it moves.
      constexpr std::size_t kBytesPerPlay = 10;  // two events and their deltas, most of them
      played[index]->Reserve(dac.size() * kBytesPerPlay);
    }
    const auto velocity = static_cast<std::uint8_t>(std::max(1, MidiLevel(LoudnessDb(sample))));
    write_offs(index, on, sample.start, note.note);
    played[index]->AppendEventAt(on, kNoteOn | channel, note.note, velocity);
    offs[index].push_back({std::max(map.TickOf(sample.end), on + 1), sample.end, note.note});
  });
  for (std::size_t index = 0; index < played.size(); ++index) {
    if (!played[index]) continue;
    write_offs(index, UINT64_MAX, UINT64_MAX, -1);
    played[index]->AppendEndOfTrackAt(end_tick);
    tracks.push_back(std::move(*played[index]));
  }
}

TempoMap MapOf(SongSurvey::HeardOnsets& onsets, const HeardSong& song, const LogInfo& looped, const TrackOptions& options,
               std::uint64_t frame_samples, BarDrums drums) {
  switch (options.tempo) {
    case TempoMode::kFrames:
      return FramesTempoMap();
    case TempoMode::kFixed:
      return FixedTempoMap(options.bpm);
    case TempoMode::kAuto:
      break;
  }
  return FindTempoMap([&onsets](std::span<std::uint64_t> run) { return onsets.Fill(run); }, frame_samples, song.end,
                      looped.loop_sample, drums);
}

// The DAC's kicks and snares (claps too), where they start: what tells the bar where its
// onsets weigh alike.
struct DacBarDrums {
  std::vector<std::uint64_t> kicks, snares;
};
DacBarDrums DacBarDrumsOf(const DacKit& kit, const std::vector<DacSample>& plays) {
  DacBarDrums drums;
  for (std::size_t i = 0; i < plays.size() && i < kit.sample_of.size(); ++i) {
    if (kit.sample_of[i] == kNoSample) continue;
    const KitSample& sample = kit.samples[kit.sample_of[i]];
    if (sample.instrument != kDrum) continue;
    if (sample.kind == DrumKind::kKick) drums.kicks.push_back(plays[i].start);
    if (sample.kind == DrumKind::kSnare || sample.kind == DrumKind::kClap) drums.snares.push_back(plays[i].start);
  }
  std::sort(drums.kicks.begin(), drums.kicks.end());
  std::sort(drums.snares.begin(), drums.snares.end());
  return drums;
}

// How voice `voice` is written: its channel, its kind of notes, its bend range.
Voicing VoicingOf(int voice, int bend_range, std::uint64_t frame_samples, bool dac_silent) {
  Voicing voicing;
  voicing.bend_range = bend_range;
  voicing.frame_samples = frame_samples;
  if (voice < kPsg1) {
    voicing.channel = static_cast<std::uint8_t>(voice);
  } else if (voice < kNoise) {
    voicing.channel = static_cast<std::uint8_t>(kPsgChannel + voice - kPsg1);
    voicing.psg_tone = true;
  } else {
    voicing.channel = kPercussionChannel;
    voicing.melodic = false;
    voicing.noise = true;
    // Expression on channel 10 would reach the DAC's drums too.
    voicing.expression = dac_silent;
  }
  return voicing;
}

// One voice's track as the song plays it, written note by note as its records come.
class VoiceTrack {
 public:
  // `records`: about as many as the voice will give, for the room its tracks take.
  // `by_patch`: an FM voice's notes of each patch on a track of their own.
  VoiceTrack(int voice, const Voicing& voicing, const TempoMap& map, const HeardSong& song,
             const std::vector<PatchChoice>& patches, std::uint64_t records, bool by_patch)
      : voice_(voice), voicing_(voicing), map_(map), song_(song), notes_(window_, song.end, voicing_),
        melodic_(patches), records_(records), by_patch_(by_patch && voice < kPsg1) {
    // Most songs play no FM drum: their voices' records go straight to the notes.
    const bool drums = std::any_of(patches.begin(), patches.end(), [](const PatchChoice& patch) { return patch.drum; });
    if (voice < kPsg1 && drums) drums_.emplace(voice, patches, map, records);
  }

  void Take(const VoiceRecord& record) {
    if (drums_) {
      drums_->Take(record);
      // The record itself copied in, not a copy made of it: one built in pieces and stored
      // whole would wait for each piece's store to land.
      switch (melodic_.Keep(record)) {
        case MelodicRecords::Kept::kRecord:
          window_.push_back(record);
          break;
        case MelodicRecords::Kept::kSilence:
          window_.push_back({.sample = record.sample, .patch = record.patch});
          break;
        case MelodicRecords::Kept::kNothing:
          return;
      }
    } else {
      window_.push_back(record);
    }
    WriteNotes();
  }

  // Every record has come: the voice's tracks, each if it plays a note, in order of their first
  // notes, and an FM voice's drums'.
  void Finish(std::uint64_t end_tick, std::vector<TrackWriter>& tracks, std::optional<TrackWriter>& drums) {
    notes_.Complete();
    WriteNotes();
    if (blip_ && blip_tick_ < end_tick) Write(*blip_, blip_tick_, blip_tick_);
    if (track_) {
      track_->AppendEndOfTrackAt(end_tick);
      tracks.push_back(std::move(*track_));
    }
    for (auto& [patch, track] : patch_tracks_) {
      track.AppendEndOfTrackAt(end_tick);
      tracks.push_back(std::move(track));
    }
    if (drums_) drums = drums_->Finish(song_.end, end_tick);
  }

 private:
  // A note shorter than a tick waits for the next: a driver that keys off and on again, or
  // a pass that strikes what its first record strikes again, starts the next note in the same
  // tick, which is then the note; otherwise the blip is written a tick long.
  void WriteNotes() {
    for (Note note; notes_.Next(note);) {
      const std::uint64_t tick = map_.TickOf(window_[note.first].sample, start_segment_);
      if (blip_ && blip_tick_ != tick) Write(*blip_, blip_tick_, blip_tick_);
      blip_.reset();
      const std::uint64_t end_tick = map_.TickOf(note.end_sample, end_segment_);
      if (end_tick == tick) {
        blip_ = note;
        blip_tick_ = tick;
        continue;
      }
      Write(note, tick, end_tick);
    }
    window_.DropBefore(blip_ ? std::min(blip_->first, notes_.FirstNeeded()) : notes_.FirstNeeded());
  }
  void Write(const Note& note, std::uint64_t tick, std::uint64_t end_tick) {
    if (by_patch_) return WriteByPatch(note, tick, end_tick);
    if (!track_) {
      track_ = OpenTrack(Name(), voicing_, voice_ >= kPsg1 && voice_ < kNoise ? std::optional<std::uint8_t>(kPsgProgram) : std::nullopt);
      // Room for every record, which costs no memory until it is written: a long log's track
      // grown by doubling would hold two copies of itself while it moves.
      constexpr std::size_t kBytesPerRecord = 10;  // a bend and an expression at most, with deltas
      track_->Reserve(static_cast<std::size_t>(records_) * kBytesPerRecord);
      writer_.emplace(*track_, voicing_, map_, voice_ < kPsg1, song_.pass_starts);
    }
    writer_->Write(window_, note, tick, end_tick);
  }
  void WriteByPatch(const Note& note, std::uint64_t tick, std::uint64_t end_tick) {
    const std::uint32_t patch = window_[note.first].patch;
    auto track = std::find_if(patch_tracks_.begin(), patch_tracks_.end(), [&](const auto& kept) { return kept.first == patch; });
    if (track == patch_tracks_.end()) {
      const std::vector<PatchChoice>& patches = *voicing_.patches;
      const std::string name = patch < patches.size() ? Name() + " " + patches[patch].name : Name();
      track = patch_tracks_.insert(patch_tracks_.end(), {patch, OpenTrack(name, voicing_, std::nullopt)});
    }
    // One writer for the voice: the channel's state is shared by its tracks.
    if (!writer_) writer_.emplace(track->second, voicing_, map_, true, song_.pass_starts);
    writer_->Into(track->second);
    writer_->Write(window_, note, tick, end_tick);
  }
  std::string Name() const {
    if (voice_ < kPsg1) return FmTrackName(voice_);
    if (voice_ < kNoise) return "PSG " + std::to_string(voice_ - kPsg1 + 1);
    return "PSG noise";
  }

  int voice_;
  const Voicing& voicing_;
  const TempoMap& map_;
  const HeardSong& song_;
  RecordWindow window_;
  NoteSplitter notes_;
  MelodicRecords melodic_;
  std::uint64_t records_;
  std::optional<FmDrumWriter> drums_;
  std::optional<TrackWriter> track_;
  std::optional<VoiceWriter> writer_;
  std::optional<Note> blip_;  // a note of no tick's length, not yet written
  std::uint64_t blip_tick_ = 0;
  // Of the map, where the last note's start and end were found: the next are at or after them.
  std::size_t start_segment_ = 0;
  std::size_t end_segment_ = 0;
  bool by_patch_;
  std::vector<std::pair<std::uint32_t, TrackWriter>> patch_tracks_;  // by patch, in order of first use
};

// Every voice's records, as logged, into its track as the song plays them.
class SongWriter {
 public:
  SongWriter(const HeardSong& song, std::array<std::unique_ptr<VoiceTrack>, kVoices>& tracks) : tracks_(tracks) {
    for (int voice = 0; voice < kVoices; ++voice) heard_.emplace_back(song, *this, voice);
    for (HeardVoice<SongWriter>& voice : heard_) voice.StartPass(0);
  }
  void StartPass(std::size_t pass) {
    for (HeardVoice<SongWriter>& voice : heard_) voice.StartPass(pass);
  }
  void FinishPass() {
    for (HeardVoice<SongWriter>& voice : heard_) voice.FinishPass();
  }
  // A logged record, heard as the song plays it: through heard_, back to Take as played.
  void TakeLogged(int voice, const VoiceRecord& record) { heard_[voice].Take(record); }
  void Take(int voice, const VoiceRecord& record) { tracks_[voice]->Take(record); }

 private:
  std::array<std::unique_ptr<VoiceTrack>, kVoices>& tracks_;
  std::vector<HeardVoice<SongWriter>> heard_;
};

// Hands a pass's logged records to the writer as logged ones.
class LoggedInto final : public RecordSink {
 public:
  explicit LoggedInto(SongWriter& writer) : writer_(writer) {}
  void Take(int voice, const VoiceRecord& record) override { writer_.TakeLogged(voice, record); }

 private:
  SongWriter& writer_;
};

}  // namespace

Result<std::vector<TrackWriter>> BuildTracks(SongSource& source, const LogInfo& info, const TrackOptions& options,
                                             const std::string& file_title, std::vector<PatchChoice>& patches,
                                             PlayedKit* played) {
  const std::uint64_t frame_samples = FrameSamplesOf(info);
  // The first pass: what must be known before anything is written.
  SongSurvey survey(info, frame_samples);
  if (auto passed = source.Pass(survey, true); !passed) return passed.error();
  const VoiceTimeline& log = source.facts();
  survey.Finish(log.end_sample);
  const HeardSong song = HeardSong::Of(info.loop_sample, log.end_sample, options.loops);
  LogInfo looped = info;
  if (song.loops && options.loops == 0) looped.loop_sample.reset();  // the intro alone: no loop to mark
  const std::vector<PatchUse> uses = survey.Uses(log.patches.size());
  patches = ChoosePatches(log.patches, uses, options.programs, options.fm_strikes);
  DacKit kit = DacKitOf(log);
  const NoiseKeyMap noise_keys = KeyDrums(kit, log, patches, uses, survey.noise_keys());
  if (played) {
    played->dac = kit.samples;
    played->noise_keys = noise_keys;
    for (int note = 0; note < kMidiNotes; ++note) played->noise_drums[note] = survey.noise_keys().plays(note);
    played->uses = uses;
  }
  const HeardDac dac(song, log.dac, std::move(kit.notes));
  // The intro alone keeps the metre and bar lines it has in the song: the map of the log as logged.
  const bool intro_alone = song.loops && options.loops == 0;
  const HeardSong as_logged = intro_alone ? HeardSong::Of(info.loop_sample, log.end_sample, 1) : song;
  // The onsets let go once the map is found: the tracks need the room.
  const TempoMap map = [&] {
    SongSurvey::HeardOnsets onsets = survey.TakeOnsets(as_logged, log.dac);
    const DacBarDrums drums = DacBarDrumsOf(kit, log.dac);
    return MapOf(onsets, as_logged, intro_alone ? info : looped, options, frame_samples, {drums.kicks, drums.snares});
  }();
  const std::uint64_t end_tick = map.TickOf(song.end);
  // The markers bound the first pass: the log's own end.
  const std::uint64_t loop_end_tick = song.loops ? map.TickOf(log.end_sample) : end_tick;

  std::array<Voicing, kVoices> voicings;
  std::array<std::unique_ptr<VoiceTrack>, kVoices> voices;
  for (int voice = 0; voice < kVoices; ++voice) {
    Voicing& voicing = voicings[voice];
    voicing = VoicingOf(voice, options.bend_range, frame_samples, dac.empty());
    voicing.patches = &patches;
    voicing.noise_keys = &noise_keys;
    if (voicing.melodic) FindTuning(survey.TimeAtPitches(voice, song, patches), voicing);
    const std::uint64_t records = survey.Records(voice) * std::max<std::size_t>(1, song.pass_starts.size());
    voices[voice] = std::make_unique<VoiceTrack>(voice, voicing, map, song, patches, records,
                                                 options.tracks == TrackMode::kPatch);
  }
  // Then the tracks, from the log as logged and again for each later pass of its loop.
  SongWriter writer(song, voices);
  LoggedInto logged(writer);
  const std::size_t passes = std::max<std::size_t>(1, song.pass_starts.size());
  for (std::size_t pass = 0; pass < passes; ++pass) {
    writer.StartPass(pass);
    if (auto passed = source.Pass(logged, false); !passed) return passed.error();
    writer.FinishPass();
  }
  std::vector<TrackWriter> tracks;
  tracks.push_back(Conductor(looped, file_title, map, loop_end_tick, end_tick));
  std::array<std::optional<TrackWriter>, kVoices> drums;
  for (int voice = 0; voice < kVoices; ++voice) voices[voice]->Finish(end_tick, tracks, drums[voice]);
  for (std::optional<TrackWriter>& track : drums)
    if (track) tracks.push_back(std::move(*track));
  if (!dac.empty()) WriteDac(tracks, dac, map, end_tick);
  return tracks;
}

}  // namespace korvane::faithful
