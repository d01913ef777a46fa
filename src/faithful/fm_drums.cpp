#include "faithful/fm_drums.h"

#include <algorithm>
#include <optional>

#include "faithful/drum_kinds.h"
#include "faithful/track_names.h"
#include "faithful/voice_math.h"
#include "midi/midi_messages.h"

namespace korvane::faithful {

namespace {

// ---- Telling a drum

// Too few notes to tell a drum from a melody's short notes.
constexpr std::uint32_t kLeastDrumNotes = 4;
// A drum's notes last this many frames at most (the median): drivers key off late.
constexpr double kMostDrumFrames = 24;
// Of its notes, at least this share on its two commonest keys, or falling an octave.
constexpr double kFixedShare = 0.9;
constexpr double kFallingShare = 0.5;
// Fixed keys tell a drum by themselves from this many notes on.
constexpr std::uint32_t kSureDrumNotes = 16;

// Which drum: the first row the patch fits, by its hiss, its noise, its sweep, the key its notes
// are struck on (the median) and their length in frames (the median). A noisy patch with a
// modulator far above its carrier that does not sweep hisses: its keys then say how bright the
// noise is, never that it is a kick, however low it is struck.
struct DrumRow {
  bool hisses;         // only for a patch that hisses
  bool noisy;          // only for a noisy patch
  bool falls;          // only for one that sweeps down an octave
  int least_key, most_key;
  double most_frames;
  std::uint8_t note;
};
constexpr double kLong = 1e9;
constexpr DrumRow kDrumTable[] = {
    // hisses noisy  falls  keys      frames  drum
    {true,  true,  false,  0, 127,   3,     42},  // Closed Hi Hat: a tick, wherever struck
    {true,  true,  false, 72, 127,   8,     42},  // Closed Hi Hat
    {true,  true,  false, 72, 127,  16,     46},  // Open Hi-Hat
    {true,  true,  false, 72, 127,  kLong,  49},  // Crash Cymbal 1
    {true,  true,  false,  0,  71,  kLong,  38},  // Acoustic Snare
    {false, true,  false, 72, 127,   8,     42},  // Closed Hi Hat
    {false, true,  false, 72, 127,  16,     46},  // Open Hi-Hat
    {false, true,  false, 72, 127,  kLong,  49},  // Crash Cymbal 1
    {false, false, true,   0,  59,  kLong,  36},  // Bass Drum 1: a sweep from low down
    {false, false, true,  60, 127,  kLong,  48},  // Hi-Mid Tom: a sweep from higher up
    {false, false, false,  0,  39,  kLong,  36},  // Bass Drum 1
    {false, true,  false, 40,  59,  kLong,  38},  // Acoustic Snare
    {false, true,  false, 60,  71,  kLong,  40},  // Electric Snare
    {false, false, false, 40,  46,  kLong,  41},  // Low Floor Tom
    {false, false, false, 47,  51,  kLong,  45},  // Low Tom
    {false, false, false, 52,  56,  kLong,  47},  // Low-Mid Tom
    {false, false, false, 57, 127,  kLong,  50},  // High Tom
};

}  // namespace

namespace {

enum class Evidence { kNone, kWeak, kSure };

Evidence DrumEvidence(const PatchSound& sound, const PatchUse& use) {
  if (use.notes < kLeastDrumNotes || use.median_frames > kMostDrumFrames) return Evidence::kNone;
  if (use.falling_share >= kFallingShare) return Evidence::kSure;
  if (use.two_key_share < kFixedShare || !sound.noisy) return Evidence::kNone;
  return use.notes >= kSureDrumNotes ? Evidence::kSure : Evidence::kWeak;
}

std::uint8_t DrumOf(const PatchSound& sound, const PatchUse& use) {
  const bool falls = use.falling_share >= kFallingShare;
  const bool hisses = sound.noisy && sound.metallic && !falls;
  for (const DrumRow& row : kDrumTable) {
    const bool fits = (!row.hisses || hisses) && (!row.noisy || sound.noisy) && (!row.falls || falls) && use.median_key >= row.least_key &&
                      use.median_key <= row.most_key && use.median_frames <= row.most_frames;
    if (fits) return row.note;
  }
  return 0;
}

}  // namespace

std::vector<std::uint8_t> FmDrumNotes(const std::vector<PatchSound>& sounds, const std::vector<PatchUse>& uses) {
  std::vector<Evidence> evidence(uses.size());
  std::uint8_t drumming_voices = 0;
  for (std::size_t p = 0; p < uses.size(); ++p) {
    evidence[p] = DrumEvidence(sounds[p], uses[p]);
    if (evidence[p] == Evidence::kSure) drumming_voices |= uses[p].voices;
  }
  std::vector<std::uint8_t> notes(uses.size());
  for (std::size_t p = 0; p < uses.size(); ++p) {
    const bool drum = evidence[p] == Evidence::kSure || (evidence[p] == Evidence::kWeak && (uses[p].voices & drumming_voices));
    if (drum) notes[p] = DrumOf(sounds[p], uses[p]);
  }
  return notes;
}

std::optional<std::uint8_t> RenderedDrumNote(const Ym2612Patch& patch, const PatchUse& use, const FmStrikeRender& render) {
  // The chip's pitch reaches no higher than about key 120.
  constexpr int kHighestKey = 120;
  const std::vector<std::int16_t> strike =
      render(patch, std::min(use.commonest_key, kHighestKey), use.falling_share >= kFallingShare);
  if (strike.empty()) return std::nullopt;
  return KindNotes(KindOf(FeaturesOfPoints(strike, kFmStrikeRate))).front();
}

// ---- The drums' notes

MelodicRecords::Kept MelodicRecords::Keep(const VoiceRecord& record) {
  const bool starts = record.sounding && (record.strike || !sounding_);
  sounding_ = record.sounding;
  if (starts) {
    in_drum_ = record.patch < choices_.size() && choices_[record.patch].drum;
    // One silent record in place of the drum's: the melody's note before it ends there.
    return in_drum_ ? Kept::kSilence : Kept::kRecord;
  }
  if (!record.sounding) in_drum_ = false;
  return in_drum_ ? Kept::kNothing : Kept::kRecord;
}

void FmDrumWriter::Take(const VoiceRecord& record) {
  const bool starts = record.sounding && (record.strike || !sounding_);
  sounding_ = record.sounding;
  if (open_ && (starts || !record.sounding)) End(record.sample);
  if (open_) {
    loudest_ = std::max(loudest_, record.level_db);
    return;
  }
  if (!starts || record.patch >= choices_.size() || !choices_[record.patch].drum) return;
  open_ = true;
  first_ = record;
  loudest_ = record.level_db;
}

namespace {
constexpr std::uint8_t kNoteOffVelocity = 64;
constexpr std::uint8_t kOn = midi::kNoteOn | midi::kPercussionChannel;
constexpr std::uint8_t kOff = midi::kNoteOff | midi::kPercussionChannel;
}  // namespace

void FmDrumWriter::End(std::uint64_t sample) {
  open_ = false;
  if (!track_) {
    track_.emplace(kStandardEvents);
    // Room for a note a record, untouched until written (see the DAC's track).
    constexpr std::size_t kBytesPerNote = 10;
    track_->Reserve(static_cast<std::size_t>(records_) * kBytesPerNote);
    track_->AppendMetaAt(0, midi::kMetaTrackName, FmTrackName(voice_) + " drums");
  }
  const DrumNote note{map_.TickOf(first_.sample), choices_[first_.patch].drum_note,
                  static_cast<std::uint8_t>(std::max(1, MidiLevel(loudest_)))};
  // A strike shorter than a tick waits for the next, which is the strike if it comes in the
  // same tick (a pass striking again what its first record strikes); else it lasts a tick.
  if (blip_ && blip_->tick != note.tick) WriteBlip();
  blip_.reset();
  const std::uint64_t off = map_.TickOf(sample);
  if (off == note.tick) {
    blip_ = note;
    return;
  }
  track_->AppendEventAt(note.tick, kOn, note.drum, note.velocity);
  track_->AppendEventAt(off, kOff, note.drum, kNoteOffVelocity);
}

void FmDrumWriter::WriteBlip() {
  track_->AppendEventAt(blip_->tick, kOn, blip_->drum, blip_->velocity);
  track_->AppendEventAt(blip_->tick + 1, kOff, blip_->drum, kNoteOffVelocity);
}

std::optional<TrackWriter> FmDrumWriter::Finish(std::uint64_t end_sample, std::uint64_t end_tick) {
  if (open_) End(end_sample);
  if (blip_ && blip_->tick < end_tick) WriteBlip();
  if (track_) track_->AppendEndOfTrackAt(end_tick);
  return std::move(track_);
}

}  // namespace korvane::faithful
