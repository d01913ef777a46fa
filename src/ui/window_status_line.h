// The window's status line as a conversion's StatusLine: texts go to a label, and the window
// handles its pending events at the screen's pace rather than after every command.
#pragma once

#include <chrono>

#include "common/status_line.h"

class QLabel;

namespace korvane {

class WindowStatusLine final : public StatusLine {
 public:
  explicit WindowStatusLine(QLabel& line);

  void SetText(std::string_view text) override;
  // Redraws the line with its latest text, then handles the window's other pending events.
  void ProcessPendingEvents() override;
  // Shows a command's position at most once a frame (about 16 ms), and always the last command's.
  std::uint64_t ShowProgress(std::uint64_t position, std::uint64_t length) override;

 private:
  QLabel& line_;
  std::chrono::steady_clock::time_point last_shown_{};
};

}  // namespace korvane
