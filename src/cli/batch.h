// The inputs of one call worked on a few threads at once and reported in input order.
#pragma once

#include <cstddef>
#include <functional>

namespace korvane {

struct BatchSteps {
  // Does input `i`'s job; runs on a worker thread, for several inputs at once.
  // Must not throw.
  std::function<void(std::size_t i)> work;
  // Prints input `i`'s outcome; on the calling thread, for 0, 1, 2... each once work(i) and all
  // before it have returned.
  std::function<void(std::size_t i)> report;
  // On the calling thread after reports, and at least every 50 ms while waiting: `done` inputs
  // have been worked, the latest to finish being `newest` (meaningless while `done` is 0).
  std::function<void(std::size_t done, std::size_t newest)> progress;
};

// Works inputs 0 to `count` - 1 on up to `workers` threads, each input on one (no two inputs
// write a same file: the command line has refused any that would), and reports them in input
// order.
// With `paced`, reports wait for the next 50 ms tick, so that lines come in bursts between two
// redraws of a progress bar. A single input, or a system that starts no thread, is worked on
// the calling thread. Returns when everything is reported.
void RunBatch(std::size_t count, unsigned workers, bool paced, const BatchSteps& steps);

}  // namespace korvane
