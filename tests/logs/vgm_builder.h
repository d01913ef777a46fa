// Test support for the VGM reader: a VGM file built in code, and a ChipWriter that records its calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/status_line.h"
#include "logs/log_info.h"
#include "logs/vgm_file.h"
#include "logs/vgm_reader.h"

namespace korvane::testing {

using Bytes = std::vector<std::uint8_t>;

// The eleven GD3 texts in their order: track, track (Japanese), game, game (Japanese), system,
// system (Japanese), author, author (Japanese), date, ripper, notes.
using Gd3Texts = std::array<std::u16string, 11>;

// A GD3 block: "Gd3 ", version 1.00, the texts' length, the texts each ended by a 0 unit.
Bytes Gd3Block(const Gd3Texts& texts);

// Writes `value` little-endian at `at`.
void PutLe32(Bytes& bytes, std::size_t at, std::uint32_t value);

// A VGM file: a header of the chosen version and size, the commands, then a GD3 block if any.
// Build() fills the end-of-file, GD3, loop and (from 1.50) data offset fields from the layout.
class VgmBuilder {
 public:
  // `header_size`: where the commands start (0x40 for the versions before 1.50).
  explicit VgmBuilder(std::uint32_t version = 0x150, std::size_t header_size = 0x40);

  // A 32-bit header field; fields at or past header_size are left out.
  VgmBuilder& Field(std::size_t at, std::uint32_t value);
  // Raw command bytes.
  VgmBuilder& Commands(const Bytes& bytes);
  VgmBuilder& Fm(int port, std::uint8_t reg, std::uint8_t data);  // 0x52/0x53 aa dd
  VgmBuilder& Psg(std::uint8_t data);                              // 0x50 dd
  VgmBuilder& Wait(std::uint16_t samples);                         // 0x61 nn nn
  VgmBuilder& DataBlock(std::uint8_t type, const Bytes& data);     // 0x67 0x66 tt ss ss ss ss data
  VgmBuilder& End();                                               // 0x66
  // The loop starts at the next command.
  VgmBuilder& LoopHere();
  VgmBuilder& Gd3(const Gd3Texts& texts);
  VgmBuilder& Gd3Raw(const Bytes& block);

  // Where the next command would start, absolutely.
  std::size_t Position() const { return header_size_ + commands_.size(); }
  std::size_t header_size() const { return header_size_; }
  Bytes Build() const;

 private:
  std::uint32_t version_;
  std::size_t header_size_;
  Bytes header_;
  Bytes commands_;
  std::optional<std::size_t> loop_;  // in commands_
  std::optional<Bytes> gd3_;
};

// Records a ChipWriter's calls as text: "begin", "wait N", "fm P RR DD", "psg DD" (hex bytes).
// Consecutive waits are recorded as one of their sum and waits of 0 not at all, since a reader
// may split or join them as it likes.
class RecordingWriter {
 public:
  void Begin(const LogInfo&) { calls.push_back("begin"); }
  void Wait(std::uint64_t samples);
  void FmWrite(std::uint8_t port, std::uint8_t reg, std::uint8_t data);
  void PsgWrite(std::uint8_t data);

  std::vector<std::string> calls;

 protected:
  bool waiting_ = false;  // the last call recorded is a wait
  std::uint64_t waited_ = 0;
};

// A RecordingWriter that also hears where DAC samples start: "sample N", the bank offset.
class SampleRecordingWriter : public RecordingWriter {
 public:
  void DacSampleStart(std::uint64_t offset);
};

// Records every progress report; asks for every command's, or for none but the last.
class ProgressRecorder : public StatusLine {
 public:
  explicit ProgressRecorder(bool every = true) : every_(every) {}
  void SetText(std::string_view) override {}
  void ProcessPendingEvents() override {}
  std::uint64_t ShowProgress(std::uint64_t position, std::uint64_t length) override {
    positions.push_back(position);
    lengths.push_back(length);
    return every_ ? position + 1 : UINT64_MAX;
  }

  std::vector<std::uint64_t> positions;
  std::vector<std::uint64_t> lengths;

 private:
  bool every_;
};

// The bytes of a gzip or zlib stream, inflated.
Bytes Inflate(std::span<const std::uint8_t> packed);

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
