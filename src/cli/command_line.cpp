#include "cli/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <climits>
#include <string_view>

#include "cli/messages.h"
#include "common/errno_text.h"
#include "faithful/patch_files/patch_files.h"
#include "faithful/track_builder.h"
#include "preview/preview.h"
#include "score/score.h"

namespace korvane {

namespace {

constexpr std::size_t kHelpColumns = 80;

// One option as --help shows it and as the arguments are scanned for it.
struct OptionRow {
  char letter;          // its short form, 0 for none
  const char* name;     // its long form, without the dashes
  const char* value;    // what it takes, as --help names it; nullptr for a flag
  const char* meaning;  // wrapped to the help's width
};

constexpr OptionRow kOptionRows[] = {
    {'o', "output", "FILE", "where to write the .mid, for a single input (- writes it to standard output)"},
    {'d', "output-dir", "DIR", "write each .mid into DIR, named after its input"},
    {'f', "force", nullptr, "replace output files that already exist"},
    {'q', "quiet", nullptr, "print nothing but errors"},
    {'i', "info", nullptr, "print each input's format, length, loop and tags, and convert nothing (with "
                           "--faithful, also each FM patch's program or drum)"},
    {'j', "jobs", "N", "convert N files at once (default: one per processor, at least 8; at most what the "
                       "open-file limit allows)"},
    {0, "faithful", nullptr, "the faithful conversion instead of the classic one"},
    {0, "bend-range", "N", "its pitch-bend range, 1-24 semitones (default 2)"},
    {0, "patches", "DIR", "with --faithful, the FM patches as instrument files in DIR"},
    {0, "patch-format", "LIST", "their formats, one or more of tfi (the default), dmp, fui, opm, wopn, as tfi,dmp"},
    {0, "preview", "FILE", "for a single input, a picture of its .mid as FILE (.svg or .png, by its name)"},
    {0, "score", "FILE", "with --faithful, for a single input, its .mid as a score in FILE (.musicxml, or "
                         ".mxl compressed, by its name)"},
    {0, "soundfont", "FILE", "with --faithful, for a single input, the log's own instruments as a SoundFont 2 "
                             "FILE that its .mid selects (play them together: fluidsynth FILE song.mid)"},
    {0, "tempo", "MODE", "with --faithful, its time grid: auto, the song's own tempo map (the default); frames, "
                         "150 bpm and a frame 20 ticks; or a number, one tempo of 63-999 bpm"},
    {0, "loops", "N", "with --faithful, where the log loops: the loop N times over, 0-100 (default 1, the log as "
                      "logged; 0 stops where the loop starts)"},
    {0, "programs", "HOW", "with --faithful, each FM patch's program: sound (told from its sound, the default) "
                           "or order (its number by first use)"},
    {0, "tracks", "HOW", "with --faithful, which notes a track holds: voice (each voice's, the default) or patch "
                         "(each FM voice's of one patch, one program a track, for a DAW)"},
    {'h', "help", nullptr, "print this help, then exit"},
    {0, "version", nullptr, "print the version, then exit"},
};

const OptionRow& Row(std::string_view name) {
  for (const OptionRow& row : kOptionRows) {
    if (row.name == name) return row;
  }
  throw std::logic_error("no option " + std::string(name));  // a name mistyped in this file
}

// "-o,--output", as CLI11 takes the names.
std::string Names(std::string_view name) {
  const OptionRow& row = Row(name);
  std::string names = row.letter ? std::string{'-', row.letter, ','} : "";
  return names + "--" + row.name;
}

// What a value is called in messages: "file name".
std::string ValueNoun(const OptionRow& row) {
  const std::string_view value = row.value;
  if (value == "FILE") return "file name";
  if (value == "DIR") return "folder name";
  if (value == "MODE") return "tempo";
  if (value == "LIST") return "list of formats";
  return "number";
}

// The help's option column: "-o, --output FILE" or "    --faithful".
std::string OptionColumn(const OptionRow& row) {
  std::string column = row.letter ? std::string{'-', row.letter, ',', ' '} : "    ";
  column += "--";
  column += row.name;
  if (row.value) column += std::string(" ") + row.value;
  return column;
}

// `text` broken between words into lines of at most `width` columns.
std::vector<std::string> Wrapped(std::string_view text, std::size_t width) {
  std::vector<std::string> lines(1);
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    if (!lines.back().empty() && lines.back().size() + 1 + word.size() > width) lines.emplace_back();
    if (!lines.back().empty()) lines.back() += ' ';
    lines.back() += word;
  }
  return lines;
}

std::string VersionText() {
  return "korvane " + std::to_string(KORVANE_VERSION_MAJOR) + "." + std::to_string(KORVANE_VERSION_MINOR) + "." +
         std::to_string(KORVANE_VERSION_REVISION) + "\n";
}

// What the scan of the arguments found before CLI11 reads them.
struct Scan {
  bool help = false;
  bool version = false;
  std::optional<std::string> mistake;  // the first, in the program's words
};

// Looks at each option word up to "--", knowing which take a value: the mistakes that CLI11
// would make something else of (a value taken from the next word after "--patches=", a flag
// given a value, a value missing at the end) are told here, and --help is found wherever it is.
Scan ScanArguments(int argc, char** argv) {
  Scan scan;
  const auto mistake = [&scan](std::string text) {
    if (!scan.mistake) scan.mistake = std::move(text);
  };
  const auto note = [&scan](const OptionRow& row) {
    scan.help = scan.help || std::string_view(row.name) == "help";
    scan.version = scan.version || std::string_view(row.name) == "version";
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    const bool last = i + 1 == argc;
    if (word == "--") break;
    if (word.starts_with("--")) {
      const std::size_t equals = word.find('=');
      const std::string_view name = word.substr(2, equals == std::string_view::npos ? word.npos : equals - 2);
      const OptionRow* found = nullptr;
      for (const OptionRow& row : kOptionRows) found = row.name == name ? &row : found;
      if (!found) continue;  // an unknown option, told once CLI11 has read the rest
      note(*found);
      const std::string spelt = "--" + std::string(name);
      if (equals != std::string_view::npos && !found->value) {
        mistake(spelt + " takes no value, and was given one: " + std::string(word));
      } else if (equals != std::string_view::npos && equals + 1 == word.size()) {
        mistake(spelt + "= has no " + ValueNoun(*found) + " after the = (write " + spelt + "=" + found->value +
                ", with no space)");
      } else if (equals == std::string_view::npos && found->value) {
        if (last) mistake(spelt + " needs a " + ValueNoun(*found));
        ++i;  // its value, whatever it looks like
      }
      continue;
    }
    if (word.size() < 2 || word[0] != '-') continue;
    for (std::size_t at = 1; at < word.size(); ++at) {
      const OptionRow* found = nullptr;
      for (const OptionRow& row : kOptionRows) found = row.letter == word[at] ? &row : found;
      if (!found) break;
      note(*found);
      if (!found->value) continue;
      if (at + 1 == word.size()) {
        if (last) mistake(std::string{'-', found->letter} + " needs a " + ValueNoun(*found));
        ++i;
      }
      break;  // the rest of the word is the value
    }
  }
  return scan;
}

// An argument that no option takes. A single dash and several letters is likely a file's name.
std::string UnknownArgumentMessage(const std::string& argument) {
  if (argument.size() > 2 && argument[0] == '-' && argument[1] != '-')
    return "unknown option " + argument + " (an input whose name starts with a dash goes after --, as in -- " +
           argument + ")";
  return "unknown option " + argument;
}

// `text` as a whole number from `least` to `most`; nothing when it is not one.
std::optional<unsigned> WholeNumber(const std::string& text, unsigned least, unsigned most) {
  unsigned number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || number < least || number > most) return std::nullopt;
  return number;
}

