// The faithful file's tracks from the voices' timeline: the conductor, then one track per voice that sounds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "faithful/gm_programs.h"
#include "faithful/voice_timeline.h"
#include "logs/log_info.h"
#include "midi/track_writer.h"

namespace korvane::faithful {

inline constexpr std::uint16_t kFormat = 1;              // tracks played together
inline constexpr std::uint16_t kDivision = 480;          // ticks per quarter note
inline constexpr std::uint32_t kTempo = 400000;          // us per quarter note: 1,200 ticks a second
inline constexpr std::uint64_t kTicksPerSecond = 1200;
inline constexpr int kLeastBendRange = 1;                // semitones
inline constexpr int kMostBendRange = 24;

// The tick of a sample at 44,100 Hz: round(sample x 1200 / 44100), from the absolute position.
inline std::uint64_t TickOfSample(std::uint64_t sample) { return (sample * 8 + 147) / 294; }

// The tracks in file order: the conductor ("title", or `file_title` when the log names none;
// the other tags as text; tempo, 4/4, the loop's markers and CC111), then "FM 1"-"FM 6"
// (channels 1-6, each FM patch's program chosen by `programs`), "PSG 1"-"PSG 3" (7-9), "PSG
// noise", the FM voices' drums ("FM 3 drums") and "DAC" (10), each only if it plays a note.
// `bend_range` is 1-24 semitones.
std::vector<TrackWriter> BuildTracks(const VoiceTimeline& timeline, const LogInfo& info, int bend_range,
                                  const std::string& file_title, ProgramMode programs = ProgramMode::kSound);

// The track name of FM voice 0-5, as the tracks and the patch files are named.
std::string FmTrackName(int voice);

}  // namespace korvane::faithful
