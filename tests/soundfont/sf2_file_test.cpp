// The SoundFont writer held against the tests' strict reader: every field written is read back.
#include <gtest/gtest.h>

#include "sf2_reader.h"
#include "soundfont/sf2_file.h"

namespace korvane {
namespace {

using soundfont::Bank;
using testing::ReadBank;
using testing::ReadSoundFont;

// The bank the reading and breaking tests share. The low zone sets just its top key and sample, so
// it shows what comes back for fields left alone, while the high zone sets tuning, release and
// attenuation too. The asserts below and the byte offsets in RefusesBrokenFiles depend on this
// layout: changing the order or number of zones or presets means reworking them.
Bank TwoSampleBank() {
  Bank bank;
  bank.name = "two samples";
  // The points take in both ends of the 16-bit range, so clipping or a lost sign would show.
  bank.samples.push_back({"ramp", {1, -2, 300, -32768, 32767}, 22050, 60, 0, std::nullopt});
  bank.samples.push_back({"a long name cut at nineteen", {5, 6, 7, 8, 9, 10}, 48000, 69, -7, {{1, 5}}});
  soundfont::Zone low;
  low.high_key = 63;
  low.sample = 0;
  soundfont::Zone high;
  high.low_key = 64;
  high.sample = 1;
  high.root_key = 70;
  high.release_timecents = -2400;
  high.attenuation_cb = 60;
  high.fine_tune_cents = -5;
  // Zero cents a key differs from the format's default of 100, so a writer that took 0 for "not
  // set" would be caught.
  high.scale_tuning = 0;
  bank.instruments.push_back({"both", {low, high}});
  bank.instruments.push_back({"one", {high}});
  // Given out of order: the file sorts them.
  bank.presets.push_back({"drums", soundfont::kPercussionBank, 0, 1});
  // Bank, program, then an index into the instruments above: bank 3, program 5 plays instrument 0,
  // "both".
  bank.presets.push_back({"b3p5", 3, 5, 0});
  bank.presets.push_back({"b0p7", 0, 7, 1});
  return bank;
}

TEST(Sf2File, EveryFieldReadsBackFromAStrictReader) {
  const std::vector<std::uint8_t> bytes = soundfont::Sf2Bytes(TwoSampleBank());
  ReadBank read;
  std::string error;
  ASSERT_TRUE(ReadSoundFont(bytes, read, error)) << error;
  EXPECT_EQ(read.major, 2);
  EXPECT_EQ(read.minor, 4);
  EXPECT_EQ(read.engine, "EMU8000");
  EXPECT_EQ(read.name, "two samples");

  ASSERT_EQ(read.samples.size(), 2u);
  EXPECT_EQ(read.samples[0].points, (std::vector<std::int16_t>{1, -2, 300, -32768, 32767}));
  EXPECT_EQ(read.samples[0].rate, 22050u);
  EXPECT_EQ(read.samples[0].loop_start, 0u);  // unlooped: the loop fields span it
  EXPECT_EQ(read.samples[0].loop_end, 5u);
  EXPECT_EQ(read.samples[1].name, "a long name cut at ");  // 19 characters and a zero
  EXPECT_EQ(read.samples[1].root_key, 69);
  EXPECT_EQ(read.samples[1].correction, 7);  // sounding 7 cents flat asks 7 cents more
  // Counted from the sample's own first point, although its data follows the first sample's in the
  // file.
  EXPECT_EQ(read.samples[1].loop_start, 1u);
  EXPECT_EQ(read.samples[1].loop_end, 5u);

  ASSERT_EQ(read.presets.size(), 3u);
  // By bank, then program: (0, 7), (3, 5), (128, 0).
  EXPECT_EQ(read.presets[0].name, "b0p7");
  EXPECT_EQ(read.presets[1].name, "b3p5");
  EXPECT_EQ(read.presets[2].name, "drums");
  const testing::ReadPreset* both = read.Find(3, 5);
  ASSERT_NE(both, nullptr);
  ASSERT_EQ(both->zones.size(), 2u);
  EXPECT_EQ(both->zones[0].high_key, 63);
  EXPECT_FALSE(both->zones[0].looped);
  // The low zone set no root key; the reader gives -1 for that.
  EXPECT_EQ(both->zones[0].root_key, -1);
  const testing::ReadZone& zone = both->zones[1];
  EXPECT_EQ(zone.low_key, 64);
  EXPECT_EQ(zone.sample, 1u);
  EXPECT_TRUE(zone.looped);
  EXPECT_EQ(zone.root_key, 70);
  EXPECT_EQ(zone.release, -2400);
  EXPECT_EQ(zone.attenuation, 60);
  EXPECT_EQ(zone.fine_tune, -5);
  EXPECT_EQ(zone.scale_tuning, 0);
  EXPECT_EQ(read.Find(128, 0)->instrument, "one");
}

TEST(Sf2File, AnEmptyBankIsStillAWholeFile) {
  ReadBank read;
  std::string error;
  ASSERT_TRUE(ReadSoundFont(soundfont::Sf2Bytes(Bank{}), read, error)) << error;
  EXPECT_TRUE(read.presets.empty());
  EXPECT_EQ(read.name, "korvane");
}

TEST(Sf2Reader, RefusesBrokenFiles) {
  // The reader is only as good as what it catches: each row breaks one rule of a good file.
  const std::vector<std::uint8_t> good = soundfont::Sf2Bytes(TwoSampleBank());
  // The offset of the tag's first letter; a chunk's data starts 8 bytes on, after the tag and its
  // size.
  const auto find = [&](const char* tag) {
    return std::search(good.begin(), good.end(), tag, tag + 4) - good.begin();
  };
  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t value;
  };
  // A shdr record holds a 20-byte name, a 4-byte start, then the end: 24 + 2 is the end's third
  // byte, and 0x7F there puts it past 8 million points. An igen record is 4 bytes, its amount in
  // the last two, so 4 + 2 is the second record's amount. A phdr record is 38 bytes, so the
  // terminal one follows three presets at 3 * 38.
  const Case cases[] = {
      {"RIFF size one short", 4, static_cast<std::uint8_t>(good[4] - 1)},
      {"not sfbk", 8, 'x'},
      {"ifil renamed", static_cast<std::size_t>(find("ifil")), 'x'},
      {"pbag's table out of place", static_cast<std::size_t>(find("pbag")), 'q'},
      {"a sample's end past smpl", static_cast<std::size_t>(find("shdr")) + 8 + 24 + 2, 0x7F},
      {"a zone's sample number past the samples", static_cast<std::size_t>(find("igen")) + 8 + 4 + 2, 9},
      {"the terminal preset renamed", static_cast<std::size_t>(find("phdr")) + 8 + 3 * 38, 'X'},
  };
  for (const Case& c : cases) {
    // A fresh copy for each row, so a refusal comes from that one byte alone.
    std::vector<std::uint8_t> broken = good;
    broken[c.at] = c.value;
    ReadBank read;
    std::string error;
    EXPECT_FALSE(ReadSoundFont(broken, read, error)) << c.what;
  }
}

}  // namespace
}  // namespace korvane
