/*
 * Turns what is known of a log and its conversion into lines of text for the user. Each function
 * builds a string and returns it, leaving the printing to its caller. SummaryLine and InfoReport
 * get their times from TimeText, which works from sample counts, and pass file names, tag values
 * and warnings through Printable. PatchReport and DacReport indent their rows by two spaces as
 * InfoReport does, so the rows can stand below its own.
 */
#include "cli/file_report.h"

#include <cmath>

#include "cli/printable_text.h"
#include "io/output_target.h"

namespace korvane {

namespace {

constexpr std::uint64_t kHundredthsPerSecond = 100;
constexpr std::uint64_t kSecondsPerMinute = 60;
constexpr std::uint64_t kSecondsPerHour = 3600;

// Two digits, with a leading zero.
std::string TwoDigits(std::uint64_t value) {
  std::string digits = std::to_string(value);
  // Pads one digit only; the callers pass remainders below 100, so the result is two characters
  // wide.
  if (digits.size() < 2) digits.insert(digits.begin(), '0');
  return digits;
}

// A time in the log's own unit beside it: "0:45.07 (sample 1987746)", "1:12.90 (4374 frames)".
std::string TimeAndCount(std::uint64_t samples, bool vgm, bool position) {
  std::string count;
  if (vgm) {
    count = position ? "sample " + std::to_string(samples) : std::to_string(samples) + " samples";
  } else {
    // Whole frames only: a last, partial frame is dropped by the division.
    const std::uint64_t frames = samples / kSamplesPerFrame;
    count = position ? "frame " + std::to_string(frames) : std::to_string(frames) + " frames";
  }
  return TimeText(samples) + " (" + count + ")";
}

// The parts add up from left to right, as in "GYMX, packed, gzipped"; packing is told for GYM logs
// only, gzip for either format.
std::string FormatText(const LogInfo& info) {
  std::string format;
  if (info.format == LogFormat::kVgm) {
    format = "VGM " + info.version;
  } else {
    format = info.has_header ? "GYMX" : "GYM, no header";
    if (info.packed) format += ", packed";
  }
  return info.gzipped ? format + ", gzipped" : format;
}

}  // namespace

std::string TimeText(std::uint64_t samples) {
  // Multiplied before dividing, to keep the hundredths in whole numbers, and cut rather than
  // rounded: 59.999 seconds shows as 0:59.99, never as 0:60.00.
  const std::uint64_t hundredths = samples * kHundredthsPerSecond / kSampleRate;
  const std::uint64_t seconds = hundredths / kHundredthsPerSecond;
  const std::string within_minute =
      TwoDigits(seconds % kSecondsPerMinute) + "." + TwoDigits(hundredths % kHundredthsPerSecond);
  // Minutes have no leading zero until there are hours before them: 125 seconds begin "2:05", and
  // 3725 seconds begin "1:02:05".
  if (seconds < kSecondsPerHour) return std::to_string(seconds / kSecondsPerMinute) + ":" + within_minute;
  return std::to_string(seconds / kSecondsPerHour) + ":" + TwoDigits(seconds / kSecondsPerMinute % kSecondsPerMinute) +
         ":" + within_minute;
}

std::string SummaryLine(const std::string& input, const std::string& output, const ConvertedLog& converted) {
  const std::string shown_output = output == kStandardOutputName ? "standard output" : Printable(output);
  std::string line = Printable(input) + " -> " + shown_output + ": " + std::to_string(converted.events) + " events, " +
                     std::to_string(converted.frames) + " frames (" + TimeText(converted.samples) + ")";
  // Whichever of title and game comes first follows "; ", and a game after a title follows ", ".
  // With neither, the line ends after the time.
  const char* separator = "; ";
  if (!converted.info.title.empty()) {
    // The parentheses make a std::string first; without them the two character pointers would be
    // added, which does not compile.
    line += separator + ("song \"" + Printable(converted.info.title) + "\"");
    separator = ", ";
  }
  if (!converted.info.game.empty()) line += separator + ("game \"" + Printable(converted.info.game) + "\"");
  return line + "\n";
}

std::string InfoReport(const std::string& input, const LogInfo& info) {
  std::string report = Printable(input) + ":\n";
  const auto line = [&report](const std::string& name, const std::string& value) {
    report += "  " + name + ": " + value + "\n";
  };
  const bool vgm = info.format == LogFormat::kVgm;
  line("format", FormatText(info));
  if (vgm) {
    // A clock of 0 means that the log has no such chip, so it reads "none" rather than "0 Hz".
    const auto clock = [](std::uint32_t hz) { return hz == 0 ? std::string("none") : std::to_string(hz) + " Hz"; };
    line("YM2612", clock(info.fm_clock));
    line("SN76489", clock(info.psg_clock));
  }
  line("length", TimeAndCount(info.total_samples, vgm, false));
  std::string loop = info.loop_sample ? "from " + TimeAndCount(*info.loop_sample, vgm, true) : "none";
  // A loop that the log names but that was set aside is still told, next to the loop in use or
  // "none".
  if (info.short_loop_sample) {
    // A loop starting exactly at the end counts as past it: with 1000 samples in all, 1000 is past
    // the end and 999 is not.
    const bool past = *info.short_loop_sample >= info.total_samples;
    loop += " (the one named from " + TimeAndCount(*info.short_loop_sample, vgm, true) +
            (past ? " is past the end)" : " is less than a beat before the end)");
  }
  line("loop", loop);
  for (const LogTag& tag : info.tags) {
    if (!tag.value.empty()) line(tag.name, Printable(tag.value));  // a GYMX header has every field
  }
  for (const std::string& warning : info.warnings) line("warning", Printable(warning));
  return report;
}

// Patches are numbered from 1 by their place in the vector, and voices from 1 too, so first_voice
// 0 shows as "FM 1". Notes and programs are printed as stored. A drum has a note and its name, any
// other patch a family and a program.
std::string PatchReport(const std::vector<faithful::PatchChoice>& patches) {
  std::string report;
  for (std::size_t p = 0; p < patches.size(); ++p) {
    const faithful::PatchChoice& patch = patches[p];
    report += "  patch " + std::to_string(p + 1) + ": FM " + std::to_string(patch.first_voice + 1) + ", ";
    if (patch.drum) {
      report += "drum, note " + std::to_string(patch.drum_note) + " (" +
                std::string(faithful::DrumName(patch.drum_note)) + ")\n";
    } else {
      report += std::string(faithful::FamilyName(patch.family)) + ", program " + std::to_string(patch.program) + " (" +
                std::string(faithful::ProgramName(patch.program)) + ")\n";
    }
  }
  return report;
}

std::string DacReport(const faithful::DacKit& kit) {
  std::string report;
  for (std::size_t i = 0; i < kit.samples.size(); ++i) {
    const faithful::KitSample& sample = kit.samples[i];
    // kUnplaced marks a sample without a place, so it must be tested before the number is printed
    // as one.
    const std::uint64_t origin = sample.longest.origin;
    report += "  sample " + std::to_string(i + 1) + ": place " +
              (origin == faithful::kUnplaced ? std::string("none") : std::to_string(origin)) + ", " +
              std::to_string(sample.longest.length) + " bytes at " + std::to_string(std::lround(sample.rate)) + " Hz, " +
              std::to_string(sample.plays) + (sample.plays == 1 ? " play, " : " plays, ");
    // The instrument field does two jobs: kDrum marks a drum, and any other value is an index from
    // 0, so 0 shows as "PCM 1". The note is likewise a drum's note or an instrument's pitch.
    if (sample.instrument == faithful::kDrum) {
      report += std::string(faithful::DrumKindName(sample.kind)) + ", note " + std::to_string(sample.note) + " (" +
                std::string(faithful::DrumName(sample.note)) + ")\n";
    } else {
      report += "instrument, PCM " + std::to_string(sample.instrument + 1) + ", pitch " + std::to_string(sample.note) + "\n";
    }
  }
  return report;
}

}  // namespace korvane
