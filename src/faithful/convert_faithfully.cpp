#include "faithful/convert_faithfully.h"

#include <filesystem>
#include <optional>

#include "faithful/faithful_interpreter.h"
#include "faithful/smf_writer.h"
#include "faithful/tfi_export.h"
#include "faithful/track_builder.h"
#include "logs/read_log.h"

namespace korvane {

namespace {

using faithful::FaithfulInterpreter;

std::string BaseName(const std::string& file) { return std::filesystem::path(file).stem().string(); }

Result<FaithfulResult> Finish(FaithfulInterpreter& interpreter, LogInfo info, const std::string& file,
                              const FaithfulOptions& options, StatusLine& status) {
  status.SetText(kWritingMidiText);
  status.ProcessPendingEvents();  // the file takes a while to build: the line says so meanwhile
  faithful::VoiceTimeline& timeline = interpreter.Finish();
  const std::vector<faithful::SmfTrack> tracks =
      faithful::BuildTracks(timeline, info, options.bend_range, BaseName(file));
  FaithfulResult result;
  for (const auto& track : tracks) result.events += track.events();
  result.midi = faithful::BuildSmfFile(faithful::kDivision, tracks);
  if (!options.patches_folder.empty()) {
    if (auto written = faithful::WriteTfiFiles(timeline, BaseName(file), options.patches_folder); !written)
      return written.error();
  }
  result.info = std::move(info);
  return result;
}

std::optional<Error> CheckOptions(const std::string& file, const FaithfulOptions& options) {
  if (options.bend_range < faithful::kLeastBendRange || options.bend_range > faithful::kMostBendRange)
    return Error{file, "the pitch-bend range must be 1 to 24 semitones, not " + std::to_string(options.bend_range)};
  return std::nullopt;
}

}  // namespace

Result<FaithfulResult> ConvertFaithfully(const std::string& input, const FaithfulOptions& options, StatusLine& status) {
  if (auto bad = CheckOptions(input, options)) return *bad;
  FaithfulInterpreter interpreter;
  status.SetText(kReadingGymText);
  auto info = ReadLog(input, interpreter, status);
  if (!info) return info.error();
  return Finish(interpreter, std::move(*info), input, options, status);
}

Result<ConvertedLog> ConvertFaithfullyInto(const std::string& input, OutputFile& output, const FaithfulOptions& options,
                                           StatusLine& status) {
  auto made = ConvertFaithfully(input, options, status);
  if (!made) return made.error();
  if (auto written = output.Write(made->midi); !written) return written.error();
  if (auto committed = output.Commit(); !committed) return committed.error();
  status.SetText(kIdleText);
  ConvertedLog report{made->events, made->info.total_samples / kSamplesPerFrame, std::move(made->info), {}, {}};
  for (const std::string& warning : report.info.warnings) report.warnings.push_back(input + ": warning: " + warning);
  return report;
}

Result<FaithfulResult> ConvertFaithfullyBytes(std::vector<std::uint8_t> bytes, const std::string& file,
                                              const FaithfulOptions& options, StatusLine& status) {
  if (auto bad = CheckOptions(file, options)) return *bad;
  auto log = LoadLog(std::move(bytes), file);
  if (!log) return log.error();
  FaithfulInterpreter interpreter;
  if (auto decoded = DecodeLog(*log, file, interpreter, status); !decoded) return decoded.error();
  return Finish(interpreter, std::move(log->info), file, options, status);
}

}  // namespace korvane
