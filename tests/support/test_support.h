// Small helpers shared by the engine tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/status_line.h"

namespace korvane::testing {

using Bytes = std::vector<std::uint8_t>;

// A copy of `bytes`, to compare with expected ones.
inline Bytes AsBytes(std::span<const std::uint8_t> bytes) { return Bytes(bytes.begin(), bytes.end()); }

// Records every text and event processing, as the status line would show them.
class RecordingStatus : public StatusLine {
 public:
  void SetText(std::string_view text) override { texts.emplace_back(text); }
  void ProcessPendingEvents() override { processed.push_back(texts.size()); }

  std::vector<std::string> texts;
  std::vector<std::size_t> processed;  // how many texts had been set at each processing
};

// Shows nothing and asks for no progress report.
class SilentStatus : public StatusLine {
 public:
  void SetText(std::string_view) override {}
  void ProcessPendingEvents() override {}
  std::uint64_t ShowProgress(std::uint64_t, std::uint64_t) override { return UINT64_MAX; }
};

// Shows nothing but asks to hear of every command, as a status line drawn after each would.
class EveryCommandStatus : public SilentStatus {
 public:
  std::uint64_t ShowProgress(std::uint64_t position, std::uint64_t) override { return position + 1; }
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

// The MIDI file small-log.gym converts to, 38 bytes; test_support.cpp explains each event.
extern const Bytes kSmallLogMidi;

std::string FixturePath(const std::string& name);
Bytes ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const Bytes& bytes);

// A fresh folder under the system's temporary folder, removed with the object.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Names of the entries in the folder, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::filesystem::path path_;
};

}  // namespace korvane::testing
