// Readers of the patch file formats, written from the formats' own descriptions and apart from
// the writers, so that a file is checked by what a tool reading it would find.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "chips/ym2612_registers.h"

namespace korvane::testing {

// One operator's fields as a file holds them, the detune turned into the chip's count; -1 for
// a field the format does not hold.
struct OperatorFields {
  int multiple = -1, detune = -1, total_level = -1, rate_scaling = -1, attack_rate = -1, decay_rate = -1,
      sustain_rate = -1, release_rate = -1, sustain_level = -1, ssg_eg = -1, amplitude_modulation = -1;
};

struct PatchFields {
  int algorithm = -1;
  int feedback = -1;
  std::array<OperatorFields, 4> operators;  // by the chip's operator number 1-4, whatever the file's order
  std::string name;
};

// What a format can hold: TFI and DMP count detune 0-6 around 3, so the chip's -0 comes back as 0.
struct FormatHolds {
  bool amplitude_modulation = true;
  bool ssg_eg = true;
  bool exact_detune = true;
};
inline constexpr FormatHolds kTfiHolds{false, true, false};
inline constexpr FormatHolds kDmpHolds{true, true, false};
inline constexpr FormatHolds kFuiHolds{true, true, true};
inline constexpr FormatHolds kOpmHolds{true, false, true};  // the YM2151 has no SSG-EG
inline constexpr FormatHolds kWopnHolds{true, true, true};

// Each field `read` holds against `patch`'s accessors; `label` names the file in failures.
void ExpectSameFields(const PatchFields& read, const Ym2612Patch& patch, FormatHolds holds, const std::string& label);

// Each reader throws std::runtime_error at the first thing wrong with the file's layout.
PatchFields ReadTfi(std::span<const std::uint8_t> bytes);
PatchFields ReadDmp(std::span<const std::uint8_t> bytes);
PatchFields ReadFui(std::span<const std::uint8_t> bytes);
std::map<std::uint32_t, PatchFields> ReadOpm(const std::string& text);  // by the voice's number

struct WopnReading {
  std::string name;  // the melodic bank's
  std::array<std::optional<PatchFields>, 128> melodic;  // empty places have none
  std::array<std::optional<PatchFields>, 128> drums;
  std::array<int, 128> drum_keys{};
};
WopnReading ReadWopn(std::span<const std::uint8_t> bytes);

}  // namespace korvane::testing
