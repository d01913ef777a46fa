// Where a MIDI file's bytes go while it is written: a file that replaces its target once whole, or memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/result.h"
#include "io/output_file.h"

namespace korvane {

class MidiOutput {
 public:
  virtual ~MidiOutput() = default;
  // Appends `bytes`.
  virtual Result<void> Write(std::span<const std::uint8_t> bytes) = 0;
  // Overwrites bytes already written from `offset` on (a length patched once it is known).
  virtual Result<void> WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
  // The file is whole: it takes its target's place. Nothing may be written afterwards.
  virtual Result<void> Commit() = 0;
  // The file will hold about `bytes` bytes in all: room for them may be made at once.
  virtual void Reserve(std::uint64_t /*bytes*/) {}
};

// An OutputFile (opened beforehand, its folder and target checked): see there.
class FileOutput final : public MidiOutput {
 public:
  explicit FileOutput(OutputFile file) : file_(std::move(file)) {}
  Result<void> Write(std::span<const std::uint8_t> bytes) override { return file_.Write(bytes); }
  Result<void> WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    return file_.WriteAt(offset, bytes);
  }
  Result<void> Commit() override { return file_.Commit(); }

 private:
  OutputFile file_;
};

// The file's bytes kept in memory; nothing on disk.
class MemoryOutput final : public MidiOutput {
 public:
  Result<void> Write(std::span<const std::uint8_t> bytes) override;
  Result<void> WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
  Result<void> Commit() override { return {}; }
  void Reserve(std::uint64_t bytes) override { bytes_.reserve(static_cast<std::size_t>(bytes)); }

  // What was written, to be taken once the file is whole.
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace korvane
