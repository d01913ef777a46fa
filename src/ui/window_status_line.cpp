#include "ui/window_status_line.h"

#include <QCoreApplication>
#include <QLabel>

namespace korvane {

namespace {

// A 60 Hz screen shows a new picture every 16.7 ms: a text replaced sooner is never seen.
constexpr std::chrono::milliseconds kFramePeriod{16};
// Commands decoded between two looks at the clock; far less than a frame's worth of work.
constexpr std::uint64_t kPositionStride = 64;

}  // namespace

WindowStatusLine::WindowStatusLine(QLabel& line) : line_(line) {}

void WindowStatusLine::SetText(std::string_view text) {
  line_.setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

void WindowStatusLine::ProcessPendingEvents() {
  line_.repaint();
  QCoreApplication::processEvents();
  last_shown_ = std::chrono::steady_clock::now();
}

std::uint64_t WindowStatusLine::ShowProgress(std::uint64_t position, std::uint64_t length) {
  // The loop's last command ends at the last byte, or one past it for a PSG write cut short.
  const bool last = position >= length;
  if (last || std::chrono::steady_clock::now() - last_shown_ >= kFramePeriod) {
    SetText(ProgressText(position, length));
    ProcessPendingEvents();
  }
  return position + kPositionStride;
}

}  // namespace korvane
