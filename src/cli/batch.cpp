/*
 * Inputs are handed out by a shared counter and worked on several threads, while the calling
 * thread alone reports and shows progress. Work and RunBatch meet only in Board, whose mutex is
 * released around the callbacks, so slow work or printing holds up nobody else.
 */
#include "cli/batch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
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
  std::size_t next = 0;  // the next input to work
};

void Work(std::size_t count, const BatchSteps& steps, Board& board) {
  for (;;) {
    std::size_t i;
    {
      std::lock_guard lock(board.mutex);
      if (board.next == count) return;
      i = board.next++;
    }
    steps.work(i);
    {
      // std::vector<bool> packs its entries into shared words, so even workers setting different
      // entries need the lock.
      std::lock_guard lock(board.mutex);
      board.done[i] = true;
      ++board.done_count;
      board.newest = i;
    }
    board.finished.notify_one();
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

void RunBatch(std::size_t count, unsigned workers, bool paced, const BatchSteps& steps) {
  if (count <= 1) return RunInOrder(count, steps);

  Board board;
  board.done.assign(count, false);
  // Declared after board and so destroyed before it: the jthreads join while the Board they refer
  // to still exists.
  std::vector<std::jthread> threads;
  const std::size_t wanted = std::min<std::size_t>(std::max(workers, 1u), count);
  for (std::size_t t = 0; t < wanted; ++t) {
    try {
      threads.emplace_back(Work, count, std::cref(steps), std::ref(board));
    } catch (const std::system_error&) {
      break;  // as many as the system allows
    }
  }
  if (threads.empty()) return RunInOrder(count, steps);

  std::size_t reported = 0;
  std::size_t seen = 0;
  std::unique_lock lock(board.mutex);
  while (reported < count) {
    // The predicate is tested before sleeping, so a finish notified while this thread was printing
    // is not lost.
    board.finished.wait_for(lock, kProgressTick, [&] {
      return paced ? board.done_count == count : board.done_count != seen;
    });
    seen = board.done_count;
    const std::size_t newest = board.newest;
    // With done 1, 1, 0, 1 and one input reported, ready stops at 2: input 3 waits for input 2.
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
