// The faithful conversion: a log into a MIDI file that plays the way the chips played, voice by voice.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/status_line.h"
#include "faithful/track_builder.h"
#include "faithful/drum_notes.h"
#include "faithful/gm_programs.h"
#include "faithful/patch_files/patch_files.h"
#include "io/output_group.h"
#include "logs/converted_log.h"
#include "logs/log_file.h"
#include "midi/midi_file.h"

namespace korvane {

struct FaithfulOptions {
  int bend_range = 2;          // pitch-bend range, 1-24 semitones
  std::string patches_folder;  // where the FM patches' files go; empty: no patch files
  std::vector<faithful::PatchFormat> patch_formats = {faithful::PatchFormat::kTfi};  // each format once
  bool replace = true;  // false: no patch file is replaced, not even one created meanwhile
  faithful::TempoMode tempo = faithful::TempoMode::kAuto;  // the file's time grid
  double bpm = 120;            // with TempoMode::kFixed, quarter notes a minute
  int loops = 1;               // the loop's passes, 0-100 (faithful::TrackOptions::loops)
  faithful::ProgramMode programs = faithful::ProgramMode::kSound;  // how the FM patches' programs are chosen
  faithful::TrackMode tracks = faithful::TrackMode::kVoice;        // which notes a track holds
};

// Decodes `log`, loaded from the file `file_name` names, and writes the faithful MIDI file into
// `file` (nothing written into it yet) and finishes it: format 1, 480 ticks a quarter note on
// the tempo map `options.tempo` asks for, a conductor track and a track per voice that sounds.
// With a patches folder, also writes the patches' files there, in the formats asked for
// (MakePatchFiles; the warnings name the patches left out), aside and complete, into
// `outputs`, for the caller to move into place with the MIDI file; without `options.replace` a
// patch file of this log already there is refused before the log is decoded.
// Reports the progress of the commands, then "writing .mid data..." and
// "no conversion in progress.". The report counts the events of all tracks, meta events
// included. Errors name the file and the cause: a damaged log, a bend range outside 1-24, a
// loop count outside 0-100, a patch file that cannot be written, a track past 4 GiB, a
// failed write; an old output then stays as it was. The log is decoded once for what must be
// known before anything is written, then again for the tracks (and for each later pass of its
// loop); no voice's records are kept whole. With `soundfont` (opened: OpenSoundFont), the
// log's instruments are written into it (LogSoundFont) and it goes into `outputs` before the
// MIDI file; a log whose instruments cannot be held in one is refused, naming the file.
Result<ConvertedLog> ConvertFaithfully(LoadedLog log, const std::string& file_name, MidiFileWriter& file,
                                       const FaithfulOptions& options, StatusLine& status, OutputGroup& outputs,
                                       OutputFile* soundfont = nullptr);

// What the faithful file plays each FM patch and each DAC sample as.
struct FaithfulKit {
  std::vector<faithful::PatchChoice> patches;  // one per patch, in order of first use
  faithful::DacKit dac;                        // the DAC's samples, keyed with the FM drums
};

// Decodes `log`, loaded from the file `file_name` names, and tells what the faithful file plays
// each FM patch and each DAC sample as, by the options' programs. `log.info` then holds what
// decoding found (the length, the warnings). Errors name the file and the cause.
Result<FaithfulKit> ChooseFaithfulPatches(LoadedLog& log, const std::string& file_name, const FaithfulOptions& options,
                                          StatusLine& status);

}  // namespace korvane
