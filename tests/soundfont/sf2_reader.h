// A strict SoundFont 2 reader of the tests' own: every rule of the file's layout checked, the bank read back.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvane::testing {

struct ReadSample {
  std::string name;
  std::vector<std::int16_t> points;
  std::uint32_t rate = 0;
  int root_key = 0;
  int correction = 0;                 // chPitchCorrection as stored
  std::uint32_t loop_start = 0;       // from the sample's first point
  std::uint32_t loop_end = 0;
};

struct ReadZone {
  int low_key = 0, high_key = 127;
  std::uint32_t sample = 0;
  bool looped = false;
  int root_key = -1;  // overridingRootKey; -1: none
  int release = -12000;
  int attenuation = 0;
  int fine_tune = 0;
  int scale_tuning = 100;
};

struct ReadPreset {
  std::string name;
  int bank = 0, program = 0;
  std::vector<ReadZone> zones;  // its instrument's zones
  std::string instrument;
};

struct ReadBank {
  int major = 0, minor = 0;
  std::string engine, name;
  std::vector<ReadSample> samples;
  std::vector<ReadPreset> presets;

  // The preset at bank/program, or null.
  const ReadPreset* Find(int bank, int program) const;
};

// Reads `bytes` as a SoundFont 2 file, or fails with the first broken rule in `error`: RIFF sfbk
// holding LIST INFO (ifil first, isng and INAM present), sdta (smpl only) and pdta (its nine
// tables in order, each a whole number of records, each ended by its terminal record); bag,
// generator and sample indices rising and in range; every zone's key range first and its
// sample or instrument last; every sample inside smpl with 46 zero points after it, its loop
// inside it; presets sorted by bank and program, no two alike.
bool ReadSoundFont(std::span<const std::uint8_t> bytes, ReadBank& bank, std::string& error);

}  // namespace korvane::testing
