// korvane-cli: converts .gym logs to MIDI files from the command line, with the window's engine.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <new>
#include <optional>
#include <sstream>
#include <thread>

#include "cli/batch.h"
#include "cli/convert_file.h"
#include "cli/file_report.h"
#include "cli/memory_budget.h"
#include "cli/output_check.h"
#include "cli/output_path.h"
#include "cli/printable_text.h"
#include "cli/signal_cleanup.h"
#include "cli/standard_streams.h"
#include "cli/terminal_status.h"
#include "cli/terminal_width.h"
#include "common/errno_text.h"
#include "io/output_target.h"
#include "logs/log_file.h"

namespace {

constexpr int kSomeInputFailed = 1;
constexpr int kUsageError = 2;
// Logs of up to 1 GiB are read whole; several such at once must not take all the memory.
constexpr std::uint64_t kInputBytesAtOnce = std::uint64_t{1} << 30;
// A file waits about as long for the disk to keep its output as it takes to convert, so a few
// processors are kept busy by more files than they are; past about 8 the disk is the limit.
constexpr unsigned kLeastDefaultJobs = 8;

struct Options {
  std::vector<std::string> inputs;
  std::string output;  // only with one input; empty: each input's name with .mid
  bool force = false;
  bool quiet = false;
  bool info = false;
  bool faithful = false;
  korvane::FaithfulOptions faithful_options;
  unsigned jobs = std::max(std::thread::hardware_concurrency(), kLeastDefaultJobs);
};

// What one input came to: the text for standard output, or the error.
struct Outcome {
  std::string out;
  std::optional<korvane::Error> error;
  std::vector<std::string> warnings;  // each "FILE: warning: cause"
};

std::string VersionText() {
  return "korvane " + std::to_string(KORVANE_VERSION_MAJOR) + "." + std::to_string(KORVANE_VERSION_MINOR) + "." +
         std::to_string(KORVANE_VERSION_REVISION);
}

// Writes all of `text` to `fd`: 0, or the errno of the write that failed.
int WriteText(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(written);
  }
  return 0;
}

void PrintError(const std::string& message) {
  // Names and causes come from the user and the disk: nothing in them may drive the terminal.
  WriteText(STDERR_FILENO, "korvane-cli: " + korvane::Printable(message) + "\n");
}

int UsageError(const std::string& message) {
  PrintError(message);
  WriteText(STDERR_FILENO, "Run with --help for more information.\n");
  return kUsageError;
}

// An argument that no option takes. A single dash and several letters is likely a file's name.
std::string UnknownArgumentMessage(const std::string& argument) {
  if (argument.size() > 2 && argument[0] == '-' && argument[1] != '-')
    return "unknown option " + argument + " (an input whose name starts with a dash goes after --, as in -- " +
           argument + ")";
  return "unknown option " + argument;
}

// Parses the command line into `options`; an exit status when the program should end at once.
std::optional<int> Parse(int argc, char** argv, Options& options) {
  CLI::App app{"Converts Genecyst .GYM files (and VGM/VGZ logs) to Standard .MID files.", "korvane-cli"};
  auto* output = app.add_option("-o,--output", options.output,
                                "where to write the .mid (only with a single input; - for standard output)")
                     ->type_name("FILE");
  app.add_flag("-f,--force", options.force, "replace output files that already exist");
  app.add_flag("-q,--quiet", options.quiet, "print nothing but errors");
  app.add_flag("-i,--info", options.info, "print each input's tags (GYMX or GD3) and convert nothing");
  app.add_option("-j,--jobs", options.jobs, "how many files to convert at once (default: one per processor, at least 8)")
      ->type_name("N");
  auto* faithful = app.add_flag("--faithful", options.faithful,
                                "convert faithfully: a track per voice, pitch bends, dynamics, the PSG, drums, loop points");
  app.add_option("--bend-range", options.faithful_options.bend_range, "the pitch-bend range of --faithful (default 2)")
      ->type_name("N")->check(CLI::Range(1, 24))->needs(faithful);
  app.add_option("--patches", options.faithful_options.patches_folder, "with --faithful, write each FM patch there as a .tfi")
      ->type_name("DIR")->needs(faithful);
  app.set_version_flag("--version", VersionText(), "print the version, then exit");
  // Not required here: CLI11 would say that INPUT.gym is missing before what is really wrong.
  app.add_option("INPUT.gym", options.inputs, "the logs to convert (.gym, .vgm, .vgz)");
  app.allow_extras();
  for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
    // CLI11 would take the next word as the name, and then miss an input.
    if (std::string_view(argv[i]) == "--output=")
      return UsageError("--output= has no file name after the = (write --output=FILE, with no space)");
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() != 0) return UsageError(e.what());
    // --help, --version: their text must reach standard output, or the caller hears of it.
    std::ostringstream text, errors;
    app.exit(e, text, errors);
    if (const int error = WriteText(STDOUT_FILENO, text.str()); error != 0) {
      PrintError("standard output: cannot be written: " + korvane::ErrnoText(error));
      return kSomeInputFailed;
    }
    return 0;
  }
  for (const std::string& extra : app.remaining()) {
    if (extra != "--") return UsageError(UnknownArgumentMessage(extra));  // CLI11 hands the -- on too
  }
  if (options.inputs.empty()) return UsageError("no input given: name the .gym logs to convert");
  if (output->count() > 0 && options.inputs.size() > 1) return UsageError("-o names one output, for one input only");
  if (options.info && (output->count() > 0 || options.quiet))
    return UsageError("-i only prints the tags: it takes neither -o nor -q");
  if (output->count() > 0 && options.output.empty()) return UsageError("-o needs a file name");

  if (options.jobs == 0) return UsageError("-j needs a number of files of at least 1");
  return std::nullopt;
}

