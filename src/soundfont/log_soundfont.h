// The SoundFont of a log's own instruments, beside its faithful MIDI file: the DAC's samples and the PSG's noises as a kit, the PSG's square, the FM patches rendered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "faithful/gm_programs.h"
#include "faithful/track_builder.h"
#include "faithful/voice_timeline.h"
#include "io/output_file.h"
#include "logs/log_info.h"
#include "soundfont/sf2_file.h"

namespace korvane::soundfont {

// What one SoundFont holds at most: its samples' points (16 MiB of them in all), the DAC's
// share of them, one DAC sample's, and the FM notes rendered (each about a second of the
// emulator's time; the most played patches first, each given one before any gets more).
inline constexpr std::size_t kMostPoints = std::size_t{8} << 20;
inline constexpr std::size_t kMostDacPoints = std::size_t{3} << 20;
inline constexpr std::size_t kMostPointsOfOneDacSample = std::size_t{1} << 20;
inline constexpr std::size_t kMostRenderedNotes = 56;

// The file a SoundFont goes to, opened before any work as an OutputFile (written aside, and
// without `replace` never over an existing file). Fails, naming `path`, for a FIFO, a terminal,
// a device or a socket, and for whatever keeps the file from being written.
Result<OutputFile> OpenSoundFont(const std::string& path, bool replace);

// The bank of the sounds the faithful file of the log `file_name` plays, as that file selects
// them: bank 128 program 0 the kit (each DAC drum sample's bytes on its key, each noise drum's
// noise on its key); bank 0 program kPsgProgram the PSG's square; bank kFirstPcmBank on,
// program 0, each DAC instrument at its own pitch; each FM patch at its PatchChoice's bank and
// program (and, for bank 0's program, the first patch of that program). `played` is what
// BuildTracks told of the song, `patches` its choices, `format` the log's (its notes are
// rendered by the emulator's player of that format). Fails, naming `file_name`, where a patch
// cannot be rendered.
Result<Bank> LogBank(const faithful::VoiceTimeline& timeline, const std::vector<faithful::PatchChoice>& patches,
                     const faithful::PlayedKit& played, LogFormat format, const std::string& file_name);

// The file of LogBank's bank (Sf2Bytes), or its error.
Result<std::vector<std::uint8_t>> LogSoundFont(const faithful::VoiceTimeline& timeline,
                                               const std::vector<faithful::PatchChoice>& patches,
                                               const faithful::PlayedKit& played, LogFormat format,
                                               const std::string& file_name);

}  // namespace korvane::soundfont
