#include "conversion/convert_log.h"

#include <filesystem>

#include "io/output_group.h"
#include "io/output_target.h"
#include "midi/midi_output.h"
#include "midi/write_midi.h"
#include "preview/preview.h"
#include "score/score.h"
#include "soundfont/log_soundfont.h"

namespace korvane {

namespace {

// Only the FM state outlives a conversion: the log's pages and the track's room go as it ends,
// however it ends.
class LetGoOfTheLog {
 public:
  explicit LetGoOfTheLog(basKorvane& module) : module_(module) {}
  ~LetGoOfTheLog() {
    module_.GymData = InputBytes();
    module_.TrackData = TrackWriter();
    module_.Info = LogInfo();
    module_.Warnings.clear();
  }
  LetGoOfTheLog(const LetGoOfTheLog&) = delete;
  LetGoOfTheLog& operator=(const LetGoOfTheLog&) = delete;

 private:
  basKorvane& module_;
};

// The MIDI file as the writers see it: "committed" once whole, it waits for the other outputs,
// to be moved into place after them.
class WaitingOutput final : public MidiOutput {
 public:
  explicit WaitingOutput(OutputFile& file) : file_(file) {}
  Result<void> Write(std::span<const std::uint8_t> bytes) override { return file_.Write(bytes); }
  Result<void> WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    return file_.WriteAt(offset, bytes);
  }
  Result<void> Commit() override { return file_.Finish(); }

 private:
  OutputFile& file_;
};

Result<ConvertedLog> ConvertClassically(LogInput input, MidiFileWriter& file, StatusLine& status, basKorvane& module) {
  const LetGoOfTheLog let_go(module);
  if (auto converted = ConvertGym(module, std::move(input), status, &file); !converted) return converted.error();
  if (auto written = WriteMidi(module.TrackData, file, status); !written) return written.error();
  const std::uint64_t samples = module.Info.total_samples;
  return ConvertedLog{module.TrackData.events(), samples / kSamplesPerFrame, std::move(module.Info),
                      std::move(module.Warnings), {}, samples};
}

Result<ConvertedLog> ConvertInto(LogInput input, MidiFileWriter& file, const ConversionOptions& options,
                                 StatusLine& status, basKorvane* module, OutputGroup& outputs,
                                 OutputFile* soundfont) {
  if (options.faithful) {
    const std::string name = input.path;
    // Its passes decode it more than once: a gzipped log is inflated once, whole.
    auto log = ReadLogInput(std::move(input), status, Gzipped::kWhole);
    if (!log) return log.error();
    FaithfulOptions faithful = *options.faithful;
    faithful.replace = options.replace;  // the patch files are outputs as the MIDI file is
    return ConvertFaithfully(std::move(*log), name, file, faithful, status, outputs, soundfont);
  }
  if (module) return ConvertClassically(std::move(input), file, status, *module);
  basKorvane fresh;  // a zeroed FM state for this file alone
  return ConvertClassically(std::move(input), file, status, fresh);
}

}  // namespace

Result<ConvertedLog> ConvertLog(LogInput input, const MidiTarget& output, const ConversionOptions& options,
                                StatusLine& status, basKorvane* module) {
  // A file that is plainly no log (a MIDI file converted before, a picture, a patch file) is
  // refused before its output is opened. A pipe is read once, by the conversion, which refuses
  // it as well.
  if (!input.bytes) {
    std::error_code error;
    if (std::filesystem::is_regular_file(input.path, error)) {
      if (auto log = CheckNotForeignFile(input.path); !log) return log.error();
    } else if (auto named = CheckNotOutputName(input.path); !named) {
      return named.error();
    }
  }
  std::optional<OutputFile> midi_file;
  if (!output.in_memory) {
    auto target = OutputFile::Open(output.path, {.replace = options.replace});
    if (!target) return target.error();
    midi_file.emplace(std::move(*target));
  }
  std::optional<OutputFile> picture;
  if (!options.preview.empty() && midi_file) {
    auto opened = OpenPreview(options.preview, options.replace);
    if (!opened) return opened.error();
    picture.emplace(std::move(*opened));
  }
  std::optional<OutputFile> score;
  if (!options.score.empty() && midi_file) {
    auto opened = OpenScore(options.score, options.replace);
    if (!opened) return opened.error();
    score.emplace(std::move(*opened));
  }
  std::optional<OutputFile> soundfont;
  if (!options.soundfont.empty() && midi_file) {
    if (!options.faithful) return Error{options.soundfont, "a SoundFont is made by the faithful conversion alone"};
    auto opened = soundfont::OpenSoundFont(options.soundfont, options.replace);
    if (!opened) return opened.error();
    soundfont.emplace(std::move(*opened));
  }
  MemoryOutput memory;
  std::optional<WaitingOutput> waiting;
  if (midi_file) waiting.emplace(*midi_file);
  MidiOutput& target = waiting ? static_cast<MidiOutput&>(*waiting) : memory;
  // Standard output has no name to title a picture with: the log's serves.
  const std::string midi_name = output.in_memory || output.path == kStandardOutputName ? input.path : output.path;
  MidiFileWriter file(target, output.in_memory ? input.path : output.path);
  OutputGroup outputs;
  Result<ConvertedLog> converted = ConvertInto(std::move(input), file, options, status, module, outputs,
                                                         soundfont ? &*soundfont : nullptr);
  if (!converted) return converted;
  if (output.in_memory) converted->midi = std::move(memory.bytes());
  if (midi_file && (picture || score || output.keep_bytes)) {
    // Read back from the finished file, the tracks let go by now: the MIDI file is never held in
    // memory twice, nor beside what made it.
    auto written = midi_file->ReadBack();
    if (!written) return written.error();
    if (picture) {
      if (auto drawn = WritePreview(*picture, options.preview, *written, midi_name); !drawn) return drawn.error();
      if (auto kept = outputs.Add(std::move(*picture)); !kept) return kept.error();
    }
    if (score) {
      if (auto written_score = WriteScore(*score, options.score, *written, midi_name); !written_score)
        return written_score.error();
      if (auto kept = outputs.Add(std::move(*score)); !kept) return kept.error();
    }
    if (output.keep_bytes) converted->midi.assign(written->data(), written->data() + written->size());
  }
  if (midi_file) {
    if (auto kept = outputs.Add(std::move(*midi_file)); !kept) return kept.error();
  }
  if (auto moved = outputs.Commit(); !moved) return moved.error();
  return converted;
}

}  // namespace korvane