Outcome ShowTags(const std::string& input) {
  auto info = korvane::ReadLogInfo(input);
  if (!info) return {"", info.error(), {}};
  return {korvane::TagReport(input, *info), std::nullopt, {}};
}

Outcome Convert(const std::string& input, const std::string& output, const Options& options, bool show_bar) {
  korvane::TerminalStatus status(std::filesystem::path(input).filename().string(), show_bar);
  const auto faithful = options.faithful ? std::optional(options.faithful_options) : std::nullopt;
  auto converted = korvane::ConvertFile(input, output, options.force, faithful, status);
  status.Clear();
  if (!converted) return {"", converted.error(), {}};
  return {options.quiet ? "" : korvane::SummaryLine(input, output, *converted), std::nullopt,
          std::move(converted->warnings)};
}

// One input's job, as a worker thread runs it: nothing may escape it.
Outcome Work(const std::string& input, const std::string& output, const Options& options, bool show_bar,
             korvane::MemoryBudget& budget) {
  try {
    // An unreadable input says why when it is read.
    korvane::BudgetShare share(budget, korvane::LogFootprint(input, options.faithful));
    return options.info ? ShowTags(input) : Convert(input, output, options, show_bar);
  } catch (const std::bad_alloc&) {
    return {"", korvane::Error{input, "there is not enough memory to convert it"}, {}};
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened: a closed descriptor 1 or 2 would otherwise be handed to an output.
  if (!korvane::MakeStandardDescriptorsSafe()) return kSomeInputFailed;
  korvane::InstallSignalCleanup();
  // Past a file-size limit the write then fails with a message, instead of the process dying.
  std::signal(SIGXFSZ, SIG_IGN);

  Options options;
  if (auto exit_status = Parse(argc, argv, options)) return *exit_status;

  const std::vector<std::string>& inputs = options.inputs;
  std::vector<std::string> outputs;
  for (const std::string& input : inputs)
    outputs.push_back(options.output.empty() ? korvane::DefaultOutputPath(input) : options.output);

  // One file shows its bytes; a batch shows its files.
  const bool show_bars = ::isatty(STDERR_FILENO) == 1 && !options.info;  // -i is over at once
  const bool batch = inputs.size() > 1;
  if (show_bars) korvane::FollowTerminalWidth();
  // With the MIDI file on standard output, the report lines go beside the bars.
  const int report_fd = options.output == korvane::kStandardOutputName ? STDERR_FILENO : STDOUT_FILENO;
  bool report_failed = false;
  korvane::BatchProgress progress(inputs.size(), show_bars && batch);
  korvane::MemoryBudget budget(kInputBytesAtOnce);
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
          PrintError(error->Message());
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
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < inputs.size(); ++i)
    keys.push_back(options.info ? std::to_string(i) : korvane::SameOutputKey(outputs[i]));  // -i writes nothing
  korvane::RunBatch(korvane::ChainsByKey(keys), options.jobs, show_bars && batch, steps);
  progress.Clear();
  return exit_status;
}
