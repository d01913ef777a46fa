/*
 * Works out where a loop's passes start and the song ends, then counts the DAC plays heard from
 * those passes.
 */
#include "faithful/heard_song.h"

namespace korvane::faithful {

HeardSong HeardSong::Of(std::optional<std::uint64_t> loop_sample, std::uint64_t log_end, int loops) {
  HeardSong song;
  song.log_end = log_end;
  song.end = log_end;
  song.loops = loop_sample && *loop_sample < log_end;
  if (!song.loops) return song;
  song.loop = *loop_sample;
  const std::uint64_t length = log_end - song.loop;  // of a pass
  // A loop from 100 to 300 played three times ends at 700, its passes starting at 100, 300 and
  // 500.
  song.end = loops == 0 ? song.loop : log_end + static_cast<std::uint64_t>(loops - 1) * length;
  for (int k = 0; k < loops; ++k)
    song.pass_starts.push_back(k == 0 ? song.loop : log_end + static_cast<std::uint64_t>(k - 1) * length);
  return song;
}

HeardDac::HeardDac(const HeardSong& song, const std::vector<DacSample>& samples, std::vector<DacNote> notes)
    : song_(song), samples_(samples), notes_(std::move(notes)) {
  if (!song.loops) {
    plays_ = samples.size();
    return;
  }
  // Must match the plays ForEach makes: with no passes, samples from the loop on add none.
  for (const DacSample& sample : samples) plays_ += sample.start < song.loop ? 1 : song.pass_starts.size();
}

}  // namespace korvane::faithful
