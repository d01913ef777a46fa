// Tasks each on a thread of its own, where threads are worth starting and a processor and a
// thread are to be had; else one after another as they are handed over.
#pragma once

#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/processor_share.h"

namespace korvane {

class TaskThreads {
 public:
  explicit TaskThreads(bool threaded) : threaded_(threaded) {}

  template <typename Task>
  void Run(Task task) {
    if (!threaded_) return task();
    ProcessorShare processor(1);
    if (processor.count() == 0) return task();  // every processor busy: a thread adds nothing
    try {
      threads_.emplace_back([this, task, processor = std::move(processor)] {
        try {
          task();
        } catch (...) {
          Keep(std::current_exception());
        }
      });
    } catch (const std::system_error&) {
      task();  // no thread to be had: here, then
    }
  }

  // Waits for every task; then what the first to fail threw (a lack of memory, say) is thrown
  // here, as it would have been had the tasks run here. Gone without it, it waits all the same.
  void Wait() {
    threads_.clear();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

 private:
  void Keep(std::exception_ptr failure) {
    const std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::move(failure);
  }

  bool threaded_;
  std::mutex mutex_;
  std::exception_ptr failure_;
  std::vector<std::jthread> threads_;  // last: joined before the rest is gone
};

}  // namespace korvane
