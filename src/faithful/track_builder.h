// The faithful file's tracks from the voices' timeline: the conductor, then one track per voice that sounds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "faithful/drum_notes.h"
#include "faithful/fm_strike_render.h"
#include "faithful/gm_programs.h"
#include "faithful/song_source.h"
#include "faithful/tempo_map.h"
#include "faithful/voice_timeline.h"
#include "logs/log_info.h"
#include "midi/track_writer.h"

namespace korvane::faithful {

inline constexpr std::uint16_t kFormat = 1;              // tracks played together
inline constexpr int kLeastBendRange = 1;                // semitones
inline constexpr int kMostBendRange = 24;

// Which time grid the file's ticks follow.
enum class TempoMode {
  kAuto,    // the tempo map found from the song's note onsets (FindTempoMap)
  kFrames,  // 150 bpm 4/4, a frame 20 ticks (FramesTempoMap)
  kFixed,   // one tempo, `TrackOptions::bpm` (FixedTempoMap)
};

// Which notes a track holds.
enum class TrackMode {
  kVoice,  // a voice's, "FM 1"
  // An FM voice's of one patch, "FM 1 patch 3 (brass)": each track one program, and where it
  // takes the channel over from another, the bend and expression standing: it plays alike alone.
  kPatch,
};

struct TrackOptions {
  int bend_range = 2;  // semitones, 1-24
  TempoMode tempo = TempoMode::kAuto;
  double bpm = 120;    // with kFixed: quarter notes a minute
  // Where the log loops: 1 writes it as logged, N the loop N times over (the markers on the
  // first pass), 0 stops where the loop starts. Every note sounding at a pass's start is struck
  // again there with its program, bend and expression. Ignored for a log that does not loop.
  int loops = 1;
  ProgramMode programs = ProgramMode::kSound;  // how the FM patches' programs are chosen
  TrackMode tracks = TrackMode::kVoice;
  FmStrikeRender fm_strikes{};  // heard to tell each FM drum patch's drum; empty: its registers tell
};

inline constexpr int kMostLoops = 100;

// The programs and banks the tracks select beside the FM patches' (PatchChoice::bank): the PSG's
// tones General MIDI's "Lead 1 (square)"; the DAC's instruments, "PCM 1" on, program 0 (what a
// channel plays unselected) of a bank of their own each, the seventh and later sharing the last.
inline constexpr std::uint8_t kPsgProgram = 80;
inline constexpr int kPcmTracks = 6;
inline constexpr std::uint8_t kFirstPcmBank = kLastPatchBank + 1;

// What the tracks strike besides the FM patches' programs, for a bank of the song's own sounds.
struct PlayedKit {
  std::vector<KitSample> dac;  // the DAC's samples as keyed (KeyDrums), in order of first play
  NoiseKeyMap noise_keys{};    // the key each noise drum is written on
  std::array<bool, 128> noise_drums{};  // the noise drums struck, by drum note
  std::vector<PatchUse> uses;  // how each FM patch is played
};

// The tracks in file order: the conductor ("title", or `file_title` when the log names none;
// the other tags as text; the tempo map's tempo events and time signatures, the loop's markers
// and CC111), then "FM 1"-"FM 6" (channels 1-6, each FM patch's program chosen by
// `options.programs`; by `options.tracks`, a track for each patch a voice plays, in order of
// first use, on the voice's channel), "PSG 1"-"PSG 3" (7-9), "PSG noise", the FM voices' drums ("FM 3 drums")
// and "DAC" (10), each only if it plays a note. Every event sits at the tick of its moment under
// the map (TempoMap::TickOf), written with kTicksPerQuarter ticks a quarter note. Each FM patch's program and drum are chosen into `patches` on the way (from the log as logged:
// the passes of a loop hold no patches of their own), one per patch. The song is read in
// passes: a first that learns the patches, the voices' tuning, the onsets of the tempo map and
// the DAC's samples, then one that writes the tracks, and one more for each later pass of the
// loop. Keeps no voice's records but those of its sounding note. Errors are the source's.
// With `played`, also tells what the drums and the DAC's instruments are.
Result<std::vector<TrackWriter>> BuildTracks(SongSource& source, const LogInfo& info, const TrackOptions& options,
                                             const std::string& file_title, std::vector<PatchChoice>& patches,
                                             PlayedKit* played = nullptr);

}  // namespace korvane::faithful
