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
#include "cli/output_check.h"
#include "cli/output_path.h"
#include "cli/signal_cleanup.h"
#include "cli/standard_streams.h"
#include "cli/terminal_status.h"
#include "cli/terminal_width.h"
#include "common/errno_text.h"
#include "common/processor_share.h"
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
    auto log = korvane::ReadLogFile(input);
    if (!log) return {"", log.error(), {}};
    korvane::TerminalStatus unshown(input, false);  // -i is over at once
    auto patches = korvane::ChooseFaithfulPatches(*log, input, options.faithful_options, unshown);
    if (!patches) return {"", patches.error(), {}};
    return {korvane::InfoReport(input, log->info) + korvane::PatchReport(*patches), std::nullopt, {}};
  }
  auto info = korvane::ReadLogInfo(input);
  if (!info) return {"", info.error(), {}};
  return {korvane::InfoReport(input, *info), std::nullopt, {}};
}

Outcome Convert(const std::string& input, const std::string& output, const CliOptions& options, bool show_bar) {
  korvane::TerminalStatus status(std::filesystem::path(input).filename().string(), show_bar);
  const auto faithful = options.faithful ? std::optional(options.faithful_options) : std::nullopt;
  auto converted = korvane::ConvertFile(input, output, options.force, faithful, status, options.preview);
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
    // Its own processor, once it may start: the rest are for the threads of long logs.
    const korvane::ProcessorShare processor(1);
    return options.info ? ShowInfo(input, options) : Convert(input, output, options, show_bar);
  } catch (const std::bad_alloc&) {
    return {"", korvane::Error{input, "there is not enough memory to convert it"}, {}};
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened: a closed descriptor 1 or 2 would otherwise be handed to an output.
  const korvane::StandardStreams streams = korvane::MakeStandardDescriptorsSafe();
  if (!streams.safe) return kSomeInputFailed;
  korvane::InstallSignalCleanup();
  // Past a file-size limit the write then fails with a message, instead of the process dying.
  std::signal(SIGXFSZ, SIG_IGN);

  auto parsed = korvane::ParseCommandLine(argc, argv);
  if (const int* exit_status = std::get_if<int>(&parsed)) return *exit_status;
  const CliOptions& options = std::get<CliOptions>(parsed);

  // The MIDI file would go into the /dev/null now in its place, and the run pass for a success.
  if (options.output == korvane::kStandardOutputName && streams.output_was_closed) {
    PrintError("standard output: is closed; open it on a file or a program, or name a file with -o");
    return kSomeInputFailed;
  }

  const std::vector<std::string>& inputs = options.inputs;
  std::vector<std::string> outputs;
  for (const std::string& input : inputs) {
    if (!options.output.empty()) {
      outputs.push_back(options.output);
    } else if (!options.output_dir.empty()) {
      outputs.push_back(korvane::OutputPathIn(options.output_dir, input));
    } else {
      outputs.push_back(korvane::DefaultOutputPath(input));
    }
  }

  // One file shows its bytes; a batch shows its files.
  const bool show_bars = ::isatty(STDERR_FILENO) == 1 && !options.info;  // -i is over at once
  const bool batch = inputs.size() > 1;
  if (show_bars) korvane::FollowTerminalWidth();
  // With the MIDI file on standard output, the report lines go beside the bars.
  const int report_fd = options.output == korvane::kStandardOutputName ? STDERR_FILENO : STDOUT_FILENO;
  bool report_failed = false;
  korvane::BatchProgress progress(inputs.size(), show_bars && batch);
  korvane::MemoryBudget budget(kMemoryAtOnce);
  std::vector<Outcome> outcomes(inputs.size());
  int exit_status = 0;

  const korvane::BatchSteps steps{
      .work = [&](std::size_t i) {
        outcomes[i] = Work(inputs[i], outputs[i], options, show_bars && !batch, budget);
      },
      .report = [&](std::size_t i) {
        for (const std::string& warning : outcomes[i].warnings) {
          progress.Clear();
          PrintError(warning);
        }
        if (const auto& error = outcomes[i].error) {
          progress.Clear();
          PrintError(error->kind == korvane::ErrorKind::kExists ? error->Message() + "; use -f to replace it"
                                                              : error->Message());
          exit_status = kSomeInputFailed;
        } else if (!outcomes[i].out.empty() && !report_failed) {
          progress.Clear();
          // A closed pipe (SIGPIPE is ignored) is said once; the conversions go on.
          if (const int error = WriteText(report_fd, outcomes[i].out); error != 0) {
            PrintError("standard output: cannot be written: " + korvane::ErrnoText(error));
            report_failed = true;
            exit_status = kSomeInputFailed;
          }
        }
        outcomes[i] = {};
      },
      .progress = [&](std::size_t done, std::size_t newest) {
        progress.Show(done, std::filesystem::path(inputs[newest]).filename().string());
      },
  };
  std::vector<std::vector<std::string>> keys;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (options.info) {
      keys.push_back({std::to_string(i)});  // -i writes nothing
      continue;
    }
    keys.push_back({korvane::SameOutputKey(outputs[i])});
    // Logs of one name write the same patch files.
    if (options.faithful && !options.faithful_options.patches_folder.empty())
      keys.back().push_back("patches " + korvane::PatchFilesKey(options.faithful_options.patches_folder, inputs[i]));
  }
  korvane::RunBatch(korvane::ChainsByKeys(keys), korvane::JobCount(options.jobs), show_bars && batch, steps);
  progress.Clear();
  return exit_status;
}
