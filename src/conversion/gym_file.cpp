/*
 * Splits a GYM file into its tags and its command stream. ParseGym has ParseHeader read the tags,
 * then goes by has_header and packed_size: without a header all the bytes are commands, with a
 * packed size of 0 the header is cut off, and otherwise Inflate unpacks what follows it.
 * ReadGymTags runs the same header parser on the start of the file alone.
 */
#include "conversion/gym_file.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/read_file.h"

namespace korvane {

namespace {

// GYMX header layout: NUL-padded text fields, then little-endian 32-bit numbers.
constexpr char kGymxMagic[4] = {'G', 'Y', 'M', 'X'};
struct TextField {
  std::size_t offset;
  std::size_t size;
  std::string GymTags::*tag;
};
// The fields lie end to end: the comment starts at 0x0A4 and takes 256 bytes, which ends it at
// 0x1A4, where the loop start follows.
constexpr TextField kTextFields[] = {
    {0x004, 32, &GymTags::song},     {0x024, 32, &GymTags::game},   {0x044, 32, &GymTags::publisher},
    {0x064, 32, &GymTags::emulator}, {0x084, 32, &GymTags::dumper}, {0x0A4, 256, &GymTags::comment},
};
constexpr std::size_t kLoopStartOffset = 0x1A4;
constexpr std::size_t kPackedSizeOffset = 0x1A8;
static_assert(kPackedSizeOffset + 4 == kGymxHeaderSize);

// Checks no bounds: the caller makes sure that four bytes exist at `offset`. Bytes 10 02 00 00
// (hex) give 0x210, or 528.
std::uint32_t LittleEndian32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return std::uint32_t{bytes[offset]} | std::uint32_t{bytes[offset + 1]} << 8 |
         std::uint32_t{bytes[offset + 2]} << 16 | std::uint32_t{bytes[offset + 3]} << 24;
}

bool HasGymxMagic(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= sizeof kGymxMagic && std::memcmp(bytes.data(), kGymxMagic, sizeof kGymxMagic) == 0;
}

// A missing magic is no error: the default tags come back with has_header false. With the magic,
// anything under 428 bytes fails, so the fixed offsets read below are within the data.
Result<GymTags> ParseHeader(std::span<const std::uint8_t> bytes, const std::string& file) {
  GymTags tags;
  if (!HasGymxMagic(bytes)) return tags;
  if (bytes.size() < kGymxHeaderSize) {
    return Error{file, "damaged GYMX header: the file is " + std::to_string(bytes.size()) +
                           " bytes, shorter than the " + std::to_string(kGymxHeaderSize) + "-byte header"};
  }
  tags.has_header = true;
  for (const TextField& field : kTextFields) {
    const auto* text = reinterpret_cast<const char*>(bytes.data() + field.offset);
    // A text that fills its field has no NUL, so the search stops at the field's size.
    tags.*field.tag = std::string(text, strnlen(text, field.size));
  }
  tags.loop_start = LittleEndian32(bytes, kLoopStartOffset);
  tags.packed_size = LittleEndian32(bytes, kPackedSizeOffset);
  return tags;
}

// Inflates a zlib or gzip stream, never holding more than kMaxPackedGymBytes of it.
Result<std::vector<std::uint8_t>> Inflate(std::span<const std::uint8_t> packed, std::uint32_t declared,
                                          const std::string& file) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 32) != Z_OK) return Error{file, "the decompressor cannot start"};  // 32: zlib or gzip
  // Declared only once inflateInit2 has succeeded; from here on every return frees zlib's state.
  struct End {
    z_stream& stream;
    ~End() { inflateEnd(&stream); }
  } end{stream};

  // Room for what the header declares, untouched until written: an honest log needs no more,
  // and a lying one costs nothing until its bytes come.
  std::vector<std::uint8_t> out;
  // The declared size only guides this reservation; the stream may inflate to more or less, up to
  // the limit.
  out.reserve(std::min<std::uint64_t>(declared, kMaxPackedGymBytes));
  std::vector<std::uint8_t> chunk(64 << 10);
  stream.next_in = const_cast<Bytef*>(packed.data());
  stream.avail_in = static_cast<uInt>(packed.size());
  for (;;) {
    stream.next_out = chunk.data();
    stream.avail_out = static_cast<uInt>(chunk.size());
    const int status = inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = chunk.size() - stream.avail_out;
    // `out` never exceeds the limit, so the subtraction cannot wrap. With 10 bytes of room left, a
    // chunk of 11 is refused before it is stored.
    if (produced > kMaxPackedGymBytes - out.size()) {
      return Error{file, "the packed commands inflate to more than " + std::to_string(kMaxPackedGymBytes) +
                             " bytes (256 MiB), the most this program reads"};
    }
    // Grows by doubling, as the vector would, but capped at the limit. From a capacity of 100, a
    // first full chunk of 65536 bytes asks for 65536, since twice 100 is less.
    if (out.size() + produced > out.capacity()) {
      out.reserve(std::min<std::uint64_t>(std::max(out.capacity() * 2, out.size() + produced), kMaxPackedGymBytes));
    }
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(produced));
    // Tested after the insert, because the call that ends the stream may also deliver its last
    // bytes. Input behind the stream's end is ignored.
    if (status == Z_STREAM_END) return out;
    if (status == Z_OK) continue;
    // With fresh room for output, no progress means the input ran out.
    if (status == Z_BUF_ERROR) return Error{file, "the packed commands are cut off: the compressed stream ends early"};
    if (status == Z_MEM_ERROR) return Error{file, "not enough memory to unpack the commands"};
    // A stream that asks for a preset dictionary ends up here too.
    return Error{file, std::string("the packed commands are damaged (") + (stream.msg ? stream.msg : "bad data") + ")"};
  }
}

}  // namespace

Result<GymFile> ParseGym(std::vector<std::uint8_t> bytes, const std::string& file) {
  auto tags = ParseHeader(bytes, file);
  if (!tags) return tags.error();

  GymFile gym{{}, std::move(*tags)};
  if (!gym.tags.has_header) {
    gym.commands = std::move(bytes);
  } else if (gym.tags.packed_size == 0) {
    // Shifts the commands down within the same buffer; ParseHeader has already made sure that the
    // whole header is there.
    bytes.erase(bytes.begin(), bytes.begin() + kGymxHeaderSize);
    gym.commands = std::move(bytes);
  } else {
    // Refused before any unpacking, since Inflate would merely clamp its reservation to the limit.
    if (gym.tags.packed_size > kMaxPackedGymBytes) {
      return Error{file, "the GYMX header declares " + std::to_string(gym.tags.packed_size) +
                             " packed bytes, more than the " + std::to_string(kMaxPackedGymBytes) +
                             " bytes (256 MiB) this program reads"};
    }
    auto inflated = Inflate(std::span(bytes).subspan(kGymxHeaderSize), gym.tags.packed_size, file);
    if (!inflated) return inflated.error();
    gym.commands = std::move(*inflated);
  }
  return gym;
}

Result<GymTags> ReadGymTags(const std::string& path) {
  // A packed size above the limit is passed on in the tags here; only ParseGym refuses it.
  auto bytes = ReadFilePrefix(path, kGymxHeaderSize);
  if (!bytes) return bytes.error();
  return ParseHeader(*bytes, path);
}

}  // namespace korvane
