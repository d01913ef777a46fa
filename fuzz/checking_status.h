// What the fuzzers share: failing with a message, and a status line that holds the command loop
// to its promises.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/status_line.h"

namespace korvane::fuzz {

[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzzer: %s\n", what.c_str());
  std::abort();
}

// Shows nothing, but holds the command loop to its promise of positions that only grow and
// stay within the stream (one past its end only after a PSG write in the last byte). The last
// may come twice: again with the true length, where a packed stream's header declared another.
class CheckingStatus : public StatusLine {
 public:
  void SetText(std::string_view) override {}
  void ProcessPendingEvents() override {}
  std::uint64_t ShowProgress(std::uint64_t position, std::uint64_t length) override {
    const bool corrected = position == last_ && length != length_;
    if ((position <= last_ && !corrected) || position > length + 1) {
      Fail("progress position " + std::to_string(position) + " after " + std::to_string(last_) + " of " +
           std::to_string(length));
    }
    last_ = position;
    length_ = length;
    return position + 1;
  }

  // The last command of a GYM log is always reported: its last byte, or one past it for a PSG
  // write whose operand the log lacks.
  void CheckGymEnd() const {
    if (length_ > 0 && last_ != length_ && last_ != length_ + 1) {
      Fail("last progress position " + std::to_string(last_) + " of " + std::to_string(length_));
    }
  }

 private:
  std::uint64_t last_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace korvane::fuzz
