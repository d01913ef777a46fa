// korvane-cli: converts sound logs to MIDI files from the command line, with the window's engine.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <new>
#include <optional>
#include <variant>

#include "cli/batch.h"
#include "cli/command_line.h"
#include "cli/convert_file.h"
#include "cli/file_report.h"
#include "cli/job_count.h"
#include "cli/memory_budget.h"
#include "cli/messages.h"
#include "conversion/output_clash.h"
#include "cli/output_path.h"
#include "cli/signal_cleanup.h"
#include "cli/standard_streams.h"
#include "cli/terminal_status.h"
#include "cli/terminal_width.h"
#include "common/errno_text.h"
#include "io/output_target.h"
#include "logs/log_file.h"

namespace {

using korvane::CliOptions;
using korvane::kSomeInputFailed;
using korvane::PrintError;
using korvane::WriteText;

// Logs of up to 1 GiB are read whole, and a faithful conversion takes many times what it reads:
// several such at once must not take all the memory.
constexpr std::uint64_t kMemoryAtOnce = std::uint64_t{1} << 30;

// What one input came to: the text for standard output, or the error.
struct Outcome {
  std::string out;
  std::optional<korvane::Error> error;
  std::vector<std::string> warnings;  // each "FILE: warning: cause"
};

Outcome ShowInfo(const std::string& input, const CliOptions& options) {
  if (options.faithful) {
    auto log = korvane::ReadLogFile(input, korvane::Gzipped::kWhole);
    if (!log) return {"", log.error(), {}};
    korvane::TerminalStatus unshown(input, false);  // -i is over at once
    auto kit = korvane::ChooseFaithfulPatches(*log, input, options.faithful_options, unshown);
    if (!kit) return {"", kit.error(), {}};
    return {korvane::InfoReport(input, log->info) + korvane::PatchReport(kit->patches) + korvane::DacReport(kit->dac),
            std::nullopt, {}};
  }
  auto info = korvane::ReadLogInfo(input);
  if (!info) return {"", info.error(), {}};
  return {korvane::InfoReport(input, *info), std::nullopt, {}};
}

Outcome Convert(const std::string& input, const std::string& output, const CliOptions& options, bool show_bar) {
  korvane::TerminalStatus status(std::filesystem::path(input).filename().string(), show_bar);
  const auto faithful = options.faithful ? std::optional(options.faithful_options) : std::nullopt;
  auto converted = korvane::ConvertFile(input, output, options.force, faithful, status, options.preview, options.score,
                                       options.soundfont);
  status.Clear();
  if (!converted) return {"", converted.error(), {}};
  return {options.quiet ? "" : korvane::SummaryLine(input, output, *converted), std::nullopt,
          std::move(converted->warnings)};
}

// One input's job, as a worker thread runs it: nothing may escape it.
Outcome Work(const std::string& input, const std::string& output, const CliOptions& options, bool show_bar,
             korvane::MemoryBudget& budget) {
  try {
    // An unreadable input says why when it is read. -i --faithful keeps the writes as converting does.
    korvane::BudgetShare share(budget, korvane::LogFootprint(input, options.faithful));
    return options.info ? ShowInfo(input, options) : Convert(input, output, options, show_bar);
  } catch (const std::bad_alloc&) {
    return {"", korvane::Error{input, "there is not enough memory to convert it"}, {}};
  }
}

// Where each input's MIDI file goes: -o, -d's folder, or beside the input.
std::vector<std::string> OutputPaths(const CliOptions& options) {
  std::vector<std::string> outputs;
  for (const std::string& input : options.inputs) {
    if (!options.output.empty()) {
      outputs.push_back(options.output);
    } else if (!options.output_dir.empty()) {
      outputs.push_back(korvane::OutputPathIn(options.output_dir, input));
    } else {
      outputs.push_back(korvane::DefaultOutputPath(input));
    }
  }
  return outputs;
}

// What each input reads and writes, for the outputs to be held against each other and the inputs.
std::vector<korvane::BatchInput> BatchInputs(const CliOptions& options, const std::vector<std::string>& outputs) {
  std::vector<korvane::BatchInput> batch;
  for (std::size_t i = 0; i < options.inputs.size(); ++i) {
    batch.push_back({options.inputs[i], {{outputs[i], "MIDI file"}}});
    if (!options.preview.empty()) batch.back().outputs.push_back({options.preview, "preview"});
    if (!options.score.empty()) batch.back().outputs.push_back({options.score, "score"});
    if (!options.soundfont.empty()) batch.back().outputs.push_back({options.soundfont, "SoundFont"});
  }
  return batch;
}

std::optional<korvane::PatchFilesPlan> PatchFiles(const CliOptions& options) {
  const korvane::FaithfulOptions& faithful = options.faithful_options;
  if (!options.faithful || faithful.patches_folder.empty()) return std::nullopt;
  return korvane::PatchFilesPlan{faithful.patches_folder, faithful.patch_formats};
}

// Prints the inputs' outcomes in input order, and keeps the exit status they make.
class Reporter {
 public:
  Reporter(korvane::BatchProgress& progress, int report_fd) : progress_(progress), report_fd_(report_fd) {}