// --tempo's value into `options`: "auto", "frames" or quarter notes a minute, 63-999, where a
// tick lasts at most 2 ms and so is within 1 ms of any moment. False when it is none of them.
bool ReadTempo(const std::string& text, FaithfulOptions& options) {
  constexpr double kLeastBpm = 63, kMostBpm = 999;
  if (text == "auto" || text == "frames") {
    options.tempo = text == "auto" ? faithful::TempoMode::kAuto : faithful::TempoMode::kFrames;
    return true;
  }
  double bpm = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bpm, std::chars_format::fixed);
  if (error != std::errc() || end != text.data() + text.size() || !(bpm >= kLeastBpm && bpm <= kMostBpm)) return false;
  options.tempo = faithful::TempoMode::kFixed;
  options.bpm = bpm;
  return true;
}

// The folder `option` names, looked at before any work: it must be there and take new files.
std::optional<std::string> FolderProblem(const std::string& option, const std::string& folder) {
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0) {
    if (errno == ENOENT) return folder + ": the " + option + " folder does not exist";
    return folder + ": the " + option + " folder cannot be used: " + ErrnoText(errno);
  }
  if (!S_ISDIR(info.st_mode)) return folder + ": the " + option + " folder is not a folder";
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return folder + ": no file can be created in the " + option + " folder: " + ErrnoText(errno);
  return std::nullopt;
}

