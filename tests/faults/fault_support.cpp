/*
 * Runs a conversion, builds synthetic logs, and records an old output with its folder's entries
 * for ExpectNothingLost to compare afterwards.
 */
#include "fault_support.h"

#include "conversion/convert_log.h"

namespace korvane::testing {

Result<void> ConvertFile(const std::string& input, const std::string& output) {
  SilentStatus status;
  if (auto converted = ConvertLog(input, MidiTarget::File(output), {}, status); !converted) return converted.error();
  return {};
}

Bytes KeyLog(int keys) {
  Bytes log;
  log.reserve(static_cast<std::size_t>(keys) * 7);
  // Key-on, one frame (0x00), key-off; the next key-on follows with no frame between, so 2 keys
  // make 14 bytes and 2 frames.
  for (int i = 0; i < keys; ++i) log.insert(log.end(), {0x01, 0x28, 0xF0, 0x00, 0x01, 0x28, 0x00});
  return log;
}

OldOutputTest::OldOutputTest() : old_output_{'o', 'l', 'd', ' ', 'o', 'u', 't', 'p', 'u', 't', 0x00, 0xFF, '\n'} {
  WriteBytes(Output(), old_output_);
  // Listed after the write, so song.mid is among them.
  entries_before_ = folder_.Entries();
}

void OldOutputTest::ExpectNothingLost() const {
  EXPECT_EQ(ReadBytes(Output()), old_output_) << "the old output changed";
  EXPECT_EQ(folder_.Entries(), entries_before_) << "an entry appeared or vanished beside the output";
}

}  // namespace korvane::testing
