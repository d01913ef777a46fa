// Tasks each on a thread of its own, where threads are worth starting and to be had; else one
// after another as they are handed over. All are done once it is gone.
#pragma once

#include <system_error>
#include <thread>
#include <vector>

namespace korvane {

class TaskThreads {
 public:
  explicit TaskThreads(bool threaded) : threaded_(threaded) {}

  template <typename Task>
  void Run(Task task) {
    if (!threaded_) return task();
    try {
      threads_.emplace_back(task);
    } catch (const std::system_error&) {
      task();  // no thread to be had: here, then
    }
  }

 private:
  bool threaded_;
  std::vector<std::jthread> threads_;
};

}  // namespace korvane
