// A song's voices held in memory, converted and measured as the faithful conversion does it
// from a log: what the tests and benchmarks hand the engine in place of a log.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "faithful/gm_programs.h"
#include "faithful/song_source.h"
#include "faithful/tempo_map.h"
#include "faithful/track_builder.h"
#include "faithful/voice_timeline.h"
#include "logs/log_info.h"
#include "midi/track_writer.h"

namespace korvane::faithful {

// A timeline held in memory, as a song source: the same records at every pass.
class TimelineSource : public SongSource {
 public:
  explicit TimelineSource(const VoiceTimeline& timeline) : timeline_(timeline) {}
  Result<void> Pass(RecordSink& sink, bool) override {
    for (int voice = 0; voice < kVoices; ++voice)
      for (const VoiceRecord& record : timeline_.voices[voice]) sink.Take(voice, record);
    return {};
  }
  const VoiceTimeline& facts() const override { return timeline_; }

 private:
  const VoiceTimeline& timeline_;
};

// The tracks BuildTracks makes of `timeline`, each FM patch's choice into `patches`.
std::vector<TrackWriter> BuildTracks(const VoiceTimeline& timeline, const LogInfo& info, const TrackOptions& options,
                                     const std::string& file_title);
std::vector<TrackWriter> BuildTracks(const VoiceTimeline& timeline, const LogInfo& info, const TrackOptions& options,
                                     const std::string& file_title, std::vector<PatchChoice>& patches);

// How each patch of `timeline` is played; `frame_samples` is the log's frame (735 or 882).
std::vector<PatchUse> PatchUses(const VoiceTimeline& timeline, std::uint64_t frame_samples);
// The choice of each patch of `timeline`.
std::vector<PatchChoice> ChoosePatches(const VoiceTimeline& timeline, ProgramMode mode, std::uint64_t frame_samples);

// The onsets of a timeline, sorted, as the tempo search reads them: every FM key-on and noise
// strike, every voice's start from silence, every DAC sample's start.
std::vector<std::uint64_t> NoteOnsets(const VoiceTimeline& timeline);
// The tempo map of the onsets of `timeline`.
TempoMap FindTempoMap(const VoiceTimeline& timeline, std::uint64_t frame_samples, std::optional<std::uint64_t> loop_sample);

// The share (0-1) of `onsets` within one frame (`frame_samples`) of a 16th note of `map` (from
// its first beat, and back into the lead-in): how well the map's grid holds the music. 0 for no
// onsets.
double OnSixteenths(const TempoMap& map, std::span<const std::uint64_t> onsets, std::uint64_t frame_samples);

}  // namespace korvane::faithful
