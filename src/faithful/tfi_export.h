// FM patches as TFI instrument files: the 42-byte format Genesis music tools import.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "chips/ym2612_registers.h"
#include "common/result.h"
#include "faithful/voice_timeline.h"

namespace korvane::faithful {

inline constexpr std::size_t kTfiSize = 42;

// The file's bytes: algorithm, feedback, then per operator in the chip's order 1, 3, 2, 4:
// multiple, detune (3 + the detune in -3..+3), total level, rate scaling, attack, decay,
// sustain rate, release, sustain level, SSG-EG.
std::array<std::uint8_t, kTfiSize> TfiBytes(const Ym2612Patch& patch);

// The patch's file name: "<title> FM 2 patch 3.tfi", by its first track and its number from 1.
std::string TfiFileName(const std::string& title, const FmPatch& patch, std::size_t index);

// Writes every patch of `timeline` into `folder`, replacing files of the same names. Fails
// with the file and the cause on the first that cannot be written.
Result<void> WriteTfiFiles(const VoiceTimeline& timeline, const std::string& title, const std::string& folder);

}  // namespace korvane::faithful