// The formats --patch-format's list names ("tfi,dmp"), each once in the order first named, or the mistake.
std::variant<std::vector<faithful::PatchFormat>, std::string> PatchFormats(std::string_view list) {
  std::vector<faithful::PatchFormat> formats;
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string name(list.substr(start, comma - start));
    start = comma + 1;
    const auto format = faithful::PatchFormatNamed(name);
    if (!format) {
      std::string known;
      for (const auto& [_, known_name] : faithful::kPatchFormatNames) known += (known.empty() ? "" : ", ") + std::string(known_name);
      return "--patch-format: \"" + name + "\" is no patch format (one or more of " + known + ", as tfi,dmp)";
    }
    if (std::find(formats.begin(), formats.end(), *format) == formats.end()) formats.push_back(*format);
  }
  return formats;
}

// What is wrong with a --preview name that PreviewFormatOf does not take.
std::string PreviewNameMistake(const std::string& name) {
  const std::filesystem::path path(name);
  const std::string last = path.filename().string();
  if (last.empty() || last == "." || last == "..")
    return "--preview needs a file name, and \"" + name + "\" names a folder (write it as " +
           (path / "roll.svg").string() + ", say)";
  std::string lower = last;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == ".svg" || lower == ".png")
    return "--preview needs a name before its extension: \"" + name + "\" is a hidden file of no extension (write " +
           (path.parent_path() / ("roll" + last)).string() + ", say)";
  return "--preview needs a .svg or a .png file name, not \"" + name + "\"";
}

}  // namespace

std::string HelpText() {
  std::size_t column = 0;
  for (const OptionRow& row : kOptionRows) column = std::max(column, OptionColumn(row).size());
  const std::size_t indent = 2 + column + 2;
  std::string text =
      "Usage: korvane-cli [OPTIONS] INPUT [INPUT ...]\n"
      "Converts Sega Genesis sound logs (each INPUT a .gym, .vgm or .vgz log) into\n"
      "Standard MIDI Files, each beside its log unless an option says where.\n"
      "\n";
  for (const OptionRow& row : kOptionRows) {
    const std::string left = OptionColumn(row);
    text += "  " + left + std::string(indent - 2 - left.size(), ' ');
    const std::vector<std::string> lines = Wrapped(row.meaning, kHelpColumns - 1 - indent);
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? std::string(indent, ' ') : "") + lines[i] + "\n";
  }
  return text;
}

