// Inflating a packed stream whose bytes come a piece at a time, as those of a stream inside
// another do: members, trailing bytes and cut-off streams are told across the pieces' ends.
#include "logs/packed_stream.h"

#include <gtest/gtest.h>

#include "hostile_inputs.h"

namespace korvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::Deflate;
using testing::Wrapper;

// Fourteen bytes, the size the tests below declare. Adding or removing one means changing the 14
// and 15 in the cases and the messages that quote them.
const Bytes kData = {0x01, 0xA4, 0x22, 0x01, 0xA0, 0x69, 0x01, 0x28, 0xF0, 0x00, 0x00, 0x01, 0x28, 0x00};

Bytes Joined(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The closure keeps its own copy of the bytes, and each span it returns points into that copy.
// After the last byte it answers an empty span, however often it is called, which marks the end.
InflateStream::Source OneByteAtATime(const Bytes& packed) {
  return [packed, at = std::size_t{0}]() mutable -> Result<std::span<const std::uint8_t>> {
    if (at == packed.size()) return std::span<const std::uint8_t>();
    return std::span<const std::uint8_t>(packed).subspan(at++, 1);
  };
}

// Everything the stream inflates to, read in small pieces, and its warnings.
struct Inflated {
  Bytes bytes;
  std::vector<std::string> warnings;
};

Result<Inflated> ReadAll(InflateStream& stream) {
  Inflated result;
  // Smaller than the data on purpose: 14 bytes need at least three reads, so the stream must carry
  // its state from one call to the next.
  std::uint8_t piece[5];
  for (;;) {
    auto got = stream.Read(piece);
    // An error drops the bytes gathered so far.
    if (!got) return got.error();
    if (*got == 0) break;
    result.bytes.insert(result.bytes.end(), piece, piece + *got);
  }
  // Taken only after the read of 0, since a declared size that is too large shows only at the end.
  result.warnings = stream.warnings();
  return result;
}

TEST(InflateStream, PackedBytesHeldWholeOrAByteAtATime) {
  const Bytes zlib = Deflate(0, kData, Wrapper::kZlib);
  const Bytes gzip = Deflate(0, kData, Wrapper::kGzip);
  // The split at 5 falls inside the second command (01 A0 | 69), so only the two members joined
  // give kData again.
  const Bytes first = Deflate(0, Bytes(kData.begin(), kData.begin() + 5), Wrapper::kGzip);
  const Bytes second = Deflate(0, Bytes(kData.begin() + 5, kData.end()), Wrapper::kGzip);
  // The lone 0x1F is the first of gzip's two magic bytes (1F 8B), so what follows must decide
  // whether another member starts. A declared size of 0 is compared with nothing: those cases
  // inflate to 14 bytes without a size warning.
  struct Case {
    const char* name;
    Bytes packed;
    std::uint64_t declared;
    std::vector<std::string> warnings;
  } cases[] = {
      {"zlib", zlib, 14, {}},
      {"gzip", gzip, 0, {}},
      {"two gzip members", Joined(first, second), 0, {}},
      {"a zlib stream and 3 bytes more", Joined(zlib, {1, 2, 3}), 0,
       {"3 bytes after the end of the compressed stream were ignored"}},
      {"a gzip member and a byte that starts no other", Joined(gzip, {0x1F}), 0,
       {"1 bytes after the end of the compressed stream were ignored"}},
      {"a declared size the stream does not have", zlib, 15,
       {"the header declares 15 unpacked bytes, but the packed commands inflate to 14"}},
  };
  for (const Case& c : cases) {
    InflateStream whole(c.packed, c.declared, "p.gym", "the packed commands");
    InflateStream bytewise(OneByteAtATime(c.packed), c.declared, "p.gym", "the packed commands");
    for (InflateStream* stream : {&whole, &bytewise}) {
      const char* how = stream == &whole ? "held whole" : "a byte at a time";
      auto inflated = ReadAll(*stream);
      ASSERT_TRUE(inflated) << c.name << ", " << how << ": " << inflated.error().Message();
      EXPECT_EQ(inflated->bytes, kData) << c.name << ", " << how;
      // Trailing bytes arriving in three pieces must still give one warning that counts 3.
      EXPECT_EQ(inflated->warnings, c.warnings) << c.name << ", " << how;
    }
  }
}

TEST(InflateStream, ACutOffStreamIsAnErrorWhateverThePieces) {
  const Bytes zlib = Deflate(0, kData, Wrapper::kZlib);
  // A zlib stream ends in a 4-byte checksum, so this cut leaves the deflate data whole and one
  // checksum byte.
  const Bytes cut(zlib.begin(), zlib.end() - 3);
  InflateStream whole(cut, 0, "p.gym", "the packed commands");
  InflateStream bytewise(OneByteAtATime(cut), 0, "p.gym", "the packed commands");
  for (InflateStream* stream : {&whole, &bytewise}) {
    auto inflated = ReadAll(*stream);
    ASSERT_FALSE(inflated);
    EXPECT_EQ(inflated.error().Message(), "p.gym: the packed commands are cut off: the compressed stream ends early");
  }
}

// A stream inside another, behind a header of its own.
TEST(InflateStream, TheBytesAnotherStreamInflatesTo) {
  const Bytes inner = Deflate(0, kData, Wrapper::kZlib);
  // The 1000 filler bytes must match the 1000 given to InflatedBytes, so that the inner stream is
  // read from its first byte.
  const Bytes outer = Deflate(0, Joined(Bytes(1000, 0xEE), inner), Wrapper::kGzip);
  InflateStream gzip(outer, 0, "p.gym.gz", "the gzip data");
  InflateStream packed(InflatedBytes(gzip, 1000), 14, "p.gym.gz", "the packed commands");
  auto inflated = ReadAll(packed);
  ASSERT_TRUE(inflated) << inflated.error().Message();
  EXPECT_EQ(inflated->bytes, kData);
  EXPECT_TRUE(inflated->warnings.empty());
}

}  // namespace
}  // namespace korvane
