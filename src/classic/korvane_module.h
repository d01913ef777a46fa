// The conversion module's state: the FM chip model that lives for a whole program run, and
// the data of the conversion that is running or ran last.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "classic/note_mapping.h"
#include "io/input_bytes.h"
#include "logs/log_info.h"
#include "midi/track_writer.h"

namespace korvane {

// The state of one channel slot.
struct FMChannel {
  bool NoteOn = false;        // a key-on sounded a note that no key-off has silenced yet
  ChannelFreq Freq;           // the slot's frequency registers
  std::uint8_t PrevNote = 0;  // the note before the latest evaluation
  std::uint8_t Note = 0;      // the current note, 0-116
  std::uint8_t Program = 0;   // sent with every program change; always 0
};

inline constexpr int kChannelSlots = 8;

// One object serves every conversion of a program run: the FM state starts zeroed and is
// never reset, so a later conversion starts from the channels the previous one left.
struct basKorvane {
  // FM state, kept across conversions.
  std::array<FMChannel, kChannelSlots> Channels{};  // slots 0-7; 3 and 7 only via register 0x28
  std::uint8_t CurChannel = 0;                      // slot of the write being interpreted
  bool KeyOnFlag = false;                           // the latest 0x28 write keyed all four operators on
  bool DACEnabled = false;                          // bit 7 of the latest 0x2B write

  // The conversion that runs or ran last.
  InputBytes GymData;                 // the log as read, or as it inflated
  LogInfo Info;                       // what the log says about itself
  TrackWriter TrackData;              // the events, without the end-of-track event until written
  std::uint64_t PendingDelta = 0;     // frames since the last event that carried a delta time
  // What the conversion could not take as it was but converted anyway, each "FILE: warning: cause".
  std::vector<std::string> Warnings;
};

}  // namespace korvane
