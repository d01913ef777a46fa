// The VGM header and GD3 tags: fields across versions, where the commands lie, damaged files.
#include "logs/vgm_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "logs/vgm_reader.h"
#include "test_support.h"
#include "vgm_builder.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::Gd3Texts;
using testing::PutLe32;
using testing::RecordingWriter;
using testing::VgmBuilder;

constexpr std::uint32_t kPsg = 3579545;
constexpr std::uint32_t kFm = 7670453;

// A log that ends at the end of its data; a decode of it records these calls.
const Bytes kMusic = {0x52, 0x28, 0xF0, 0x62, 0x50, 0x9F, 0x66};
const std::vector<std::string> kMusicCalls = {"fm 0 28 F0", "wait 735", "psg 9F"};

std::vector<std::string> Decode(const Bytes& file, const VgmLayout& layout, LogInfo& info) {
  RecordingWriter writer;
  testing::ProgressRecorder status(false);
  DecodeVgm(file, layout, info, writer, status);
  return writer.calls;
}

TEST(HasVgmMagic, OnlyTheFourBytesAtTheStart) {
  EXPECT_TRUE(HasVgmMagic(Bytes{'V', 'g', 'm', ' '}));
  EXPECT_TRUE(HasVgmMagic(VgmBuilder().Build()));
  EXPECT_FALSE(HasVgmMagic(Bytes{'V', 'g', 'm'}));             // cut short
  EXPECT_FALSE(HasVgmMagic(Bytes{'v', 'g', 'm', ' ', 0}));      // case matters
  EXPECT_FALSE(HasVgmMagic(Bytes{0x1F, 0x8B, 0x08, 0x00, 0}));  // a .vgz before inflating
  EXPECT_FALSE(HasVgmMagic(Bytes{' ', 'V', 'g', 'm', ' '}));
}

// Where each version reads its fields, from the format's version history: the rate from 1.01,
// the YM2612 clock at 0x2C from 1.10 (at 0x10, the YM2413's, before), the data offset from 1.50.
TEST(ParseVgm, HeaderFieldsAcrossVersions) {
  struct Row {
    std::uint32_t version;
    const char* text;
    std::uint32_t fm_clock;
    std::uint32_t rate;
    std::size_t data_start;
  };
  const Row rows[] = {
      {0x100, "1.00", 1111111, 0, 0x40},  {0x101, "1.01", 1111111, 60, 0x40},
      {0x110, "1.10", kFm, 60, 0x40},     {0x150, "1.50", kFm, 60, 0x80},
      {0x151, "1.51", kFm, 60, 0x80},     {0x160, "1.60", kFm, 60, 0x80},
      {0x171, "1.71", kFm, 60, 0x80},
  };
  for (const Row& row : rows) {
    VgmBuilder builder(row.version, 0x80);
    builder.Field(0x0C, kPsg).Field(0x10, 1111111).Field(0x18, 123456).Field(0x24, 60).Field(0x2C, kFm);
    Bytes file = builder.Commands(kMusic).Build();
    PutLe32(file, 0x34, 0x80 - 0x34);  // ignored before 1.50
    LogInfo info;
    auto layout = ParseVgm(file, "a.vgm", info);
    ASSERT_TRUE(layout) << row.text;
    EXPECT_EQ(info.format, LogFormat::kVgm) << row.text;
    EXPECT_TRUE(info.has_header) << row.text;
    EXPECT_EQ(info.version, row.text);
    EXPECT_EQ(info.psg_clock, kPsg) << row.text;
    EXPECT_EQ(info.fm_clock, row.fm_clock) << row.text;
    EXPECT_EQ(info.rate, row.rate) << row.text;
    EXPECT_EQ(info.total_samples, 123456u) << row.text;
    EXPECT_EQ(layout->data_start, row.data_start) << row.text;
    EXPECT_EQ(layout->data_end, file.size()) << row.text;
    EXPECT_EQ(layout->version, row.version) << row.text;
    EXPECT_TRUE(info.warnings.empty()) << row.text;
  }
}

TEST(ParseVgm, ClocksLoseTheDualChipAndVariantBits) {
  VgmBuilder builder(0x171);
  builder.Field(0x0C, 0x40000000 | kPsg).Field(0x2C, 0x80000000 | 0x40000000 | kFm);
  LogInfo info;
  ASSERT_TRUE(ParseVgm(builder.Build(), "a.vgm", info));
  EXPECT_EQ(info.psg_clock, kPsg);
  EXPECT_EQ(info.fm_clock, kFm);
}

