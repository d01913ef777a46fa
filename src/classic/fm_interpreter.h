// The YM2612 register interpreter: turns register writes into MIDI events in TrackData.
#pragma once

#include <array>
#include <cstdint>

#include "classic/korvane_module.h"

namespace korvane {

namespace detail {

enum class RegisterKind : std::uint8_t { kIgnored, kKeyOnOff, kDacEnable, kFreqLow, kFreqHigh, kAlgorithm, kStereo };

// What each of the 256 registers is to the interpreter. Channel registers come in groups of
// four whose fourth address belongs to no channel; the rest (timers, operators, the DAC's
// data) do not change what the MIDI file says.
extern const std::array<RegisterKind, 256> kRegisterKinds;

// A sounding slot's note moved to another semitone: strike the new one.
void MoveNote(basKorvane& module, std::uint8_t slot);

// Key on/off, DAC enable, algorithm and stereo writes.
void InterpretOtherWrite(basKorvane& module, RegisterKind kind, std::uint8_t slot, std::uint8_t Data);

}  // namespace detail

// Interprets one register write through port 0 (PortBase 0) or port 1 (PortBase 4). Key on/off
// (0x28), DAC enable (0x2B), F-number (0xA0-0xA2, 0xA4-0xA6), algorithm (0xB0-0xB2) and
// stereo (0xB4-0xB6) writes change the channel model and may append events; the first event
// carries PendingDelta, which is then 0. Every other register is ignored. Never fails.
[[gnu::always_inline]] inline void InterpretWrite(basKorvane& module, std::uint8_t Reg, std::uint8_t Data,
                                                std::uint8_t PortBase) {
  // Inline here: the writes that only store a value or find the note unchanged, most of a
  // log, cost no call.
  using detail::RegisterKind;
  const RegisterKind kind = detail::kRegisterKinds[Reg];
  if (kind == RegisterKind::kIgnored) return;
  const std::uint8_t slot = (PortBase + (Reg & 0x03)) & 7;  // for the channel registers
  FMChannel& channel = module.Channels[slot];
  if (kind == RegisterKind::kFreqHigh) {
    // A new block takes effect at the slot's next evaluation.
    module.CurChannel = slot;
    channel.Freq.FreqHigh = Data;
    return;
  }
  if (kind == RegisterKind::kFreqLow) {
    module.CurChannel = slot;
    channel.Freq.FreqLow = Data;
    if (!channel.NoteOn) return;
    channel.PrevNote = channel.Note;
    channel.Note = FreqToNote(channel.Freq);
    if (channel.Note != channel.PrevNote) detail::MoveNote(module, slot);  // a vibrato within a semitone is no new note
    return;
  }
  detail::InterpretOtherWrite(module, kind, slot, Data);
}

}  // namespace korvane
