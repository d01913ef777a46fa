#include "classic/fm_interpreter.h"

#include <array>

#include "chips/ym2612_registers.h"
#include "midi/midi_messages.h"

namespace korvane {

namespace {

// The slot of channel 6, which the DAC plays in place of: port 1's third.
constexpr std::uint8_t kDacSlot = 6;

// MIDI side.
using midi::kClosedHiHat;
using midi::kController;
using midi::kNoteOn;
using midi::kPanController;
using midi::kPercussionChannel;
using midi::kProgramChange;
constexpr std::uint8_t kVelocity = 127;

std::uint8_t PanValue(std::uint8_t Data) {
  switch (FieldOf(Data, kOutputs)) {
    case 0b10: return 31;  // left output only
    case 0b01: return 95;  // right output only
    default: return 63;    // both, or neither
  }
}

// Appends events for one register write: the first carries the frames counted so far,
// the rest of the same write happen at once.
class Events {
 public:
  explicit Events(basKorvane& module) : module_(module) {}
  ~Events() {
    if (appended_) module_.PendingDelta = 0;
  }

  void Append(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    module_.TrackData.AppendEvent(appended_ ? 0 : module_.PendingDelta, status, data1, data2);
    appended_ = true;
  }

 private:
  basKorvane& module_;
  bool appended_ = false;
};

void KeyOnOff(basKorvane& module, std::uint8_t Data) {
  const auto slot = static_cast<std::uint8_t>(FieldOf(Data, kKeyOnChannel));
  module.CurChannel = slot;
  module.KeyOnFlag = FieldOf(Data, kKeyOnOperators) == kAllOperators;  // some operators on still counts as off
  FMChannel& channel = module.Channels[slot];
  Events events(module);
  const std::uint8_t status = kNoteOn | slot;
  if (!module.KeyOnFlag) {
    // Sent even on a silent slot: the MIDI side cannot know what a player still holds.
    events.Append(status, channel.Note, 0);
    channel.NoteOn = false;
    return;
  }
  channel.PrevNote = channel.Note;
  channel.Note = FreqToNote(channel.Freq);
  events.Append(status, channel.PrevNote, 0);
  events.Append(status, channel.Note, kVelocity);
  channel.NoteOn = true;
}

void ProgramChange(basKorvane& module, std::uint8_t slot) {
  FMChannel& channel = module.Channels[slot];
  channel.Program = 0;
  Events(module).Append(kProgramChange | slot, channel.Program, 0);
}

void Stereo(basKorvane& module, std::uint8_t slot, std::uint8_t Data) {
  const std::uint8_t pan = PanValue(Data);
  Events events(module);
  events.Append(kController | slot, kPanController, pan);
  if (slot == kDacSlot && module.DACEnabled) {
    // A sample started on the DAC channel: most games use it for drums.
    events.Append(kController | kPercussionChannel, kPanController, pan);
    events.Append(kNoteOn | kPercussionChannel, kClosedHiHat, 0);
    events.Append(kNoteOn | kPercussionChannel, kClosedHiHat, kVelocity);
  }
}

}  // namespace

namespace detail {

constinit const std::array<RegisterKind, 256> kRegisterKinds = [] {
  std::array<RegisterKind, 256> kinds{};
  kinds[kKeyOnRegister] = RegisterKind::kKeyOnOff;
  kinds[kDacEnableRegister] = RegisterKind::kDacEnable;
  for (int channel = 0; channel < 3; ++channel) {
    kinds[kFrequencyLowBase + channel] = RegisterKind::kFreqLow;
    kinds[kFrequencyHighBase + channel] = RegisterKind::kFreqHigh;
    kinds[kFeedbackAlgorithmBase + channel] = RegisterKind::kAlgorithm;
    kinds[kStereoBase + channel] = RegisterKind::kStereo;
  }
  return kinds;
}();

void MoveNote(basKorvane& module, std::uint8_t slot) {
  const FMChannel& channel = module.Channels[slot];
  Events events(module);
  events.Append(kNoteOn | slot, channel.PrevNote, 0);
  events.Append(kNoteOn | slot, channel.Note, kVelocity);
}

void InterpretOtherWrite(basKorvane& module, RegisterKind kind, std::uint8_t slot, std::uint8_t Data) {
  switch (kind) {
    case RegisterKind::kKeyOnOff: return KeyOnOff(module, Data);
    case RegisterKind::kDacEnable: module.DACEnabled = FieldOf(Data, kDacEnable) != 0; return;
    case RegisterKind::kAlgorithm: module.CurChannel = slot; return ProgramChange(module, slot);
    case RegisterKind::kStereo: module.CurChannel = slot; return Stereo(module, slot, Data);
    case RegisterKind::kIgnored:
    case RegisterKind::kFreqLow:
    case RegisterKind::kFreqHigh: return;  // handled inline
  }
}

}  // namespace detail

}  // namespace korvane