namespace {

// --- The steps of ParseCommandLine ------------------------------------------------------------
// Each returns the exit status to end with, its text printed, or nothing to go on.
using End = std::optional<int>;

// Their text must reach standard output, or the caller hears of it.
int PrintHelpOrVersion(bool help, bool output_closed) {
  if (output_closed) {
    PrintError("standard output: is closed, so the " + std::string(help ? "help" : "version") +
               " cannot be printed; open it on a file or a program");
    return kSomeInputFailed;
  }
  if (const int error = WriteText(STDOUT_FILENO, help ? HelpText() : VersionText()); error != 0) {
    PrintError("standard output: cannot be written: " + ErrnoText(error));
    return kSomeInputFailed;
  }
  return 0;
}

// The options that CLI11 reads as text, for the checks to read in the program's words, each with
// its CLI11 option, which tells whether it was given. Bound by DeclareOptions: not to be moved.
struct GivenOptions {
  std::string jobs, bend_range, tempo, loops, programs, tracks, patch_formats;
  CLI::Option* output = nullptr;
  CLI::Option* output_dir = nullptr;
  CLI::Option* preview = nullptr;
  CLI::Option* score = nullptr;
  CLI::Option* soundfont = nullptr;
  CLI::Option* jobs_given = nullptr;
  CLI::Option* bend_given = nullptr;
  CLI::Option* patches = nullptr;
  CLI::Option* tempo_given = nullptr;
  CLI::Option* loops_given = nullptr;
  CLI::Option* programs_given = nullptr;
  CLI::Option* tracks_given = nullptr;
  CLI::Option* patch_formats_given = nullptr;
};

void DeclareOptions(CLI::App& app, CliOptions& options, GivenOptions& given) {
  app.set_help_flag();
  const auto last_wins = [](CLI::Option* option) { return option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast); };
  given.output = last_wins(app.add_option(Names("output"), options.output));
  given.output_dir = last_wins(app.add_option(Names("output-dir"), options.output_dir));
  given.preview = last_wins(app.add_option(Names("preview"), options.preview));
  given.score = last_wins(app.add_option(Names("score"), options.score));
  given.soundfont = last_wins(app.add_option(Names("soundfont"), options.soundfont));
  app.add_flag(Names("force"), options.force);
  app.add_flag(Names("quiet"), options.quiet);
  app.add_flag(Names("info"), options.info);
  given.jobs_given = last_wins(app.add_option(Names("jobs"), given.jobs));
  app.add_flag(Names("faithful"), options.faithful);
  given.bend_given = last_wins(app.add_option(Names("bend-range"), given.bend_range));
  given.patches = last_wins(app.add_option(Names("patches"), options.faithful_options.patches_folder));
  given.tempo_given = last_wins(app.add_option(Names("tempo"), given.tempo));
  given.loops_given = last_wins(app.add_option(Names("loops"), given.loops));
  given.programs_given = last_wins(app.add_option(Names("programs"), given.programs));
  given.tracks_given = last_wins(app.add_option(Names("tracks"), given.tracks));
  given.patch_formats_given = last_wins(app.add_option(Names("patch-format"), given.patch_formats));
  // Not required here: CLI11 would say that INPUT is missing before what is really wrong.
  app.add_option("INPUT", options.inputs);
  app.allow_extras();
}

End ReadArguments(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // The scan has told every mistake known to reach here; anything else in CLI11's words.
    return UsageError(std::string("the arguments cannot be read: ") + e.what());
  }
  for (const std::string& extra : app.remaining()) {
    if (extra != "--") return UsageError(UnknownArgumentMessage(extra));  // CLI11 hands the -- on too
  }
  return {};
}

// The inputs, and where their outputs and the picture go.
End CheckWhereOutputsGo(const CliOptions& options, const GivenOptions& given) {
  if (options.inputs.empty()) return UsageError("no input given: name the logs to convert");
  const bool has_output = given.output->count() > 0;
  const bool has_dir = given.output_dir->count() > 0;
  if (has_output && options.output.empty()) return UsageError("-o needs a file name");
  if (has_dir && options.output_dir.empty()) return UsageError("-d needs a folder name");
  if (has_output && has_dir) return UsageError("-o and -d both say where the output goes: give one of them");
  if (has_output && options.inputs.size() > 1) return UsageError("-o names one output, for one input only");
  if (options.info && (has_output || has_dir || options.quiet))
    return UsageError("-i only prints what each log holds: it takes neither -o, -d nor -q");
  if (given.preview->count() > 0) {
    if (options.preview.empty()) return UsageError("--preview needs a file name");
    if (options.inputs.size() > 1) return UsageError("--preview names one picture, for one input only");
    if (options.info) return UsageError("-i converts nothing, so there is nothing for --preview to show");
    if (!PreviewFormatOf(options.preview)) return UsageError(PreviewNameMistake(options.preview));
  }
  if (given.score->count() > 0) {
    if (options.score.empty()) return UsageError("--score needs a file name");
    if (!options.faithful) return UsageError("--score goes with --faithful");
    if (options.inputs.size() > 1) return UsageError("--score names one score, for one input only");
    if (options.info) return UsageError("-i converts nothing, so there is nothing for --score to write");
    if (!ScoreFormatOf(options.score))
      return UsageError("--score needs a .musicxml or a .mxl file name, not \"" + options.score + "\"");
  }
  if (given.soundfont->count() > 0) {
    if (options.soundfont.empty()) return UsageError("--soundfont needs a file name");
    if (options.inputs.size() > 1) return UsageError("--soundfont names one SoundFont, for one input only");
    if (options.info) return UsageError("-i converts nothing, so there is nothing for --soundfont to hold");
    if (!options.faithful) return UsageError("--soundfont goes with --faithful");
  }
  return {};
}

