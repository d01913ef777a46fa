#include "cli/terminal_status.h"

#include <unistd.h>

#include <algorithm>

namespace korvane {

namespace {

constexpr std::uint64_t kReportStride = 4096;  // bytes of the log between two looks at the clock
constexpr auto kRedrawInterval = std::chrono::milliseconds(50);
constexpr int kBarWidth = 30;

void WriteToStderr(const std::string& text) {
  // Unbuffered and unchecked: a bar that cannot be drawn must not fail the conversion.
  [[maybe_unused]] auto ignored = ::write(STDERR_FILENO, text.data(), text.size());
}

// "[#####.....] " and `label` over the current line; `done` at most `total`, `total` above 0.
void DrawBar(std::uint64_t done, std::uint64_t total, const std::string& label) {
  const int filled = static_cast<int>(done * kBarWidth / total);
  std::string line = "\r\033[K[";
  line.append(filled, '#').append(kBarWidth - filled, '.');
  WriteToStderr(line + "] " + label);
}

void EraseBar() { WriteToStderr("\r\033[K"); }

}  // namespace

TerminalStatus::TerminalStatus(std::string name, bool is_terminal)
    : name_(std::move(name)), is_terminal_(is_terminal), last_draw_(std::chrono::steady_clock::now()) {}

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
  if (done > 0) label += ", last " + newest;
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
