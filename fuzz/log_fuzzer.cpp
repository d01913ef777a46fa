// libFuzzer target: any bytes through the whole conversion (GYMX, VGM, zlib and gzip included)
// into an in-memory MIDI file, which must be either an error with a message or a valid file.
#include <cstdint>
#include <string>
#include <vector>

#include "checking_status.h"
#include "conversion/convert_log.h"
#include "midi_check.h"

namespace {

using korvane::fuzz::CheckingStatus;
using korvane::fuzz::Fail;

constexpr char kFileName[] = "fuzz-input.log";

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
