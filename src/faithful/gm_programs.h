// Which General MIDI program each FM patch plays, told from what its registers sound like and where it is played, and which patches are drums.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

#include "chips/ym2612_registers.h"
#include "faithful/fm_strike_render.h"
#include "faithful/voice_math.h"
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

// How a patch was played, over all its notes.
struct PatchUse {
  std::uint32_t notes = 0;
  int median_key = 60;             // MIDI note nearest the pitch each note is struck at
  int commonest_key = 60;          // the key most of its notes are struck at (the lowest of equals)
  double median_frames = 0;        // the notes' lengths
  double two_key_share = 0;        // of the notes, those struck on the patch's two commonest keys
  double falling_share = 0;        // of the notes, those falling an octave or more within a few frames
  std::uint8_t voices = 0;         // bit n: FM voice n+1 played it
};
// Counts how each patch is played from the FM voices' records as logged, each voice's in order,
// then Finish. An FM note runs from a strike (or the voice's coming out of silence) to the next
// strike or silence, all of one patch. Counted, not listed: a long log's notes are many, its
// keys and lengths few.
class PatchUseCounter {
 public:
  // `frame_samples` is the log's frame (735 or 882).
  explicit PatchUseCounter(std::uint64_t frame_samples) : frame_samples_(frame_samples) {}
  void Take(int voice, const VoiceRecord& record);  // FM voice 0-5
  void Finish(std::uint64_t end_sample);             // where the log ends
  // One per patch of the log's `patches`.
  std::vector<PatchUse> Uses(std::size_t patches) const;

 private:
  struct Played {
    std::uint32_t notes = 0;
    std::array<std::uint32_t, kMidiNotes> keys{};  // notes by key: a count each, no lookup a note
    std::unordered_map<std::uint64_t, std::uint32_t> lengths;  // samples, up to kLongestToldFrames
    std::uint32_t falling = 0;
    std::uint8_t voices = 0;
  };
  struct OpenNote {
    bool open = false;
    VoiceRecord first;
    float lowest = 0;  // cents, within the sweep's frames
  };
  void End(int voice, std::uint64_t end);

  std::uint64_t frame_samples_;
  std::array<OpenNote, kFmChannels> open_{};
  std::vector<Played> played_;  // by patch, as far as the notes have reached
};

// A patch's General MIDI program (0-127) and family, by the first row of the program table
// the sound and the use fit.
struct GmProgram {
  GmFamily family = GmFamily::kPiano;
  std::uint8_t program = 0;
};
GmProgram ProgramOf(const PatchSound& sound, const PatchUse& use);

// The banks the patches are selected in beside their General MIDI programs, so that a bank of
// the song's own sounds tells them apart while a General MIDI player, which has none of these
// banks, plays the program.
inline constexpr std::uint8_t kFirstPatchBank = 1;
inline constexpr std::uint8_t kLastPatchBank = 119;

// What the faithful file plays each patch as: a program on its voice's channel, or, for a
// patch used as a drum, a General MIDI drum on the percussion channel.
struct PatchChoice {
  GmFamily family = GmFamily::kPiano;  // kDrums for a drum
  std::uint8_t program = 0;            // the program of its sound (a drum's too)
  // The bank selected with the program: for the played patches of one program, kFirstPatchBank
  // on in order of first use, 0 past kLastPatchBank (and for a drum or an unplayed patch).
  std::uint8_t bank = 0;
  bool drum = false;
  std::uint8_t drum_note = 0;          // 35-81 for a drum, else 0
  std::string name;                    // its instrument name: "patch 3 (bass)"; "patch 3" by order
  int first_voice = 0;                 // the FM voice (0-5) that played it first
};

// One per patch of `patches`, in its order, played as `uses` tell. By order the programs are the
// patches' numbers (modulo 128) and the names "patch N"; the drums are told either way, each
// drum's note by a strike `render` gives (RenderedDrumNote), else by its registers (FmDrumNotes).
std::vector<PatchChoice> ChoosePatches(const std::vector<FmPatch>& patches, const std::vector<PatchUse>& uses,
                                       ProgramMode mode, const FmStrikeRender& render = {});

// The General MIDI name of program 0-127 ("Synth Bass 1") and of drum note 35-81 ("Bass Drum 1";
// empty outside).
std::string_view ProgramName(int program);
std::string_view DrumName(int note);

}  // namespace korvane::faithful
