// The command line's status line: a progress bar on standard error while that is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "common/status_line.h"

namespace korvane {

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

}  // namespace korvane
