#include "cli/terminal_status.h"

#include <unistd.h>

#include <algorithm>

#include "cli/printable_text.h"
#include "cli/terminal_width.h"

namespace korvane {

namespace {

constexpr std::uint64_t kReportStride = 4096;  // bytes of the log between two looks at the clock
constexpr auto kRedrawInterval = std::chrono::milliseconds(50);
constexpr std::size_t kBarWidth = 30;
constexpr std::size_t kLeastBarWidth = 5;  // narrower, the label alone is shown
constexpr std::size_t kBarFrameColumns = 3;  // "[", "] "
constexpr int kAssumedColumns = 80;         // a terminal that does not say its width

void WriteToStderr(const std::string& text) {
  // Unbuffered and unchecked: a bar that cannot be drawn must not fail the conversion.
  [[maybe_unused]] auto ignored = ::write(STDERR_FILENO, text.data(), text.size());
}

// The longest start of `label` that takes at most `columns` columns. A character beyond ASCII is
// counted as two: a wide one then still fits, and a narrow one only leaves a column free.
std::string FitLabel(const std::string& label, std::size_t columns) {
  std::size_t used = 0;
  std::size_t end = 0;
  while (end < label.size()) {
    const auto lead = static_cast<unsigned char>(label[end]);
    std::size_t length = 1;
    while (lead >= 0x80 && end + length < label.size() &&
           (static_cast<unsigned char>(label[end + length]) & 0xC0) == 0x80)
      ++length;
    const std::size_t width = lead < 0x80 ? 1 : 2;
    if (used + width > columns) break;
    used += width;
    end += length;
  }
  return label.substr(0, end);
}

// "[#####.....] " and `label` over the current line, within the terminal's width less one column
// (writing the last column makes some terminals wrap); `done` at most `total`, `total` above 0.
void DrawBar(std::uint64_t done, std::uint64_t total, const std::string& label) {
  const int reported = TerminalColumns();
  const std::size_t width = static_cast<std::size_t>(reported > 0 ? reported : kAssumedColumns) - 1;
  const std::size_t bar = std::min(kBarWidth, width / 3);
  std::string line = "\r\033[K";
  std::size_t room = width;
  if (bar >= kLeastBarWidth) {
    const auto filled = static_cast<std::size_t>(done * bar / total);
    line += '[';
    line.append(filled, '#').append(bar - filled, '.');
    line += "] ";
    room -= bar + kBarFrameColumns;
  }
  WriteToStderr(line + FitLabel(label, room));
}

void EraseBar() { WriteToStderr("\r\033[K"); }

}  // namespace

TerminalStatus::TerminalStatus(std::string name, bool is_terminal)
    : name_(Printable(name)), is_terminal_(is_terminal), last_draw_(std::chrono::steady_clock::now()) {}

TerminalStatus::~TerminalStatus() { Clear(); }

std::uint64_t TerminalStatus::ShowProgress(std::uint64_t position, std::uint64_t length) {
  if (!is_terminal_) return UINT64_MAX;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_draw_ >= kRedrawInterval && length > 0) {
    last_draw_ = now;
    // A 0x03 in the last byte reports one past the end.
    const std::uint64_t done = std::min(position, length);
    DrawBar(done, length, std::to_string(done * 100 / length) + "% " + name_);
    drawn_ = true;
  }
  return position + kReportStride;
}

void TerminalStatus::Clear() {
  if (!drawn_) return;
  EraseBar();
  drawn_ = false;
}

BatchProgress::BatchProgress(std::size_t total, bool is_terminal)
    : total_(total), is_terminal_(is_terminal && total > 0), last_draw_(std::chrono::steady_clock::now()) {}

BatchProgress::~BatchProgress() { Clear(); }

void BatchProgress::Show(std::size_t done, const std::string& newest) {
  if (!is_terminal_ || (drawn_ && done == drawn_done_)) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  done = std::min(done, total_);
  std::string label = std::to_string(done) + "/" + std::to_string(total_) + " files";
  if (done > 0) label += ", last " + Printable(newest);
  DrawBar(done, total_, label);
  drawn_ = true;
  drawn_done_ = done;
}

void BatchProgress::Clear() {
  if (!drawn_) return;
  EraseBar();
  drawn_ = false;
}

}  // namespace korvane
