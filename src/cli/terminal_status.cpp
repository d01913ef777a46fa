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
    const int percent = static_cast<int>(done * 100 / length);
    const int filled = static_cast<int>(done * kBarWidth / length);
    std::string line = "\r\033[K[";
    line.append(filled, '#').append(kBarWidth - filled, '.');
    line += "] " + std::to_string(percent) + "% " + name_;
    WriteToStderr(line);
    drawn_ = true;
  }
  return position + kReportStride;
}

void TerminalStatus::Clear() {
  if (!drawn_) return;
  WriteToStderr("\r\033[K");
  drawn_ = false;
}

}  // namespace korvane