  void Report(const Outcome& outcome) {
    for (const std::string& warning : outcome.warnings) {
      progress_.Clear();
      PrintError(warning);
    }
    if (const auto& error = outcome.error) {
      progress_.Clear();
      PrintError(error->kind == korvane::ErrorKind::kExists ? error->Message() + "; use -f to replace it"
                                                          : error->Message());
      exit_status_ = kSomeInputFailed;
    } else if (!outcome.out.empty() && !report_failed_) {
      progress_.Clear();
      // A closed pipe (SIGPIPE is ignored) is said once; the conversions go on.
      if (const int error = WriteText(report_fd_, outcome.out); error != 0) {
        PrintError("standard output: cannot be written: " + korvane::ErrnoText(error));
        report_failed_ = true;
        exit_status_ = kSomeInputFailed;
      }
    }
  }

  int exit_status() const { return exit_status_; }

 private:
  korvane::BatchProgress& progress_;
  const int report_fd_;
  bool report_failed_ = false;
  int exit_status_ = 0;
};

// Works every input, a few at once, and reports them in order; the exit status.
int RunInputs(const CliOptions& options) {
  const std::vector<std::string>& inputs = options.inputs;
  const std::vector<std::string> outputs = OutputPaths(options);
  // One file shows its bytes; a batch shows its files.
  const bool show_bars = ::isatty(STDERR_FILENO) == 1 && !options.info;  // -i is over at once
  const bool batch = inputs.size() > 1;
  if (show_bars) korvane::FollowTerminalWidth();
  korvane::BatchProgress progress(inputs.size(), show_bars && batch);
  // With the MIDI file on standard output, the report lines go beside the bars.
  Reporter reporter(progress, options.output == korvane::kStandardOutputName ? STDERR_FILENO : STDOUT_FILENO);
  korvane::MemoryBudget budget(kMemoryAtOnce);
  std::vector<Outcome> outcomes(inputs.size());

  const korvane::BatchSteps steps{
      .work = [&](std::size_t i) {
        outcomes[i] = Work(inputs[i], outputs[i], options, show_bars && !batch, budget);
      },
      .report = [&](std::size_t i) {
        reporter.Report(outcomes[i]);
        outcomes[i] = {};
      },
      .progress = [&](std::size_t done, std::size_t newest) {
        progress.Show(done, std::filesystem::path(inputs[newest]).filename().string());
      },
  };
  korvane::RunBatch(inputs.size(), korvane::JobCount(options.jobs), show_bars && batch, steps);
  progress.Clear();
  return reporter.exit_status();
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened: a closed descriptor 1 or 2 would otherwise be handed to an output.
  const korvane::StandardStreams streams = korvane::MakeStandardDescriptorsSafe();
  if (!streams.safe) return kSomeInputFailed;
  korvane::InstallSignalCleanup();
  // Past a file-size limit the write then fails with a message, instead of the process dying.
  std::signal(SIGXFSZ, SIG_IGN);

  auto parsed = korvane::ParseCommandLine(argc, argv, streams.output_was_closed);
  if (const int* exit_status = std::get_if<int>(&parsed)) return *exit_status;
  const CliOptions& options = std::get<CliOptions>(parsed);

  // The MIDI file would go into the /dev/null now in its place, and the run pass for a success.
  if (options.output == korvane::kStandardOutputName && streams.output_was_closed) {
    PrintError("standard output: is closed; open it on a file or a program, or name a file with -o");
    return kSomeInputFailed;
  }
  if (options.info && streams.output_was_closed) {
    PrintError("standard output: is closed, so -i has nowhere to print; open it on a file or a program");
    return kSomeInputFailed;
  }
  // Before any work, and whether or not -f is given: no output may be an input or another output.
  if (!options.info) {
    if (auto clash = korvane::FindOutputClash(BatchInputs(options, OutputPaths(options)), PatchFiles(options)))
      return korvane::UsageError(*clash);
  }
  return RunInputs(options);
}
