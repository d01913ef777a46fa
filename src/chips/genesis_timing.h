// The Genesis's time base as its sound logs count it: samples at VGM's rate, video frames, the chips' clocks.
#pragma once

#include <cstdint>

namespace korvane {

// Time in a log counts in samples at 44,100 Hz. A frame is a video field: a GYM log writes one
// every 1/60 s, as on an NTSC console, and a VGM's wait commands know the PAL one too.
inline constexpr std::uint32_t kSampleRate = 44100;
inline constexpr std::uint32_t kNtscFrameRate = 60;  // frames a second
inline constexpr std::uint32_t kPalFrameRate = 50;
inline constexpr std::uint32_t kSamplesPerFrame = kSampleRate / kNtscFrameRate;        // 735
inline constexpr std::uint32_t kSamplesPerPalFrame = kSampleRate / kPalFrameRate;      // 882
static_assert(kSamplesPerFrame * kNtscFrameRate == kSampleRate && kSamplesPerPalFrame * kPalFrameRate == kSampleRate);

// The chips' clocks in an NTSC Genesis, which a GYM log implies: the master clock 53,693,175 Hz
// divided by 7 for the YM2612 and by 15 for the SN76489.
inline constexpr std::uint32_t kNtscFmClock = 7670453;   // Hz
inline constexpr std::uint32_t kNtscPsgClock = 3579545;  // Hz

}  // namespace korvane
