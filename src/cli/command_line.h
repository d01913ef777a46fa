// korvane-cli's arguments read into its options, with the program's own words for every mistake.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "conversion/convert_faithfully.h"

namespace korvane {

struct CliOptions {
  std::vector<std::string> inputs;
  std::string output;      // only with one input; empty: each input's name with .mid
  std::string output_dir;  // empty: each output beside its input
  std::string preview;     // only with one input; a picture of its MIDI file (.svg or .png); empty: none
  std::string score;       // only with one faithful input; a score of its MIDI file (.musicxml or .mxl); empty: none
  std::string soundfont;   // only with one input and --faithful; its instruments' SoundFont; empty: none
  bool force = false;
  bool quiet = false;
  bool info = false;
  bool faithful = false;
  FaithfulOptions faithful_options;
  unsigned jobs = 0;  // 0: the default, one per processor and at least 8
};

// What the command line asks for: options to run with, or an end with this exit status, its
// text already printed (the help, the version, or a usage error and status 2).
using ParsedCommandLine = std::variant<CliOptions, int>;

// With `output_closed` (descriptor 1 was closed: MakeStandardDescriptorsSafe), --help and
// --version fail with a message on standard error instead of printing into nothing.
ParsedCommandLine ParseCommandLine(int argc, char** argv, bool output_closed = false);

// What --help prints: the usage line, then one option a row, the meanings in one column,
// wrapped to fit 80 columns.
std::string HelpText();

}  // namespace korvane
