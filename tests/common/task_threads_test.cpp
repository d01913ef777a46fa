// Tasks on threads: all done when waited for, and a failure on a thread comes out where it waits;
// with no processor free, they are done here.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <limits>
#include <new>

#include "common/processor_share.h"
#include "common/task_threads.h"

namespace korvane {
namespace {

TEST(TaskThreads, WaitingEndsEveryTaskAndThrowsWhatOneThrew) {
  struct Case {
    const char* what;
    bool threaded;
    bool processors_held;  // by others: the tasks run here all the same
  };
  for (const Case c : {Case{"on threads", true, false}, Case{"here", false, false},
                       Case{"here, every processor held", true, true}}) {
    SCOPED_TRACE(c.what);
    const ProcessorShare others(c.processors_held ? std::numeric_limits<std::size_t>::max() : 0);
    std::atomic<int> done = 0;
    TaskThreads tasks(c.threaded);
    const auto count = [&done] { ++done; };
    if (c.threaded && !c.processors_held) {
      // The first task finds a processor free (nothing else holds one here), so a thread.
      tasks.Run([] { throw std::bad_alloc(); });
      tasks.Run(count);
      tasks.Run(count);
      EXPECT_THROW(tasks.Wait(), std::bad_alloc);
    } else {
      tasks.Run(count);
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
