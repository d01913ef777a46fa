// Reading fails: the conversion stops with a message naming the input, and nothing is written.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fault_support.h"

namespace korvane::testing {
namespace {

using InputFaults = OldOutputTest;

TEST_F(InputFaults, EachFailsWithItsCauseAndWritesNothing) {
  struct Case {
    const char* why;
    std::function<std::string()> make_input;  // returns the input's path
    std::string cause;                        // the message after "PATH: "
  };
  const auto file = [this](const std::string& name, const Bytes& bytes) {
    WriteBytes(inputs_ / name, bytes);
    return (inputs_ / name).string();
  };
  const Bytes small_log = ReadBytes(FixturePath("small-log.gym"));
  const Bytes packed = Deflate(0, small_log, Wrapper::kZlib);
  Bytes damaged = packed;
  damaged.back() ^= 0xFF;  // the Adler-32 check at the end of the zlib stream
  const Case cases[] = {
      {"the input vanishes between choosing and converting",
       [&] {
         const std::string path = file("chosen.gym", small_log);
         std::filesystem::remove(path);
         return path;
       },
       "cannot be opened: no such file or folder"},
      {"the input is a folder",
       [&] {
         std::filesystem::create_directory(inputs_ / "album.gym");
         return (inputs_ / "album.gym").string();
       },
       "is a folder, not a log file"},
      // 00 00 01 28 F0 00 01 28: the last write lacks its data byte.
      {"a register write cut off at the end", [] { return FixturePath("cut-off-write.gym"); },
       "register write at byte 7 is cut off by the end of the file (8 bytes)"},
      {"a GYMX header cut short", [&] { return file("short.gym", Bytes{'G', 'Y', 'M', 'X', 0, 0}); },
       "damaged GYMX header: the file is 6 bytes, shorter than the 428-byte header"},
      {"a packed stream cut off",
       [&] { return file("cut.gym", GymxLog(22, Bytes(packed.begin(), packed.end() - 5))); },
       "the packed commands are cut off: the compressed stream ends early"},
      {"a packed stream damaged", [&] { return file("damaged.gym", GymxLog(22, damaged)); },
       "the packed commands are damaged ("},
  };
  for (const Case& c : cases) {
    const std::string input = c.make_input();
    auto written = ConvertFile(input, Output());
    ASSERT_FALSE(written) << c.why;
    EXPECT_EQ(written.error().Message().substr(0, input.size() + 2 + c.cause.size()), input + ": " + c.cause)
        << c.why;
    ExpectNothingLost();
  }
}

// The output path may name the input itself: the log has been read whole before the write.
TEST_F(InputFaults, CutOffLogNamedAsItsOwnOutputStays) {
  const Bytes cut_off = ReadBytes(FixturePath("cut-off-write.gym"));
  WriteBytes(Output(), cut_off);
  auto written = ConvertFile(Output(), Output());
  ASSERT_FALSE(written);
  EXPECT_EQ(ReadBytes(Output()), cut_off);
  EXPECT_EQ(folder_.Entries(), entries_before_);
}

}  // namespace
}  // namespace korvane::testing
