// libFuzzer target: any bytes through the whole conversion (GYMX, VGM, zlib and gzip included)
// into an in-memory MIDI file, which must be either an error with a message or a valid file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "conversion/convert_log.h"
#include "midi_check.h"

namespace {

constexpr char kFileName[] = "fuzz-input.log";

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "log_fuzzer: %s\n", what.c_str());
  std::abort();
}

// Shows nothing, but holds the command loop to its promise of positions that only grow and
// stay within the stream (one past its end only after a PSG write in the last byte). The last
// may come twice: again with the true length, where a packed stream's header declared another.
class CheckingStatus : public korvane::StatusLine {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckingStatus status;
  const korvane::LogInput input(std::vector<std::uint8_t>(data, data + size), kFileName);
  auto converted = korvane::ConvertLog(input, korvane::MidiTarget::Memory(), {}, status);
  if (!converted) {
    const korvane::Error& error = converted.error();
    if (error.file != kFileName || error.cause.empty()) Fail("error without file or cause: " + error.Message());
    return 0;
  }
  for (const std::string& warning : converted->warnings) {
    if (warning.rfind(std::string(kFileName) + ": warning: ", 0) != 0) Fail("warning without the file: " + warning);
  }
  if (converted->info.format == korvane::LogFormat::kGym) status.CheckGymEnd();
  if (auto fault = korvane::fuzz::FindMidiFault(converted->midi); !fault.empty()) Fail("invalid MIDI file: " + fault);

  // The faithful conversion of the same bytes: it reads them as the classic one did.
  CheckingStatus faithful_status;
  auto faithful = korvane::ConvertLog(input, korvane::MidiTarget::Memory(), {.faithful = korvane::FaithfulOptions{}},
                                      faithful_status);
  if (!faithful) Fail("the faithful conversion failed where the classic one did not: " + faithful.error().Message());
  if (auto fault = korvane::fuzz::FindSmfFault(faithful->midi); !fault.empty()) Fail("invalid faithful file: " + fault);
  return 0;
}
