#include "ui/window_status_line.h"

#include <QLabel>
#include <QMetaObject>

namespace korvane {

namespace {

// A 60 Hz screen shows a new picture every 16.7 ms: a position replaced sooner is never seen.
constexpr std::chrono::milliseconds kFramePeriod{16};
// Commands decoded between two looks at the clock; far less than a frame's worth of work.
constexpr std::uint64_t kPositionStride = 64;

}  // namespace

WindowStatusLine::WindowStatusLine(QLabel& line) : line_(line) {}

void WindowStatusLine::SetText(std::string_view text) { Queue(text, false); }

void WindowStatusLine::Queue(std::string_view text, bool progress) {
  QString shown = QString::fromUtf8(text.data(), qsizetype(text.size()));
  const std::lock_guard lock(mutex_);
  // A position nobody has seen yet is stale once the next one is known; a phase text is kept,
  // so that every phase shows however fast it goes.
  if (progress && last_is_progress_ && !queued_.empty()) {
    queued_.back() = std::move(shown);
  } else {
    queued_.push_back(std::move(shown));
  }
  last_is_progress_ = progress;
}

void WindowStatusLine::ProcessPendingEvents() {
  last_shown_ = std::chrono::steady_clock::now();
  {
    const std::lock_guard lock(mutex_);
    if (delivery_asked_) return;  // the one on its way takes the new texts too
    delivery_asked_ = true;
  }
  // Queued to the label's thread: the label is only ever touched there. An event for a label
  // that is gone is dropped with it.
  QMetaObject::invokeMethod(&line_, [this] { Deliver(); }, Qt::QueuedConnection);
}

std::uint64_t WindowStatusLine::ShowProgress(std::uint64_t position, std::uint64_t length) {
  // The loop's last command ends at the last byte, or one past it for a PSG write cut short.
  const bool last = position >= length;
  if (last || std::chrono::steady_clock::now() - last_shown_ >= kFramePeriod) {
    Queue(ProgressText(position, length), true);
    ProcessPendingEvents();
  }
  return position + kPositionStride;
}

void WindowStatusLine::Deliver() {
  {
    const std::lock_guard lock(mutex_);
    delivery_asked_ = false;
  }
  // One text at a time from the queue: a Deliver() run from inside a paint below carries on
  // with the texts after it, and the line still ends on the latest.
  for (;;) {
    QString text;
    {
      const std::lock_guard lock(mutex_);
      if (queued_.empty()) return;
      text = std::move(queued_.front());
      queued_.erase(queued_.begin());
      last_is_progress_ = last_is_progress_ && !queued_.empty();
    }
    line_.setText(text);
    // Drawn now, not at the next paint: texts that came together still each show once.
    line_.repaint();
  }
}

}  // namespace korvane
