// What a log says about itself: its format, its tags, the chips it was made for and its loop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chips/genesis_timing.h"

namespace korvane {

enum class LogFormat : std::uint8_t { kGym, kVgm };

// One text tag, named as --info shows it ("song", "game (Japanese)", "ripper"...).
struct LogTag {
  std::string name;
  std::string value;
};

struct LogInfo {
  LogFormat format = LogFormat::kGym;
  bool has_header = false;  // GYM: a GYMX header; a VGM always has one
  bool packed = false;      // GYMX: the header says the commands are packed (zlib or gzip)
  bool gzipped = false;     // the whole file is gzip (a .vgz, or any log gzipped)
  std::string version;      // VGM: "1.50"; empty for GYM

  std::string title;         // the song's name; empty when the log names none
  std::string game;          // the game's name; empty when the log names none
  std::vector<LogTag> tags;  // every text tag in the log's own order, title and game among them

  std::uint32_t fm_clock = kNtscFmClock;    // Hz; 0 when the log declares no YM2612
  std::uint32_t psg_clock = kNtscPsgClock;  // Hz; 0 when the log declares no SN76489
  std::uint32_t rate = 0;                   // VGM: the frame rate the rip names (50, 60); 0 when unknown

  // Where the loop starts, in samples from the first command; empty when the log does not loop.
  std::optional<std::uint64_t> loop_sample;
  // Where a loop the log names starts that is none: less than a beat before its end, or past it.
  std::optional<std::uint64_t> short_loop_sample;
  // Length in samples: what the header declares before reading, what was read after.
  std::uint64_t total_samples = 0;

  // What was converted anyway but the user must hear of, each a cause without the file's name.
  std::vector<std::string> warnings;
};

// The samples of one of the log's frames: 882 where it names 50 Hz frames, else 735.
inline std::uint64_t FrameSamplesOf(const LogInfo& info) {
  return info.rate == kPalFrameRate ? kSamplesPerPalFrame : kSamplesPerFrame;
}

}  // namespace korvane
