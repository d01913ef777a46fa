// korvane-cli: converts .gym logs to MIDI files from the command line, with the window's engine.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <thread>

#include "cli/batch.h"
#include "cli/convert_file.h"
#include "cli/file_report.h"
#include "cli/memory_budget.h"
#include "logs/log_file.h"
#include "cli/output_path.h"
#include "cli/terminal_status.h"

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

int UsageError(const std::string& message) {
  std::cerr << "korvane-cli: " << message << "\nRun with --help for more information.\n";
  return kUsageError;
}

// Parses the command line into `options`; an exit status when the program should end at once.
std::optional<int> Parse(int argc, char** argv, Options& options) {
  CLI::App app{"Converts Genecyst .GYM files (and VGM/VGZ logs) to Standard .MID files.", "korvane-cli"};
  auto* output = app.add_option("-o,--output", options.output, "where to write the .mid (only with a single input)")
                     ->type_name("FILE");
  app.add_flag("-f,--force", options.force, "replace output files that already exist");
  app.add_flag("-q,--quiet", options.quiet, "print nothing but errors");
  app.add_flag("-i,--info", options.info, "print each input's tags (GYMX or GD3) and convert nothing");
  app.add_option("-j,--jobs", options.jobs, "how many files to convert at once (default: one per processor, at least 8)")
      ->type_name("N");
  app.set_version_flag("--version", VersionText(), "print the version, then exit");
  app.add_option("INPUT.gym", options.inputs, "the logs to convert (.gym, .vgm, .vgz)")->required();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    return UsageError(e.what());
  }
  if (output->count() > 0 && options.inputs.size() > 1) return UsageError("-o names one output, for one input only");
  if (options.info && (output->count() > 0 || options.quiet))
    return UsageError("-i only prints the tags: it takes neither -o nor -q");
  if (output->count() > 0 && options.output.empty()) return UsageError("-o needs a file name");
  if (options.jobs == 0) return UsageError("-j needs a number of files of at least 1");
  return std::nullopt;
}

Outcome ShowTags(const std::string& input) {
  auto info = korvane::ReadLogInfo(input);
  if (!info) return {"", info.error()};
  return {korvane::TagReport(input, *info), std::nullopt};
}

Outcome Convert(const std::string& input, const std::string& output, const Options& options, bool show_bar) {
  korvane::TerminalStatus status(std::filesystem::path(input).filename().string(), show_bar);
  auto converted = korvane::ConvertFile(input, output, options.force, status);
  status.Clear();
  if (!converted) return {"", converted.error()};
  return {options.quiet ? "" : korvane::SummaryLine(input, output, *converted), std::nullopt,
          std::move(converted->warnings)};
}

// One input's job, as a worker thread runs it: nothing may escape it.
Outcome Work(const std::string& input, const std::string& output, const Options& options, bool show_bar,
             korvane::MemoryBudget& budget) {
  try {
    std::error_code ignored;  // an unreadable input says why when it is read
    const auto size = std::filesystem::file_size(input, ignored);
    korvane::BudgetShare share(budget, size == static_cast<std::uintmax_t>(-1) ? 0 : size);
    return options.info ? ShowTags(input) : Convert(input, output, options, show_bar);
  } catch (const std::bad_alloc&) {
    return {"", korvane::Error{input, "there is not enough memory to convert it"}};
  }
}

}  // namespace

int main(int argc, char** argv) {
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
          std::cerr << "korvane-cli: " << warning << '\n';
        }
        if (const auto& error = outcomes[i].error) {
          progress.Clear();
          std::cerr << "korvane-cli: " << error->Message() << '\n';
          exit_status = kSomeInputFailed;
        } else if (!outcomes[i].out.empty()) {
          progress.Clear();
          std::cout << outcomes[i].out << std::flush;
        }
        outcomes[i] = {};
      },
      .progress = [&](std::size_t done, std::size_t newest) {
        progress.Show(done, std::filesystem::path(inputs[newest]).filename().string());
      },
  };
  korvane::RunBatch(korvane::ChainsByTarget(options.info ? inputs : outputs), options.jobs,
                    show_bars && batch, steps);
  progress.Clear();

  if (!std::cout.flush()) {
    std::cerr << "korvane-cli: " << korvane::Error{"standard output", "cannot be written"}.Message() << '\n';
    exit_status = kSomeInputFailed;
  }
  return exit_status;
}
