/*
 * Runs a timeline held in memory through the same engine calls that a log goes through, then
 * measures how well a tempo map fits it. Track building wraps the timeline as a song source, while
 * patch choices come from a counter fed record by record. The tempo search sees only a sorted list
 * of onsets, and the same kind of list, set against the finished map, gives the share that lands
 * on 16ths.
 */
#include "timeline_song.h"

#include <algorithm>
#include <cmath>

namespace korvane::faithful {

namespace {

constexpr std::uint32_t kTicksPerSixteenth = kTicksPerQuarter / 4;

}  // namespace

std::vector<TrackWriter> BuildTracks(const VoiceTimeline& timeline, const LogInfo& info, const TrackOptions& options,
                                     const std::string& file_title) {
  std::vector<PatchChoice> patches;
  return BuildTracks(timeline, info, options, file_title, patches);
}

std::vector<TrackWriter> BuildTracks(const VoiceTimeline& timeline, const LogInfo& info, const TrackOptions& options,
                                     const std::string& file_title, std::vector<PatchChoice>& patches) {
  TimelineSource source(timeline);
  auto tracks = BuildTracks(source, info, options, file_title, patches);
  return tracks ? std::move(*tracks) : std::vector<TrackWriter>{};  // a timeline in memory never fails
}

std::vector<PatchUse> PatchUses(const VoiceTimeline& timeline, std::uint64_t frame_samples) {
  PatchUseCounter counter(frame_samples);
  for (int voice = 0; voice < kFmChannels; ++voice)
    for (const VoiceRecord& record : timeline.voices[voice]) counter.Take(voice, record);
  // Finish gets the timeline's end once all records are in, and before Uses is asked for the
  // result.
  counter.Finish(timeline.end_sample);
  return counter.Uses(timeline.patches.size());
}

std::vector<PatchChoice> ChoosePatches(const VoiceTimeline& timeline, ProgramMode mode, std::uint64_t frame_samples) {
  return ChoosePatches(timeline.patches, PatchUses(timeline, frame_samples), mode);
}

TempoMap FindTempoMap(const VoiceTimeline& timeline, std::uint64_t frame_samples, std::optional<std::uint64_t> loop_sample) {
  const std::vector<std::uint64_t> onsets = NoteOnsets(timeline);
  return FindTempoMap(OnsetLog{onsets, frame_samples, timeline.end_sample, loop_sample});
}

std::vector<std::uint64_t> NoteOnsets(const VoiceTimeline& timeline) {
  std::vector<std::uint64_t> onsets;
  for (const VoiceRecords& records : timeline.voices) {
    bool sounding = false;
    for (const VoiceRecord& r : records) {
      // A strike counts even while the voice sounds; other changes count only after silence.
      // Sounding records at 0, 735 (no strike) and 1470 (strike) give onsets 0 and 1470.
      if (r.sounding && (r.strike || !sounding)) onsets.push_back(r.sample);
      sounding = r.sounding;
    }
  }
  for (const DacSample& sample : timeline.dac) onsets.push_back(sample.start);
  // Equal onsets stay, so a chord of three voices weighs three times in the share.
  std::sort(onsets.begin(), onsets.end());
  return onsets;
}

double OnSixteenths(const TempoMap& map, std::span<const std::uint64_t> onsets, std::uint64_t frame_samples) {
  if (onsets.empty()) return 0;
  const double frame = static_cast<double>(frame_samples);
  std::size_t on = 0;
  const auto first_beat = static_cast<std::int64_t>(map.first_beat_tick);
  for (const std::uint64_t s : onsets) {
    // Signed, since an onset in the lead-in comes before the first beat: tick 30 with the beat at
    // 240 gives -210, which floors to two 16ths back, tick 0.
    const auto from_beat = static_cast<std::int64_t>(map.TickOf(s)) - first_beat;
    constexpr auto kSixteenth = static_cast<std::int64_t>(kTicksPerSixteenth);
    // The 16th at or before, floored also into the lead-in, and the one after.
    const std::int64_t below = first_beat + (from_beat >= 0 ? from_beat / kSixteenth : -((-from_beat + kSixteenth - 1) / kSixteenth)) * kSixteenth;
    const double at = static_cast<double>(s);
    double nearest = std::abs(map.SampleOf(static_cast<std::uint64_t>(below + kSixteenth)) - at);
    // With a first beat at tick 100, an onset at 30 has its lower 16th at -20, which would wrap
    // when cast, so only the one after counts.
    if (below >= 0) nearest = std::min(nearest, std::abs(map.SampleOf(static_cast<std::uint64_t>(below)) - at));
    if (nearest <= frame + 0.5) ++on;  // half a sample for the rounding of the tempos
  }
  return static_cast<double>(on) / static_cast<double>(onsets.size());
}

}  // namespace korvane::faithful
