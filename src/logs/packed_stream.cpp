#include "logs/packed_stream.h"

#include <zlib.h>

#include <algorithm>

namespace korvane {

namespace {

constexpr std::uint8_t kGzipMagic[2] = {0x1F, 0x8B};
constexpr int kZlibOrGzip = 15 + 32;  // the largest window, either wrapping told by its header
constexpr std::size_t kChunk = 64 << 10;

class Inflater {
 public:
  Inflater() { ok_ = inflateInit2(&stream_, kZlibOrGzip) == Z_OK; }
  ~Inflater() {
    if (ok_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool ok() const { return ok_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

std::string Mib(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

bool HasGzipMagic(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == kGzipMagic[0] && bytes[1] == kGzipMagic[1];
}

Result<Inflated> Inflate(std::span<const std::uint8_t> packed, std::uint64_t declared, const std::string& file,
                         const std::string& what) {
  Inflater inflater;
  if (!inflater.ok()) return Error{file, "the decompressor cannot start"};
  z_stream& stream = inflater.stream();

  // Room for what the header declares, untouched until written: an honest log needs no more,
  // and a lying one costs nothing until its bytes come.
  Inflated result;
  std::vector<std::uint8_t>& out = result.bytes;
  out.reserve(std::min(declared, kMaxInflatedBytes));
  std::vector<std::uint8_t> chunk(kChunk);
  // Inputs are read only up to 1 GiB, well within zlib's 32-bit counter.
  stream.next_in = const_cast<Bytef*>(packed.data());
  stream.avail_in = static_cast<uInt>(packed.size());
  const bool gzip = HasGzipMagic(packed);
  for (;;) {
    stream.next_out = chunk.data();
    stream.avail_out = static_cast<uInt>(chunk.size());
    const int status = inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = chunk.size() - stream.avail_out;
    if (produced > kMaxInflatedBytes - out.size()) {
      return Error{file, what + " inflate to more than " + std::to_string(kMaxInflatedBytes) + " bytes (" +
                             Mib(kMaxInflatedBytes) + "), the most this program reads"};
    }
    if (out.size() + produced > out.capacity()) {
      out.reserve(std::min(std::max<std::uint64_t>(out.capacity() * 2, out.size() + produced), kMaxInflatedBytes));
    }
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(produced));
    if (status == Z_OK) continue;
    if (status == Z_STREAM_END) {
      const auto rest = packed.subspan(packed.size() - stream.avail_in);
      // A gzip file may hold several members one after another; gzip reads them all.
      if (gzip && HasGzipMagic(rest) && inflateReset(&stream) == Z_OK) continue;
      if (!rest.empty()) {
        result.warnings.push_back(std::to_string(rest.size()) +
                                  " bytes after the end of the compressed stream were ignored");
      }
      break;
    }
    // With fresh room for output, no progress means the input ran out.
    if (status == Z_BUF_ERROR) return Error{file, what + " are cut off: the compressed stream ends early"};
    if (status == Z_MEM_ERROR) return Error{file, "not enough memory to unpack " + what};
    return Error{file, what + " are damaged (" + (stream.msg ? stream.msg : "bad data") + ")"};
  }
  if (declared != 0 && declared != out.size()) {
    result.warnings.push_back("the header declares " + std::to_string(declared) + " unpacked bytes, but " + what +
                              " inflate to " + std::to_string(out.size()));
  }
  return result;
}

}  // namespace korvane
