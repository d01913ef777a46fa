// The GYM command stream: frames and register writes, one command at a time, into a ChipWriter.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "common/result.h"
#include "common/status_line.h"
#include "logs/chip_writes.h"

namespace korvane {

namespace gym {

// The log's command bytes; every other byte is skipped on its own.
inline constexpr std::uint8_t kFrame = 0x00;       // 1/60 s passes
inline constexpr std::uint8_t kPort0Write = 0x01;  // register, data: YM2612 port 0
inline constexpr std::uint8_t kPort1Write = 0x02;  // register, data: YM2612 port 1
inline constexpr std::uint8_t kPsgWrite = 0x03;    // data: SN76489
inline constexpr std::size_t kLongestCommand = 3;
static_assert(kPort1Write == kPort0Write + 1);

[[gnu::cold]] Error CutOffWrite(const std::string& file, std::uint64_t position, std::uint64_t length);

}  // namespace gym

// Decodes a GYM command stream (behind any header) into `writer`, in one piece or in several as
// a packed stream inflates. A frame is a Wait of kSamplesPerFrame, passed on in one Wait with
// the frames before it when the next write comes, and the frames after the last write at the
// end. Reports progress on `status` with positions counted from 1 in the stream: the last byte
// each command consumed, the last command always. A 0x03 in the last byte is skipped unread.
template <ChipWriter W>
class GymDecoder {
 public:
  // `length`: the stream's size as far as it is known beforehand, for the progress reports.
  GymDecoder(const std::string& file, W& writer, StatusLine& status, std::uint64_t length)
      : file_(file), writer_(writer), status_(status), length_(length) {}

  // Decodes the commands in `piece`, the stream's next bytes. Unless `last`, a command cut off
  // by the piece's end is left for the next piece: returns how many bytes were taken. With
  // `last`, fails, naming the file, on a register write cut off by the end.
  Result<std::size_t> Feed(std::span<const std::uint8_t> piece, bool last) {
    const std::uint8_t* const data = piece.data();
    const std::uint64_t size = piece.size();
    if (last) length_ = base_ + size;  // known at last
    // The loop's state in registers: a byte stored through the writer may alias any member, so
    // members would be loaded and stored again around every command.
    W& writer = writer_;
    StatusLine& status = status_;
    const std::uint64_t base = base_;
    const std::uint64_t length = length_;
    std::uint64_t frames = frames_;
    std::uint64_t frames_passed = frames_passed_;
    std::uint64_t next_report = next_report_;
    std::uint64_t reported = reported_;
    std::uint64_t reported_length = reported_length_;
    std::uint64_t strays = strays_;
    // The report is due after the command whose last byte is at `report_at` or later, so that
    // the position need not be worked out after every command.
    const auto due_at = [base](std::uint64_t report) { return report > base ? report - base - 1 : 0; };
    std::uint64_t report_at = due_at(next_report);
    const auto report = [&](std::uint64_t position) {
      reported_length = std::max(length, position - 1);
      next_report = status.ShowProgress(position, reported_length);
      reported = position;
      report_at = due_at(next_report);
    };
    const auto wait = [&] {
      if (frames == 0) return;
      frames_passed += frames;
      writer.Wait(frames * kSamplesPerFrame);
      frames = 0;
    };
    std::uint64_t i = 0;
    // Commands that start before `whole` end inside the piece: until there, no command needs
    // its end checked, and one comparison a command stops both for the end and for the report.
    const std::uint64_t whole = size >= gym::kLongestCommand ? size - (gym::kLongestCommand - 1) : 0;
    for (;;) {
      // At least one command before a report, however soon the status line asks for the next.
      const std::uint64_t stop = std::min(whole, std::max(report_at + 1, i + 1));
      if (i >= stop) break;  // at `whole`: the last commands, which the end may cut off
      while (i < stop) {
        // Two branches, and none between frames and skipped bytes: game logs mix the commands
        // too irregularly for a jump table over the command byte to be predicted well.
        const std::uint8_t command = data[i];
        if (command == gym::kPort0Write || command == gym::kPort1Write) {
          wait();
          // The port as the command's distance from port 0's: one subtraction.
          writer.FmWrite(static_cast<std::uint8_t>(command - gym::kPort0Write), data[i + 1], data[i + 2]);
          i += 3;
        } else if (command == gym::kPsgWrite) {
          wait();
          writer.PsgWrite(data[i + 1]);
          i += 2;
        } else {
          frames += command == gym::kFrame;
          strays += command != gym::kFrame;
          i += 1;
        }
      }
      if (i > report_at) report(base + i);
    }
    for (; i < size; ++i) {
      const std::uint8_t command = data[i];
      if (command == gym::kPort0Write || command == gym::kPort1Write) {
        if (i + 3 > size) [[unlikely]] {
          if (!last) break;
          return gym::CutOffWrite(file_, base + i + 1, base + size);
        }
        wait();
        writer.FmWrite(static_cast<std::uint8_t>(command - gym::kPort0Write), data[i + 1], data[i + 2]);
        i += 2;
      } else if (command == gym::kPsgWrite) {
        if (i + 2 > size && !last) [[unlikely]] break;
        ++i;  // a data byte past the end is never read
        if (i < size) {
          wait();
          writer.PsgWrite(data[i]);
        }
      } else {
        frames += command == gym::kFrame;
        strays += command != gym::kFrame;
      }
      if (i >= report_at) [[unlikely]] report(base + i + 1);
    }
    frames_ = frames;
    frames_passed_ = frames_passed;
    // Each command ends where the next begins: the last one taken ended before `i`.
    if (i != 0) last_ = base + i;
    next_report_ = next_report;
    reported_ = reported;
    reported_length_ = reported_length;
    strays_ = strays;
    i = std::min(i, size);  // past the end only by a PSG write's missing operand
    base_ += i;
    return static_cast<std::size_t>(i);
  }

  // After the last piece: the frames after the last write, and the last command's report; again
  // if it was made with a length that a packed stream's header declared wrongly.
  void Finish() {
    if (frames_ != 0) Wait(frames_);
    frames_ = 0;
    if (last_ != reported_ || (last_ != 0 && reported_length_ != base_)) Report(base_);
  }

  // Frames passed on so far.
  std::uint64_t frames() const { return frames_passed_; }

  // After Finish: the bytes that were no command, skipped one by one, and whether there was
  // any command at all.
  std::uint64_t stray_bytes() const { return strays_; }
  bool any_command() const { return base_ != strays_; }
  // The position of the last byte the latest command consumed (0: none yet).
  std::uint64_t last_position() const { return last_; }

 private:
  void Wait(std::uint64_t frames) {
    frames_passed_ += frames;
    writer_.Wait(frames * kSamplesPerFrame);
  }

  void Report(std::uint64_t length) {
    next_report_ = status_.ShowProgress(last_, length);
    reported_ = last_;
    reported_length_ = length;
  }

  const std::string& file_;
  W& writer_;
  StatusLine& status_;
  std::uint64_t length_;
  std::uint64_t base_ = 0;         // stream position of the piece's first byte
  std::uint64_t frames_ = 0;       // since the latest write
  std::uint64_t frames_passed_ = 0;
  std::uint64_t last_ = 0;         // position of the last byte the latest command consumed
  std::uint64_t next_report_ = 0;  // the status line's wish
  std::uint64_t reported_ = 0;
  std::uint64_t reported_length_ = 0;
  std::uint64_t strays_ = 0;  // bytes that were no command
};

}  // namespace korvane
