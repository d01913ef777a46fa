#include "cli/batch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace korvane {

namespace {

constexpr auto kProgressTick = std::chrono::milliseconds(50);

// What the workers and the reporting thread share, under one lock.
struct Board {
  std::mutex mutex;
  std::condition_variable finished;
  std::vector<bool> done;
  std::size_t done_count = 0;
  std::size_t newest = 0;
  std::size_t next_chain = 0;
};

void Work(const std::vector<Chain>& chains, const BatchSteps& steps, Board& board) {
  for (;;) {
    std::size_t chain;
    {
      std::lock_guard lock(board.mutex);
      if (board.next_chain == chains.size()) return;
      chain = board.next_chain++;
    }
    for (const std::size_t i : chains[chain]) {
      steps.work(i);
      {
        std::lock_guard lock(board.mutex);
        board.done[i] = true;
        ++board.done_count;
        board.newest = i;
      }
      board.finished.notify_one();
    }
  }
}

void RunInOrder(std::size_t count, const BatchSteps& steps) {
  for (std::size_t i = 0; i < count; ++i) {
    steps.work(i);
    steps.report(i);
    steps.progress(i + 1, i);
  }
}

}  // namespace

std::vector<Chain> ChainsByKeys(const std::vector<std::vector<std::string>>& keys) {
  // Inputs joined into groups through the keys they share, each group led by its first input.
  std::vector<std::size_t> leader(keys.size());
  const auto lead = [&leader](std::size_t i) {
    while (leader[i] != i) i = leader[i] = leader[leader[i]];
    return i;
  };
  std::map<std::string, std::size_t> input_of_key;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    leader[i] = i;
    for (const std::string& key : keys[i]) {
      const auto [entry, is_new] = input_of_key.try_emplace(key, i);
      if (is_new) continue;
      const std::size_t a = lead(entry->second);
      const std::size_t b = lead(i);
      leader[std::max(a, b)] = std::min(a, b);
    }
  }
  std::vector<Chain> chains;
  std::map<std::size_t, std::size_t> chain_of_leader;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto [entry, is_new] = chain_of_leader.try_emplace(lead(i), chains.size());
    if (is_new) chains.emplace_back();
    chains[entry->second].push_back(i);
  }
  return chains;
}

void RunBatch(const std::vector<Chain>& chains, unsigned workers, bool paced, const BatchSteps& steps) {
  std::size_t count = 0;
  for (const Chain& chain : chains) count += chain.size();
  if (count <= 1) return RunInOrder(count, steps);

  Board board;
  board.done.assign(count, false);
  std::vector<std::jthread> threads;
  const std::size_t wanted = std::min<std::size_t>(std::max(workers, 1u), chains.size());
  for (std::size_t t = 0; t < wanted; ++t) {
    try {
      threads.emplace_back(Work, std::cref(chains), std::cref(steps), std::ref(board));
    } catch (const std::system_error&) {
      break;  // as many as the system allows
    }
  }
  if (threads.empty()) return RunInOrder(count, steps);

  std::size_t reported = 0;
  std::size_t seen = 0;
  std::unique_lock lock(board.mutex);
  while (reported < count) {
    board.finished.wait_for(lock, kProgressTick, [&] {
      return paced ? board.done_count == count : board.done_count != seen;
    });
    seen = board.done_count;
    const std::size_t newest = board.newest;
    std::size_t ready = reported;
    while (ready < count && board.done[ready]) ++ready;
    // The workers go on while this thread prints.
    lock.unlock();
    for (; reported < ready; ++reported) steps.report(reported);
    steps.progress(seen, newest);
    lock.lock();
  }
}

}  // namespace korvane
