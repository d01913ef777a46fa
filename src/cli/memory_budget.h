// A limit on the memory that conversions running at once may take together, and what each takes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace korvane {

// Bytes the faithful conversion holds at its peak for each byte of commands it reads, at most,
// with room to spare: its tracks, which stay in memory until the file is written (several times
// the commands on logs of drums alone), and what its passes keep (a few bytes a note); on real
// music far less (about 0.4 on a 67 MB log).
inline constexpr std::uint64_t kFaithfulBytesPerCommandByte = 20;

// About how many bytes converting the log at `path` holds in memory at its peak, for sharing
// memory between conversions that run at once; nothing is inflated or mapped to tell. The
// classic conversion: the file's size, as its pages are read (it streams whatever the log
// inflates to). The faithful one holds a packed or gzipped log inflated whole, and adds
// kFaithfulBytesPerCommandByte for every byte of commands: those a GYMX header or gzip trailer
// declares where the file's size allows it, else the most its size allows (up to the inflation
// bound). A pipe, or a file whose size says nothing (0), is counted at the largest input a
// conversion reads; it is not read here, so that it is read only once. 0 when `path` cannot be
// looked at: the conversion then says why.
std::uint64_t LogFootprint(const std::string& path, bool keeps_writes);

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
