// Which General MIDI program each FM patch plays, told from what its registers sound like and where it is played, and which patches are drums.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chips/ym2612_registers.h"
#include "faithful/voice_timeline.h"

namespace korvane::faithful {

// How programs are chosen: from each patch's sound, or the patches' numbers in order of first
// use (0, 1, 2...), as the first faithful files had them.
enum class ProgramMode : std::uint8_t { kSound, kOrder };

// General MIDI's families of eight programs each, from program 0 up (a program's is program / 8;
// the last three only by order); kDrums for a patch played on the percussion channel.
enum class GmFamily : std::uint8_t {
  kPiano, kChromaticPercussion, kOrgan, kGuitar, kBass, kStrings, kEnsemble, kBrass,
  kReed, kPipe, kSynthLead, kSynthPad, kSynthEffects, kEthnic, kPercussive, kSoundEffects, kDrums,
};

// "piano", "chromatic percussion"... "sound effects", "drums".
std::string_view FamilyName(GmFamily family);

// What a patch's registers say about its sound, in the few classes the program table reads.
enum class Attack : std::uint8_t { kFast, kMedium, kSlow, kSwell };  // the loudest carrier's attack rate
enum class Decay : std::uint8_t { kQuick, kSlow, kHeld };        // how its level falls while keyed
enum class Brightness : std::uint8_t { kMellow, kMedium, kBright };  // the modulation's depth
struct PatchSound {
  Attack attack = Attack::kFast;
  Decay decay = Decay::kHeld;
  Brightness brightness = Brightness::kMedium;
  int carriers = 1;       // operators heard, 1-4
  bool metallic = false;  // a modulator far above or out of tune with its carrier: a bell's partials
  bool noisy = false;     // high feedback or a modulator at nearly full level: noise more than tone
};
PatchSound SoundOf(const Ym2612Patch& patch);

// An FM voice's notes as `timeline.voices[voice]` holds them: records [first, last), from a
// strike (or the voice's coming out of silence) to the next strike or silence, all of one patch.
struct FmNote {
  std::size_t first = 0;
  std::size_t last = 0;
};
// Read one at a time, so that a long log's notes are never all held:
//   FmNotes notes(records);
//   for (FmNote note; notes.Next(note);) ...
class FmNotes {
 public:
  explicit FmNotes(const RecordStore& records) : records_(records) {}
  // The next note into `note`; false after the last.
  bool Next(FmNote& note);
  // The records, read as the notes are: on this reader's thread, whoever else reads them.
  const RecordStore::Reader& records() const { return records_; }

 private:
  RecordStore::Reader records_;
  std::size_t next_ = 0;  // the first record not yet read
};

// How a patch was played, over all its notes.
struct PatchUse {
  std::uint32_t notes = 0;
  int median_key = 60;             // MIDI note nearest the pitch each note is struck at
  double median_frames = 0;        // the notes' lengths
  double two_key_share = 0;        // of the notes, those struck on the patch's two commonest keys
  double falling_share = 0;        // of the notes, those falling an octave or more within a few frames
  std::uint8_t voices = 0;         // bit n: FM voice n+1 played it
};
// One per patch of `timeline`; `frame_samples` is the log's frame (735 or 882).
std::vector<PatchUse> PatchUses(const VoiceTimeline& timeline, std::uint64_t frame_samples);

// A patch's General MIDI program (0-127) and family, by the first row of the program table
// the sound and the use fit.
struct GmProgram {
  GmFamily family = GmFamily::kPiano;
  std::uint8_t program = 0;
};
GmProgram ProgramOf(const PatchSound& sound, const PatchUse& use);

// What the faithful file plays each patch as: a program on its voice's channel, or, for a
// patch used as a drum, a General MIDI drum on the percussion channel.
struct PatchChoice {
  GmFamily family = GmFamily::kPiano;  // kDrums for a drum
  std::uint8_t program = 0;            // the program of its sound (a drum's too)
  bool drum = false;
  std::uint8_t drum_note = 0;          // 35-81 for a drum, else 0
  std::string name;                    // its instrument name: "patch 3 (bass)"; "patch 3" by order
  int first_voice = 0;                 // the FM voice (0-5) that played it first
};

// One per patch of `timeline`, in its order. By order the programs are the patches' numbers
// (modulo 128) and the names "patch N"; the drums are told either way.
std::vector<PatchChoice> ChoosePatches(const VoiceTimeline& timeline, ProgramMode mode, std::uint64_t frame_samples);

// The General MIDI name of program 0-127 ("Synth Bass 1") and of drum note 35-81 ("Bass Drum 1";
// empty outside).
std::string_view ProgramName(int program);
std::string_view DrumName(int note);

}  // namespace korvane::faithful
