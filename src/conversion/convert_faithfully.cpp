#include "conversion/convert_faithfully.h"

#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>

#include "faithful/faithful_interpreter.h"
#include "faithful/heard_song.h"
#include "faithful/patch_files/patch_files.h"
#include "faithful/song_survey.h"
#include "faithful/track_builder.h"
#include "io/file_names.h"
#include "io/output_file_set.h"
#include "io/output_target.h"
#include "logs/read_log.h"
#include "soundfont/fm_render.h"
#include "soundfont/log_soundfont.h"

namespace korvane {

namespace {

std::string BaseName(const std::string& file) { return std::filesystem::path(file).stem().string(); }

// A drum patch's strike as the chip's emulator plays it: long enough for its attack, body and
// fall (the kinds' features read the first 200 ms at most), short for the time it costs.
// Each strike is rendered once a run and remembered: a render costs about what converting a
// whole song does, and a soundtrack's songs share their driver's drum patches. The last
// kRememberedStrikes are kept (17 KiB each), for the batch's threads and the window alike.
std::vector<std::int16_t> RenderFmStrike(const Ym2612Patch& patch, int key, bool falls) {
  constexpr double kStrikeSeconds = 0.2;
  constexpr std::size_t kRememberedStrikes = 64;
  struct Strike {
    Ym2612Patch patch;
    int key;
    bool falls;
    std::vector<std::int16_t> points;
  };
  static std::mutex lock;
  static std::deque<Strike> heard;
  {
    const std::lock_guard<std::mutex> held(lock);
    for (const Strike& strike : heard)
      if (strike.patch == patch && strike.key == key && strike.falls == falls) return strike.points;
  }
  auto rendered = soundfont::RenderFmStrike(patch, key, falls, kStrikeSeconds);
  // Unheard, the patch's registers tell its drum instead.
  std::vector<std::int16_t> points = rendered ? std::move(*rendered) : std::vector<std::int16_t>{};
  const std::lock_guard<std::mutex> held(lock);
  if (heard.size() == kRememberedStrikes) heard.pop_front();
  heard.push_back({patch, key, falls, points});
  return points;
}

// The log decoded again for each pass over it, inflated once before the first: the first reports
// its progress and completes the log's LogInfo; the later ones leave both alone and the DAC
// unmeasured.
class LogSource : public faithful::SongSource {
 public:
  LogSource(LoadedLog& log, const std::string& file, StatusLine& status) : log_(log), file_(file), status_(status) {}

  Result<void> Pass(faithful::RecordSink& sink, bool first) override {
    faithful::FaithfulInterpreter interpreter(sink, first);
    if (first) {
      // Inflated once, then decoded from memory as often as the passes need.
      auto warnings = InflateWhole(log_, file_);
      if (!warnings) return warnings.error();
      if (auto decoded = DecodeLog(log_, file_, interpreter, status_); !decoded) return decoded;
      log_.info.warnings.insert(log_.info.warnings.end(), warnings->begin(), warnings->end());
      facts_ = std::move(interpreter.Finish());
      return {};
    }
    if (!writing_shown_) {
      writing_shown_ = true;
      status_.SetText(kWritingMidiText);
      status_.ProcessPendingEvents();  // the tracks take a while: the line says so meanwhile
    }
    const LogInfo info = log_.info;
    UnwatchedStatus unwatched;
    auto decoded = DecodeLog(log_, file_, interpreter, unwatched);
    log_.info = info;
    if (!decoded) return decoded;
    interpreter.Finish();
    return {};
  }
  const faithful::VoiceTimeline& facts() const override { return facts_; }