// The job count and the faithful conversion's choices, from their text.
End ReadValues(CliOptions& options, const GivenOptions& given) {
  FaithfulOptions& chosen = options.faithful_options;
  if (given.jobs_given->count() > 0) {
    const auto number = WholeNumber(given.jobs, 1, UINT_MAX);
    if (!number)
      return UsageError("-j needs a whole number of files from 1 to " + std::to_string(UINT_MAX) + ", not \"" +
                        given.jobs + "\"");
    options.jobs = *number;
  }
  if (given.bend_given->count() > 0) {
    const auto number = WholeNumber(given.bend_range, faithful::kLeastBendRange, faithful::kMostBendRange);
    if (!number)
      return UsageError("--bend-range needs a whole number of semitones from 1 to 24, not \"" + given.bend_range + "\"");
    chosen.bend_range = static_cast<int>(*number);
  }
  if (given.patches->count() > 0 && chosen.patches_folder.empty()) return UsageError("--patches needs a folder name");
  if (given.tempo_given->count() > 0 && !ReadTempo(given.tempo, chosen))
    return UsageError("--tempo needs auto, frames or a tempo of 63 to 999 bpm (slower, a tick would be more than "
                      "2 ms), not \"" + given.tempo + "\"");
  if (given.loops_given->count() > 0) {
    const auto number = WholeNumber(given.loops, 0, faithful::kMostLoops);
    if (!number) return UsageError("--loops needs a whole number of passes from 0 to 100, not \"" + given.loops + "\"");
    chosen.loops = static_cast<int>(*number);
  }
  if (given.programs_given->count() > 0) {
    if (given.programs != "sound" && given.programs != "order")
      return UsageError("--programs is sound or order, not \"" + given.programs + "\"");
    chosen.programs = given.programs == "order" ? faithful::ProgramMode::kOrder : faithful::ProgramMode::kSound;
  }
  if (given.tracks_given->count() > 0) {
    if (given.tracks != "voice" && given.tracks != "patch")
      return UsageError("--tracks is voice or patch, not \"" + given.tracks + "\"");
    chosen.tracks = given.tracks == "patch" ? faithful::TrackMode::kPatch : faithful::TrackMode::kVoice;
  }
  if (given.patch_formats_given->count() > 0) {
    if (given.patches->count() == 0) return UsageError("--patch-format goes with --patches");
    auto formats = PatchFormats(given.patch_formats);
    if (const auto* mistake = std::get_if<std::string>(&formats)) return UsageError(*mistake);
    chosen.patch_formats = std::get<std::vector<faithful::PatchFormat>>(formats);
  }
  for (const auto* option : {given.bend_given, given.patches, given.tempo_given, given.loops_given, given.programs_given,
                              given.tracks_given}) {
    if (option->count() > 0 && !options.faithful) return UsageError(option->get_name() + " goes with --faithful");
  }
  return {};
}

// Folders that would fail every input are told once, before any work.
End CheckFolders(const CliOptions& options, const GivenOptions& given) {
  if (given.output_dir->count() > 0) {
    if (auto problem = FolderProblem("-d", options.output_dir)) {
      PrintError(*problem);
      return kSomeInputFailed;
    }
  }
  if (given.patches->count() > 0) {
    if (auto problem = FolderProblem("--patches", options.faithful_options.patches_folder)) {
      PrintError(*problem);
      return kSomeInputFailed;
    }
  }
  return {};
}

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, char** argv, bool output_closed) {
  const Scan scan = ScanArguments(argc, argv);
  if (scan.help || (scan.version && !scan.mistake)) return PrintHelpOrVersion(scan.help, output_closed);
  if (scan.mistake) return UsageError(*scan.mistake);

  CliOptions options;
  CLI::App app;
  GivenOptions given;
  DeclareOptions(app, options, given);
  if (const End end = ReadArguments(app, argc, argv)) return *end;
  if (const End end = CheckWhereOutputsGo(options, given)) return *end;
  if (const End end = ReadValues(options, given)) return *end;
  if (const End end = CheckFolders(options, given)) return *end;
  return options;
}

}  // namespace korvane
