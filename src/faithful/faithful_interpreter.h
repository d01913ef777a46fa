// The faithful interpreter: a ChipWriter that follows both chips' registers and records each voice's state as it changes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "chips/genesis_timing.h"
#include "chips/sn76489_registers.h"
#include "chips/ym2612_registers.h"
#include "faithful/dac_sampler.h"
#include "faithful/voice_math.h"
#include "faithful/voice_timeline.h"
#include "logs/chip_writes.h"
#include "logs/log_info.h"

namespace korvane::faithful {

// The marks an FM write leaves, a byte each, so that a write that marks anything marks with a
// store and no load: the FM channels whose registers that say what they play were written, for
// a look at those at the next wait, and the FM voices' patches, for a new look at the next
// strike. A write that marks nothing marks a spare byte.
inline constexpr std::uint8_t kPlayedMarks = 0;  // + the FM voice 0-5, or kNoMark
inline constexpr std::uint8_t kPatchMarks = 8;   // + the FM voice 0-5
inline constexpr std::uint8_t kNoMark = 31;
inline constexpr std::size_t kMarks = 32;
static_assert(kPlayedMarks + kFmChannels <= kPatchMarks && kPlayedMarks + kNoMark < kMarks);

// How a write to each register of port 0 and 1 is taken: the chip's route for it, and the
// marks it leaves. The channel registers that change what a voice plays now mark it for a
// record when they change: total levels (the carriers' are the loudness), the frequency's low
// byte (which commits it), the algorithm (which picks the carriers) and the outputs; the rest
// shape the sound and are read at a strike. Where the writes are not compared, they mark their
// channel for a look at those registers at the next wait instead. The registers a patch is made
// of (30-9F, B0-B2) mark their voice's patch for a new look, when they change or, not compared,
// when written. Key on/off, the DAC's registers and channel 6's outputs (which a playing DAC
// also hears) are rare and take a way of their own.
struct FmWriteRole {
  static constexpr std::uint8_t kRare = 0x80;  // as patch_mark
  FmRoute route;
  std::uint8_t voice_mark = kNoMark;  // the channel if a change marks the voice for a record
  std::uint8_t patch_mark = kNoMark;  // its patch's mark if the write marks that; or kRare
};
static_assert(sizeof(FmWriteRole) == 8, "one load a write");
inline constexpr auto kFmWriteRoles = [] {
  std::array<std::array<FmWriteRole, 256>, 2> roles{};
  for (int bank = 0; bank < 2; ++bank)
    for (int reg = 0; reg < 256; ++reg) {
      const FmRegister where = RegisterAt(bank, static_cast<std::uint8_t>(reg));
      FmWriteRole& role = roles[bank][reg];
      role.route = Ym2612Registers::RouteOf(bank, static_cast<std::uint8_t>(reg));
      const int group = reg & 0xFC;
      const bool rare = where.kind == FmRegisterKind::kKeyOnOff || where.kind == FmRegisterKind::kDacData ||
                        where.kind == FmRegisterKind::kDacEnable || (where.channel == kDacChannel && group == kStereoBase);
      if (rare) role.patch_mark = FmWriteRole::kRare;
      if (rare || (where.kind != FmRegisterKind::kChannel && where.kind != FmRegisterKind::kFrequencyLow)) continue;
      const bool shapes = (reg >= kTotalLevelBase && reg < kTotalLevelBase + kOperatorGroupSize) ||
                          group == kFrequencyLowBase || group == kFeedbackAlgorithmBase || group == kStereoBase;
      if (shapes) role.voice_mark = static_cast<std::uint8_t>(where.channel);
      if (Ym2612Patch::Holds(static_cast<std::uint8_t>(reg)))
        role.patch_mark = static_cast<std::uint8_t>(kPatchMarks + where.channel);
    }
  return roles;
}();

class FaithfulInterpreter {
 public:
  // Keeps every record in the timeline Finish gives.
  FaithfulInterpreter() = default;
  // Hands each record to `sink` once it is final instead, and keeps none; with `keeps_dac`
  // false, it also leaves the DAC's samples unmeasured: a pass over the log that only writes.
  FaithfulInterpreter(RecordSink& sink, bool keeps_dac) : sink_(&sink), keeps_dac_(keeps_dac) {}

  // Takes the chips' clocks (0, no chip declared: the NTSC clock, for writes that come anyway).
  void Begin(const LogInfo& info);

