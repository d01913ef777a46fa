// FM patches a voice plays drums with: telling them by their sound and use, and writing their strikes as General MIDI drums on the percussion channel.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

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
// on two keys. Which drum: hi-hats and a crash for noise struck high, kicks for the lowest keys
// and for sweeps from low down, snares for noise in the middle, toms by pitch for the rest.
std::vector<std::uint8_t> FmDrumNotes(const std::vector<PatchSound>& sounds, const std::vector<PatchUse>& uses);

// An FM voice's records with the notes of drum patches silenced, so that its own track keeps
// its melodic notes alone: `records` itself when it plays no drum, else `kept`, filled here.
const RecordStore& MelodicRecords(const RecordStore& records, const std::vector<PatchChoice>& choices,
                                  RecordStore& kept);

// The track "FM n drums" on the percussion channel of FM voice `voice` (0-5), whose records are
// `records` and whose log ends at `end_sample`, if it plays drum patches: a note of the patch's
// drum for each of their notes (however its pitch sweeps), as long as the note, at the velocity
// of its loudest moment, at the ticks `map` gives its moments; the track ends at `end_tick`.
std::optional<TrackWriter> FmDrumTrack(int voice, const RecordStore& records, std::uint64_t end_sample,
                                       const std::vector<PatchChoice>& choices, const TempoMap& map, std::uint64_t end_tick);

}  // namespace korvane::faithful
