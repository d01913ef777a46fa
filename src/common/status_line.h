// The status line through which a conversion reports what it is doing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvane {

inline constexpr std::string_view kReadingGymText = "reading .gym data...";
inline constexpr std::string_view kConvertingGymText = "converting .gym data...";
inline constexpr std::string_view kWritingMidiText = "writing .mid data...";
inline constexpr std::string_view kIdleText = "no conversion in progress.";

// "converting byte " + position + " of " + length, in plain decimal.
std::string ProgressText(std::uint64_t position, std::uint64_t length);

// What the window, the command line and the tests each supply to watch a conversion.
class StatusLine {
 public:
  virtual ~StatusLine() = default;

  // Replaces the whole text.
  virtual void SetText(std::string_view text) = 0;

  // Lets the owner handle what waits meanwhile (redraw, pointer events).
  virtual void ProcessPendingEvents() = 0;

  // The command loop has decoded the command whose last byte is `position` (counted from 1) of
  // `length`. Returns the position from which on it wants the next report: the loop skips the
  // commands before it, but the last command of a log is always reported. The default shows
  // the progress text and asks for every command.
  virtual std::uint64_t ShowProgress(std::uint64_t position, std::uint64_t length) {
    SetText(ProgressText(position, length));
    ProcessPendingEvents();
    return position + 1;
  }
};

// Nobody watches it: it asks for no progress report at all.
class UnwatchedStatus : public StatusLine {
 public:
  void SetText(std::string_view) override {}
  void ProcessPendingEvents() override {}
  std::uint64_t ShowProgress(std::uint64_t, std::uint64_t) override { return UINT64_MAX; }
};

}  // namespace korvane
