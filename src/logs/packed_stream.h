// Unpacking a log's zlib or gzip stream, with a bound on what it may inflate to.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

namespace korvane {

// Most bytes a packed stream may inflate to: 256 MiB.
inline constexpr std::uint64_t kMaxInflatedBytes = std::uint64_t{256} << 20;

// What messages call the stream of a gzip file.
inline constexpr char kGzipStreamName[] = "the gzip data";

// The first bytes of a gzip member.
bool HasGzipMagic(std::span<const std::uint8_t> bytes);

// A zlib or gzip stream inflated a piece at a time; a gzip file's members one after another,
// as gzip reads them. Messages name `file` and call the stream `what` ("the packed commands").
class InflateStream {
 public:
  // Where the packed bytes come from, a piece at a time: an empty piece at their end. A piece
  // need stay valid only until the next call.
  using Source = std::function<Result<std::span<const std::uint8_t>>()>;

  // `packed` must outlive the stream. `declared` is the size the log's header promises (0: none),
  // checked against the stream at its end.
  InflateStream(std::span<const std::uint8_t> packed, std::uint64_t declared, std::string file, std::string what);
  // The same for packed bytes that are not held whole, such as those of another stream.
  InflateStream(Source source, std::uint64_t declared, std::string file, std::string what);
  ~InflateStream();
  InflateStream(InflateStream&&) noexcept;
  InflateStream& operator=(InflateStream&&) noexcept;

  // Fills the start of `into` (not empty) with the next bytes and says how many: 0 only at the
  // end. Fails on a damaged or cut-off stream, or one inflating past kMaxInflatedBytes, which
  // is found while inflating.
  Result<std::size_t> Read(std::span<std::uint8_t> into);

  // Bytes inflated so far.
  std::uint64_t total() const;

  // Once Read has returned 0: data after the stream, a declared size the stream does not have.
  const std::vector<std::string>& warnings() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The bytes `stream` inflates to, from the `skip`th on, as the source of another stream.
InflateStream::Source InflatedBytes(InflateStream& stream, std::uint64_t skip);

// How much of a piece its reader took, and whether it wants no more.
struct Fed {
  std::size_t taken;
  bool done;
};

// Inflates `stream` a piece at a time and hands `feed` (piece, last) -> Result<Fed> its bytes
// from `start` up to `end`, `last` when a piece reaches either `end` or the stream's end: the
// stream is never held whole, whatever it inflates to. What a piece leaves, at most `carry`
// bytes (a command cut off by its end), comes again at the start of the next. `expected`, what
// the stream is thought to inflate to, only keeps a small log's pieces small.
template <typename Feed>
Result<void> FeedInflated(InflateStream& stream, std::uint64_t start, std::uint64_t end, std::uint64_t expected,
                          std::size_t carry, Feed&& feed) {
  const std::size_t piece_size = static_cast<std::size_t>(std::clamp<std::uint64_t>(expected, 4 << 10, 1 << 20));
  const auto storage = std::make_unique_for_overwrite<std::uint8_t[]>(carry + piece_size);
  const std::span<std::uint8_t> buffer(storage.get(), carry + piece_size);
  std::uint64_t position = 0;  // in the stream, of buffer[0]
  std::size_t held = 0;
  for (;;) {
    auto got = stream.Read(buffer.subspan(held, piece_size));
    if (!got) return got.error();
    const bool stream_ended = *got == 0;
    held += *got;
    // Bytes before the start are not the reader's.
    const std::size_t skipped =
        position < start ? static_cast<std::size_t>(std::min<std::uint64_t>(held, start - position)) : 0;
    position += skipped;
    const auto piece = buffer.subspan(
        skipped, static_cast<std::size_t>(std::min<std::uint64_t>(held - skipped, end - position)));
    const bool last = stream_ended || position + piece.size() == end;
    auto fed = feed(std::span<const std::uint8_t>(piece), last);
    if (!fed) return fed.error();
    if (fed->done || last) return {};
    const std::size_t used = skipped + fed->taken;
    std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(used), buffer.begin() + static_cast<std::ptrdiff_t>(held),
              buffer.begin());
    held -= used;
    position += fed->taken;
  }
}

}  // namespace korvane