TEST(ParseVgm, AbsentChipsHaveClock0) {
  LogInfo info;  // the defaults are the NTSC clocks a GYM log implies
  ASSERT_TRUE(ParseVgm(VgmBuilder(0x150).Build(), "a.vgm", info));
  EXPECT_EQ(info.psg_clock, 0u);
  EXPECT_EQ(info.fm_clock, 0u);
}

TEST(ParseVgm, DataOffset0MeansTheCommandsStartAt0x40) {
  Bytes file = VgmBuilder(0x150).Commands(kMusic).Build();
  PutLe32(file, 0x34, 0);
  LogInfo info;
  auto layout = ParseVgm(file, "a.vgm", info);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->data_start, 0x40u);
  EXPECT_EQ(Decode(file, *layout, info), kMusicCalls);
}

TEST(ParseVgm, NonZeroDataOffsetSkipsTheLongHeader) {
  VgmBuilder builder(0x171, 0x100);
  Bytes file = builder.Field(0x2C, kFm).Field(0xC0, 0xFFFFFFFF).Commands(kMusic).Build();
  LogInfo info;
  auto layout = ParseVgm(file, "a.vgm", info);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->data_start, 0x100u);
  EXPECT_EQ(Decode(file, *layout, info), kMusicCalls);
}

TEST(ParseVgm, CommandsMayStartAtTheEndOfTheFile) {
  LogInfo info;
  Bytes file = VgmBuilder(0x150).Build();
  auto layout = ParseVgm(file, "a.vgm", info);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->data_start, file.size());
  EXPECT_EQ(layout->data_end, file.size());
  EXPECT_TRUE(Decode(file, *layout, info).empty());
  EXPECT_EQ(info.total_samples, 0u);
}

TEST(ParseVgm, RefusesWhatIsNoVgmHeader) {
  struct Row {
    const char* why;
    Bytes file;
  };
  Bytes past_end = VgmBuilder(0x150).Commands(kMusic).Build();
  PutLe32(past_end, 0x34, 0x1000);  // commands at 0x1034, in a 71-byte file
  Bytes wrapped = VgmBuilder(0x150).Commands(kMusic).Build();
  PutLe32(wrapped, 0x34, 0xFFFFFFF0);  // an offset that wraps round a 32-bit position
  Bytes inside = VgmBuilder(0x150).Commands(kMusic).Build();
  PutLe32(inside, 0x34, 0x04);  // commands at 0x38, over the header's own fields
  Bytes short_header = VgmBuilder(0x150).Build();
  short_header.resize(0x3F);
  const Row rows[] = {
      {"the magic alone", {'V', 'g', 'm', ' '}},
      {"one byte short of a header", short_header},
      {"commands past the end", past_end},
      {"an offset wrapping round", wrapped},
      {"commands inside the header", inside},
  };
  for (const Row& row : rows) {
    LogInfo info;
    auto layout = ParseVgm(row.file, "dir/song.vgm", info);
    ASSERT_FALSE(layout) << row.why;
    EXPECT_EQ(layout.error().file, "dir/song.vgm") << row.why;
    EXPECT_FALSE(layout.error().cause.empty()) << row.why;
  }
}

TEST(ParseVgm, TheDeclaredEndIsUsedOnlyWhenSane) {
  struct Row {
    const char* why;
    std::uint32_t eof_field;
    std::size_t expected_end;  // from the file of 0x40 + 13 bytes below
  };
  const Row rows[] = {
      {"the true end", 0x40 + 13 - 4, 0x40 + 13},
      {"an earlier end: bytes after it are not commands", 0x40 + 7 - 4, 0x40 + 7},
      {"0: the file's end", 0, 0x40 + 13},
      {"past the file's end", 0x1000, 0x40 + 13},
      {"inside the header", 0x10, 0x40 + 13},
      {"at the first command: no commands would be left", 0x40 - 4, 0x40 + 13},
  };
  for (const Row& row : rows) {
    // Without an end command, so that the end is where the decode stops.
    Bytes file = VgmBuilder(0x150)
                     .Commands({0x52, 0x28, 0xF0, 0x62, 0x50, 0x9F, 0x7F, 0x52, 0x28, 0x00, 0x50, 0x80, 0x62})
                     .Build();
    PutLe32(file, 0x04, row.eof_field);
    LogInfo info;
    auto layout = ParseVgm(file, "a.vgm", info);
    ASSERT_TRUE(layout) << row.why;
    EXPECT_EQ(layout->data_end, row.expected_end) << row.why;
  }
}

