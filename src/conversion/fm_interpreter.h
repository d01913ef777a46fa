// The YM2612 register interpreter: turns register writes into MIDI events in TrackData.
#pragma once

#include <cstdint>

#include "conversion/korvane_module.h"

namespace korvane {

// Interprets one register write through port 0 (PortBase 0) or port 1 (PortBase 4). Key on/off
// (0x28), DAC enable (0x2B), F-number (0xA0-0xA2, 0xA4-0xA6), algorithm (0xB0-0xB2) and
// stereo (0xB4-0xB6) writes change the channel model and may append events; the first event
// carries PendingDelta, which is then 0. Every other register is ignored. Never fails.
void InterpretWrite(basKorvane& module, std::uint8_t Reg, std::uint8_t Data, std::uint8_t PortBase);

}  // namespace korvane
