// The command line's progress bars on standard error, drawn only while that is a terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/status_line.h"

namespace korvane {

// One file's conversion: percent of its bytes, and its name.
class TerminalStatus : public StatusLine {
 public:
  // `name` is shown beside the bar; with `is_terminal` false nothing is ever drawn.
  TerminalStatus(std::string name, bool is_terminal);
  ~TerminalStatus() override;

  // The phase texts are not shown: the bar and the summary line say enough.
  void SetText(std::string_view) override {}
  void ProcessPendingEvents() override {}

  // Redraws the bar at most every 50 ms, and asks for a report only every few KB.
  std::uint64_t ShowProgress(std::uint64_t position, std::uint64_t length) override;

  // Erases the bar, so that what is printed next starts on a clean line.
  void Clear();

 private:
  std::string name_;
  bool is_terminal_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_draw_;
};

// A batch of files: how many of them are done, and the name of the latest done.
class BatchProgress {
 public:
  // `total` files; with `is_terminal` false nothing is ever drawn.
  BatchProgress(std::size_t total, bool is_terminal);
  ~BatchProgress();

  // Redraws the bar at most every 50 ms, and only when something changed since.
  void Show(std::size_t done, const std::string& newest);

  // Erases the bar, so that what is printed next starts on a clean line.
  void Clear();

 private:
  std::size_t total_;
  bool is_terminal_;
  bool drawn_ = false;
  std::size_t drawn_done_ = 0;
  std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace korvane
