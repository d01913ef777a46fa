#include "soundfont/log_soundfont.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <numeric>
#include <set>

#include "faithful/drum_notes.h"
#include "soundfont/chip_samples.h"
#include "soundfont/fm_render.h"

namespace korvane::soundfont {

namespace {

constexpr std::uint16_t kKitProgram = 0;
// Keys a patch is rendered at about the one the song plays it at most, each zone reaching
// halfway to the next; the lowest and highest reach the keyboard's ends. A patch played a few
// times only is rendered at its own key alone: rendering is most of a SoundFont's time.
constexpr std::array<int, 3> kRenderedSteps = {-8, 0, 8};
constexpr std::uint32_t kFewNotes = 16;
constexpr double kFallingShare = 0.5;  // of a drum's notes, those the song sweeps down
constexpr int kLowestRendered = 0, kHighestRendered = 120;  // a kick is often struck at 12 Hz
constexpr int kNoiseRelease = -3600;
constexpr int kUsualToneThreePeriod = 0x40;  // where no note of noise following tone 3 says
constexpr int kFirstSquareRoot = 45, kLastSquareRoot = 105;  // A2 to A7  // an eighth of a second: the noise stops with its key-off

// The bank as it is filled: the points so far kept within the bounds.
class BankBuilder {
 public:
  explicit BankBuilder(std::string name) { bank_.name = std::move(name); }

  std::size_t points() const { return points_; }
  std::uint32_t AddSample(Sample sample) {
    points_ += sample.points.size();
    bank_.samples.push_back(std::move(sample));
    return static_cast<std::uint32_t>(bank_.samples.size() - 1);
  }
  std::uint32_t AddInstrument(Instrument instrument) {
    bank_.instruments.push_back(std::move(instrument));
    return static_cast<std::uint32_t>(bank_.instruments.size() - 1);
  }
  void AddPreset(std::string name, std::uint16_t bank, std::uint16_t program, std::uint32_t instrument) {
    if (!taken_.insert({bank, program}).second) return;  // the first of a bank and program stands
    bank_.presets.push_back({std::move(name), bank, program, instrument});
  }
  Bank Take() { return std::move(bank_); }

