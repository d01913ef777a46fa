// A score of a converted MIDI file, as MusicXML or compressed MusicXML: what `korvane-cli --score` writes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "io/output_file.h"

namespace korvane {

enum class ScoreFormat { kMusicXml, kMxl };

// The format a score's file name asks for by its extension, in any letter case (.musicxml,
// .mxl); none for any other name.
std::optional<ScoreFormat> ScoreFormatOf(const std::string& path);

// The score (score/notation.h) of the MIDI file `midi` as the bytes of `format`; `midi_name`
// names it in errors and titles a score whose conductor track has no name. Fails, naming
// `midi_name`, when `midi` is no readable MIDI file.
Result<std::vector<std::uint8_t>> ScoreFile(std::span<const std::uint8_t> midi, const std::string& midi_name,
                                            ScoreFormat format);

// The file a score goes to, opened before any work as an OutputFile (written atomically, and
// without `replace` never over an existing file). Fails, naming `path`, for a name that is
// neither .musicxml nor .mxl, for a FIFO, a terminal, a device or a socket, and for whatever
// keeps the file from being written.
Result<OutputFile> OpenScore(const std::string& path, bool replace);

// Writes the score of `midi` into `file`, in the format `path` (the name it was opened with)
// asks for, leaving it for the caller to commit. Errors name `midi_name` when the MIDI file
// cannot be read, else `path`.
Result<void> WriteScore(OutputFile& file, const std::string& path, std::span<const std::uint8_t> midi,
                        const std::string& midi_name);

}  // namespace korvane
