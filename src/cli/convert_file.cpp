#include "cli/convert_file.h"

#include <sys/stat.h>

#include <span>

#include "conversion/gym_reader.h"
#include "conversion/korvane_module.h"
#include "midi/write_midi.h"

namespace korvane {

namespace {

// Walks the commands as the conversion's loop does; only called on a log that converted.
std::uint64_t CountFrames(std::span<const std::uint8_t> commands) {
  std::uint64_t frames = 0;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    switch (commands[i]) {
      case 0x00: ++frames; break;
      case 0x01:
      case 0x02: i += 2; break;
      case 0x03: i += 1; break;
      default: break;
    }
  }
  return frames;
}

// Skips a variable-length quantity at `i`, returning its value.
std::uint64_t ReadVariableLength(std::span<const std::uint8_t> track, std::size_t& i) {
  std::uint64_t value = 0;
  while (i < track.size()) {
    const std::uint8_t byte = track[i++];
    value = value << 7 | (byte & 0x7F);
    if (!(byte & 0x80)) break;
  }
  return value;
}

// Counts the channel events of a track written without running status; meta events (the
// end of track, the empty texts that carry very long deltas) are not counted.
std::uint64_t CountEvents(std::span<const std::uint8_t> track) {
  std::uint64_t events = 0;
  std::size_t i = 0;
  while (i < track.size()) {
    ReadVariableLength(track, i);
    if (i >= track.size()) break;
    const std::uint8_t status = track[i++];
    if (status == 0xFF) {
      ++i;  // meta type
      i += ReadVariableLength(track, i);
    } else {
      const bool one_data_byte = status >= 0xC0 && status <= 0xDF;  // program change, channel pressure
      i += one_data_byte ? 1 : 2;
      ++events;
    }
  }
  return events;
}

Result<void> CheckOutput(const std::string& output, bool replace) {
  struct stat info;
  if (::lstat(output.c_str(), &info) != 0) return {};  // absent, or the write will tell why not
  if (S_ISDIR(info.st_mode)) return Error{output, "is a folder, not a file"};
  if (!replace) return Error{output, "already exists; use -f to replace it"};
  return {};
}

}  // namespace

Result<ConvertedFile> ConvertFile(const std::string& input, const std::string& output, bool replace,
                                  StatusLine& status) {
  if (auto checked = CheckOutput(output, replace); !checked) return checked.error();

  basKorvane module;  // a fresh FM state for every file
  if (auto converted = ConvertGym(module, input, status); !converted) return converted.error();
  if (auto written = WriteMidi(module.TrackData, output, status); !written) return written.error();

  return ConvertedFile{CountEvents(module.TrackData.bytes()), CountFrames(module.GymData),
                       std::move(module.Tags)};
}

}  // namespace korvane
