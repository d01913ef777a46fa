/*
 * Keeps one process-wide count of held processors, which shares add to when made and subtract from
 * when destroyed or assigned over. Nothing waits: a share may get fewer than it wanted, or none.
 */
#include "common/processor_share.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace korvane {

namespace {

// Those the process was started on: `taskset` and a container's cpuset leave fewer than the
// machine has.
std::size_t CountProcessors() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
  // hardware_concurrency may return 0 when it cannot tell.
  return std::max(1u, std::thread::hardware_concurrency());
}

std::atomic<std::size_t> held{0};

}  // namespace

std::size_t ProcessorShare::Processors() {
  static const std::size_t processors = CountProcessors();
  return processors;
}

ProcessorShare::ProcessorShare(std::size_t wanted) {
  const std::size_t processors = Processors();
  std::size_t now = held.load(std::memory_order_relaxed);
  std::size_t taken = 0;
  do {
    // With 8 processors, 6 held and 4 wanted, this takes 2. The inner min keeps the unsigned
    // subtraction from wrapping, and a failed exchange reloads `now`, so the amount is worked out
    // afresh.
    taken = std::min(wanted, processors - std::min(now, processors));
  } while (taken != 0 && !held.compare_exchange_weak(now, now + taken, std::memory_order_relaxed));
  count_ = taken;
}

ProcessorShare::~ProcessorShare() {
  if (count_ != 0) held.fetch_sub(count_, std::memory_order_relaxed);
}

ProcessorShare& ProcessorShare::operator=(ProcessorShare&& other) noexcept {
  if (this != &other) {
    if (count_ != 0) held.fetch_sub(count_, std::memory_order_relaxed);
    count_ = std::exchange(other.count_, 0);
  }
  return *this;
}

}  // namespace korvane
