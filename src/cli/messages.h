// What korvane-cli writes on its streams: whole texts, and its error lines in one form.
#pragma once

#include <string>

namespace korvane {

// Exit statuses besides 0.
inline constexpr int kSomeInputFailed = 1;  // or standard output could not be written
inline constexpr int kUsageError = 2;

// Writes all of `text` to `fd`, again after an interruption: 0, or the errno of the write that
// failed.
int WriteText(int fd, const std::string& text);

// "korvane-cli: MESSAGE" on standard error, MESSAGE escaped (Printable): names and causes come
// from the user and the disk, and nothing in them may drive the terminal.
void PrintError(const std::string& message);

// PrintError, then where to read more; returns kUsageError.
int UsageError(const std::string& message);

}  // namespace korvane
