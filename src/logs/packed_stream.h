// Unpacking a log's zlib or gzip stream, with a bound on what it may inflate to.
#pragma once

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

}  // namespace korvane
