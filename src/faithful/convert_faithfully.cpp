/*
 * Turns a loaded log into a MIDI file with optional patch files, or only works out what each FM
 * patch is played as. Both paths replay the log through a FaithfulInterpreter, finish its
 * VoiceTimeline and derive their results from that. The converting path hands the tracks to the
 * MIDI writer and prepares the patch files before it commits anything, the MIDI file first. A
 * failing step returns its Error at once, so the later steps do not run.
 */
#include "faithful/convert_faithfully.h"

#include <filesystem>
#include <optional>

#include "faithful/faithful_interpreter.h"
#include "faithful/gym_pieces.h"
#include "faithful/patch_files/patch_files.h"
#include "faithful/track_builder.h"
#include "io/file_names.h"
#include "io/output_file_set.h"
#include "logs/read_log.h"

namespace korvane {

namespace {

// Drops the folders and only the last extension: "logs/a.b.vgm" gives "a.b".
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
  faithful::FaithfulInterpreter interpreter(options.resident_record_bytes);
  if (auto decoded = faithful::DecodeFaithfully(log, file_name, interpreter, status); !decoded) return decoded.error();

  status.SetText(kWritingMidiText);
  status.ProcessPendingEvents();  // the file takes a while to build: the line says so meanwhile
  // Finish records the last pending states and closes the last DAC sample, so it has to follow the
  // decoding. The result refers into the interpreter, which must outlive every use of it below.
  faithful::VoiceTimeline& timeline = interpreter.Finish();
  const faithful::TrackOptions track_options{.bend_range = options.bend_range, .tempo = options.tempo, .bpm = options.bpm,
                                                .loops = options.loops, .programs = options.programs};
  // Chosen once, as the tracks are built: they and the patch files' WOPN bank place the
  // patches alike.
  std::vector<faithful::PatchChoice> patch_choices;
  std::vector<TrackWriter> tracks =
      faithful::BuildTracks(timeline, log.info, track_options, BaseName(file_name), patch_choices);
  // Records that could not be kept read as silence: the tracks made of them do not stand.
  if (timeline.spill->failed()) return Error{file_name, timeline.spill->error()};
  // The braces evaluate left to right, so total_samples is read before log.info is moved from.
  // From here on only report.info holds the log's data.
  ConvertedLog report{0, log.info.total_samples / kSamplesPerFrame, std::move(log.info), {}, {}};
  for (const TrackWriter& track : tracks) report.events += track.events() + track.meta_events();
  if (auto written = file.WriteTracks(faithful::kFormat, faithful::kTicksPerQuarter, tracks); !written) return written.error();
  std::vector<std::string> patch_notes;
  // Declared outside the block because the set is filled before the MIDI file is committed but
  // moved into place after it. It stays empty when no folder is given or no patch file was made.
  std::optional<OutputFileSet> patch_files;
  if (!options.patches_folder.empty()) {
    const std::string& folder = options.patches_folder;
    faithful::PatchFiles patches =
        faithful::MakePatchFiles(timeline, BaseName(file_name), options.patch_formats, LongestNameIn(folder),
                                 patch_choices);
    patch_notes = std::move(patches.notes);
    if (!patches.files.empty()) {
      auto set = OutputFileSet::Open(folder, {.replace = options.replace});
      if (!set) return set.error();
      for (const faithful::PatchFile& patch : patches.files)
        if (auto added = set->Add(patch.name, patch.bytes); !added) return added.error();
      patch_files.emplace(std::move(*set));
    }
  }
  // Up to here a return leaves the MIDI file uncommitted; past it, only the patch files' own
  // commit can still fail.
  if (auto committed = file.Finish(); !committed) return committed.error();
  if (patch_files) {
    if (auto moved = patch_files->Commit(); !moved) return moved.error();
  }
  status.SetText(kIdleText);
  report.warnings = WarningsOf(report.info, file_name);
  for (const std::string& note : patch_notes) report.warnings.push_back(file_name + ": warning: " + note);
  return report;
}

Result<std::vector<faithful::PatchChoice>> ChooseFaithfulPatches(LoadedLog& log, const std::string& file_name,
                                                                 const FaithfulOptions& options, StatusLine& status) {
  faithful::FaithfulInterpreter interpreter(options.resident_record_bytes);
  if (auto decoded = faithful::DecodeFaithfully(log, file_name, interpreter, status); !decoded) return decoded.error();
  const faithful::VoiceTimeline& timeline = interpreter.Finish();
  std::vector<faithful::PatchChoice> choices = faithful::ChoosePatches(timeline, options.programs, FrameSamplesOf(log.info));
  // Checked after ChoosePatches, so that a failure while it reads the records back is caught too.
  if (timeline.spill->failed()) return Error{file_name, timeline.spill->error()};
  return choices;
}

}  // namespace korvane
