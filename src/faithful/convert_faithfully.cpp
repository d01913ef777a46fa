#include "faithful/convert_faithfully.h"

#include <filesystem>

#include "faithful/faithful_interpreter.h"
#include "faithful/tfi_export.h"
#include "faithful/track_builder.h"
#include "logs/read_log.h"

namespace korvane {

namespace {

std::string BaseName(const std::string& file) { return std::filesystem::path(file).stem().string(); }

}  // namespace

Result<ConvertedLog> ConvertFaithfully(LoadedLog log, const std::string& file_name, MidiFileWriter& file,
                                       const FaithfulOptions& options, StatusLine& status) {
  if (options.bend_range < faithful::kLeastBendRange || options.bend_range > faithful::kMostBendRange) {
    return Error{file_name,
                 "the pitch-bend range must be 1 to 24 semitones, not " + std::to_string(options.bend_range)};
  }
  if (options.loops < 0 || options.loops > faithful::kMostLoops) {
    return Error{file_name, "the loop is written 0 to 100 times, not " + std::to_string(options.loops)};
  }
  faithful::FaithfulInterpreter interpreter;
  if (auto decoded = DecodeLog(log, file_name, interpreter, status); !decoded) return decoded.error();

  status.SetText(kWritingMidiText);
  status.ProcessPendingEvents();  // the file takes a while to build: the line says so meanwhile
  faithful::VoiceTimeline& timeline = interpreter.Finish();
  const faithful::TrackOptions track_options{.bend_range = options.bend_range, .tempo = options.tempo, .bpm = options.bpm,
                                                .loops = options.loops, .programs = options.programs};
  std::vector<TrackWriter> tracks = faithful::BuildTracks(timeline, log.info, track_options, BaseName(file_name));
  ConvertedLog report{0, log.info.total_samples / kSamplesPerFrame, std::move(log.info), {}, {}};
  for (const TrackWriter& track : tracks) report.events += track.events() + track.meta_events();
  if (auto written = file.WriteTracks(faithful::kFormat, faithful::kTicksPerQuarter, tracks); !written) return written.error();
  if (!options.patches_folder.empty()) {
    if (auto written = faithful::WriteTfiFiles(timeline, BaseName(file_name), options.patches_folder); !written)
      return written.error();
  }
  if (auto committed = file.Finish(); !committed) return committed.error();
  status.SetText(kIdleText);
  report.warnings = WarningsOf(report.info, file_name);
  return report;
}

Result<std::vector<faithful::PatchChoice>> ChooseFaithfulPatches(LoadedLog& log, const std::string& file_name,
                                                                 const FaithfulOptions& options, StatusLine& status) {
  faithful::FaithfulInterpreter interpreter;
  if (auto decoded = DecodeLog(log, file_name, interpreter, status); !decoded) return decoded.error();
  const std::uint64_t frame_samples = log.info.rate == kPalFrameRate ? kSamplesPerPalFrame : kSamplesPerFrame;
  return faithful::ChoosePatches(interpreter.Finish(), options.programs, frame_samples);
}

}  // namespace korvane
