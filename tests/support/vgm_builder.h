// VGM files built in code, and a ChipWriter that records its calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "logs/chip_writes.h"
#include "logs/log_info.h"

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
  VgmBuilder& DataBlockHead(std::uint8_t type, std::uint32_t size);  // the same without its data
  VgmBuilder& End();                                               // 0x66
  // The loop starts at the next command.
  VgmBuilder& LoopHere();
  VgmBuilder& Gd3(const Gd3Texts& texts);
  VgmBuilder& Gd3Raw(const Bytes& block);

  // Where the next command would start, absolutely.
  std::size_t Position() const { return header_size_ + commands_.size(); }
  std::size_t header_size() const { return header_size_; }
  Bytes Build() const;
  // The header and the commands, without the GD3 block and with the end-of-file offset 0: the
  // start of a log whose commands go on in bytes made apart (a DeflateRepeated stream).
  Bytes Head() const;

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

static_assert(ChipWriter<RecordingWriter>);

// A RecordingWriter that also hears where DAC samples start: "sample N", the bank offset.
class SampleRecordingWriter : public RecordingWriter {
 public:
  void DacSampleStart(std::uint64_t offset, std::uint32_t rate);
};

}  // namespace korvane::testing
