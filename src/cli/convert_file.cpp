#include "cli/convert_file.h"

#include <span>

#include "conversion/gym_reader.h"
#include "conversion/korvane_module.h"
#include "cli/output_check.h"
#include "midi/midi_file.h"

namespace korvane {

namespace {

// Reads the variable-length quantity at `i` and moves `i` past it.
std::uint64_t ReadVariableLength(std::span<const std::uint8_t> track, std::size_t& i) {
  std::uint64_t value = 0;
  while (i < track.size()) {
    const std::uint8_t byte = track[i++];
    value = value << 7 | (byte & 0x7F);
    if (!(byte & 0x80)) break;
  }
  return value;
}

struct TrackCounts {
  std::uint64_t events = 0;
  std::uint64_t ticks = 0;
};

// One walk over a track written without running status: its channel events, and the ticks of
// all its delta times. Meta events (the end of track, the empty texts that carry very long
// deltas) add their ticks but are not counted as events.
TrackCounts CountTrack(std::span<const std::uint8_t> track) {
  TrackCounts counts;
  std::size_t i = 0;
  while (i < track.size()) {
    counts.ticks += ReadVariableLength(track, i);
    if (i >= track.size()) break;
    const std::uint8_t status = track[i++];
    if (status == 0xFF) {
      ++i;  // meta type
      i += ReadVariableLength(track, i);
    } else {
      const bool one_data_byte = status >= 0xC0 && status <= 0xDF;  // program change, channel pressure
      i += one_data_byte ? 1 : 2;
      ++counts.events;
    }
  }
  return counts;
}

// Until the writer streams into an OutputFile itself: WriteMidi's steps, into the file opened
// before the work, so that its final rename refuses to replace without `replace`.
Result<void> WriteMidiInto(OutputFile& file, const std::string& output, TrackBuffer& track, StatusLine& status) {
  status.SetText(kWritingMidiText);
  track.AppendEndOfTrack();
  if (track.size() > kMaxTrackBytes) {
    return Error{output, "the MIDI track would be " + std::to_string(track.size()) +
                             " bytes, more than a MIDI file can hold (4 GiB)"};
  }
  if (auto written = file.Write(BuildMidiFile(track)); !written) return written;
  if (auto committed = file.Commit(); !committed) return committed;
  status.SetText(kIdleText);
  return {};
}

}  // namespace

Result<ConvertedFile> ConvertFile(const std::string& input, const std::string& output, bool replace,
                                  StatusLine& status) {
  auto file = OpenOutput(output, replace);
  if (!file) return file.error();

  basKorvane module;  // a fresh FM state for every file
  if (auto converted = ConvertGym(module, input, status); !converted) return converted.error();
  // Every frame is one tick: those before the last event are in the deltas, the rest pending.
  const std::uint64_t trailing_frames = module.PendingDelta;
  if (auto written = WriteMidiInto(*file, output, module.TrackData, status); !written) return written.error();

  const TrackCounts counts = CountTrack(module.TrackData.bytes());
  return ConvertedFile{counts.events, counts.ticks + trailing_frames, std::move(module.Tags)};
}

}  // namespace korvane