 private:
  Bank bank_;
  std::size_t points_ = 0;
  std::set<std::pair<std::uint16_t, std::uint16_t>> taken_;
};

Zone KeyZone(std::uint8_t key, std::uint32_t sample) {
  Zone zone;
  zone.low_key = zone.high_key = key;
  zone.sample = sample;
  zone.root_key = key;
  return zone;
}

// The kit's DAC drums: each sample's kept bytes, held, on its key.
void AddDacDrums(const faithful::VoiceTimeline& timeline, const faithful::PlayedKit& played, BankBuilder& builder,
                 Instrument& kit, std::array<bool, 128>& keyed) {
  std::size_t dac_points = 0;
  for (std::size_t i = 0; i < played.dac.size(); ++i) {
    const faithful::KitSample& drum = played.dac[i];
    if (drum.instrument != faithful::kDrum || drum.plays == 0 || drum.longest.kept == 0 || keyed[drum.note]) continue;
    const std::uint32_t repeat = HoldRepeat(drum.rate);
    const std::size_t bytes = std::min<std::size_t>(drum.longest.kept, kMostPointsOfOneDacSample / repeat);
    if (dac_points + bytes * repeat > kMostDacPoints) continue;  // past the bounds: the key stays silent
    const auto first = timeline.dac_bytes.begin() + static_cast<std::ptrdiff_t>(drum.longest.kept_at);
    const std::span<const std::uint8_t> kept(&*first, bytes);
    Sample sample = HeldSample("DAC " + std::to_string(i + 1), kept, drum.rate, drum.note);
    dac_points += sample.points.size();
    kit.zones.push_back(KeyZone(drum.note, builder.AddSample(std::move(sample))));
    keyed[drum.note] = true;
  }
}

// The kit's noise drums: each noise (white or periodic, by its rate) on the keys of its drums;
// noise following tone 3 at the period the song strikes it at most.
Result<void> AddNoiseDrums(const faithful::VoiceTimeline& timeline, const faithful::PlayedKit& played, LogFormat format,
                           BankBuilder& builder, Instrument& kit, std::array<bool, 128>& keyed) {
  const auto& periods = timeline.noise_tone3_periods;
  const auto most = std::max_element(periods.begin(), periods.end());
  const int tone3_period = *most > 0 ? static_cast<int>(most - periods.begin()) : kUsualToneThreePeriod;
  for (const bool white : {true, false}) {
    for (int rate = 0; rate < 4; ++rate) {
      std::optional<std::uint32_t> sample;
      const std::uint8_t drum = faithful::NoiseDrumNote(white, rate);
      for (const std::uint8_t struck : {drum, faithful::NoiseDrumOfLength(drum, 0, 1)}) {
        const std::uint8_t key = played.noise_keys[struck];
        if (!played.noise_drums[struck] || keyed[key]) continue;
        if (!sample) {
          auto noise = RenderPsgNoise(white, rate, tone3_period, format);
          if (!noise) return noise.error();
          sample = builder.AddSample(std::move(*noise));
        }
        Zone zone = KeyZone(key, *sample);
        zone.root_key = 60;  // the noise's own rate on every key
        zone.scale_tuning = 0;
        zone.release_timecents = kNoiseRelease;
        kit.zones.push_back(zone);
        keyed[key] = true;
      }
    }
  }
  return {};
}

// The DAC's instruments: the first of each PCM track, at its own pitch, on every key.
void AddPcmInstruments(const faithful::VoiceTimeline& timeline, const faithful::PlayedKit& played,
                       BankBuilder& builder) {
  std::array<bool, faithful::kPcmTracks> made{};
  for (std::size_t i = 0; i < played.dac.size(); ++i) {
    const faithful::KitSample& pcm = played.dac[i];
    if (pcm.instrument == faithful::kDrum || pcm.plays == 0 || pcm.longest.kept == 0) continue;
    const int track = std::min(pcm.instrument, faithful::kPcmTracks - 1);
    if (made[track]) continue;
    made[track] = true;
    const std::uint32_t repeat = HoldRepeat(pcm.rate);
    const std::size_t bytes = std::min<std::size_t>(pcm.longest.kept, kMostPointsOfOneDacSample / repeat);
    const auto first = timeline.dac_bytes.begin() + static_cast<std::ptrdiff_t>(pcm.longest.kept_at);
    const std::string name = "PCM " + std::to_string(track + 1);
    Sample sample = HeldSample(name, std::span<const std::uint8_t>(&*first, bytes), pcm.rate, pcm.note);
    Zone zone;
    zone.sample = builder.AddSample(std::move(sample));
    const std::uint32_t instrument = builder.AddInstrument({name, {zone}});
    builder.AddPreset(name, static_cast<std::uint16_t>(faithful::kFirstPcmBank + track), 0, instrument);
  }
}

// An FM patch's notes about `key`, each a zone.
Result<Instrument> FmInstrument(const faithful::FmPatch& patch, const faithful::PatchUse& use, bool one_key,
                                LogFormat format, const std::string& name, BankBuilder& builder) {
  Instrument instrument{name, {}};
  std::vector<int> keys;
  const int key = use.median_key;
  for (int step : kRenderedSteps) {
    if (one_key && step != 0) continue;
    const int rendered = std::clamp(key + step, kLowestRendered, kHighestRendered);
    if (keys.empty() || keys.back() != rendered) keys.push_back(rendered);
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto note = RenderFmNote(patch.registers, keys[i], false, patch.sounding_cents, format);
    if (!note) return note.error();
    Zone zone;
    zone.low_key = static_cast<std::uint8_t>(i == 0 ? 0 : (keys[i - 1] + keys[i]) / 2 + 1);
    zone.high_key = static_cast<std::uint8_t>(i + 1 == keys.size() ? 127 : (keys[i] + keys[i + 1]) / 2);
    zone.release_timecents = note->release_timecents;
    note->sample.name = name.substr(0, 14) + " k" + std::to_string(keys[i]);
    zone.sample = builder.AddSample(std::move(note->sample));
    instrument.zones.push_back(zone);
  }
  return instrument;
}

// The FM patches the song plays, the most played first, within the bounds: each melodic one at
// its bank and program (and bank 0's, for the first of its program), each drum on its key.
Result<void> AddFmPatches(const faithful::VoiceTimeline& timeline, const std::vector<faithful::PatchChoice>& patches,
                          const faithful::PlayedKit& played, LogFormat format, BankBuilder& builder,
                          Instrument& kit, std::array<bool, 128>& keyed) {
  std::vector<std::size_t> order(patches.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return played.uses[a].notes > played.uses[b].notes; });
  std::size_t waiting = 0;  // patches to render
  for (std::size_t p = 0; p < patches.size(); ++p)
    waiting += played.uses[p].notes > 0 && (patches[p].drum ? !keyed[patches[p].drum_note] : patches[p].bank != 0);
  std::size_t budget = kMostRenderedNotes;
  std::map<std::uint8_t, std::pair<std::size_t, std::uint32_t>> first_of_program;  // its patch and instrument
  for (std::size_t p : order) {
    const faithful::PatchChoice& choice = patches[p];
    const faithful::PatchUse& use = played.uses[p];
    if (use.notes == 0 || budget == 0 || builder.points() > kMostPoints * 7 / 8) break;
    if (!choice.drum && choice.bank == 0) continue;  // past the banks: played as bank 0's
    if (choice.drum && keyed[choice.drum_note]) continue;
    --waiting;
    // Every key it may have, if that leaves one for each patch after it.
    const bool one_key = choice.drum || use.notes < kFewNotes || budget < kRenderedSteps.size() + waiting;
    budget -= one_key ? 1 : kRenderedSteps.size();
    if (choice.drum) {
      // Its pitch on every key as the song strikes it, swept down where the song mostly does.
      const int key = std::clamp(use.median_key, kLowestRendered, kHighestRendered);
      const faithful::FmPatch& patch = timeline.patches[p];
      auto note = RenderFmNote(patch.registers, key, use.falling_share >= kFallingShare, patch.sounding_cents, format);
      if (!note) return note.error();
      note->sample.name = choice.name.substr(0, 19);
      note->sample.correction_cents = 0;
      Zone zone = KeyZone(choice.drum_note, builder.AddSample(std::move(note->sample)));
      zone.scale_tuning = 0;
      zone.release_timecents = note->release_timecents;
      kit.zones.push_back(zone);
      keyed[choice.drum_note] = true;
      continue;
    }
    auto instrument = FmInstrument(timeline.patches[p], use, one_key, format, choice.name, builder);
    if (!instrument) return instrument.error();
    const std::uint32_t index = builder.AddInstrument(std::move(*instrument));
    builder.AddPreset(choice.name, choice.bank, choice.program, index);
    auto [at, fresh] = first_of_program.insert({choice.program, {p, index}});
    if (fresh || p < at->second.first) at->second = {p, index};
  }
  for (const auto& [program, first] : first_of_program)
    if (program != faithful::kPsgProgram) builder.AddPreset(patches[first.first].name, 0, program, first.second);
  return {};
}

}  // namespace

