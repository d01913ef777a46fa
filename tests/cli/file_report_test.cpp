// The times the command line's reports give beside frames and samples.
#include "cli/file_report.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(TimeText, MinutesAndSecondsToTheHundredthCut) {
  struct Case {
    std::uint64_t samples;
    const char* text;
  } cases[] = {
      {0, "0:00.00"},
      {440, "0:00.00"},                   // 0.998 hundredths: cut, not rounded
      {441, "0:00.01"},
      {735, "0:00.01"},                   // a frame: 1.67 hundredths
      {44100 * 59 + 44099, "0:59.99"},
      {44100 * 60, "1:00.00"},
      {44100 * 754 + 441 * 7, "12:34.07"},
      {44100 * 3599 + 44099, "59:59.99"},
      {44100 * 3600, "1:00:00.00"},       // from an hour on, the hours in front
      {std::uint64_t{44100} * (26 * 3600 + 3 * 60 + 4) + 441 * 5, "26:03:04.05"},
      // 2^30 frames, the most a log of 1 GiB holds: over 4,970 hours, no overflow.
      {(std::uint64_t{1} << 30) * 735, "4971:01:37.06"},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeText(c.samples), c.text) << c.samples;
}

}  // namespace
}  // namespace korvane
