/*
 * Builds test inputs in memory or on disk: sparse files, zlib and gzip streams, and GYMX logs.
 * Deflate and DeflateRepeated each prepare a block of about 1 MiB and hand it to DeflateBlocks,
 * which feeds it to zlib repeatedly, so a huge body never has to exist unpacked. DrumVgz takes its
 * opening bytes from VgmBuilder and goes through DeflateRepeated. Inflate runs the other way, from
 * packed bytes to plain ones. GymxLog and GymCommandsOf share one header size, so the second cuts
 * off exactly what the first puts in front.
 */
#include "hostile_inputs.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "chips/genesis_timing.h"
#include "vgm_builder.h"

namespace korvane::testing {

void WriteSparseFile(const std::filesystem::path& path, std::uint64_t size, const std::vector<std::uint8_t>& tail) {
  // O_TRUNC drops what an existing file held, so that everything before the tail reads as zeros.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path.string());
  // ftruncate sets the length without writing data, then pwrite puts the tail against the end:
  // with `size` 1000 and a 4-byte tail, at offset 996. `size` must be at least the tail's size, as
  // the subtraction is unsigned.
  const bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
                  ::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())) ==
                      static_cast<ssize_t>(tail.size());
  ::close(fd);
  if (!ok) throw std::runtime_error("cannot fill " + path.string());
}

namespace {

// Deflates `head`, then `block` as many times as it takes to give `body` bytes (the last time
// cut short), then `tail`.
std::vector<std::uint8_t> DeflateBlocks(const std::vector<std::uint8_t>& head, const std::vector<std::uint8_t>& block,
                                        std::uint64_t body, const std::vector<std::uint8_t>& tail, Wrapper wrapper,
                                        int level = Z_BEST_COMPRESSION) {
  z_stream stream{};
  // 15 is zlib's largest window, 32 KiB; adding 16 asks for a gzip wrapper in place of the zlib
  // one.
  const int window_bits = wrapper == Wrapper::kGzip ? 15 + 16 : 15;
  if (deflateInit2(&stream, level, Z_DEFLATED, window_bits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  std::vector<std::uint8_t> packed;
  std::vector<std::uint8_t> out(1 << 16);
  const auto feed = [&](const std::vector<std::uint8_t>& in, std::size_t size, int flush) {
    stream.next_in = const_cast<Bytef*>(in.data());
    stream.avail_in = static_cast<uInt>(size);
    // A full output buffer may mean that zlib still holds output, so deflate runs again until it
    // leaves room; by then it has taken all of the input.
    do {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      deflate(&stream, flush);
      packed.insert(packed.end(), out.data(), out.data() + (out.size() - stream.avail_out));
    } while (stream.avail_out == 0);
  };
  feed(head, head.size(), Z_NO_FLUSH);
  // For a body of 2,500,000 bytes and a block of 1,048,576, this feeds two whole blocks and then
  // 402,848 bytes. The block must not be empty, or `left` would never shrink.
  for (std::uint64_t left = body; left > 0;) {
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    feed(block, size, Z_NO_FLUSH);
    left -= size;
  }
  // This call is needed even for an empty tail: Z_FINISH writes the last deflate block and the
  // wrapper's checksum.
  feed(tail, tail.size(), Z_FINISH);
  deflateEnd(&stream);
  return packed;
}

}  // namespace

std::vector<std::uint8_t> Deflate(std::uint64_t zeros, const std::vector<std::uint8_t>& tail, Wrapper wrapper) {
  return DeflateBlocks({}, std::vector<std::uint8_t>(1 << 20, 0), zeros, tail, wrapper);
}

std::vector<std::uint8_t> Inflate(std::span<const std::uint8_t> packed) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 32) != Z_OK) throw std::runtime_error("inflateInit2 failed");  // +32: zlib or gzip
  stream.next_in = const_cast<Bytef*>(packed.data());
  stream.avail_in = static_cast<uInt>(packed.size());
  std::vector<std::uint8_t> out;
  int status = Z_OK;
  // Z_OK means there was progress and more may come. Input that runs out early ends the loop too,
  // since inflate then returns Z_BUF_ERROR.
  while (status == Z_OK) {
    std::uint8_t chunk[1 << 16];
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
  }
  inflateEnd(&stream);
  // Checked after inflateEnd, so that zlib's state is freed on the failing path as well.
  if (status != Z_STREAM_END) throw std::runtime_error("the stream to inflate is damaged or cut off");
  return out;
}

