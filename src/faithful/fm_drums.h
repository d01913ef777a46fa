// FM patches a voice plays drums with: telling them by their sound and use, and writing their strikes as General MIDI drums on the percussion channel.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "faithful/fm_strike_render.h"
#include "faithful/gm_programs.h"
#include "faithful/tempo_map.h"
#include "faithful/voice_timeline.h"
#include "midi/track_writer.h"

namespace korvane::faithful {

// The General MIDI drum (35-81) each patch plays, or 0 for a patch that is no drum; `sounds`
// and `uses` are one per patch. A drum's notes last a few frames (the median) and fall an octave
// or more within a few frames of the strike, or are struck on one or two keys with a noisy
// sound (high feedback, a modulator at nearly full level). A patch of fewer notes on fixed keys
// is a drum only on a voice that plays another drum surely told: a melody's few notes are often
// on two keys. Which drum: a noisy patch with a modulator far above its carrier that does not
// sweep hisses: a tick is a closed hi-hat, a longer one struck high a hi-hat or a crash, any
// other a snare, however low its keys. Else hi-hats and a crash for noise struck high, kicks for
// the lowest keys and for sweeps from low down, snares for noise in the middle, toms by pitch
// for the rest. The note is its kind's usual one (KeyDrums keys it).
std::vector<std::uint8_t> FmDrumNotes(const std::vector<PatchSound>& sounds, const std::vector<PatchUse>& uses);

// The drum a drum patch sounds as: one strike `render` gives at the key the song strikes it at
// most (sweeping where most of its notes sweep), told by the kinds' table as a DAC sample is
// (FeaturesOfPoints, KindOf), on its kind's usual note (KeyDrums keys it). Empty when the
// render is.
std::optional<std::uint8_t> RenderedDrumNote(const Ym2612Patch& patch, const PatchUse& use, const FmStrikeRender& render);

// An FM voice's records with the notes of drum patches silenced, so that its own track keeps
// its melodic notes alone: each drum note's records become one silent record where it starts.
// An FM note runs from a strike (or the voice's coming out of silence) to the next strike or
// silence, all of one patch. Takes the records one at a time, in order.
class MelodicRecords {
 public:
  explicit MelodicRecords(const std::vector<PatchChoice>& choices) : choices_(choices) {}
  // What the melody keeps of `record`: the record, one silent record at its sample (of its
  // patch) in its place, or nothing.
  enum class Kept { kRecord, kSilence, kNothing };
  Kept Keep(const VoiceRecord& record);

 private:
  const std::vector<PatchChoice>& choices_;
  bool sounding_ = false;  // at the last record
  bool in_drum_ = false;   // the last record was of a drum note
};

// Writes the track "FM n drums" on the percussion channel of FM voice `voice` (0-5) from its
// records, taken one at a time in order, if it plays drum patches: a note of the patch's drum
// for each of their notes (however its pitch sweeps), as long as the note, at the velocity of
// its loudest moment, at the ticks `map` gives its moments.
class FmDrumWriter {
 public:
  // `records`: about as many as the voice will give, for the room the track takes.
  FmDrumWriter(int voice, const std::vector<PatchChoice>& choices, const TempoMap& map, std::uint64_t records)
      : voice_(voice), choices_(choices), map_(map), records_(records) {}
  void Take(const VoiceRecord& record);
  // The records end at `end_sample`: the track, ending at `end_tick`, if a drum played.
  std::optional<TrackWriter> Finish(std::uint64_t end_sample, std::uint64_t end_tick);

 private:
  // A drum note as written: where it starts, which drum, how loud.
  struct DrumNote {
    std::uint64_t tick;
    std::uint8_t drum;
    std::uint8_t velocity;
  };
  void End(std::uint64_t sample);
  void WriteBlip();

  int voice_;
  const std::vector<PatchChoice>& choices_;
  const TempoMap& map_;
  std::uint64_t records_;
  std::optional<TrackWriter> track_;
  bool open_ = false;  // a drum note is open
  bool sounding_ = false;
  VoiceRecord first_;
  float loudest_ = 0;
  std::optional<DrumNote> blip_;  // a note of no tick's length, not yet written
};

}  // namespace korvane::faithful