TEST(ParseVgm, LoopOffsetInsideTheDataOnly) {
  struct Row {
    const char* why;
    std::uint32_t loop_field;
    std::optional<std::size_t> expected;
  };
  // Commands at 0x40-0x46 (kMusic), then a GD3 block.
  const Row rows[] = {
      {"no loop", 0, std::nullopt},
      {"the first command", 0x40 - 0x1C, 0x40},
      {"the wait", 0x43 - 0x1C, 0x43},
      {"the end command", 0x46 - 0x1C, 0x46},
      {"inside the header", 0x20 - 0x1C, std::nullopt},
      {"the GD3 block", 0x47 - 0x1C, std::nullopt},
      {"past the file", 0x10000, std::nullopt},
  };
  for (const Row& row : rows) {
    Bytes file = VgmBuilder(0x150).Commands(kMusic).Gd3({u"Song"}).Build();
    PutLe32(file, 0x1C, row.loop_field);
    LogInfo info;
    auto layout = ParseVgm(file, "a.vgm", info);
    ASSERT_TRUE(layout) << row.why;
    EXPECT_EQ(layout->loop_offset, row.expected) << row.why;
  }
}

TEST(ParseVgm, Gd3TextsInEnglishAndJapanese) {
  Gd3Texts texts = {u"Frozen Sea", u"氷海\u3000area3", u"", u"タスクフォース", u"Sega Mega Drive",
                    u"",           u"Zo\u00EB \U0001D11E", u"", u"1991/12/20", u"-DJSW-", u"line 1\nline 2"};
  Bytes file = VgmBuilder(0x150).Commands(kMusic).Gd3(texts).Build();
  LogInfo info;
  auto layout = ParseVgm(file, "a.vgm", info);
  ASSERT_TRUE(layout);
  EXPECT_TRUE(info.warnings.empty());
  EXPECT_EQ(info.title, "Frozen Sea");
  // No English name: the Japanese one. UTF-8 spelt out in bytes: タ E3 82 BF, ス E3 82 B9...
  EXPECT_EQ(info.game, "\xE3\x82\xBF\xE3\x82\xB9\xE3\x82\xAF\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xBC\xE3\x82\xB9");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"track", "Frozen Sea"},
      {"track (Japanese)", "\xE6\xB0\xB7\xE6\xB5\xB7\xE3\x80\x80" "area3"},  // 氷 海, U+3000
      {"game (Japanese)", "\xE3\x82\xBF\xE3\x82\xB9\xE3\x82\xAF\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xBC\xE3\x82\xB9"},
      {"system", "Sega Mega Drive"},
      {"author", "Zo\xC3\xAB \xF0\x9D\x84\x9E"},  // U+00EB, and U+1D11E from a surrogate pair
      {"date", "1991/12/20"},
      {"ripper", "-DJSW-"},
      {"notes", "line 1\nline 2"},
  };
  ASSERT_EQ(info.tags.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(info.tags[i].name, expected[i].first) << i;
    EXPECT_EQ(info.tags[i].value, expected[i].second) << i;
  }
  EXPECT_EQ(layout->data_end, 0x47u);  // the GD3 block after the commands bounds them
}

TEST(ParseVgm, JapaneseTitleWhenNoEnglishOne) {
  Bytes file = VgmBuilder(0x150).Gd3({u"", u"\u6C37", u"Game"}).Build();
  LogInfo info;
  ASSERT_TRUE(ParseVgm(file, "a.vgm", info));
  EXPECT_EQ(info.title, "\xE6\xB0\xB7");
  EXPECT_EQ(info.game, "Game");
}

