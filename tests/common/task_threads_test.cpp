// Tasks on threads: all done when waited for, and a failure on a thread comes out where it waits.
#include <gtest/gtest.h>

#include <atomic>
#include <new>

#include "common/task_threads.h"

namespace korvane {
namespace {

TEST(TaskThreads, WaitingEndsEveryTaskAndThrowsWhatOneThrew) {
  for (const bool threaded : {true, false}) {
    SCOPED_TRACE(threaded ? "on threads" : "here");
    std::atomic<int> done = 0;
    TaskThreads tasks(threaded);
    const auto count = [&done] { ++done; };
    tasks.Run(count);
    if (threaded) {
      tasks.Run([] { throw std::bad_alloc(); });
      tasks.Run(count);
      EXPECT_THROW(tasks.Wait(), std::bad_alloc);
    } else {
      // Here, a task's failure comes out at once.
      EXPECT_THROW(tasks.Run([] { throw std::bad_alloc(); }), std::bad_alloc);
      tasks.Run(count);
      tasks.Wait();
    }
    EXPECT_EQ(done, 2);
    tasks.Wait();  // once more: nothing left to throw
  }
}

}  // namespace
}  // namespace korvane
