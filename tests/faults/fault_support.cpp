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

OldOutputTest::OldOutputTest() : old_output_{'o', 'l', 'd', ' ', 'o', 'u', 't', 'p', 'u', 't', 0x00, 0xFF, '\n'} {
  WriteBytes(Output(), old_output_);
  entries_before_ = folder_.Entries();
}

void OldOutputTest::ExpectNothingLost() const {
  EXPECT_EQ(ReadBytes(Output()), old_output_) << "the old output changed";
  EXPECT_EQ(folder_.Entries(), entries_before_) << "an entry appeared or vanished beside the output";
}

}  // namespace korvane::testing