  // Time passes: the voices changed since the last wait are recorded at the position before it.
  [[gnu::always_inline]] void Wait(std::uint64_t samples) {
    if ((dirty_ != 0) | AnyPlayedWritten()) Record();
    if (position_ + samples > next_silence_) [[unlikely]] return WaitThroughSilence(samples);
    dac_.Wait(samples);
    position_ += samples;
  }

  [[gnu::always_inline]] void FmWrite(std::uint8_t port, std::uint8_t reg, std::uint8_t data) {
    const FmWriteRole& role = kFmWriteRoles[port & 1][reg];
    // No branch on the register's kind: drivers mix the registers too irregularly for the ways
    // to be predicted. The patches' registers are looked at where a note starts. Laid out for
    // a GYM log's writes, whose changes a look at the next wait finds; the rest take a jump.
    if ((role.patch_mark == FmWriteRole::kRare) | compare_writes_) [[unlikely]] {
      if (role.patch_mark == FmWriteRole::kRare) [[unlikely]] {
        // The DAC's bytes, most of a log whose driver writes its samples itself, straight on.
        if (reg == kDacDataRegister && (port & 1) == 0) return DacByte(data);
        return RareFmWrite(port, reg, data);
      }
      // The latch, the globals and the registers a change of which marks nothing are only stored.
      if (role.voice_mark == kNoMark && role.patch_mark == kNoMark) return fm_.Store(role.route, data);
      // Drivers write most registers again every frame: only a change marks anything.
      const std::uint32_t changes = 0u - std::uint32_t{fm_.Move(role.route, data)};
      dirty_ |= changes & (1u << role.voice_mark) & kFmVoiceBits;
      marks_[MarkIf(changes != 0, role.patch_mark)] = 1;
      return;
    }
    fm_.Store(role.route, data);
    marks_[role.patch_mark] = 1;
    marks_[kPlayedMarks + role.voice_mark] = 1;
  }

  [[gnu::always_inline]] void PsgWrite(std::uint8_t data) {
    const auto written = psg_.Write(data);
    const int voice = kPsg1 + written.channel;
    dirty_ |= std::uint32_t{written.changed} << voice;
    // Writing the noise control restarts the noise's shift register: a new strike if it sounds.
    if (written.change == Sn76489Registers::Change::kNoise && psg_.attenuation(kPsgNoise) < kPsgSilent)
      strikes_ |= 1u << voice;
  }

  // The log names the place in its PCM data the DAC's next bytes come from (a seek, a stream's
  // start), and the rate it plays them at (Hz; 0: the log's waits pace them): a sample starts
  // there, and that place tells it apart from the others.
  void DacSampleStart(std::uint64_t offset, std::uint32_t rate) {
    if (keeps_dac_) dac_.SampleStart(offset, rate);
  }
  // What the DAC stream plays from now on: its bytes are not played into FmWrite.
  void DacStream(const DacStreamEvent& event) {
    if (keeps_dac_) dac_.Stream(event);
  }

  // Records what is pending and ends the log at the position reached; then the timeline is whole.
  VoiceTimeline& Finish();

  const Ym2612Registers& fm() const { return fm_; }
  const Sn76489Registers& psg() const { return psg_; }

 private:
  // Out of line, the rare writes leave the common ones small enough to inline into the reader.
  [[gnu::noinline]] void RareFmWrite(std::uint8_t port, std::uint8_t reg, std::uint8_t data);
  [[gnu::always_inline]] void DacByte(std::uint8_t data) {
    if (keeps_dac_) dac_.Byte(data);
  }
  void KeyOnOff(std::uint8_t data);
  // A wait in which a keyed FM voice falls silent: recorded silent where it does.
  [[gnu::noinline]] void WaitThroughSilence(std::uint64_t samples);
  // Where FM voice `channel`'s carriers have all fallen silent since its key-on, as its
  // registers stand; kNever while one holds, or the voice is not keyed. A voice keyed on is
  // recorded silent from there.
  std::uint64_t SilentAt(int channel);
  // A voice's latest SilentAt, with what it was reckoned from.
  struct Fall {
    Ym2612Patch registers;
    std::uint64_t keyed_at = UINT64_MAX;
    int key_code = 0;
    std::uint64_t silent_at = UINT64_MAX;
    static std::uint64_t Reckon(const Ym2612Patch& patch, std::uint64_t keyed_at, int key_code, unsigned carriers);
  };
  // `mark` if `changed`, else the spare mark: as arithmetic, which no compiler turns into a
  // branch on whether the write changed anything, the least predictable of all.
  static std::uint8_t MarkIf(bool changed, std::uint8_t mark) {
    return static_cast<std::uint8_t>(kNoMark ^ ((mark ^ kNoMark) & (0u - changed)));
  }
  bool AnyPlayedWritten() const {
    static_assert(kPlayedMarks + 8 <= kPatchMarks, "the played marks' word holds them alone");
    std::uint64_t written = 0;
    std::memcpy(&written, &marks_[kPlayedMarks], sizeof written);
    return written != 0;
  }
  void Record();
  // Passes a voice's record on, final: to the sink, or into the timeline.
  void Emit(int voice, const VoiceRecord& record);
  VoiceRecord FmState(int channel, bool strike) const;
  VoiceRecord PsgState(int voice, bool strike) const;
  std::uint32_t PatchOf(int channel);
  // The patch of a voice whose patch's registers were written since it found its last: out of
  // line, so that Record, which seldom needs it, is not made to keep room for the search.
  [[gnu::noinline]] std::uint32_t LookAgain(int channel);
  std::uint32_t FindPatch(const Ym2612Patch& registers, int channel);

