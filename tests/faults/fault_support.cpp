#include "fault_support.h"

#include "conversion/gym_reader.h"
#include "conversion/korvane_module.h"
#include "midi/write_midi.h"

namespace korvane::testing {

Result<void> ConvertFile(const std::string& input, const std::string& output) {
  basKorvane module;
  SilentStatus status;
  if (auto converted = ConvertGym(module, input, status); !converted) return converted;
  return WriteMidi(module.TrackData, output, status);
}

Bytes KeyLog(int keys) {
  Bytes log;
  log.reserve(static_cast<std::size_t>(keys) * 7);
  for (int i = 0; i < keys; ++i) log.insert(log.end(), {0x01, 0x28, 0xF0, 0x00, 0x01, 0x28, 0x00});
  return log;
}

OldOutputTest::OldOutputTest() : old_output_{'o', 'l', 'd', ' ', 'o', 'u', 't', 'p', 'u', 't', 0x00, 0xFF, '\n'} {
  WriteBytes(Output(), old_output_);
  entries_before_ = folder_.Entries();
}

void OldOutputTest::ExpectNothingLost() const {
  EXPECT_EQ(ReadBytes(Output()), old_output_) << "the old output changed";
  EXPECT_EQ(folder_.Entries(), entries_before_) << "an entry appeared or vanished beside the output";
}

}  // namespace korvane::testing
