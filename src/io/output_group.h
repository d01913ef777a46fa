// The outputs of one conversion, each written aside and complete, moved into place together.
#pragma once

#include <variant>
#include <vector>

#include "common/result.h"
#include "io/output_file.h"
#include "io/output_file_set.h"

namespace korvane {

class OutputGroup {
 public:
  // Takes an output whose bytes are all written (an OutputFile is finished here).
  Result<void> Add(OutputFile file);
  Result<void> Add(OutputFileSet set);

  // Moves every output into place in the order they were added, so the last added (the MIDI
  // file, which names the others' contents) comes last. Nothing is moved before every output
  // is complete, so a failure before this leaves every old file as it was; a move that fails
  // stops there, and the outputs after it are removed. Afterwards the group is empty.
  Result<void> Commit();

 private:
  std::vector<std::variant<OutputFileSet, OutputFile>> outputs_;
};

}  // namespace korvane
