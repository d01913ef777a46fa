// A .vgz inflated a piece at a time: its header and tags found on a first pass, its commands
// decoded across the pieces of a second, nothing of it held whole; or held whole from the first.
#include <gtest/gtest.h>

#include "hostile_inputs.h"
#include "logs/log_file.h"
#include "logs/read_log.h"
#include "test_support.h"
#include "vgm_builder.h"
#include "vgm_decoding.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::PutLe32;
using testing::RecordingWriter;
using testing::VgmBuilder;
using Calls = std::vector<std::string>;
constexpr std::size_t kMiB = 1 << 20;

// A builder of a VGM for the YM2612, which the decoding of a log asks for.
VgmBuilder GenesisVgm(std::size_t header_size = 0x40) {
  VgmBuilder vgm(0x150, header_size);
  vgm.Field(0x2C, 7670453);
  return vgm;
}

Bytes Gzip(const Bytes& bytes) { return testing::Deflate(0, bytes, testing::Wrapper::kGzip); }

struct Decoded {
  LogInfo info;
  Calls calls;
};

// LoadLog, then DecodeLog into a RecordingWriter.
Decoded LoadAndDecodeAs(const Bytes& file, const std::string& name, Gzipped how) {
  auto log = LoadLog(file, name, how);
  EXPECT_TRUE(log) << log.error().Message();
  if (!log) return {};
  // Held whole, it decodes as a plain log: nothing is inflated again.
  if (how == Gzipped::kWhole) {
    EXPECT_FALSE(log->gzipped);
  }
  RecordingWriter writer;
  testing::SilentStatus status;
  auto decoded = DecodeLog(*log, name, writer, status);
  EXPECT_TRUE(decoded) << decoded.error().Message();
  return {std::move(log->info), std::move(writer.calls)};
}

// The same, inflated a piece at a time as it is decoded; a gzipped file also inflated whole
// first, as a faithful conversion loads it, which must come to the same.
Decoded LoadAndDecode(const Bytes& file, const std::string& name) {
  Decoded decoded = LoadAndDecodeAs(file, name, Gzipped::kInPieces);
  const Decoded whole = LoadAndDecodeAs(file, name, Gzipped::kWhole);
  EXPECT_EQ(whole.calls, decoded.calls) << name << ", held whole";
  EXPECT_EQ(whole.info.warnings, decoded.info.warnings) << name << ", held whole";
  EXPECT_EQ(whole.info.gzipped, decoded.info.gzipped) << name << ", held whole";
  EXPECT_EQ(whole.info.title, decoded.info.title) << name << ", held whole";
  EXPECT_EQ(whole.info.loop_sample, decoded.info.loop_sample) << name << ", held whole";
  EXPECT_EQ(whole.info.total_samples, decoded.info.total_samples) << name << ", held whole";
  return decoded;
}

std::string Hex(std::uint8_t byte) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[byte >> 4], kDigits[byte & 0xF]};
}

// A PCM data block of 3 MiB is cut by the 1 MiB pieces the commands are inflated in; DAC reads
// around the pieces' ends find the bytes where the block put them.
TEST(VgzStream, ADataBlockAcrossThePiecesFeedsTheDac) {
  Bytes pcm(3 * kMiB + 100);
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::uint8_t>(i * 7 % 251);
  VgmBuilder vgm = GenesisVgm();
  vgm.Psg(0x01).DataBlock(0x00, pcm);
  Calls expected = {"begin", "psg 01"};
  for (const std::size_t at : {std::size_t{0}, kMiB - 80, kMiB - 1, 2 * kMiB - 70, 3 * kMiB + 99}) {
    vgm.Commands({0xE0, static_cast<std::uint8_t>(at), static_cast<std::uint8_t>(at >> 8),
                  static_cast<std::uint8_t>(at >> 16), 0x00, 0x80, 0x80});
    expected.push_back("fm 0 2A " + Hex(static_cast<std::uint8_t>(at * 7 % 251)));
    expected.push_back("fm 0 2A " + (at + 1 < pcm.size() ? Hex(static_cast<std::uint8_t>((at + 1) * 7 % 251)) : "80"));
  }
  vgm.Psg(0x02).End();
  expected.push_back("psg 02");
  const Bytes file = vgm.Build();
  const Decoded decoded = LoadAndDecode(Gzip(file), "a.vgz");
  EXPECT_EQ(decoded.calls, expected);
  EXPECT_TRUE(decoded.info.warnings.empty());
  EXPECT_EQ(LoadAndDecode(file, "a.vgm").calls, expected);
}

// A data block cut off by the end of a .vgz several pieces after it started.
TEST(VgzStream, ADataBlockCutOffPiecesLater) {
  VgmBuilder vgm = GenesisVgm();
  Bytes file = vgm.Psg(0x01).DataBlock(0x00, Bytes(3 * kMiB, 0x11)).Psg(0x02).Build();
  file.resize(file.size() - kMiB - 2);  // the PSG write and a MiB of the block lost
  const Decoded decoded = LoadAndDecode(Gzip(file), "a.vgz");
  EXPECT_EQ(decoded.calls, (Calls{"begin", "psg 01"}));
  EXPECT_EQ(decoded.info.warnings, (Calls{"the file ends after 2097225 bytes, before the 3145803 its header gives: it is converted as far as it goes",
                "the command at byte 67 is cut off by the end of the file"}));
}

