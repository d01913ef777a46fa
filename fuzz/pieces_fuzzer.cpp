// libFuzzer target: a GYM log decoded faithfully in pieces on threads gives what decoding it in
// one gives. The first byte picks how many pieces; the rest is the log.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "checking_status.h"
#include "faithful/gym_pieces.h"
#include "logs/read_log.h"

namespace {

using korvane::fuzz::CheckingStatus;
using korvane::fuzz::Fail;
using korvane::faithful::FaithfulInterpreter;
using korvane::faithful::VoiceRecord;

constexpr char kFileName[] = "fuzz-input.gym";

// What one decoding gave, copied out so that two can be compared after their interpreters are
// gone. With `error` set, the other fields keep their defaults.
struct Decoded {
  std::optional<std::string> error;
  std::vector<std::vector<VoiceRecord>> voices;
  std::vector<korvane::faithful::FmPatch> patches;
  std::uint64_t end_sample = 0;
  std::uint64_t total_samples = 0;
  std::vector<std::string> warnings;
};

// `pieces` 0: in one.
Decoded Decode(const std::vector<std::uint8_t>& bytes, std::size_t pieces) {
  // Loaded anew on each call, so the two decodings share no log, interpreter or status.
  auto log = korvane::LoadLog(bytes, kFileName);
  if (!log) return {.error = log.error().Message()};
  FaithfulInterpreter interpreter;
  CheckingStatus status;
  Decoded decoded;
  if (pieces == 0) {
    if (auto done = korvane::DecodeLog(*log, kFileName, interpreter, status); !done) decoded.error = done.error().Message();
  } else {
    auto done = korvane::faithful::DecodeFaithfully(*log, kFileName, interpreter, status,
                                                    {.most_pieces = pieces, .least_piece_bytes = 2048});
    if (!done) decoded.error = done.error().Message();
  }
  // Leaves before CheckGymEnd, as a failed decoding need not have reported the last command.
  if (decoded.error) return decoded;
  status.CheckGymEnd();
  const korvane::faithful::VoiceTimeline& timeline = interpreter.Finish();
  for (const auto& voice : timeline.voices) decoded.voices.emplace_back(voice.begin(), voice.end());
  decoded.patches = timeline.patches;
  decoded.end_sample = timeline.end_sample;
  // Read from the log only after decoding, so whatever the decoding changes in its info is
  // compared too.
  decoded.total_samples = log->info.total_samples;
  decoded.warnings = log->info.warnings;
  return decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // 2 to 8 pieces, never the 0 that Decode takes as "in one": a first byte of 9 gives 2 + 9 % 7 =
  // 4.
  const std::size_t pieces = 2 + data[0] % 7;
  const std::vector<std::uint8_t> bytes(data + 1, data + size);
  // Inputs that do not load, or load as another format, are passed over: CheckGymEnd's rule holds
  // for GYM logs only.
  if (auto log = korvane::LoadLog(bytes, kFileName); !log || log->info.format != korvane::LogFormat::kGym) return 0;
  const Decoded whole = Decode(bytes, 0);
  const Decoded split = Decode(bytes, pieces);
  // Compared first: once the errors agree, either both decodings have results or both are empty,
  // and two equal failures pass the checks below.
  if (whole.error != split.error) Fail("the errors differ: " + whole.error.value_or("none") + " | " + split.error.value_or("none"));
  for (std::size_t voice = 0; voice < whole.voices.size(); ++voice)
    if (whole.voices[voice] != split.voices[voice]) Fail("voice " + std::to_string(voice) + "'s records differ");
  if (whole.patches != split.patches) Fail("the patches differ");
  if (whole.end_sample != split.end_sample || whole.total_samples != split.total_samples) Fail("the lengths differ");
  if (whole.warnings != split.warnings) Fail("the warnings differ");
  return 0;
}
