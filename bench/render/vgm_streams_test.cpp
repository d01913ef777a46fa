#include "vgm_streams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::bench {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t Le32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A VGM 1.50 header (data at 0x40), the commands, then a GD3 tag's first four bytes; the loop
// offset points `loop_at` bytes into the commands.
Bytes Log(const Bytes& commands, std::size_t loop_at) {
  Bytes log(0x40, 0);
  log[0] = 'V', log[1] = 'g', log[2] = 'm', log[3] = ' ';
  log[0x08] = 0x50, log[0x09] = 0x01;
  log[0x34] = 0x0C;
  log.insert(log.end(), commands.begin(), commands.end());
  const std::size_t gd3 = log.size();
  log.insert(log.end(), {'G', 'd', '3', ' '});
  const auto put = [&log](std::size_t at, std::size_t value) {
    for (int i = 0; i < 4; ++i) log[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  put(0x04, log.size() - 0x04);
  put(0x14, gd3 - 0x14);
  put(0x1C, 0x40 + loop_at - 0x1C);
  return log;
}

const Bytes kBlock = {0x67, 0x66, 0x00, 0x04, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44};

TEST(PlayOutDacStreams, WritesEachByteOfAStreamAtItsRateBetweenTheWaits) {
  Bytes commands = kBlock;
  commands.insert(commands.end(), {
      0x90, 0x00, 0x02, 0x00, 0x2A,                                // stream 0 on the YM2612's DAC
      0x91, 0x00, 0x00, 0x01, 0x00,                                // from bank 0, a byte a step
      0x92, 0x00, 0x22, 0x56, 0x00, 0x00,                          // 22,050 Hz: a byte every 2 samples
      0x93, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00,  // from byte 1, 3 bytes
      0x61, 0x0A, 0x00,                                            // 10 samples (the loop starts here)
      0x66,
  });
  const Bytes log = Log(commands, commands.size() - 4);
  const Bytes out = PlayOutDacStreams(log);
  ASSERT_FALSE(out.empty());

  Bytes want(log.begin(), log.begin() + 0x40);
  want.insert(want.end(), kBlock.begin(), kBlock.end());  // the bank stays, for 0xE0 seeks
  want.insert(want.end(), {
      0x52, 0x2A, 0x22,  // sample 0
      0x71,              // 2 samples
      0x52, 0x2A, 0x33,  // sample 2
      0x71,
      0x52, 0x2A, 0x44,  // sample 4, the last of its 3
      0x75,              // the 6 samples left of the 10
      0x66,
      'G', 'd', '3', ' ',
  });
  ASSERT_EQ(out.size(), want.size());
  for (std::size_t i = 0x40; i < want.size(); ++i) EXPECT_EQ(out[i], want[i]) << "byte " << i;
  EXPECT_EQ(Le32(out, 0x04), out.size() - 0x04);
  EXPECT_EQ(Le32(out, 0x14) + 0x14, out.size() - 4) << "the GD3 tag";
  EXPECT_EQ(Le32(out, 0x1C) + 0x1C, 0x40 + kBlock.size()) << "the loop, at the first write";
}

TEST(PlayOutDacStreams, LeavesWhatItCannotOrNeedNotRewrite) {
  Bytes plain = kBlock;
  plain.insert(plain.end(), {0x52, 0x2A, 0x80, 0x62, 0x66});
  Bytes cut = kBlock;
  cut.insert(cut.end(), {0x90, 0x00, 0x02, 0x00, 0x2A, 0x92, 0x00});
  Bytes unknown = kBlock;
  unknown.insert(unknown.end(), {0x90, 0x00, 0x02, 0x00, 0x2A, 0x20, 0x66});
  const struct {
    std::string why;
    Bytes log;
  } cases[] = {
      {"no stream: the emulator reads it as it is", Log(plain, 0)},
      {"cut off: its commands never end", Log(cut, 0)},
      {"a command the format gives no length", Log(unknown, 0)},
      {"not a VGM file", Bytes(0x40, 'G')},
      {"shorter than a header", Bytes{'V', 'g', 'm', ' '}},
  };
  for (const auto& c : cases) EXPECT_TRUE(PlayOutDacStreams(c.log).empty()) << c.why;
}

}  // namespace
}  // namespace korvane::bench
