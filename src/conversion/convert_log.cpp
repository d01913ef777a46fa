#include "conversion/convert_log.h"

#include <filesystem>

#include "midi/midi_output.h"
#include "midi/write_midi.h"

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

// A file's bytes written through to it and kept besides.
class KeepingOutput final : public MidiOutput {
 public:
  explicit KeepingOutput(MidiOutput& file) : file_(file) {}
  Result<void> Write(std::span<const std::uint8_t> bytes) override {
    if (auto written = file_.Write(bytes); !written) return written;
    return copy_.Write(bytes);
  }
  Result<void> WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    if (auto written = file_.WriteAt(offset, bytes); !written) return written;
    return copy_.WriteAt(offset, bytes);
  }
  Result<void> Commit() override { return file_.Commit(); }
  void Reserve(std::uint64_t bytes) override { copy_.Reserve(bytes); }

  std::vector<std::uint8_t>& bytes() { return copy_.bytes(); }

 private:
  MidiOutput& file_;
  MemoryOutput copy_;
};

Result<ConvertedLog> ConvertClassically(LogInput input, MidiFileWriter& file, StatusLine& status, basKorvane& module) {
  const LetGoOfTheLog let_go(module);
  if (auto converted = ConvertGym(module, std::move(input), status, &file); !converted) return converted.error();
  if (auto written = WriteMidi(module.TrackData, file, status); !written) return written.error();
  return ConvertedLog{module.TrackData.events(), module.Info.total_samples / kSamplesPerFrame, std::move(module.Info),
                      std::move(module.Warnings), {}};
}

Result<ConvertedLog> ConvertInto(LogInput input, MidiFileWriter& file, const ConversionOptions& options,
                                 StatusLine& status, basKorvane* module) {
  if (options.faithful) {
    const std::string name = input.path;
    auto log = ReadLogInput(std::move(input), status);
    if (!log) return log.error();
    FaithfulOptions faithful = *options.faithful;
    faithful.replace = options.replace;  // the patch files are outputs as the MIDI file is
    return ConvertFaithfully(std::move(*log), name, file, faithful, status);
  }
  if (module) return ConvertClassically(std::move(input), file, status, *module);
  basKorvane fresh;  // a zeroed FM state for this file alone
  return ConvertClassically(std::move(input), file, status, fresh);
}

}  // namespace

Result<ConvertedLog> ConvertLog(LogInput input, const MidiTarget& output, const ConversionOptions& options,
                                StatusLine& status, basKorvane* module) {
  // A file that is plainly no log (a MIDI file converted before, a picture) is refused before
  // its output is opened. A pipe is read once, by the conversion, which refuses it as well.
  std::error_code error;
  if (!input.bytes && std::filesystem::is_regular_file(input.path, error)) {
    if (auto log = CheckNotForeignFile(input.path); !log) return log.error();
  }
  MemoryOutput memory;
  std::optional<FileOutput> opened;
  if (!output.in_memory) {
    auto target = OutputFile::Open(output.path, {.replace = options.replace});
    if (!target) return target.error();
    opened.emplace(std::move(*target));
  }
  std::optional<KeepingOutput> keeping;
  if (opened && output.keep_bytes) keeping.emplace(*opened);
  MidiOutput& target = keeping ? static_cast<MidiOutput&>(*keeping) : opened ? static_cast<MidiOutput&>(*opened) : memory;
  MidiFileWriter file(target, output.in_memory ? input.path : output.path);
  Result<ConvertedLog> converted = ConvertInto(std::move(input), file, options, status, module);
  if (converted && output.in_memory) converted->midi = std::move(memory.bytes());
  if (converted && keeping) converted->midi = std::move(keeping->bytes());
  return converted;
}

}  // namespace korvane
