// Decoding made VGM data in pieces, as an inflating stream hands them over, for the log tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logs/log_info.h"
#include "logs/vgm_file.h"
#include "logs/vgm_reader.h"
#include "test_support.h"
#include "vgm_builder.h"

namespace korvane::testing {

// What a VgmDecoder made of a file's data.
struct Decoded {
  std::vector<std::string> calls;
  LogInfo info;
  VgmLayout layout;
  std::vector<std::uint64_t> positions;  // every progress report
  std::vector<std::uint64_t> lengths;
};

// Decodes the data of `file` into a W in pieces ending at `cuts` (positions in the file,
// rising), as an inflating stream hands them over: what a piece leaves comes again at the
// start of the next.
template <typename W>
Decoded DecodeInPieces(const Bytes& file, const VgmLayout& layout, const LogInfo& parsed,
                       const std::vector<std::size_t>& cuts, bool report_every) {
  Decoded decoded;
  decoded.info = parsed;
  decoded.layout = layout;
  W writer;
  ProgressRecorder status(report_every);
  VgmDecoder<W> decoder(layout, decoded.info, writer, status);
  Bytes held;
  std::size_t at = layout.data_start;
  std::vector<std::size_t> ends = cuts;
  ends.push_back(layout.data_end);
  for (const std::size_t end : ends) {
    held.insert(held.end(), file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
    const bool last = end == layout.data_end;
    const std::size_t taken = decoder.Feed(held, last);
    EXPECT_LE(taken, held.size());
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(taken));
    if (decoder.ended() || last) break;
    // A piece leaves no more than a command cut off by its end.
    EXPECT_LT(held.size(), vgm::kLongestCommand);
  }
  EXPECT_TRUE(decoder.ended());
  decoder.Finish();
  decoded.calls = writer.calls;
  decoded.positions = status.positions;
  decoded.lengths = status.lengths;
  return decoded;
}

inline void ExpectSame(const Decoded& pieces, const Decoded& whole, const std::string& how) {
  EXPECT_EQ(pieces.calls, whole.calls) << how;
  EXPECT_EQ(pieces.info.warnings, whole.info.warnings) << how;
  EXPECT_EQ(pieces.info.loop_sample, whole.info.loop_sample) << how;
  EXPECT_EQ(pieces.info.total_samples, whole.info.total_samples) << how;
  EXPECT_EQ(pieces.positions, whole.positions) << how;
  EXPECT_EQ(pieces.lengths, whole.lengths) << how;
}

// The decode of `file` held whole, with a status line that asks for a report after every
// command or (`report_every` false) after the first only; a small file is also decoded cut in
// two at every byte and a byte at a time, which must give the same calls, warnings, loop and
// reports.
template <typename W = RecordingWriter>
Decoded Decode(const Bytes& file, bool report_every = true) {
  LogInfo parsed;
  auto layout = ParseVgm(file, "a.vgm", parsed);
  EXPECT_TRUE(layout);
  if (!layout) return Decoded{{}, parsed, {}, {}, {}};
  const Decoded whole = DecodeInPieces<W>(file, *layout, parsed, {}, report_every);
  if (file.size() > 4096) return whole;
  std::vector<std::size_t> every;
  for (std::size_t cut = layout->data_start + 1; cut < layout->data_end; ++cut) {
    ExpectSame(DecodeInPieces<W>(file, *layout, parsed, {cut}, report_every), whole,
               "cut at byte " + std::to_string(cut));
    every.push_back(cut);
  }
  ExpectSame(DecodeInPieces<W>(file, *layout, parsed, every, report_every), whole, "a byte at a time");
  return whole;
}


}  // namespace korvane::testing