TEST(ParseVgm, LoneSurrogatesBecomeReplacementCharacters) {
  Bytes file = VgmBuilder(0x150).Gd3({u"a\xD800" "b", u"\xDC00"}).Build();
  LogInfo info;
  ASSERT_TRUE(ParseVgm(file, "a.vgm", info));
  EXPECT_EQ(info.title, "a\xEF\xBF\xBD" "b");
  ASSERT_EQ(info.tags.size(), 2u);
  EXPECT_EQ(info.tags[1].value, "\xEF\xBF\xBD");
}

// A damaged GD3 block loses the tags, not the music: the commands before it decode as ever.
TEST(ParseVgm, DamagedGd3LosesOnlyTheTags) {
  const Bytes whole = testing::Gd3Block({u"Song", u"", u"Game"});
  struct Row {
    const char* why;
    Bytes block;
    std::optional<std::uint32_t> gd3_field;  // replaces the builder's GD3 offset
  };
  Bytes bad_magic = whole;
  bad_magic[2] = '4';
  Bytes long_length = whole;
  PutLe32(long_length, 8, static_cast<std::uint32_t>(whole.size()));  // 12 bytes more than follow
  Bytes huge_length = whole;
  PutLe32(huge_length, 8, 0xFFFFFFF8);
  Bytes unterminated = whole;
  unterminated.erase(unterminated.end() - 2, unterminated.end());  // the notes lose their 0 unit
  PutLe32(unterminated, 8, static_cast<std::uint32_t>(unterminated.size() - 12));
  Bytes ten_texts = whole;
  ten_texts.erase(ten_texts.end() - 2, ten_texts.end());  // the length still counts the lost unit
  Bytes odd_length = whole;
  PutLe32(odd_length, 8, static_cast<std::uint32_t>(whole.size() - 12 - 1));  // half the last 0 unit
  const Row rows[] = {
      {"bad magic", bad_magic, std::nullopt},
      {"length past the end", long_length, std::nullopt},
      {"length wrapping round", huge_length, std::nullopt},
      {"unterminated last text", unterminated, std::nullopt},
      {"cut off inside the texts", ten_texts, std::nullopt},
      {"odd length", odd_length, std::nullopt},
      {"cut off inside its head", Bytes(whole.begin(), whole.begin() + 6), std::nullopt},
      {"offset past the end", whole, 0x10000},
  };
  for (const Row& row : rows) {
    Bytes file = VgmBuilder(0x150).Commands(kMusic).Gd3Raw(row.block).Build();
    if (row.gd3_field) PutLe32(file, 0x14, *row.gd3_field);
    LogInfo info;
    auto layout = ParseVgm(file, "a.vgm", info);
    ASSERT_TRUE(layout) << row.why;
    EXPECT_TRUE(info.title.empty()) << row.why;
    EXPECT_TRUE(info.game.empty()) << row.why;
    EXPECT_TRUE(info.tags.empty()) << row.why;
    ASSERT_EQ(info.warnings.size(), 1u) << row.why;
    EXPECT_EQ(info.warnings[0].rfind("the GD3 tags are unreadable (", 0), 0u) << row.why << ": " << info.warnings[0];
    EXPECT_EQ(Decode(file, *layout, info), kMusicCalls) << row.why;
  }
}

// A damaged GD3 offset cannot cut the music short: only a whole block bounds the commands.
TEST(ParseVgm, DamagedGd3InsideTheCommandsDoesNotEndThem) {
  Bytes file = VgmBuilder(0x150).Commands(kMusic).Build();
  PutLe32(file, 0x14, 0x43 - 0x14);  // points at the wait
  LogInfo info;
  auto layout = ParseVgm(file, "a.vgm", info);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->data_end, file.size());
  EXPECT_EQ(info.warnings.size(), 1u);
  EXPECT_EQ(Decode(file, *layout, info), kMusicCalls);
}

// A log without an end command stops at its GD3 block instead of reading the tags as commands.
TEST(ParseVgm, Gd3BlockEndsALogWithoutEndCommand) {
  Bytes file = VgmBuilder(0x150).Commands({0x52, 0x28, 0xF0, 0x62}).Gd3({u"Song"}).Build();
  LogInfo info;
  auto layout = ParseVgm(file, "a.vgm", info);
  ASSERT_TRUE(layout);
  EXPECT_EQ(Decode(file, *layout, info), (std::vector<std::string>{"fm 0 28 F0", "wait 735"}));
  EXPECT_TRUE(info.warnings.empty());
}

}  // namespace
}  // namespace korvane