std::vector<std::uint8_t> DeflateRepeated(const std::vector<std::uint8_t>& head, const std::vector<std::uint8_t>& unit,
                                          std::uint64_t repeats, Wrapper wrapper, bool stored) {
  std::vector<std::uint8_t> block;
  while (block.size() < (1 << 20)) block.insert(block.end(), unit.begin(), unit.end());
  // Cuts the block to whole units, so that the pattern carries on unbroken from one block to the
  // next. A 3-byte unit gives 349,525 units, or 1,048,575 bytes. The unit must hold between 1 byte
  // and 1 MiB.
  block.resize((1 << 20) / unit.size() * unit.size());
  return DeflateBlocks(head, block, repeats * unit.size(), {}, wrapper, stored ? Z_NO_COMPRESSION : Z_BEST_COMPRESSION);
}

std::vector<std::uint8_t> DrumVgz(std::uint64_t inflated) {
  // The header declares no end: the commands run to the stream's.
  const std::vector<std::uint8_t> head = VgmBuilder(0x150).Field(0x2C, kNtscFmClock).Fm(0, 0x2B, 0x80).Head();
  // 0x53 is a write to port 1, as in VgmBuilder::Fm. The division rounds down, so the log may be
  // one or two bytes shorter than `inflated`, which must be no less than the head's size.
  return DeflateRepeated(head, {0x53, 0xB6, 0xC0}, (inflated - head.size()) / 3, Wrapper::kGzip);
}

// A GYMX header's size, whatever it holds.
constexpr std::size_t kGymxHeaderSize = 428;

std::vector<std::uint8_t> GymxLog(std::uint32_t packed_size, const std::vector<std::uint8_t>& stream,
                                  const std::vector<std::string>& texts, std::uint32_t loop_start) {
  // Starting from zeros pads short texts and leaves the fields of absent ones blank.
  std::vector<std::uint8_t> log(kGymxHeaderSize + stream.size(), 0);
  log[0] = 'G', log[1] = 'Y', log[2] = 'M', log[3] = 'X';
  // Where each text field starts, and how long it is.
  constexpr std::pair<std::size_t, std::size_t> kFields[] = {{0x004, 32}, {0x024, 32}, {0x044, 32},
                                                             {0x064, 32}, {0x084, 32}, {0x0A4, 256}};
  for (std::size_t i = 0; i < texts.size() && i < std::size(kFields); ++i) {
    const auto [at, size] = kFields[i];
    // A text longer than its field is cut to fit and then has no zero after it: 40 characters for
    // the song keep their first 32. Without the limit it would run into the next field.
    std::copy(texts[i].begin(), texts[i].begin() + std::min(texts[i].size(), size), log.begin() + at);
  }
  for (int i = 0; i < 4; ++i) {  // little-endian
    log[0x1A4 + i] = static_cast<std::uint8_t>(loop_start >> (8 * i));
    // The size is written as given and not compared with `stream`, so a log can declare another
    // size than it carries.
    log[0x1A8 + i] = static_cast<std::uint8_t>(packed_size >> (8 * i));
  }
  std::copy(stream.begin(), stream.end(), log.begin() + kGymxHeaderSize);
  return log;
}

std::vector<std::uint8_t> GymCommandsOf(const std::vector<std::uint8_t>& log) {
  // The size test comes first, so the four-byte comparison stays inside the log. Without the
  // header, the whole log is returned; a packed stream is not inflated here.
  const bool gymx = log.size() >= kGymxHeaderSize && std::equal(log.begin(), log.begin() + 4, "GYMX");
  return std::vector<std::uint8_t>(log.begin() + (gymx ? kGymxHeaderSize : 0), log.end());
}

}  // namespace korvane::testing
