// The inputs of one call worked on a few threads at once and reported in input order.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace korvane {

// Indices of inputs (counted from 0) that must be worked one after another, in this order.
using Chain = std::vector<std::size_t>;

// One chain per group of inputs that write a same file, `keys[i]` input i's (SameOutputKey):
// inputs that share any key share a chain in input order, and so do those linked through
// others, so that the later ones find the earlier ones' output as they would one by one. Chains
// come in the order of their first input.
std::vector<Chain> ChainsByKeys(const std::vector<std::vector<std::string>>& keys);

struct BatchSteps {
  // Does input `i`'s job; runs on a worker thread, for inputs of different chains at once.
  // Must not throw.
  std::function<void(std::size_t i)> work;
  // Prints input `i`'s outcome; on the calling thread, for 0, 1, 2... each once work(i) and all
  // before it have returned.
  std::function<void(std::size_t i)> report;
  // On the calling thread after reports, and at least every 50 ms while waiting: `done` inputs
  // have been worked, the latest to finish being `newest` (meaningless while `done` is 0).
  std::function<void(std::size_t done, std::size_t newest)> progress;
};

// Works every input of `chains` (which together hold 0 to n-1, each in increasing order) on up
// to `workers` threads, each chain on one thread in its order, and reports them in input order.
// With `paced`, reports wait for the next 50 ms tick, so that lines come in bursts between two
// redraws of a progress bar. A single input, or a system that starts no thread, is worked on
// the calling thread. Returns when everything is reported.
void RunBatch(const std::vector<Chain>& chains, unsigned workers, bool paced, const BatchSteps& steps);

}  // namespace korvane
