// Loading logs: headerless, behind a GYMX header, packed with zlib or gzip, damaged.
#include "conversion/gym_file.h"
#include "io/read_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "test_support.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::FixturePath;
using testing::ReadBytes;

// A GYMX header with the given song title and packed-size field, then `rest`.
Bytes Gymx(const std::string& song, std::uint32_t packed, const Bytes& rest) {
  // The zero fill ends the title, which is copied without its NUL. A title over 32 bytes would run
  // into the game field at 0x24.
  Bytes file(kGymxHeaderSize, 0);
  std::memcpy(file.data(), "GYMX", 4);
  std::memcpy(file.data() + 4, song.data(), song.size());
  // Little-endian, in the last four bytes of the 428-byte header: 14 becomes 0E 00 00 00.
  for (int i = 0; i < 4; ++i) file[0x1A8 + i] = static_cast<std::uint8_t>(packed >> (8 * i));
  file.insert(file.end(), rest.begin(), rest.end());
  return file;
}

// `bytes` deflated by zlib itself, wrapped as zlib (window bits 15) or gzip (31).
Bytes Deflate(const Bytes& bytes, int window_bits) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // A single deflate call with Z_FINISH returns Z_STREAM_END only if the whole output fits, so the
  // buffer is sized for the worst case.
  Bytes out(deflateBound(&stream, bytes.size()) + 32);
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  // Cuts the buffer to the bytes written; leftover zeros would otherwise follow the stream in the
  // test files.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Four register writes of three bytes and two 00 frames, 14 bytes in all. ParseGym hands commands
// over without interpreting them, so the tests can compare them byte for byte.
const Bytes kCommands = {0x01, 0xA4, 0x22, 0x01, 0xA0, 0x69, 0x01, 0x28, 0xF0, 0x00, 0x00, 0x01, 0x28, 0x00};

TEST(ParseGym, HeaderlessFileIsTheCommandStream) {
  auto gym = ParseGym(kCommands, "a.gym");
  ASSERT_TRUE(gym);
  EXPECT_EQ(gym->commands, kCommands);
  EXPECT_FALSE(gym->tags.has_header);
}

// Three bytes cannot hold the four-byte magic. With the full "GYMX" present, a file this short is
// an error instead, as DamagedFilesAreErrors shows.
TEST(ParseGym, ShortFileStartingLikeGymxIsNotAHeaderUnlessNamedSo) {
  auto gym = ParseGym({'G', 'Y', 'M'}, "a.gym");  // three bytes: no magic, read as commands
  ASSERT_TRUE(gym);
  EXPECT_EQ(gym->commands.size(), 3u);
}

// A packed size of 0 marks the commands as stored plainly, so they are taken as they stand after
// the header.
TEST(ParseGym, CommandsFollowAnUnpackedHeader) {
  auto gym = ParseGym(Gymx("Song", 0, kCommands), "a.gym");
  ASSERT_TRUE(gym);
  EXPECT_EQ(gym->commands, kCommands);
  EXPECT_TRUE(gym->tags.has_header);
  EXPECT_EQ(gym->tags.song, "Song");
}

// An empty log is valid when the packed size is 0; with a nonzero size, the missing stream is an
// error.
TEST(ParseGym, HeaderAloneHasNoCommands) {
  auto gym = ParseGym(Gymx("", 0, {}), "a.gym");
  ASSERT_TRUE(gym);
  EXPECT_TRUE(gym->commands.empty());
}

// Any nonzero size within the bound marks the commands as packed, but their length comes from the
// stream itself: 14 bytes come out whether 1 or 1048576 was declared.
TEST(ParseGym, PackedStreamsInflate) {
  struct Case {
    const char* name;
    int window_bits;
    std::uint32_t declared;
  } cases[] = {
      {"zlib", 15, static_cast<std::uint32_t>(kCommands.size())},
      {"gzip", 31, static_cast<std::uint32_t>(kCommands.size())},
      {"declared size too small: the stream decides", 15, 1},
      {"declared size too large: the stream decides", 15, 1 << 20},
  };
  for (const Case& c : cases) {
    auto gym = ParseGym(Gymx("", c.declared, Deflate(kCommands, c.window_bits)), "p.gym");
    ASSERT_TRUE(gym) << c.name << ": " << gym.error().Message();
    EXPECT_EQ(gym->commands, kCommands) << c.name;
  }
}

