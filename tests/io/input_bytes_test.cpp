// Input files mapped into memory: what a program that truncates them meanwhile cannot do.
#include "io/input_bytes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "classic/convert_gym.h"
#include "io/read_file.h"
#include "test_support.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::ScratchFolder;

TEST(InputBytes, RegularFileIsMappedAndSurvivesBeingTruncated) {
  ScratchFolder folder;
  const auto path = folder / "log.gym";
  testing::WriteBytes(path, Bytes(3 << 20, 0x2A));
  auto bytes = ReadWholeFile(path.string());
  ASSERT_TRUE(bytes) << bytes.error().Message();
  ASSERT_EQ(bytes->size(), 3u << 20);
  EXPECT_EQ(bytes->data()[0], 0x2A);
  EXPECT_FALSE(bytes->cut_short());

  // Another program cuts the file to one page while it is mapped: reading on past its new end
  // would raise SIGBUS; the lost pages read as zeros instead, and the bytes say they were cut.
  ASSERT_EQ(::truncate(path.c_str(), 4096), 0);
  const std::uint8_t* data = bytes->data();
  EXPECT_EQ(data[100], 0x2A);
  EXPECT_EQ(std::count(data + 4096, data + bytes->size(), 0), static_cast<std::ptrdiff_t>(bytes->size() - 4096));
  EXPECT_TRUE(bytes->cut_short());
}

TEST(InputBytes, FileThatSaysItIsEmptyIsReadToItsEnd) {
  // /proc/self/cmdline says 0 bytes and holds this program's arguments, each ended by a NUL.
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const Bytes expected((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(expected.empty());
  auto bytes = ReadWholeFile("/proc/self/cmdline");
  ASSERT_TRUE(bytes) << bytes.error().Message();
  EXPECT_EQ(Bytes(bytes->data(), bytes->data() + bytes->size()), expected);
  auto prefix = ReadFilePrefix("/proc/self/cmdline", 4);
  ASSERT_TRUE(prefix) << prefix.error().Message();
  EXPECT_EQ(*prefix, Bytes(expected.begin(), expected.begin() + std::min<std::size_t>(4, expected.size())));
}

TEST(InputBytes, MovedBytesKeepTheirMapping) {
  ScratchFolder folder;
  const auto path = folder / "log.gym";
  testing::WriteBytes(path, {1, 2, 3});
  auto bytes = ReadWholeFile(path.string());
  ASSERT_TRUE(bytes);
  InputBytes moved = std::move(*bytes);
  InputBytes assigned;
  assigned = std::move(moved);
  ASSERT_EQ(assigned.size(), 3u);
  EXPECT_EQ(assigned.data()[2], 3);
  EXPECT_EQ(moved.size(), 0u);  // NOLINT(bugprone-use-after-move): what a move leaves is part of the contract
}

// Truncates the log at the conversion's first progress report, as a program meddling meanwhile would.
class TruncatingStatus : public testing::SilentStatus {
 public:
  explicit TruncatingStatus(std::string path) : path_(std::move(path)) {}
  std::uint64_t ShowProgress(std::uint64_t position, std::uint64_t) override {
    if (!done_) {
      EXPECT_EQ(::truncate(path_.c_str(), 0), 0);
    }
    done_ = true;
    return position + 1;
  }

 private:
  std::string path_;
  bool done_ = false;
};

TEST(InputBytes, LogCutShortDuringTheConversionIsAnError) {
  ScratchFolder folder;
  const auto path = folder / "log.gym";
  Bytes log;
  while (log.size() < (1 << 20)) log.insert(log.end(), {0x01, 0x28, 0xF0, 0x00, 0x01, 0x28, 0x00});
  testing::WriteBytes(path, log);
  basKorvane module;
  TruncatingStatus status(path.string());
  auto converted = ConvertGym(module, path.string(), status);
  ASSERT_FALSE(converted);
  EXPECT_EQ(converted.error().Message(), path.string() + ": was cut short by another program while it was being read");
}

}  // namespace
}  // namespace korvane
