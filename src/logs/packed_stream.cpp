#include "logs/packed_stream.h"

#include <zlib.h>

#include <algorithm>

namespace korvane {

namespace {

constexpr std::uint8_t kGzipMagic[2] = {0x1F, 0x8B};
constexpr int kZlibOrGzip = 15 + 32;  // the largest window, either wrapping told by its header
constexpr std::size_t kChunk = 64 << 10;

std::string Mib(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

bool HasGzipMagic(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == kGzipMagic[0] && bytes[1] == kGzipMagic[1];
}

// The packed bytes as zlib takes them: the unread part of the source's latest piece.
class PackedInput {
 public:
  explicit PackedInput(InflateStream::Source source) : source_(std::move(source)) {}

  std::span<const std::uint8_t> window() const { return window_; }
  void Consume(std::size_t count) { window_ = window_.subspan(count); }
  bool ended() const { return ended_ && window_.empty(); }

  // The next piece, once the window is read.
  Result<void> Refill() {
    if (!window_.empty() || ended_) return {};
    auto piece = Pull();
    if (!piece) return piece.error();
    window_ = *piece;
    return {};
  }

  // At least `count` bytes in the window, unless the input ends first: pieces are joined.
  Result<void> Ensure(std::size_t count) {
    while (window_.size() < count && !ended_) {
      std::vector<std::uint8_t> joined(window_.begin(), window_.end());  // before the piece replaces it
      auto piece = Pull();
      if (!piece) return piece.error();
      joined.insert(joined.end(), piece->begin(), piece->end());
      joined_ = std::move(joined);
      window_ = joined_;
    }
    return {};
  }

  // The bytes left, the window's and those still to come, read to the end.
  Result<std::uint64_t> CountRest() {
    std::uint64_t rest = window_.size();
    window_ = {};
    while (!ended_) {
      auto piece = Pull();
      if (!piece) return piece.error();
      rest += piece->size();
    }
    return rest;
  }

 private:
  // The source's next piece; an empty one ends the input.
  Result<std::span<const std::uint8_t>> Pull() {
    auto piece = source_();
    if (piece) ended_ = piece->empty();
    return piece;
  }

  InflateStream::Source source_;
  std::span<const std::uint8_t> window_;
  std::vector<std::uint8_t> joined_;
  bool ended_ = false;
};

struct InflateStream::State {
  explicit State(Source source) : input(std::move(source)) {}

  z_stream stream{};
  bool started = false;
  bool ended = false;
  bool gzip = false;  // a gzip file, whose members follow one another
  PackedInput input;
  std::uint64_t declared = 0;
  std::string file;
  std::string what;
  std::vector<std::string> warnings;

  ~State() {
    if (started) inflateEnd(&stream);
  }
};

InflateStream::InflateStream(std::span<const std::uint8_t> packed, std::uint64_t declared, std::string file,
                             std::string what)
    : InflateStream(
          [packed, given = false]() mutable -> Result<std::span<const std::uint8_t>> {
            if (given) return std::span<const std::uint8_t>();
            given = true;
            return packed;
          },
          declared, std::move(file), std::move(what)) {}

InflateStream::InflateStream(Source source, std::uint64_t declared, std::string file, std::string what)
    : state_(std::make_unique<State>(std::move(source))) {
  state_->declared = declared;
  state_->file = std::move(file);
  state_->what = std::move(what);
}

InflateStream::~InflateStream() = default;
InflateStream::InflateStream(InflateStream&&) noexcept = default;
InflateStream& InflateStream::operator=(InflateStream&&) noexcept = default;

std::uint64_t InflateStream::total() const { return state_->started ? state_->stream.total_out : 0; }

const std::vector<std::string>& InflateStream::warnings() const { return state_->warnings; }

Result<std::size_t> InflateStream::Read(std::span<std::uint8_t> into) {
  State& s = *state_;
  z_stream& stream = s.stream;
  PackedInput& input = s.input;
  if (s.ended) return std::size_t{0};
  if (!s.started) {
    if (inflateInit2(&stream, kZlibOrGzip) != Z_OK) return Error{s.file, "the decompressor cannot start"};
    s.started = true;
    if (auto seen = input.Ensure(sizeof kGzipMagic); !seen) return seen.error();
    s.gzip = HasGzipMagic(input.window());
  }
  const std::uint64_t room = kMaxInflatedBytes - stream.total_out;
  // One byte beyond the bound is asked for, to tell a stream that goes on past it.
  const std::size_t asked = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), room + 1));
  stream.next_out = into.data();
  stream.avail_out = static_cast<uInt>(std::min<std::size_t>(asked, UINT32_MAX));
  for (;;) {
    if (auto refilled = input.Refill(); !refilled) return refilled.error();
    // Inputs are read only up to 1 GiB, well within zlib's 32-bit counter.
    const std::span<const std::uint8_t> window = input.window();
    stream.next_in = const_cast<Bytef*>(window.data());
    stream.avail_in = static_cast<uInt>(window.size());
    const uInt before = stream.avail_out;
    // total_out counts across the members of a gzip file: inflateReset keeps it.
    const int status = inflate(&stream, Z_NO_FLUSH);
    input.Consume(window.size() - stream.avail_in);
    const std::size_t produced = asked - stream.avail_out;
    if (stream.total_out > kMaxInflatedBytes) {
      return Error{s.file, s.what + " inflate to more than " + std::to_string(kMaxInflatedBytes) + " bytes (" +
                               Mib(kMaxInflatedBytes) + "), the most this program reads"};
    }
    if (status == Z_STREAM_END) {
      // A gzip file may hold several members one after another; gzip reads them all.
      if (s.gzip) {
        if (auto seen = input.Ensure(sizeof kGzipMagic); !seen) return seen.error();
        if (HasGzipMagic(input.window())) {
          const uLong total = stream.total_out;
          if (inflateReset(&stream) != Z_OK) return Error{s.file, s.what + " cannot be unpacked"};
          stream.total_out = total;
          if (produced > 0) return produced;
          continue;
        }
      }
      s.ended = true;
      auto rest = input.CountRest();
      if (!rest) return rest.error();
      if (*rest != 0) {
        s.warnings.push_back(std::to_string(*rest) + " bytes after the end of the compressed stream were ignored");
      }
      if (s.declared != 0 && s.declared != stream.total_out) {
        s.warnings.push_back("the header declares " + std::to_string(s.declared) + " unpacked bytes, but " + s.what +
                             " inflate to " + std::to_string(stream.total_out));
      }
      return produced;
    }
    if (status == Z_OK) {
      if (stream.avail_out == 0 || produced > 0) return produced;
      continue;
    }
    if (status == Z_BUF_ERROR && stream.avail_out == before) {
      // With room for output, no progress means the input ran out, unless more is to come.
      if (!input.ended()) continue;
      return Error{s.file, s.what + " are cut off: the compressed stream ends early"};
    }
    if (status == Z_BUF_ERROR) return produced;
    if (status == Z_MEM_ERROR) return Error{s.file, "not enough memory to unpack " + s.what};
    // zlib's FDICT: the stream was made against bytes it does not hold, which no log supplies.
    if (status == Z_NEED_DICT)
      return Error{s.file, s.what + " cannot be unpacked: they were packed with a preset dictionary, which the log "
                                    "does not hold"};
    return Error{s.file, s.what + " are damaged (" + (stream.msg ? stream.msg : "bad data") + ")"};
  }
}

InflateStream::Source InflatedBytes(InflateStream& stream, std::uint64_t skip) {
  return [&stream, skip, piece = std::vector<std::uint8_t>(kChunk)]() mutable -> Result<std::span<const std::uint8_t>> {
    for (;;) {
      auto got = stream.Read(piece);
      if (!got) return got.error();
      const std::span<const std::uint8_t> bytes = std::span(piece).first(*got);
      if (bytes.empty() || skip < bytes.size()) {
        const auto kept = bytes.subspan(static_cast<std::size_t>(std::min<std::uint64_t>(skip, bytes.size())));
        skip = 0;
        return kept;
      }
      skip -= bytes.size();
    }
  };
}

}  // namespace korvane