// The first pass keeps the GD3 block wherever it lies: inside the header's first bytes, across
// their end, across a piece of the pass, far behind the commands.
TEST(VgzStream, TheTagsAreFoundWhereverTheBlockLies) {
  const Bytes block = testing::Gd3Block({u"Song", u"", u"Game"});
  struct Case {
    const char* where;
    std::size_t header_size;
    std::size_t at;  // 0: behind the commands, where rips put it
    std::size_t padding;
  } cases[] = {
      {"inside the header, among the first 428 bytes", 0x100, 0x60, 0},
      {"across the 428th byte", 0x200, 420, 0},
      {"across the end of the first 64 KiB", 0x40, 0, (64 << 10) - 0x40 - 10},
      {"behind 3 MiB of commands", 0x40, 0, 3 * kMiB},
  };
  for (const Case& c : cases) {
    VgmBuilder vgm = GenesisVgm(c.header_size);
    vgm.Psg(0x01);
    if (c.padding != 0) vgm.DataBlock(0x01, Bytes(c.padding, 0xEE));
    vgm.End();
    if (c.at == 0) vgm.Gd3Raw(block);
    Bytes file = vgm.Build();
    if (c.at != 0) {
      std::copy(block.begin(), block.end(), file.begin() + static_cast<std::ptrdiff_t>(c.at));
      PutLe32(file, 0x14, static_cast<std::uint32_t>(c.at - 0x14));
    }
    for (const bool gzipped : {false, true}) {
      const std::string name = std::string(c.where) + (gzipped ? ", gzipped" : "");
      const Decoded decoded = LoadAndDecode(gzipped ? Gzip(file) : file, "a.vgz");
      EXPECT_EQ(decoded.info.title, "Song") << name;
      EXPECT_EQ(decoded.info.game, "Game") << name;
      EXPECT_TRUE(decoded.info.warnings.empty()) << name;
      EXPECT_EQ(decoded.calls, (Calls{"begin", "psg 01"})) << name;
    }
  }
}

// Tags past 1 MiB are not read, in a .vgm as in a .vgz: a hostile block costs no memory.
TEST(VgzStream, TagsPast1MiBAreNotRead) {
  Bytes block = testing::Gd3Block({std::u16string(kMiB / 2, u'a'), u"", u"Game"});
  const std::uint32_t length = static_cast<std::uint32_t>(block.size() - 12);
  const Bytes file = GenesisVgm().Psg(0x01).End().Gd3Raw(block).Build();
  const Calls warning = {"the GD3 tags are unreadable (the block holds " + std::to_string(length) +
                         " bytes of texts, more than the 1048576 (1 MiB) this program reads)"};
  for (const bool gzipped : {false, true}) {
    const Decoded decoded = LoadAndDecode(gzipped ? Gzip(file) : file, "a.vgz");
    EXPECT_TRUE(decoded.info.title.empty()) << gzipped;
    EXPECT_EQ(decoded.info.warnings, warning) << gzipped;
    EXPECT_EQ(decoded.calls, (Calls{"begin", "psg 01"})) << gzipped;
  }
}

// What the first pass finds wrong is said before any command is decoded.
TEST(VgzStream, ADamagedHeaderIsRefusedFromTheFirstPass) {
  Bytes short_header = VgmBuilder(0x150).Build();
  short_header.resize(0x30);
  Bytes past_end = VgmBuilder(0x150).Psg(0x01).Build();
  PutLe32(past_end, 0x34, 0x1000);
  struct Case {
    Bytes file;
    std::string message;
  } cases[] = {
      {short_header, "a.vgz: the VGM header is cut off: 48 bytes, fewer than the 64 every header has"},
      {past_end, "a.vgz: the VGM commands start at byte 4149, past the end of the file (66 bytes)"},
  };
  for (const Case& c : cases) {
    for (const Gzipped how : {Gzipped::kInPieces, Gzipped::kWhole}) {
      auto log = LoadLog(Gzip(c.file), "a.vgz", how);
      ASSERT_FALSE(log) << c.message;
      EXPECT_EQ(log.error().Message(), c.message);
    }
  }
}

// The loop's first command and the samples before it, found pieces into the stream.
TEST(VgzStream, TheLoopIsFoundPiecesIntoTheStream) {
  VgmBuilder vgm = GenesisVgm();
  std::uint64_t samples = 0;
  while (vgm.Position() < 2 * kMiB + 5) {
    vgm.Psg(0x01).Wait(100);
    samples += 100;
  }
  // A loop of a second: one of less than a beat at the end would be none.
  vgm.LoopHere().Fm(0, 0x28, 0xF0).Wait(44100).End();
  const Decoded decoded = LoadAndDecode(Gzip(vgm.Build()), "a.vgz");
  EXPECT_EQ(decoded.info.loop_sample, samples);
  EXPECT_EQ(decoded.info.total_samples, samples + 44100);
}

}  // namespace
}  // namespace korvane
