// The chips' notes as SoundFont samples, each rendered by Game_Music_Emu from a short VGM log made in memory: an FM patch's, the PSG's square.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <span>
#include <vector>

#include "chips/ym2612_registers.h"
#include "common/result.h"
#include "logs/log_info.h"
#include "soundfont/sf2_file.h"

namespace korvane::soundfont {

// How long a note is held in a render, and how long its release is heard after.
inline constexpr double kHeldSeconds = 0.6;
inline constexpr double kReleaseSeconds = 0.3;

// One note of a patch rendered: the sample from the key-on to its loop's end, at 44,100 Hz,
// on its key with the F-number's error as its correction; its loop where the chip's envelope
// holds (or, for a sound still falling, over the render's last part), a whole number of the
// note's periods long, from one rising zero crossing to one that continues it; and the
// release the chip gives it after its key-off, as the volume envelope's (timecents).
struct RenderedNote {
  Sample sample;
  int release_timecents = 0;
};

// Each render is played by Game_Music_Emu's player of `player`'s format (the log made in memory
// written as one), as the log it is for is played there: its GYM player filters its FM more than
// its VGM player does (a bright patch's 8-12 kHz about 6 dB lower, the whole 2 dB quieter).

// Renders `patch` on channel 1 sounding MIDI key `key` (0-120), its carriers raised together until
// the loudest is at full level (the MIDI file's velocity gives the level); if it `falls` (a drum
// the song sweeps down), falling an octave over its first 8 frames, the sample then on the key an
// octave below. The channel plays `sounding_cents` below the key: the patch's pitch against its
// channel's frequency (faithful::SoundingCents), which the MIDI file's keys include. Fails with
// the emulator's words when it cannot play the log made for it.
Result<RenderedNote> RenderFmNote(const Ym2612Patch& patch, int key, bool falls = false, double sounding_cents = 0,
                                  LogFormat player = LogFormat::kVgm);

// The first `seconds` (at most kHeldSeconds + kReleaseSeconds) of the note RenderFmNote plays,
// as it sounds from its key-on: 44,100 Hz mono, unlooped. Fails as RenderFmNote does.
Result<std::vector<std::int16_t>> RenderFmStrike(const Ym2612Patch& patch, int key, bool falls, double seconds);

// The PSG's square on `key` (45-105: the tone's periods reach A2 to A7) at full level, held
// 0.3 s and looped as RenderFmNote's notes are: the emulator's own square, band-limited and
// filtered as it plays the song's.
Result<Sample> RenderPsgSquare(int key, LogFormat player = LogFormat::kVgm);

// The PSG's noise, `white` or periodic, at noise rate `rate` (0-3; 3 following tone 3 at
// `tone3_period`, 0-1023) and full level: the emulator's own, held 0.3 s, its last quarter
// second looped whole, heard as middle C on every key (its rate is the drum's, not the key's).
Result<Sample> RenderPsgNoise(bool white, int rate, int tone3_period, LogFormat player = LogFormat::kVgm);

// The log RenderFmNote plays: a VGM 1.50 with the patch written, a key-on, kHeldSeconds, a
// key-off, kReleaseSeconds.
std::vector<std::uint8_t> FmNoteLog(const Ym2612Patch& patch, int key, bool falls = false, double sounding_cents = 0);

// Where a loop of `points` (44,100 Hz, sounding `hz` within 0.6%) starts and ends: within
// [from, to), a whole number of periods long (about 0.3 s, shorter where [from, to) is), its
// ends rising zero crossings whose next points match best, the end as late as fits. Empty
// when [from, to) holds no four periods or no such crossings.
std::optional<std::pair<std::uint32_t, std::uint32_t>> FindLoop(std::span<const std::int16_t> points, double hz,
                                                                std::size_t from, std::size_t to);

}  // namespace korvane::soundfont
