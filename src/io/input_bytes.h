// An input file's bytes in memory: mapped from the file where it can be, else read or made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace korvane {

class InputBytes {
 public:
  InputBytes() = default;
  // Bytes made in memory (read from a pipe, inflated, a test's log).
  InputBytes(std::vector<std::uint8_t> bytes);  // NOLINT: a vector is as good as its bytes

  // Maps `size` bytes of the regular file open on `fd` (which may then be closed). Returns
  // nothing when the system will not map it, and the caller reads the file instead. A file cut
  // short while mapped does not end the program: the bytes past its new end read as zeros from
  // then on, and cut_short() says so.
  static std::optional<InputBytes> Map(int fd, std::size_t size);

  InputBytes(InputBytes&& other) noexcept;
  InputBytes& operator=(InputBytes&& other) noexcept;
  InputBytes(const InputBytes&) = delete;
  InputBytes& operator=(const InputBytes&) = delete;
  ~InputBytes();

  const std::uint8_t* data() const { return mapped_ ? mapped_ : owned_.data(); }
  std::size_t size() const { return mapped_ ? mapped_size_ : owned_.size(); }
  bool empty() const { return size() == 0; }
  operator std::span<const std::uint8_t>() const { return {data(), size()}; }  // NOLINT

  // The mapped file shrank while it was read: what was made of its bytes is not to be trusted.
  bool cut_short() const;

 private:
  void Release();

  std::vector<std::uint8_t> owned_;
  const std::uint8_t* mapped_ = nullptr;
  std::size_t mapped_size_ = 0;
  int slot_ = -1;  // in the table the SIGBUS handler looks in
};

}  // namespace korvane
