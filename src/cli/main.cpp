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

std::string VersionText() {
  return "korvane " + std::to_string(KORVANE_VERSION_MAJOR) + "." + std::to_string(KORVANE_VERSION_MINOR) + "." +
         std::to_string(KORVANE_VERSION_REVISION);
}

int UsageError(const std::string& message) {
  std::cerr << "korvane-cli: " << message << "\nRun with --help for more information.\n";
  return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file-size limit the write then fails with a message, instead of the process dying.
  std::signal(SIGXFSZ, SIG_IGN);

  CLI::App app{"Converts Genecyst .GYM files to Standard .MID files.", "korvane-cli"};
  std::vector<std::string> inputs;
  std::string output;
  bool force = false, quiet = false, info = false;
  auto* output_option =
      app.add_option("-o,--output", output, "where to write the .mid (only with a single input)")->type_name("FILE");
  app.add_flag("-f,--force", force, "replace output files that already exist");
  app.add_flag("-q,--quiet", quiet, "print nothing but errors");
  app.add_flag("-i,--info", info, "print each input's GYMX tags and convert nothing");
  app.set_version_flag("--version", VersionText(), "print the version, then exit");
  app.add_option("INPUT.gym", inputs, "the logs to convert")->required();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    return UsageError(e.what());
  }
  if (output_option->count() > 0 && inputs.size() > 1) return UsageError("-o names one output, for one input only");
  if (info && (output_option->count() > 0 || quiet)) return UsageError("-i only prints the tags: it takes neither -o nor -q");

  const bool stderr_is_terminal = ::isatty(STDERR_FILENO) == 1;
  int exit_status = 0;
  for (const std::string& input : inputs) {
    if (info) {
      auto tags = korvane::ReadGymTags(input);
      if (!tags) {
        std::cerr << "korvane-cli: " << tags.error().Message() << '\n';
        exit_status = kSomeInputFailed;
      } else {
        std::cout << korvane::TagReport(input, *tags);
      }
      continue;
    }
    const std::string target = output_option->count() > 0 ? output : korvane::DefaultOutputPath(input);
    korvane::TerminalStatus status(std::filesystem::path(input).filename().string(), stderr_is_terminal);
    auto converted = korvane::ConvertFile(input, target, force, status);
    status.Clear();
    if (!converted) {
      std::cerr << "korvane-cli: " << converted.error().Message() << '\n';
      exit_status = kSomeInputFailed;
    } else if (!quiet) {
      std::cout << korvane::SummaryLine(input, target, *converted) << std::flush;
    }
  }
  if (!std::cout.flush()) {
    std::cerr << "korvane-cli: standard output cannot be written\n";
    exit_status = kSomeInputFailed;
  }
  return exit_status;
}
