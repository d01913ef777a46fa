/*
 * Assembles VGM logs in memory and records the calls made to a writer as lines of text.
 * VgmBuilder's methods fill a header of fixed size and append to one command list, each returning
 * the builder so that calls can be chained. Offsets that depend on the layout are worked out only
 * in Head and Build, on a copy, so more commands may follow either call.
 */
#include "vgm_builder.h"

#include <cstdio>
#include <cstring>

namespace korvane::testing {

namespace {

Bytes Le(std::uint32_t value, int size) {
  Bytes bytes;
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return bytes;
}

std::string Hex(std::uint8_t byte) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", byte);
  return text;
}

}  // namespace

// Uses at(), so a write past the end throws instead of damaging memory.
void PutLe32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// Each text is written as little-endian UTF-16 and closed by two zero bytes, so an empty one still
// takes up its place: "A" becomes 41 00 00 00.
Bytes Gd3Block(const Gd3Texts& texts) {
  Bytes body;
  for (const std::u16string& text : texts) {
    for (char16_t unit : text) {
      body.push_back(static_cast<std::uint8_t>(unit));
      body.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    body.push_back(0);
    body.push_back(0);
  }
  Bytes block = {'G', 'd', '3', ' ', 0x00, 0x01, 0x00, 0x00};
  // The length counts the texts only, not the 12 bytes in front of them.
  const Bytes length = Le(static_cast<std::uint32_t>(body.size()), 4);
  block.insert(block.end(), length.begin(), length.end());
  block.insert(block.end(), body.begin(), body.end());
  return block;
}

VgmBuilder::VgmBuilder(std::uint32_t version, std::size_t header_size)
    : version_(version), header_size_(header_size), header_(header_size, 0) {
  std::memcpy(header_.data(), "Vgm ", 4);
  Field(0x08, version);
}

VgmBuilder& VgmBuilder::Field(std::size_t at, std::uint32_t value) {
  // A field that does not fit whole into the header is skipped without an error: a 0x40-byte
  // header takes one at 0x3C but not at 0x40.
  if (at + 4 <= header_size_) PutLe32(header_, at, value);
  return *this;
}

VgmBuilder& VgmBuilder::Commands(const Bytes& bytes) {
  commands_.insert(commands_.end(), bytes.begin(), bytes.end());
  return *this;
}

VgmBuilder& VgmBuilder::Fm(int port, std::uint8_t reg, std::uint8_t data) {
  // Port 0 gives command 0x52 and port 1 gives 0x53.
  return Commands({static_cast<std::uint8_t>(0x52 + port), reg, data});
}

VgmBuilder& VgmBuilder::Psg(std::uint8_t data) { return Commands({0x50, data}); }

VgmBuilder& VgmBuilder::Wait(std::uint16_t samples) {
  // Low byte first: 735 samples become 61 DF 02.
  return Commands({0x61, static_cast<std::uint8_t>(samples), static_cast<std::uint8_t>(samples >> 8)});
}

VgmBuilder& VgmBuilder::DataBlock(std::uint8_t type, const Bytes& data) {
  return DataBlockHead(type, static_cast<std::uint32_t>(data.size())).Commands(data);
}

// Declares a size without adding the data, so the block can promise more than follows.
VgmBuilder& VgmBuilder::DataBlockHead(std::uint8_t type, std::uint32_t size) {
  Commands({0x67, 0x66, type});
  return Commands(Le(size, 4));
}

VgmBuilder& VgmBuilder::End() { return Commands({0x66}); }

VgmBuilder& VgmBuilder::LoopHere() {
  // Counted from the first command, without the header, which Head adds. A second call moves the
  // loop.
  loop_ = commands_.size();
  return *this;
}

VgmBuilder& VgmBuilder::Gd3(const Gd3Texts& texts) { return Gd3Raw(Gd3Block(texts)); }

VgmBuilder& VgmBuilder::Gd3Raw(const Bytes& block) {
  gd3_ = block;
  return *this;
}

Bytes VgmBuilder::Head() const {
  Bytes file = header_;
  file.insert(file.end(), commands_.begin(), commands_.end());
  // The offset counts from its own field: with a 0x40-byte header and a loop 10 bytes into the
  // commands, 64 + 10 - 28 = 46 is stored. It replaces a value set through Field.
  if (loop_) PutLe32(file, 0x1C, static_cast<std::uint32_t>(header_size_ + *loop_ - 0x1C));
  // Needs a header that reaches past 0x37; otherwise the offset would overwrite commands. A
  // 0x40-byte header stores 0x0C.
  if (version_ >= 0x150 && header_size_ >= 0x38) PutLe32(file, 0x34, static_cast<std::uint32_t>(header_size_ - 0x34));
  return file;
}

Bytes VgmBuilder::Build() const {
  Bytes file = Head();
  if (gd3_) {
    // Must come before the insert, while the file's size is still the position where the GD3 block
    // will start.
    PutLe32(file, 0x14, static_cast<std::uint32_t>(file.size() - 0x14));
    file.insert(file.end(), gd3_->begin(), gd3_->end());
  }
  // Comes last because it needs the final size, GD3 block included.
  PutLe32(file, 0x04, static_cast<std::uint32_t>(file.size() - 4));
  return file;
}

void RecordingWriter::Wait(std::uint64_t samples) {
  // A wait of zero leaves no line and does not break up a run of waits.
  if (samples == 0) return;
  waited_ = waiting_ ? waited_ + samples : samples;
  // Waits in a row become one line: 100 and then 50 leave only "wait 150". `waiting_` says that
  // the last line is a wait, so each other call must clear it, or its own line would be removed
  // here.
  if (waiting_) calls.pop_back();
  waiting_ = true;
  calls.push_back("wait " + std::to_string(waited_));
}

void RecordingWriter::FmWrite(std::uint8_t port, std::uint8_t reg, std::uint8_t data) {
  waiting_ = false;
  calls.push_back("fm " + std::to_string(port) + " " + Hex(reg) + " " + Hex(data));
}

void RecordingWriter::PsgWrite(std::uint8_t data) {
  waiting_ = false;
  calls.push_back("psg " + Hex(data));
}

// Only the offset is recorded; the second argument does not show in the line.
void SampleRecordingWriter::DacSampleStart(std::uint64_t offset, std::uint32_t) {
  waiting_ = false;
  calls.push_back("sample " + std::to_string(offset));
}

}  // namespace korvane::testing
