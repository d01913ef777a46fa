// A GYM log's commands decoded faithfully in pieces, on threads of their own, and joined as if
// decoded in one: a long log's decoding is most of a faithful conversion's time.
#pragma once

#include <cstddef>
#include <string>

#include "common/result.h"
#include "common/status_line.h"
#include "faithful/faithful_interpreter.h"
#include "logs/log_file.h"

namespace korvane::faithful {

struct PieceOptions {
  std::size_t most_pieces = 0;              // 0: a piece a spare processor, up to 8
  std::size_t least_piece_bytes = 1 << 20;  // shorter logs are decoded in one
};

// DecodeLog for the faithful interpreter, with the same records, patches, progress report of
// the last command, LogInfo and errors. A GYM log held in memory, neither gzipped nor packed, is
// cut just after frames, and each piece is decoded from the registers as those before it left
// them, read off their writes first. A log whose DAC plays, and one that cannot be cut so, is
// decoded in one: what the DAC plays and where the writes are compared depend on all before.
// Returns the pieces it was decoded in, 1 for one.
Result<std::size_t> DecodeFaithfully(LoadedLog& log, const std::string& file, FaithfulInterpreter& interpreter,
                              StatusLine& status, const PieceOptions& options = {});

}  // namespace korvane::faithful
