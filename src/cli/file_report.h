// The lines the command line prints on standard output about each file; names and tags in them
// are escaped (Printable), so that none can move the cursor or fake a line.
#pragma once

#include <cstdint>
#include <string>

#include <vector>

#include "conversion/convert_log.h"
#include "faithful/drum_notes.h"
#include "faithful/gm_programs.h"
#include "logs/log_info.h"

namespace korvane {

// `samples` at 44,100 Hz as a person reads a length: "1:12.90", minutes and seconds to the
// hundredth (cut, not rounded), "1:02:03.04" from an hour on.
std::string TimeText(std::uint64_t samples);

// "IN -> OUT: 3 events, 10 frames (0:00.16)" (OUT "standard output" for "-"), then
// `; song "S", game "G"` for the titles the log names.
std::string SummaryLine(const std::string& input, const std::string& output, const ConvertedLog& converted);

// "IN:" followed by one indented "name: value" line each: the format (packed, gzipped), a VGM's
// chips and clocks, the length as a time and in frames (GYM) or samples (VGM), where the loop
// starts in both, every tag that is not empty, and the warnings reading the log gave.
std::string InfoReport(const std::string& input, const LogInfo& info);

// One indented line for each FM patch: "  patch 1: FM 2, bass, program 39 (Synth Bass 2)", or for a
// drum "  patch 2: FM 3, drum, note 36 (Bass Drum 1)".
std::string PatchReport(const std::vector<faithful::PatchChoice>& patches);

// One indented line for each distinct DAC sample, in order of first play: "  sample 1: place
// 3398, 4364 bytes at 13323 Hz, 82 plays, kick, note 36 (Bass Drum 1)"; "place none" where the
// log names none; a sampled instrument "instrument, PCM 1, pitch 60".
std::string DacReport(const faithful::DacKit& kit);

}  // namespace korvane
