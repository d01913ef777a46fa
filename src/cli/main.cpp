// korvane-cli: converts .gym logs to MIDI files from the command line, with the window's engine.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <filesystem>
#include <iostream>

#include "cli/convert_file.h"
#include "cli/file_report.h"
#include "cli/output_path.h"
#include "cli/terminal_status.h"

namespace {

constexpr int kSomeInputFailed = 1;
constexpr int kUsageError = 2;

struct Options {
  std::vector<std::string> inputs;
  std::string output;  // only with one input; empty: each input's name with .mid
  bool force = false;
  bool quiet = false;
  bool info = false;
};

std::string VersionText() {
  return "korvane " + std::to_string(KORVANE_VERSION_MAJOR) + "." + std::to_string(KORVANE_VERSION_MINOR) + "." +
         std::to_string(KORVANE_VERSION_REVISION);
}

int UsageError(const std::string& message) {
  std::cerr << "korvane-cli: " << message << "\nRun with --help for more information.\n";
  return kUsageError;
}

bool Failed(const korvane::Error& error) {
  std::cerr << "korvane-cli: " << error.Message() << '\n';
  return false;
}

bool ShowTags(const std::string& input) {
  auto tags = korvane::ReadGymTags(input);
  if (!tags) return Failed(tags.error());
  std::cout << korvane::TagReport(input, *tags);
  return true;
}

bool Convert(const std::string& input, const Options& options, bool stderr_is_terminal) {
  const std::string output = options.output.empty() ? korvane::DefaultOutputPath(input) : options.output;
  korvane::TerminalStatus status(std::filesystem::path(input).filename().string(), stderr_is_terminal);
  auto converted = korvane::ConvertFile(input, output, options.force, status);
  status.Clear();
  if (!converted) return Failed(converted.error());
  if (!options.quiet) std::cout << korvane::SummaryLine(input, output, *converted) << std::flush;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file-size limit the write then fails with a message, instead of the process dying.
  std::signal(SIGXFSZ, SIG_IGN);

  CLI::App app{"Converts Genecyst .GYM files to Standard .MID files.", "korvane-cli"};
  Options options;
  auto* output = app.add_option("-o,--output", options.output, "where to write the .mid (only with a single input)")
                     ->type_name("FILE");
  app.add_flag("-f,--force", options.force, "replace output files that already exist");
  app.add_flag("-q,--quiet", options.quiet, "print nothing but errors");
  app.add_flag("-i,--info", options.info, "print each input's GYMX tags and convert nothing");
  app.set_version_flag("--version", VersionText(), "print the version, then exit");
  app.add_option("INPUT.gym", options.inputs, "the logs to convert")->required();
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

  const bool stderr_is_terminal = ::isatty(STDERR_FILENO) == 1;
  int exit_status = 0;
  for (const std::string& input : options.inputs) {
    const bool done = options.info ? ShowTags(input) : Convert(input, options, stderr_is_terminal);
    if (!done) exit_status = kSomeInputFailed;
  }
  if (!std::cout.flush()) {
    Failed({"standard output", "cannot be written"});
    exit_status = kSomeInputFailed;
  }
  return exit_status;
}
