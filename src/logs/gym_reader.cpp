/*
 * Builds the error Feed returns for a YM2612 write missing bytes at the stream's end; `position`
 * counts from 1.
 */
#include "logs/gym_reader.h"

namespace korvane::gym {

Error CutOffWrite(const std::string& file, std::uint64_t position, std::uint64_t length) {
  return Error{file, "register write at byte " + std::to_string(position) + " is cut off by the end of the file (" +
                         std::to_string(length) + " bytes)"};
}

}  // namespace korvane::gym