 private:
  LoadedLog& log_;
  const std::string& file_;
  StatusLine& status_;
  faithful::VoiceTimeline facts_;
  bool writing_shown_ = false;
};

// Without `replace`, a patch file of this log already in the folder: told before any work,
// not once the log is converted.
Result<void> CheckNoPatchFileThere(const FaithfulOptions& options, const std::string& title) {
  if (options.patches_folder.empty() || options.replace) return {};
  const std::size_t longest = LongestNameIn(options.patches_folder);
  std::error_code error;
  std::optional<std::filesystem::path> first;  // by name, whatever order the folder lists them in
  for (const auto& entry : std::filesystem::directory_iterator(options.patches_folder, error)) {
    const std::string name = entry.path().filename().string();
    if (faithful::IsPatchFileName(name, title, options.patch_formats, longest) && (!first || entry.path() < *first))
      first = entry.path();
  }
  if (first) return Error{first->string(), std::string(kAlreadyExists), ErrorKind::kExists};
  return {};  // an unreadable folder says so when its files are written
}

}  // namespace

Result<ConvertedLog> ConvertFaithfully(LoadedLog log, const std::string& file_name, MidiFileWriter& file,
                                       const FaithfulOptions& options, StatusLine& status, OutputGroup& outputs,
                                       OutputFile* soundfont) {
  if (options.bend_range < faithful::kLeastBendRange || options.bend_range > faithful::kMostBendRange) {
    return Error{file_name,
                 "the pitch-bend range must be 1 to 24 semitones, not " + std::to_string(options.bend_range)};
  }
  if (options.loops < 0 || options.loops > faithful::kMostLoops) {
    return Error{file_name, "the loop is written 0 to 100 times, not " + std::to_string(options.loops)};
  }
  if (auto free = CheckNoPatchFileThere(options, BaseName(file_name)); !free) return free.error();
  LogSource source(log, file_name, status);
  const faithful::TrackOptions track_options{.bend_range = options.bend_range, .tempo = options.tempo, .bpm = options.bpm,
                                                .loops = options.loops, .programs = options.programs,
                                                .tracks = options.tracks, .fm_strikes = RenderFmStrike};
  // Chosen once, as the tracks are built: they and the patch files' WOPN bank place the
  // patches alike.
  std::vector<faithful::PatchChoice> patch_choices;
  faithful::PlayedKit kit;
  auto built = faithful::BuildTracks(source, log.info, track_options, BaseName(file_name), patch_choices,
                                     soundfont ? &kit : nullptr);
  if (!built) return built.error();
  // Known once the first pass has decoded the log: the intro alone of a song looping from its
  // start would be an empty file.
  if (options.loops == 0 && log.info.loop_sample == 0 && source.facts().end_sample > 0)
    return Error{file_name, "it loops from its start, so it has no intro to write alone (--loops 0)"};
  std::vector<TrackWriter>& tracks = *built;
  const faithful::VoiceTimeline& timeline = source.facts();
  // With its loop written more or fewer times, the file does not last as long as the log.
  const std::uint64_t played = faithful::HeardSong::Of(log.info.loop_sample, timeline.end_sample, options.loops).end;
  ConvertedLog report{0, played / kSamplesPerFrame, std::move(log.info), {}, {}, played};
  for (const TrackWriter& track : tracks) report.events += track.events() + track.meta_events();
  if (auto written = file.WriteTracks(faithful::kFormat, faithful::kTicksPerQuarter, tracks); !written) return written.error();
  std::vector<std::string> patch_notes;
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
      if (auto kept = outputs.Add(std::move(*set)); !kept) return kept.error();
    }
  }
  if (soundfont) {
    auto bytes = soundfont::LogSoundFont(timeline, patch_choices, kit, report.info.format, file_name);
    if (!bytes) return bytes.error();
    if (auto written = soundfont->Write(*bytes); !written) return written.error();
    if (auto kept = outputs.Add(std::move(*soundfont)); !kept) return kept.error();
  }
  if (auto finished = file.Finish(); !finished) return finished.error();
  status.SetText(kIdleText);
  report.warnings = WarningsOf(report.info, file_name);
  for (const std::string& note : patch_notes) report.warnings.push_back(file_name + ": warning: " + note);
  if (const auto loop = report.info.short_loop_sample) {
    const std::uint64_t end = report.info.total_samples;
    const std::string where = *loop >= end ? "at or past its end"
                                           : std::to_string(end - *loop) + " samples before its end, less than a beat";
    report.warnings.push_back(file_name + ": warning: its loop starts " + where + ": the file plays the log once");
  }
  return report;
}

Result<FaithfulKit> ChooseFaithfulPatches(LoadedLog& log, const std::string& file_name, const FaithfulOptions& options,
                                          StatusLine& status) {
  LogSource source(log, file_name, status);
  faithful::PatchUseCounter uses(FrameSamplesOf(log.info));
  faithful::NoiseKeys noise;
  class Uses : public faithful::RecordSink {
   public:
    Uses(faithful::PatchUseCounter& counter, faithful::NoiseKeys& noise) : counter_(counter), noise_(noise) {}
    void Take(int voice, const faithful::VoiceRecord& record) override {
      if (voice < faithful::kPsg1) counter_.Take(voice, record);
      if (voice == faithful::kNoise) noise_.Take(record);
    }

   private:
    faithful::PatchUseCounter& counter_;
    faithful::NoiseKeys& noise_;
  } sink(uses, noise);
  if (auto passed = source.Pass(sink, true); !passed) return passed.error();
  const faithful::VoiceTimeline& timeline = source.facts();
  uses.Finish(timeline.end_sample);
  const std::vector<faithful::PatchUse> used = uses.Uses(timeline.patches.size());
  FaithfulKit kit{faithful::ChoosePatches(timeline.patches, used, options.programs, RenderFmStrike),
                  faithful::DacKitOf(timeline)};
  (void)faithful::KeyDrums(kit.dac, timeline, kit.patches, used, noise);  // -i lists no noise keys
  return kit;
}

}  // namespace korvane