Result<OutputFile> OpenSoundFont(const std::string& path, bool replace) {
  return OutputFile::Open(path, {.replace = replace, .file_only = "a SoundFont"});
}

Result<Bank> LogBank(const faithful::VoiceTimeline& timeline, const std::vector<faithful::PatchChoice>& patches,
                     const faithful::PlayedKit& played, LogFormat format, const std::string& file_name) {
  BankBuilder builder(std::filesystem::path(file_name).stem().string());
  Instrument kit{"kit", {}};
  std::array<bool, 128> keyed{};
  AddDacDrums(timeline, played, builder, kit, keyed);
  if (auto added = AddNoiseDrums(timeline, played, format, builder, kit, keyed); !added)
    return Error{file_name, added.error().cause};
  AddPcmInstruments(timeline, played, builder);
  {
    // A square an octave, each zone from 6 semitones below its root to 5 above.
    Instrument square{"PSG square", {}};
    for (int root = kFirstSquareRoot; root <= kLastSquareRoot; root += 12) {
      auto rendered = RenderPsgSquare(root, format);
      if (!rendered) return Error{file_name, rendered.error().cause};
      Zone zone;
      zone.low_key = static_cast<std::uint8_t>(root == kFirstSquareRoot ? 0 : root - 6);
      zone.high_key = static_cast<std::uint8_t>(root == kLastSquareRoot ? 127 : root + 5);
      zone.sample = builder.AddSample(std::move(*rendered));
      square.zones.push_back(zone);
    }
    builder.AddPreset("PSG square", 0, faithful::kPsgProgram, builder.AddInstrument(std::move(square)));
  }
  if (auto added = AddFmPatches(timeline, patches, played, format, builder, kit, keyed); !added) {
    return Error{file_name, added.error().cause};
  }
  if (!kit.zones.empty()) {
    std::sort(kit.zones.begin(), kit.zones.end(), [](const Zone& a, const Zone& b) { return a.low_key < b.low_key; });
    builder.AddPreset("kit", kPercussionBank, kKitProgram, builder.AddInstrument(std::move(kit)));
  }
  return builder.Take();
}

Result<std::vector<std::uint8_t>> LogSoundFont(const faithful::VoiceTimeline& timeline,
                                               const std::vector<faithful::PatchChoice>& patches,
                                               const faithful::PlayedKit& played, LogFormat format,
                                               const std::string& file_name) {
  auto bank = LogBank(timeline, patches, played, format, file_name);
  if (!bank) return bank.error();
  return Sf2Bytes(*bank);
}

}  // namespace korvane::soundfont
