/*
 * Holds finished outputs of either type in one ordered list and commits them in turn, stopping at
 * the first move that fails.
 */
#include "io/output_group.h"

#include <utility>

namespace korvane {

Result<void> OutputGroup::Add(OutputFile file) {
  if (auto finished = file.Finish(); !finished) return finished;
  outputs_.emplace_back(std::move(file));
  return {};
}

Result<void> OutputGroup::Add(OutputFileSet set) {
  outputs_.emplace_back(std::move(set));
  return {};
}

Result<void> OutputGroup::Commit() {
  // Emptying the member first leaves the group empty whether the moves succeed or fail.
  auto outputs = std::exchange(outputs_, {});
  for (auto& output : outputs) {
    auto moved = std::visit([](auto& each) { return each.Commit(); }, output);
    if (!moved) return moved;  // the rest are discarded as `outputs` goes
  }
  return {};
}

}  // namespace korvane
