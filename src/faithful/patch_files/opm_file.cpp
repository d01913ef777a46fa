/*
 * Writes the bank as text in one string: the comment header once, then a block for each voice in
 * the order given. Every row of numbers goes through one lambda, which also ends the line, so the
 * labels are added without a line end.
 */
#include "faithful/patch_files/opm_file.h"

namespace korvane::faithful {

namespace {

constexpr char kHeader[] =
    "//MiOPMdrv sound bank Paramer Ver2002.04.22\r\n"
    "//LFO: LFRQ AMD PMD WF NFRQ\r\n"
    "//@:[Num] [Name]\r\n"
    "//CH: PAN FL CON AMS PMS SLOT NE\r\n"
    "//[OPname]: AR D1R D2R RR D1L TL KS MUL DT1 DT2 AMS-EN\r\n";
constexpr int kBothOutputs = 192;    // the YM2151's bits 7 and 6, as VOPM keeps them
constexpr int kAllSlots = 120;       // bits 3-6: M1, C1, M2, C2 on
constexpr int kAmplitudeModulationOn = 128;
// VOPM's operators in their lines' order, the chip's operators 1-4.
constexpr const char* kOperatorNames[kOperators] = {"M1", "C1", "M2", "C2"};

std::string OneLine(const std::string& name) {
  std::string line = name;
  // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would be
  // negative there and turn into spaces.
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return line;
}

}  // namespace

std::string OpmBank(std::span<const OpmVoice> voices) {
  std::string text = kHeader;
  const auto numbers = [&text](std::initializer_list<int> values) {
    // The space goes before each number, so it also parts the first from its label: "CH:" becomes
    // "CH: 192".
    for (const int value : values) text += ' ' + std::to_string(value);
    text += "\r\n";
  };
  for (const OpmVoice& voice : voices) {
    const Ym2612Patch& patch = voice.patch;
    text += "\r\n@:" + std::to_string(voice.number) + ' ' + OneLine(voice.name) + "\r\n";
    text += "LFO:";
    numbers({0, 0, 0, 0, 0});
    text += "CH:";
    numbers({kBothOutputs, patch.feedback(), patch.algorithm(), 0, 0, kAllSlots, 0});
    // Counts the operators 0-3 in the chip's own order, not through kOperatorsBySlot, so that each
    // matches its name in kOperatorNames.
    for (int op = 0; op < kOperators; ++op) {
      text += std::string(kOperatorNames[op]) + ':';
      numbers({patch.attack_rate(op), patch.decay_rate(op), patch.sustain_rate(op), patch.release_rate(op),
               patch.sustain_level(op), patch.total_level(op), patch.rate_scaling(op), patch.multiple(op),
               patch.detune(op), 0, patch.amplitude_modulation(op) * kAmplitudeModulationOn});
    }
  }
  return text;
}

}  // namespace korvane::faithful
