// A SoundFont 2.04 bank as plain data (samples, instruments of zones, presets), and the bytes of its file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane::soundfont {

// 16-bit signed mono points at `rate` Hz, heard as `root_key` (0-127) less `correction_cents`.
// With a loop, points [loop_start, loop_end) repeat while the note is held.
struct Sample {
  std::string name;  // at most 20 characters are kept
  std::vector<std::int16_t> points;
  std::uint32_t rate = 44100;
  std::uint8_t root_key = 60;
  std::int8_t correction_cents = 0;  // the sample sounds this many cents above root_key
  std::optional<std::pair<std::uint32_t, std::uint32_t>> loop;
};

// The sample a range of keys plays, and how.
struct Zone {
  std::uint8_t low_key = 0;
  std::uint8_t high_key = 127;
  std::uint32_t sample = 0;             // index into Bank::samples
  std::optional<std::uint8_t> root_key;  // overrides the sample's own
  int release_timecents = -12000;        // the volume envelope's release: 1200 log2(seconds)
  int attenuation_cb = 0;                // centibels, 0-1440
  int fine_tune_cents = 0;               // -99 to 99
  int scale_tuning = 100;                // cents a key: 0 plays every key at the root's pitch
};

struct Instrument {
  std::string name;
  std::vector<Zone> zones;
};

// A bank and program a MIDI file selects (bank 128: the percussion kit), playing one instrument.
struct Preset {
  std::string name;
  std::uint16_t bank = 0;
  std::uint16_t program = 0;
  std::uint32_t instrument = 0;  // index into Bank::instruments
};

struct Bank {
  std::string name;
  std::vector<Sample> samples;
  std::vector<Instrument> instruments;
  std::vector<Preset> presets;
};

inline constexpr std::uint16_t kPercussionBank = 128;

// The file's bytes: RIFF "sfbk" with its INFO (version 2.04, the EMU8000 engine, the bank's
// name), sdta (every sample's points, each followed by 46 zero points) and pdta lists, each
// pdta table ended by its terminal record. Presets are written sorted by bank and program. The
// indices must name existing samples and instruments.
std::vector<std::uint8_t> Sf2Bytes(const Bank& bank);

}  // namespace korvane::soundfont