TEST(ParseGym, DamagedFilesAreErrors) {
  // Cutting six bytes off this stream takes the four-byte checksum at its end and two bytes of the
  // compressed data before it.
  const Bytes packed = Deflate(kCommands, 15);
  Bytes header_less_one = Gymx("", 0, {});
  header_less_one.pop_back();
  Bytes flipped = packed;
  // The first two bytes of a zlib stream, read as one number, must divide by 31. Flipping the
  // first breaks that, so inflating stops at the header.
  flipped[0] ^= 0xFF;  // no longer a zlib or gzip header
  struct Case {
    const char* name;
    Bytes file;
    std::string message;
  } cases[] = {
      {"header cut short", Bytes{'G', 'Y', 'M', 'X', 0, 0},
       "bad.gym: damaged GYMX header: the file is 6 bytes, shorter than the 428-byte header"},
      {"one byte short of a header", header_less_one,
       "bad.gym: damaged GYMX header: the file is 427 bytes, shorter than the 428-byte header"},
      {"packed, but nothing follows", Gymx("", 14, {}),
       "bad.gym: the packed commands are cut off: the compressed stream ends early"},
      {"stream cut off", Gymx("", 14, Bytes(packed.begin(), packed.end() - 6)),
       "bad.gym: the packed commands are cut off: the compressed stream ends early"},
      {"not a compressed stream", Gymx("", 14, flipped), "bad.gym: the packed commands are damaged (incorrect header check)"},
      {"declared beyond the bound", Gymx("", (256u << 20) + 1, packed),
       "bad.gym: the GYMX header declares 268435457 packed bytes, more than the 268435456 bytes (256 MiB) this "
       "program reads"},
  };
  for (const Case& c : cases) {
    auto gym = ParseGym(c.file, "bad.gym");
    ASSERT_FALSE(gym) << c.name;
    // The messages are compared in full, with the name given to ParseGym in front, so a change of
    // wording has to be made here too.
    EXPECT_EQ(gym.error().Message(), c.message) << c.name;
  }
}

TEST(ParseGym, RealLogTagsAndPackedTwin) {
  auto plain = ParseGym(ReadBytes(FixturePath("arrow-flash.gym")), "arrow-flash.gym");
  auto packed = ParseGym(ReadBytes(FixturePath("arrow-flash-packed.gym")), "arrow-flash-packed.gym");
  ASSERT_TRUE(plain);
  ASSERT_TRUE(packed);
  // 341133 bytes of commands, the same number that the packed twin declares: the packed-size field
  // holds the length before compression.
  EXPECT_EQ(plain->commands.size(), 341561u - 428u);
  EXPECT_EQ(packed->tags.packed_size, 341133u);
  EXPECT_EQ(packed->commands, plain->commands);

  const GymTags& tags = plain->tags;
  EXPECT_TRUE(tags.has_header);
  EXPECT_EQ(tags.song, "The Source of Evilness");
  EXPECT_EQ(tags.game, "Arrow Flash");
  EXPECT_EQ(tags.publisher, "1990 Sega");
  EXPECT_EQ(tags.emulator, "Magasis");
  EXPECT_EQ(tags.dumper, "Guy");
  EXPECT_EQ(tags.comment, "Last Stage Music");
  EXPECT_EQ(tags.loop_start, 0u);
  EXPECT_EQ(tags.packed_size, 0u);
}

// Song takes bytes 4 to 0x23 and game starts at 0x24, so with no NUL between them a reader that
// looked for one would run the two together.
TEST(ParseGym, TextFieldsStopAtTheirSizeWithoutNul) {
  Bytes file = Gymx("", 0, {});
  std::memset(file.data() + 4, 'S', 32);      // song fills its field: no NUL
  std::memset(file.data() + 0x24, 'G', 32);   // so does the game right after it
  file[0x1A4] = 0x10;                         // loop start 0x00000110
  file[0x1A5] = 0x01;
  auto gym = ParseGym(file, "a.gym");
  ASSERT_TRUE(gym);
  EXPECT_EQ(gym->tags.song, std::string(32, 'S'));
  EXPECT_EQ(gym->tags.game, std::string(32, 'G'));
  EXPECT_EQ(gym->tags.loop_start, 0x110u);
}

// A log without a header is no failure: the call succeeds and has_header tells the difference.
TEST(ReadGymTags, ReadsOnlyTheHeader) {
  auto tags = ReadGymTags(FixturePath("arrow-flash-packed.gym"));
  ASSERT_TRUE(tags);
  EXPECT_EQ(tags->game, "Arrow Flash");
  auto none = ReadGymTags(FixturePath("small-log.gym"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_header);
}

TEST(ReadGymTags, LeavesTheCommandsUnread) {
  // A header in front of 3 GiB of (sparse) commands: too large to convert, yet its tags read.
  testing::ScratchFolder folder;
  const auto path = folder / "long.gym";
  testing::WriteBytes(path, Gymx("Long", 0, {}));
  // The 64-bit 3 matters, as 3 << 30 does not fit in a 32-bit int. Growing the file this way
  // writes no data, so the test stays quick.
  std::filesystem::resize_file(path, std::uint64_t{3} << 30);
  auto tags = ReadGymTags(path.string());
  ASSERT_TRUE(tags) << tags.error().Message();
  EXPECT_EQ(tags->song, "Long");
  // The same file is refused when read whole, so the tags above cannot have come by that way.
  EXPECT_FALSE(ReadWholeFile(path.string()));
}

}  // namespace
}  // namespace korvane
