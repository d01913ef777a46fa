// A limit on the bytes of input that conversions running at once may hold in memory together.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace korvane {

class MemoryBudget {
 public:
  // `limit` in bytes; a share larger than it is still granted, once nothing else is held.
  explicit MemoryBudget(std::uint64_t limit) : limit_(limit) {}

  // Blocks until `bytes` fit beside what is held, then holds them until Release(bytes).
  void Acquire(std::uint64_t bytes);
  void Release(std::uint64_t bytes);

 private:
  std::uint64_t limit_;
  std::uint64_t held_ = 0;
  std::mutex mutex_;
  std::condition_variable released_;
};

// Holds a share of a budget for the lifetime of the object.
class BudgetShare {
 public:
  BudgetShare(MemoryBudget& budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) { budget_.Acquire(bytes_); }
  ~BudgetShare() { budget_.Release(bytes_); }
  BudgetShare(const BudgetShare&) = delete;
  BudgetShare& operator=(const BudgetShare&) = delete;

 private:
  MemoryBudget& budget_;
  std::uint64_t bytes_;
};

}  // namespace korvane
