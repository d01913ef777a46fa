// The window's status line as a conversion's StatusLine, for a conversion that runs on a thread of
// its own: the texts are handed to the window's thread and drawn there, at the screen's pace.
#pragma once

#include <QString>
#include <chrono>
#include <mutex>
#include <vector>

#include "common/status_line.h"

class QLabel;

namespace korvane {

class WindowStatusLine final : public StatusLine {
 public:
  // `line` lives on the window's thread and outlives every conversion that reports here.
  explicit WindowStatusLine(QLabel& line);

  // The conversion's side, from any one thread at a time.
  // Queues the text; the window's thread draws it at the next ProcessPendingEvents.
  void SetText(std::string_view text) override;
  // Asks the window's thread to draw the queued texts, and returns without waiting for it.
  void ProcessPendingEvents() override;
  // Queues a command's position at most once a frame (about 16 ms), and always the last command's.
  std::uint64_t ShowProgress(std::uint64_t position, std::uint64_t length) override;

  // The window's side. Draws every queued text in turn, so the line shows the latest one.
  void Deliver();

 private:
  void Queue(std::string_view text, bool progress);

  QLabel& line_;
  std::mutex mutex_;                // guards the three members below
  std::vector<QString> queued_;     // each phase text; of the positions between two, only the latest
  bool last_is_progress_ = false;   // queued_.back() is a position, which the next position replaces
  bool delivery_asked_ = false;     // a Deliver() is already on its way to the window's thread
  std::chrono::steady_clock::time_point last_shown_{};  // the conversion's side only
};

}  // namespace korvane
