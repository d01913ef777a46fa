#include "faithful/gm_programs.h"

#include <algorithm>
#include <array>
#include <map>
#include <bit>
#include <numeric>

#include "faithful/fm_drums.h"
#include "faithful/voice_math.h"

namespace korvane::faithful {

namespace {

// ---- What the registers say

// Attack rates (0-31) from which an attack counts as fast, medium, slow: about 20 ms, 100 ms
// and 400 ms to full level at a middle key; below the slow one it swells for a second or more.
constexpr int kFastAttack = 24;
constexpr int kMediumAttack = 18;
constexpr int kSlowAttack = 12;
// A level that falls by this many sustain-level steps (3 dB each) at a decay rate from
// kQuickRate on, or fades at a sustain rate from there, is gone within about a second.
constexpr int kDeepFall = 6;
constexpr int kQuickRate = 12;
// Held: it falls by at most this many steps, or too slowly to hear (rates at or below kStillRate).
constexpr int kShallowFall = 3;
constexpr int kStillRate = 4;
// Modulators' total levels (0.75 dB a step) at or below which the modulation is deep (bright),
// and above which it is light (mellow); one at or below kFullModulator is all but full level.
constexpr int kBrightModulator = 16;
constexpr int kMellowModulator = 30;
constexpr int kFullModulator = 8;
constexpr int kHighFeedback = 6;
// A modulator quieter than this hardly colours the sound: its ratio does not count.
constexpr int kHeardModulator = 40;
// A modulator this many times its carrier's frequency and up gives a bell's high partials.
constexpr int kHighRatio = 5;

// Multiple 0 is a half: in halves, 1 for 0, else twice the multiple.
int HalfMultiples(int multiple) { return multiple == 0 ? 1 : 2 * multiple; }

}  // namespace

PatchSound SoundOf(const Ym2612Patch& patch) {
  PatchSound sound;
  const std::uint8_t carriers = patch.carriers();
  int loudest = -1;
  int least_modulator = 128;  // total level of the deepest modulator
  for (int op = 0; op < kOperators; ++op) {
    if (carriers >> op & 1) {
      if (loudest < 0 || patch.total_level(op) < patch.total_level(loudest)) loudest = op;
    } else {
      least_modulator = std::min(least_modulator, patch.total_level(op));
    }
  }
  sound.carriers = std::popcount(carriers);

  const int attack = patch.attack_rate(loudest);
  sound.attack = attack >= kFastAttack     ? Attack::kFast
                 : attack >= kMediumAttack ? Attack::kMedium
                 : attack >= kSlowAttack   ? Attack::kSlow
                                           : Attack::kSwell;
  const int fall = patch.sustain_level(loudest);
  const int decay = patch.decay_rate(loudest);
  const int fade = patch.sustain_rate(loudest);
  if ((fall >= kDeepFall && decay >= kQuickRate) || fade >= kQuickRate) {
    sound.decay = Decay::kQuick;
  } else if ((fall <= kShallowFall || decay <= kStillRate) && fade <= kStillRate) {
    sound.decay = Decay::kHeld;
  } else {
    sound.decay = Decay::kSlow;
  }

  // Feedback makes operator 1 bright by itself; where it is a carrier (algorithm 7) it is all
  // the colour there is.
  const int feedback = patch.feedback();
  if (least_modulator > 127) {
    sound.brightness = feedback >= kHighFeedback ? Brightness::kBright
                       : feedback >= kHighFeedback - 2 ? Brightness::kMedium
                                                       : Brightness::kMellow;
  } else {
    sound.brightness = least_modulator <= kBrightModulator    ? Brightness::kBright
                       : least_modulator <= kMellowModulator ? Brightness::kMedium
                                                             : Brightness::kMellow;
  }
  sound.noisy = (feedback >= kHighFeedback && patch.total_level(0) <= kBrightModulator) ||
                least_modulator <= kFullModulator;

  // Partials out of the carrier's harmonic series: a modulator at a ratio p/q in lowest terms
  // with q of 3 or more, or 5/2, 7/2...; or far above it.
  const int carrier_halves = HalfMultiples(patch.multiple(loudest));
  for (int op = 0; op < kOperators; ++op) {
    if ((carriers >> op & 1) || patch.total_level(op) > kHeardModulator) continue;
    const int halves = HalfMultiples(patch.multiple(op));
    const int common = std::gcd(halves, carrier_halves);
    const int p = halves / common, q = carrier_halves / common;
    if (q >= 3 || (q == 2 && p >= 5) || halves >= kHighRatio * carrier_halves) sound.metallic = true;
  }
  return sound;
}

// ---- How the patches were played

namespace {

// A fall of an octave (give or take a semitone) within this many frames of the strike, a
// quarter of a second, is a drum's sweep.
constexpr std::uint64_t kSweepFrames = 16;
constexpr double kSweepCents = 1100;

// Past this many frames a note counts as this long: its length only tells a drum's few frames
// from longer notes, and the lengths told apart stay few however long the log.
constexpr std::uint64_t kLongestToldFrames = 64;

// The middle value (the upper of two) of values counted in `counts`, `total` in all.
template <typename T>
T Median(const std::unordered_map<T, std::uint32_t>& counted, std::uint32_t total) {
  const std::map<T, std::uint32_t> counts(counted.begin(), counted.end());  // in order of value
  std::uint32_t place = total / 2;
  for (const auto& [value, count] : counts) {
    if (place < count) return value;
    place -= count;
  }
  return T{};
}
// The same of values 0 to N - 1 counted by their place.
template <std::size_t N>
int Median(const std::array<std::uint32_t, N>& counts, std::uint32_t total) {
  std::uint32_t place = total / 2;
  for (std::size_t value = 0; value < N; ++value) {
    if (place < counts[value]) return static_cast<int>(value);
    place -= counts[value];
  }
  return 0;
}

}  // namespace

void PatchUseCounter::Take(int voice, const VoiceRecord& record) {
  OpenNote& note = open_[voice];
  if (note.open && (!record.sounding || record.strike)) End(voice, record.sample);
  if (note.open) {
    if (record.sample < note.first.sample + kSweepFrames * frame_samples_) note.lowest = std::min(note.lowest, record.cents);
    return;
  }
  if (!record.sounding) return;
  note = OpenNote{.open = true, .first = record, .lowest = record.cents};
}

void PatchUseCounter::Finish(std::uint64_t end_sample) {
  for (int voice = 0; voice < kFmChannels; ++voice)
    if (open_[voice].open) End(voice, end_sample);
}

void PatchUseCounter::End(int voice, std::uint64_t end) {
  OpenNote& note = open_[voice];
  note.open = false;
  const VoiceRecord& first = note.first;
  if (first.patch >= played_.size()) played_.resize(first.patch + 1);
  Played& patch = played_[first.patch];
  ++patch.notes;
  ++patch.keys[NearestNote(first.cents)];
  ++patch.lengths[std::min(end - first.sample, kLongestToldFrames * frame_samples_)];
  patch.falling += first.cents - note.lowest >= kSweepCents;
  patch.voices |= static_cast<std::uint8_t>(1u << voice);
}

std::vector<PatchUse> PatchUseCounter::Uses(std::size_t patches) const {
  const std::uint64_t frame_samples = frame_samples_;
  std::vector<Played> played = played_;
  played.resize(patches);
  std::vector<PatchUse> uses(played.size());
  for (std::size_t p = 0; p < played.size(); ++p) {
    const Played& patch = played[p];
    PatchUse& use = uses[p];
    use.notes = patch.notes;
    use.voices = patch.voices;
    if (use.notes == 0) continue;
    use.median_key = Median(patch.keys, use.notes);
    use.commonest_key = static_cast<int>(std::max_element(patch.keys.begin(), patch.keys.end()) - patch.keys.begin());
    use.median_frames = static_cast<double>(Median(patch.lengths, use.notes)) / static_cast<double>(frame_samples);
    std::vector<std::uint32_t> counts;
    for (const std::uint32_t count : patch.keys)
      if (count != 0) counts.push_back(count);
    std::sort(counts.rbegin(), counts.rend());
    const std::uint32_t two = counts[0] + (counts.size() > 1 ? counts[1] : 0);
    use.two_key_share = static_cast<double>(two) / use.notes;
    use.falling_share = static_cast<double>(patch.falling) / use.notes;
  }
  return uses;
}

// ---- The program table

namespace {

// Each column of a row is the set of classes it takes, a bit each.
using Classes = std::uint8_t;
constexpr Classes kFast = 1, kMedium = 2, kSlow = 4, kSwell = 8;         // attack
constexpr Classes kQuick = 1, kLingers = 2, kHeld = 4;                    // decay
constexpr Classes kMellow = 1, kMiddling = 2, kBright = 4;                // brightness
constexpr Classes kDeep = 1, kLow = 2, kMiddle = 4, kHigh = 8;          // where it is played
constexpr Classes kPlain = 1, kMetallic = 2, kNoisy = 4;                  // what colours the tone
constexpr Classes kAny = 0xFF;

// Below E2, a guitar's lowest string, only a bass is played (deep); below C3, a bass or a guitar's
// low strings (low); from C5 up, high.
constexpr int kLowestLowKey = 40;
constexpr int kLowestMiddleKey = 48;
constexpr int kLowestHighKey = 72;

struct ProgramRow {
  Classes attack, decay, brightness;
  int least_carriers, most_carriers;
  Classes played, tone;
  std::uint8_t program;  // its family is program / 8
};

// The first row a patch fits gives its program: the more particular rows first.
constexpr ProgramRow kProgramTable[] = {
    // attack          decay            brightness          carriers  played          tone                 program
    // Held, bright and noisy from E2 up, where a guitar's strings are: distortion, ahead of the basses.
    {kFast | kMedium,  kHeld,           kBright,              1, 2,   kLow | kMiddle, kNoisy,              30},  // Distortion Guitar
    // Below C3: a bass, slapped where a modulator far above its carrier gives the pop, plucked or
    // held; a brighter one a synth's (Synth Bass 2 renders far darker than a chip's bass).
    {kAny,             kAny,            kAny,                 1, 4,   kDeep | kLow,   kMetallic,           36},  // Slap Bass 1
    {kAny,             kQuick | kLingers, kMellow,            1, 4,   kDeep | kLow,   kAny,                33},  // Electric Bass (finger)
    {kAny,             kQuick | kLingers, kMiddling,          1, 4,   kDeep | kLow,   kAny,                34},  // Electric Bass (pick)
    {kAny,             kHeld,           kMellow,              1, 4,   kDeep | kLow,   kAny,                35},  // Fretless Bass
    {kAny,             kAny,            kMiddling | kBright,  1, 4,   kDeep | kLow,   kAny,                38},  // Synth Bass 1
    // Swelling in: pads, noise as an atmosphere.
    {kSwell,           kAny,            kAny,                 1, 4,   kAny,           kNoisy,              99},  // FX 4 (atmosphere)
    {kSwell,           kAny,            kMellow,              3, 4,   kAny,           kAny,                91},  // Pad 4 (choir)
    {kSwell,           kAny,            kMellow,              1, 2,   kAny,           kAny,                89},  // Pad 2 (warm)
    {kSwell,           kAny,            kMiddling,            1, 4,   kAny,           kAny,                88},  // Pad 1 (new age)
    {kSwell,           kAny,            kBright,              1, 4,   kAny,           kAny,                90},  // Pad 3 (polysynth)
    // A slow bow: strings.
    {kSlow,            kAny,            kBright,              1, 4,   kAny,           kAny,                50},  // Synth Strings 1
    {kSlow,            kAny,            kAny,                 3, 4,   kAny,           kAny,                48},  // String Ensemble 1
    {kSlow,            kAny,            kAny,                 1, 2,   kHigh,          kAny,                40},  // Violin
    {kSlow,            kAny,            kAny,                 1, 2,   kAny,           kAny,                49},  // String Ensemble 2
    // Struck with partials out of tune: bells and mallets.
    {kFast | kMedium,  kQuick | kLingers, kMellow,            1, 4,   kHigh,          kMetallic,           8},   // Celesta
    {kFast | kMedium,  kQuick | kLingers, kAny,               1, 4,   kHigh,          kMetallic,           9},   // Glockenspiel
    {kFast | kMedium,  kQuick | kLingers, kMellow,            1, 4,   kAny,           kMetallic,           11},  // Vibraphone
    {kFast | kMedium,  kQuick | kLingers, kAny,               1, 4,   kAny,           kMetallic,           14},  // Tubular Bells
    // Held and mellow, a quiet partial far above: FM's electric piano, its tine.
    {kFast | kMedium,  kHeld,           kMellow,              1, 4,   kAny,           kMetallic,           4},   // Electric Piano 1
    // All carriers: drawbars, held or with a click that falls away.
    {kFast | kMedium,  kLingers,        kAny,                 4, 4,   kAny,           kAny,                17},  // Percussive Organ
    {kFast | kMedium,  kHeld,           kBright,              3, 4,   kAny,           kAny,                18},  // Rock Organ
    {kFast | kMedium,  kHeld,           kAny,                 3, 4,   kAny,           kAny,                16},  // Drawbar Organ
    // Struck, fading away: pianos.
    {kFast,            kLingers,        kMellow,              1, 4,   kAny,           kAny,                4},   // Electric Piano 1
    {kFast,            kLingers,        kMiddling,            1, 4,   kAny,           kAny,                0},   // Acoustic Grand Piano
    {kFast,            kLingers,        kBright,              1, 4,   kAny,           kAny,                1},   // Bright Acoustic Piano
    // Plucked, gone quickly: guitars, a hit of the whole orchestra.
    {kFast,            kQuick,          kBright,              3, 4,   kAny,           kAny,                55},  // Orchestra Hit
    {kFast,            kQuick,          kMellow,              1, 4,   kAny,           kAny,                24},  // Acoustic Guitar (nylon)
    {kFast,            kQuick,          kMiddling,            1, 4,   kAny,           kAny,                25},  // Acoustic Guitar (steel)
    {kFast,            kQuick,          kBright,              1, 4,   kAny,           kNoisy,              29},  // Overdriven Guitar
    {kFast,            kQuick,          kBright,              1, 4,   kAny,           kAny,                27},  // Electric Guitar (clean)
    // Held and bright: a saw lead high, brass.
    {kFast | kMedium,  kHeld,           kBright,              1, 2,   kHigh,          kNoisy,              81},  // Lead 2 (sawtooth)
    {kMedium,          kHeld,           kBright,              1, 2,   kHigh,          kAny,                56},  // Trumpet
    {kFast | kMedium,  kHeld,           kBright,              1, 2,   kAny,           kAny,                61},  // Brass Section
    // Held, less bright: reeds and a square lead, then pipes.
    {kFast,            kHeld,           kMiddling,            1, 1,   kHigh,          kAny,                80},  // Lead 1 (square)
    {kFast | kMedium,  kHeld,           kMiddling,            1, 2,   kHigh,          kAny,                68},  // Oboe
    {kFast | kMedium,  kHeld,           kMiddling,            1, 2,   kAny,           kAny,                71},  // Clarinet
    {kFast | kMedium,  kHeld,           kMellow,              1, 2,   kHigh,          kAny,                73},  // Flute
    {kFast | kMedium,  kHeld,           kMellow,              1, 2,   kAny,           kAny,                74},  // Recorder
    // Fading slowly after a soft start: a slow string section.
    {kMedium,          kAny,            kAny,                 1, 4,   kAny,           kAny,                49},  // String Ensemble 2
    // Noise that fits no instrument.
    {kAny,             kAny,            kAny,                 1, 4,   kAny,           kNoisy,              103}, // FX 8 (sci-fi)
};
constexpr std::uint8_t kFallbackProgram = 0;  // Acoustic Grand Piano

constexpr GmFamily FamilyOfProgram(int program) { return static_cast<GmFamily>(program / 8); }

constexpr Classes Bit(auto value) { return static_cast<Classes>(1u << static_cast<int>(value)); }

}  // namespace

GmProgram ProgramOf(const PatchSound& sound, const PatchUse& use) {
  const Classes played = use.notes == 0 || use.median_key >= kLowestHighKey ? kHigh
                         : use.median_key >= kLowestMiddleKey ? kMiddle
                         : use.median_key >= kLowestLowKey    ? kLow
                                                              : kDeep;
  const Classes tone = sound.noisy ? kNoisy : sound.metallic ? kMetallic : kPlain;
  for (const ProgramRow& row : kProgramTable) {
    const bool fits = (row.attack & Bit(sound.attack)) && (row.decay & Bit(sound.decay)) &&
                      (row.brightness & Bit(sound.brightness)) && sound.carriers >= row.least_carriers &&
                      sound.carriers <= row.most_carriers && (row.played & played) && (row.tone & tone);
    if (fits) return {FamilyOfProgram(row.program), row.program};
  }
  return {GmFamily::kPiano, kFallbackProgram};
}

std::vector<PatchChoice> ChoosePatches(const std::vector<FmPatch>& patches, const std::vector<PatchUse>& uses,
                                       ProgramMode mode, const FmStrikeRender& render) {
  std::vector<PatchSound> sounds;
  for (const FmPatch& patch : patches) sounds.push_back(SoundOf(patch.registers));
  std::vector<std::uint8_t> drums = FmDrumNotes(sounds, uses);
  for (std::size_t p = 0; p < drums.size(); ++p)
    if (drums[p] != 0 && render) drums[p] = RenderedDrumNote(patches[p].registers, uses[p], render).value_or(drums[p]);
  std::vector<PatchChoice> choices(patches.size());
  for (std::size_t p = 0; p < choices.size(); ++p) {
    const GmProgram program = ProgramOf(sounds[p], uses[p]);
    PatchChoice& choice = choices[p];
    choice.family = program.family;
    choice.program = program.program;
    choice.drum_note = drums[p];
    choice.drum = choice.drum_note != 0;
    if (choice.drum) choice.family = GmFamily::kDrums;
    choice.name = "patch " + std::to_string(p + 1);
    choice.first_voice = patches[p].first_voice;
    if (mode == ProgramMode::kOrder) {
      choice.program = static_cast<std::uint8_t>(p % kMidiNotes);
      if (!choice.drum) choice.family = FamilyOfProgram(choice.program);
    } else {
      choice.name += " (" + std::string(FamilyName(choice.family)) + ")";
    }
  }
  std::array<int, kMidiNotes> taken{};  // banks given a program so far
  for (std::size_t p = 0; p < choices.size(); ++p) {
    PatchChoice& choice = choices[p];
    if (choice.drum || uses[p].notes == 0) continue;
    const int bank = kFirstPatchBank + taken[choice.program]++;
    if (bank <= kLastPatchBank) choice.bank = static_cast<std::uint8_t>(bank);
  }
  return choices;
}

// ---- Names

namespace {

constexpr std::array<std::string_view, 17> kFamilyNames = {
    "piano", "chromatic percussion", "organ", "guitar", "bass", "strings", "ensemble", "brass", "reed",
    "pipe", "synth lead", "synth pad", "synth effects", "ethnic", "percussive", "sound effects", "drums",
};

// General MIDI Level 1's instruments, program 0 first.
constexpr std::array<std::string_view, 128> kProgramNames = {
    "Acoustic Grand Piano", "Bright Acoustic Piano", "Electric Grand Piano", "Honky-tonk Piano",
    "Electric Piano 1", "Electric Piano 2", "Harpsichord", "Clavi",
    "Celesta", "Glockenspiel", "Music Box", "Vibraphone", "Marimba", "Xylophone", "Tubular Bells", "Dulcimer",
    "Drawbar Organ", "Percussive Organ", "Rock Organ", "Church Organ", "Reed Organ", "Accordion", "Harmonica",
    "Tango Accordion",
    "Acoustic Guitar (nylon)", "Acoustic Guitar (steel)", "Electric Guitar (jazz)", "Electric Guitar (clean)",
    "Electric Guitar (muted)", "Overdriven Guitar", "Distortion Guitar", "Guitar harmonics",
    "Acoustic Bass", "Electric Bass (finger)", "Electric Bass (pick)", "Fretless Bass", "Slap Bass 1",
    "Slap Bass 2", "Synth Bass 1", "Synth Bass 2",
    "Violin", "Viola", "Cello", "Contrabass", "Tremolo Strings", "Pizzicato Strings", "Orchestral Harp", "Timpani",
    "String Ensemble 1", "String Ensemble 2", "SynthStrings 1", "SynthStrings 2", "Choir Aahs", "Voice Oohs",
    "Synth Voice", "Orchestra Hit",
    "Trumpet", "Trombone", "Tuba", "Muted Trumpet", "French Horn", "Brass Section", "SynthBrass 1", "SynthBrass 2",
    "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax", "Oboe", "English Horn", "Bassoon", "Clarinet",
    "Piccolo", "Flute", "Recorder", "Pan Flute", "Blown Bottle", "Shakuhachi", "Whistle", "Ocarina",
    "Lead 1 (square)", "Lead 2 (sawtooth)", "Lead 3 (calliope)", "Lead 4 (chiff)", "Lead 5 (charang)",
    "Lead 6 (voice)", "Lead 7 (fifths)", "Lead 8 (bass + lead)",
    "Pad 1 (new age)", "Pad 2 (warm)", "Pad 3 (polysynth)", "Pad 4 (choir)", "Pad 5 (bowed)", "Pad 6 (metallic)",
    "Pad 7 (halo)", "Pad 8 (sweep)",
    "FX 1 (rain)", "FX 2 (soundtrack)", "FX 3 (crystal)", "FX 4 (atmosphere)", "FX 5 (brightness)",
    "FX 6 (goblins)", "FX 7 (echoes)", "FX 8 (sci-fi)",
    "Sitar", "Banjo", "Shamisen", "Koto", "Kalimba", "Bag pipe", "Fiddle", "Shanai",
    "Tinkle Bell", "Agogo", "Steel Drums", "Woodblock", "Taiko Drum", "Melodic Tom", "Synth Drum", "Reverse Cymbal",
    "Guitar Fret Noise", "Breath Noise", "Seashore", "Bird Tweet", "Telephone Ring", "Helicopter", "Applause",
    "Gunshot",
};

// General MIDI Level 1's percussion, note 35 first.
constexpr int kFirstDrum = 35;
constexpr std::array<std::string_view, 47> kDrumNames = {
    "Acoustic Bass Drum", "Bass Drum 1", "Side Stick", "Acoustic Snare", "Hand Clap", "Electric Snare",
    "Low Floor Tom", "Closed Hi Hat", "High Floor Tom", "Pedal Hi-Hat", "Low Tom", "Open Hi-Hat",
    "Low-Mid Tom", "Hi-Mid Tom", "Crash Cymbal 1", "High Tom", "Ride Cymbal 1", "Chinese Cymbal",
    "Ride Bell", "Tambourine", "Splash Cymbal", "Cowbell", "Crash Cymbal 2", "Vibraslap",
    "Ride Cymbal 2", "Hi Bongo", "Low Bongo", "Mute Hi Conga", "Open Hi Conga", "Low Conga",
    "High Timbale", "Low Timbale", "High Agogo", "Low Agogo", "Cabasa", "Maracas",
    "Short Whistle", "Long Whistle", "Short Guiro", "Long Guiro", "Claves", "Hi Wood Block",
    "Low Wood Block", "Mute Cuica", "Open Cuica", "Mute Triangle", "Open Triangle",
};

}  // namespace

std::string_view FamilyName(GmFamily family) { return kFamilyNames[static_cast<std::size_t>(family)]; }

std::string_view ProgramName(int program) {
  return program >= 0 && program < kMidiNotes ? kProgramNames[static_cast<std::size_t>(program)] : std::string_view{};
}

std::string_view DrumName(int note) {
  const int index = note - kFirstDrum;
  return index >= 0 && index < static_cast<int>(kDrumNames.size()) ? kDrumNames[static_cast<std::size_t>(index)]
                                                                   : std::string_view{};
}

}  // namespace korvane::faithful