  // Patches by their sound, so that finding one takes the same time however many are known.
  struct SoundHash {
    std::size_t operator()(const Ym2612Patch& patch) const { return patch.SoundHash(); }
  };
  struct SoundsAlike {
    bool operator()(const Ym2612Patch& a, const Ym2612Patch& b) const { return a.SoundsAs(b); }
  };

  Ym2612Registers fm_;
  Ym2612Registers::Played played_{fm_};  // as at the last look
  // Each FM write is compared with what it replaces, to mark the voice it changes, until every
  // FM voice has a record: a voice's first comes at the first wait after a change, even one
  // undone before that wait, which a look would miss. Then, in a GYM log, a look at each wait
  // takes less: the log waits once a frame, after a frame's writes, where a VGM log may wait
  // between any two writes (between its DAC's bytes, say).
  bool compare_writes_ = true;
  bool looks_ = true;  // a GYM log
  Sn76489Registers psg_;
  PitchTable pitches_{kNtscFmClock, kNtscPsgClock};
  std::uint64_t position_ = 0;  // samples
  static constexpr std::uint32_t kFmVoiceBits = (1u << kFmChannels) - 1;
  std::uint32_t dirty_ = 0;     // bit per voice: written since its last record
  // An FM channel's played registers': written since the last look; an FM voice's patch's: its
  // registers written since it was found (every patch is looked for first).
  alignas(kMarks) std::array<std::uint8_t, kMarks> marks_ = [] {
    std::array<std::uint8_t, kMarks> marks{};
    for (int channel = 0; channel < kFmChannels; ++channel) marks[kPatchMarks + channel] = 1;
    return marks;
  }();
  std::uint32_t strikes_ = 0;   // bit per voice: restarted since its last record
  static constexpr std::uint64_t kNever = UINT64_MAX;
  std::array<std::uint64_t, kFmChannels> keyed_at_{};  // each FM voice's latest key-on
  std::array<std::uint64_t, kFmChannels> silent_at_ = [] {  // as SilentAt at its latest record
    std::array<std::uint64_t, kFmChannels> never{};
    never.fill(kNever);
    return never;
  }();
  std::uint64_t next_silence_ = kNever;  // the earliest silent_at_ still to come
  std::array<Fall, kFmChannels> falls_{};
  std::uint32_t keyed_sounding_ = 0;     // bit per FM voice: its registers keyed a note at its latest record
  static constexpr std::uint32_t kNoPatch = UINT32_MAX;
  // Each voice's latest record, held back while a wait of nothing may still change it.
  std::array<VoiceRecord, kVoices> latest_{};
  std::uint32_t has_latest_ = 0;  // bit per voice
  RecordSink* sink_ = nullptr;    // none: into timeline_.voices
  bool keeps_dac_ = true;
  std::array<std::uint32_t, kFmChannels> patch_of_ = [] {  // the patch each FM voice found last
    std::array<std::uint32_t, kFmChannels> none{};
    none.fill(kNoPatch);
    return none;
  }();
  std::array<Ym2612Patch, kFmChannels> found_with_{};  // and the registers it found it with
  std::unordered_map<Ym2612Patch, std::uint32_t, SoundHash, SoundsAlike> patch_numbers_;  // into timeline_.patches
  DacSampler dac_;
  VoiceTimeline timeline_;
};

static_assert(ChipWriter<FaithfulInterpreter> && HearsDacStreams<FaithfulInterpreter>);

}  // namespace korvane::faithful
