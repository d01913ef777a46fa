// The process's processors, shared between the conversions that run at once: each conversion
// holds the one it runs on, and a long log is cut into pieces, or its voices put on threads, only
// on processors no other holds. A batch of many logs then keeps each on one thread, where eight
// pieces each would only add the cost of cutting.
#pragma once

#include <cstddef>
#include <utility>

namespace korvane {

class ProcessorShare {
 public:
  ProcessorShare() = default;
  // Up to `wanted` of the processors no share holds now; held until the share is gone.
  explicit ProcessorShare(std::size_t wanted);
  ~ProcessorShare();
  ProcessorShare(ProcessorShare&& other) noexcept : count_(std::exchange(other.count_, 0)) {}
  ProcessorShare& operator=(ProcessorShare&& other) noexcept;
  ProcessorShare(const ProcessorShare&) = delete;
  ProcessorShare& operator=(const ProcessorShare&) = delete;

  std::size_t count() const { return count_; }

  // The processors this process may run on, at least 1.
  static std::size_t Processors();

 private:
  std::size_t count_ = 0;
};

}  // namespace korvane
