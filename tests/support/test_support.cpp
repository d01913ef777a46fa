#include "test_support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace korvane::testing {

// The fixture: 01 A4 22, 01 A0 69, 01 28 F0, ten frames 00, 01 28 00.
const Bytes kSmallLogMidi = {
    0x4D, 0x54, 0x68, 0x64,  // "MThd"
    0x00, 0x00, 0x00, 0x06,  // header length 6
    0x00, 0x00,              // format 0
    0x00, 0x01,              // one track
    0x00, 0x1E,              // 30 ticks per quarter note
    0x4D, 0x54, 0x72, 0x6B,  // "MTrk"
    0x00, 0x00, 0x00, 0x10,  // 16 bytes of events
    0x00, 0x90, 0x00, 0x00,  // key-on, slot 0: first the previous note 0 off
    0x00, 0x90, 0x3B, 0x7F,  // then block 4, F-number 617 = note 59 on
    0x0A, 0x90, 0x3B, 0x00,  // key-off ten frames later
    0x00, 0xFF, 0x2F, 0x00,  // end of track
};

std::string FixturePath(const std::string& name) { return std::string(KORVANE_FIXTURES) + "/" + name; }

Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "korvane-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchFolder::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace korvane::testing
