#include "patch_readers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <stdexcept>

namespace korvane::testing {

namespace {

// The chip numbers the register slots 1, 3, 2, 4: the operator a file's n-th slot holds.
constexpr int kOperatorOfSlot[4] = {0, 2, 1, 3};

// 3 + the detune in -3..+3, as the chip counts it: up 0-3, down 1-3 as 5-7.
int ChipDetuneOfCentered(int centered) {
  if (centered < 0 || centered > 6) throw std::runtime_error("detune " + std::to_string(centered) + " is not 0-6");
  return centered >= 3 ? centered - 3 : 4 + (3 - centered);
}

void Need(bool holds, const std::string& what) {
  if (!holds) throw std::runtime_error(what);
}

// Fields out of the chip's seven registers 30-90 of an operator, as the register map draws them.
OperatorFields FromRegisters(const std::uint8_t* r) {
  OperatorFields f;
  f.detune = r[0] >> 4 & 7;
  f.multiple = r[0] & 15;
  f.total_level = r[1] & 127;
  f.rate_scaling = r[2] >> 6;
  f.attack_rate = r[2] & 31;
  f.amplitude_modulation = r[3] >> 7;
  f.decay_rate = r[3] & 31;
  f.sustain_rate = r[4] & 31;
  f.sustain_level = r[5] >> 4;
  f.release_rate = r[5] & 15;
  f.ssg_eg = r[6] & 15;
  return f;
}

}  // namespace

void ExpectSameFields(const PatchFields& read, const Ym2612Patch& patch, FormatHolds holds, const std::string& label) {
  EXPECT_EQ(read.algorithm, patch.algorithm()) << label;
  EXPECT_EQ(read.feedback, patch.feedback()) << label;
  for (int op = 0; op < 4; ++op) {
    const OperatorFields& f = read.operators[op];
    const std::string where = label + ", operator " + std::to_string(op + 1);
    EXPECT_EQ(f.multiple, patch.multiple(op)) << where;
    // Without a place for the chip's -0, it reads back as 0: the same pitch.
    const int detune = !holds.exact_detune && patch.detune(op) == 4 ? 0 : patch.detune(op);
    EXPECT_EQ(f.detune, detune) << where;
    EXPECT_EQ(f.total_level, patch.total_level(op)) << where;
    EXPECT_EQ(f.rate_scaling, patch.rate_scaling(op)) << where;
    EXPECT_EQ(f.attack_rate, patch.attack_rate(op)) << where;
    EXPECT_EQ(f.decay_rate, patch.decay_rate(op)) << where;
    EXPECT_EQ(f.sustain_rate, patch.sustain_rate(op)) << where;
    EXPECT_EQ(f.release_rate, patch.release_rate(op)) << where;
    EXPECT_EQ(f.sustain_level, patch.sustain_level(op)) << where;
    EXPECT_EQ(f.ssg_eg, holds.ssg_eg ? patch.ssg_eg(op) : -1) << where;
    EXPECT_EQ(f.amplitude_modulation, holds.amplitude_modulation ? patch.amplitude_modulation(op) : -1) << where;
  }
}

// TFI: algorithm, feedback, then 10 bytes a slot: MUL, DT (3-centred), TL, RS, AR, DR, SR, RR, SL, SSG-EG.
PatchFields ReadTfi(std::span<const std::uint8_t> bytes) {
  Need(bytes.size() == 42, "a TFI file is 42 bytes, not " + std::to_string(bytes.size()));
  PatchFields p;
  p.algorithm = bytes[0];
  p.feedback = bytes[1];
  for (int slot = 0; slot < 4; ++slot) {
    const std::uint8_t* b = bytes.data() + 2 + 10 * slot;
    OperatorFields& f = p.operators[kOperatorOfSlot[slot]];
    f.multiple = b[0];
    f.detune = ChipDetuneOfCentered(b[1]);
    f.total_level = b[2];
    f.rate_scaling = b[3];
    f.attack_rate = b[4];
    f.decay_rate = b[5];
    f.sustain_rate = b[6];
    f.release_rate = b[7];
    f.sustain_level = b[8];
    f.ssg_eg = b[9];
  }
  return p;
}

// DMP version 11: version, system, mode, FMS, FB, ALG, AMS, then 11 bytes a slot: MULT, TL, AR,
// DR, SL, RR, AM, RS, DT (3-centred), D2R, SSG-EG.
PatchFields ReadDmp(std::span<const std::uint8_t> bytes) {
  Need(bytes.size() == 51, "a DMP file of version 11 is 51 bytes, not " + std::to_string(bytes.size()));
  Need(bytes[0] == 0x0B && bytes[1] == 0x02 && bytes[2] == 0x01, "not a version-11 Genesis FM preset");
  Need(bytes[3] == 0 && bytes[6] == 0, "LFO sensitivities set");
  PatchFields p;
  p.feedback = bytes[4];
  p.algorithm = bytes[5];
  for (int slot = 0; slot < 4; ++slot) {
    const std::uint8_t* b = bytes.data() + 7 + 11 * slot;
    OperatorFields& f = p.operators[kOperatorOfSlot[slot]];
    f.multiple = b[0];
    f.total_level = b[1];
    f.attack_rate = b[2];
    f.decay_rate = b[3];
    f.sustain_level = b[4];
    f.release_rate = b[5];
    f.amplitude_modulation = b[6];
    f.rate_scaling = b[7];
    f.detune = ChipDetuneOfCentered(b[8]);
    f.sustain_rate = b[9];
    f.ssg_eg = b[10];
  }
  return p;
}

// FINS: magic, version, type (1: OPN), then features: 2-byte code, 16-bit length, data.
PatchFields ReadFui(std::span<const std::uint8_t> bytes) {
  const auto little = [&bytes](std::size_t at) { return bytes[at] | bytes[at + 1] << 8; };
  Need(bytes.size() >= 8 && std::memcmp(bytes.data(), "FINS", 4) == 0, "no FINS header");
  Need(little(4) < 224, "a version that has the FM block byte");
  Need(little(6) == 1, "not an FM (OPN) instrument");
  PatchFields p;
  bool fm = false;
  for (std::size_t at = 8; at < bytes.size();) {
    Need(at + 4 <= bytes.size(), "a feature's head past the end");
    const std::string code(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + 2));
    const std::size_t length = static_cast<std::size_t>(little(at + 2));
    const std::uint8_t* data = bytes.data() + at + 4;
    Need(at + 4 + length <= bytes.size(), "feature " + code + " past the end");
    if (code == "NA") {
      const void* end = std::memchr(data, 0, length);
      Need(end != nullptr, "a name without its 0");
      p.name.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - data));
    } else if (code == "FM") {
      Need(length == 4 + 4 * 8, "an FM feature of " + std::to_string(length) + " bytes");
      Need(data[0] == 0xF4, "not four operators, all on");
      p.algorithm = data[1] >> 4 & 7;
      p.feedback = data[1] & 7;
      Need(data[2] == 0, "LFO sensitivities set");
      Need((data[3] & 0x20) != 0, "not a four-operator instrument");
      constexpr int kChipDetune[8] = {7, 6, 5, 0, 1, 2, 3, 4};  // Furnace's 0-7
      for (int slot = 0; slot < 4; ++slot) {
        const std::uint8_t* b = data + 4 + 8 * slot;
        OperatorFields& f = p.operators[kOperatorOfSlot[slot]];
        Need((b[0] & 0x80) == 0 && (b[1] & 0x80) == 0 && (b[2] & 0x20) == 0 && (b[3] & 0x60) == 0 &&
                 (b[4] & 0x80) == 0 && (b[6] & 0xF0) == 0 && b[7] == 0,
             "an OPL or OPM field set");
        Need((b[4] >> 5 & 3) == 2, "volume scaling not left to Furnace");
        // The chip's own fields, its bits that are not the YM2612's checked clear above, but
        // for the detune, which Furnace counts its own way.
        f = FromRegisters(b);
        f.detune = kChipDetune[b[0] >> 4 & 7];
      }
      fm = true;
    } else {
      throw std::runtime_error("an unexpected feature " + code);
    }
    at += 4 + length;
  }
  Need(fm, "no FM feature");
  return p;
}

// VOPM: "@:n name", "LFO:", "CH: PAN FL CON AMS PMS SLOT NE", then M1, C1, M2, C2 (operators
// 1, 2, 3, 4): "AR D1R D2R RR D1L TL KS MUL DT1 DT2 AMS-EN", AMS-EN 0 or 128.
std::map<std::uint32_t, PatchFields> ReadOpm(const std::string& text) {
  std::map<std::uint32_t, PatchFields> voices;
  std::istringstream lines(text);
  PatchFields* voice = nullptr;
  int operators_read = 0;
  for (std::string line; std::getline(lines, line);) {
    Need(!line.empty() && line.back() == '\r', "a line without CR LF");
    line.pop_back();
    if (line.empty() || line.starts_with("//")) continue;
    if (line.starts_with("@:")) {
      Need(voice == nullptr || operators_read == 4, "a voice without its four operators");
      std::istringstream head(line.substr(2));
      std::uint32_t number = 0;
      head >> number;
      Need(!head.fail() && voices.count(number) == 0, "a voice number missing or twice: " + line);
      voice = &voices[number];
      std::getline(head >> std::ws, voice->name);
      operators_read = 0;
      continue;
    }
    Need(voice != nullptr, "a line before any voice: " + line);
    const std::string tag = line.substr(0, line.find(':'));
    std::istringstream values(line.substr(tag.size() + 1));
    std::vector<int> v;
    for (int value; values >> value;) v.push_back(value);
    Need(values.eof(), "a line that is not all numbers: " + line);
    if (tag == "LFO") {
      Need(v == std::vector<int>{0, 0, 0, 0, 0}, "the LFO set: " + line);
    } else if (tag == "CH") {
      Need(v.size() == 7 && v[0] == 192 && v[3] == 0 && v[4] == 0 && v[5] == 120 && v[6] == 0, "a channel line: " + line);
      voice->feedback = v[1];
      voice->algorithm = v[2];
    } else {
      const std::string names[4] = {"M1", "C1", "M2", "C2"};
      Need(operators_read < 4 && tag == names[operators_read], "operator " + names[operators_read] + " out of turn");
      Need(v.size() == 11 && v[9] == 0 && (v[10] == 0 || v[10] == 128), "an operator line: " + line);
      OperatorFields& f = voice->operators[operators_read++];
      f.attack_rate = v[0];
      f.decay_rate = v[1];
      f.sustain_rate = v[2];
      f.release_rate = v[3];
      f.sustain_level = v[4];
      f.total_level = v[5];
      f.rate_scaling = v[6];
      f.multiple = v[7];
      f.detune = v[8];
      f.amplitude_modulation = v[10] / 128;
    }
  }
  Need(voice == nullptr || operators_read == 4, "the last voice without its four operators");
  return voices;
}

// WOPN version 2: "WOPN2-B2NK\0", version (LE), melodic and drum bank counts (BE), LFO; 34
// bytes of names a bank; 128 instruments of 69 bytes a bank: name (32), note offset (BE),
// drum key, FB/ALG, LFO sensitivity, 7 registers a slot, sounding times held and released (BE).
WopnReading ReadWopn(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kHead = 11 + 2 + 2 + 2 + 1;
  constexpr std::size_t kInstrument = 69;
  Need(bytes.size() == kHead + 2 * 34 + 2 * 128 * kInstrument, "a bank of " + std::to_string(bytes.size()) + " bytes");
  Need(std::memcmp(bytes.data(), "WOPN2-B2NK\0", 11) == 0, "no WOPN2-B2NK magic");
  Need(bytes[11] == 2 && bytes[12] == 0, "not version 2");
  Need(bytes[13] == 0 && bytes[14] == 1 && bytes[15] == 0 && bytes[16] == 1, "not one bank of each");
  Need(bytes[17] == 0, "the LFO on");
  WopnReading bank;
  const char* first_name = reinterpret_cast<const char*>(bytes.data() + kHead);
  bank.name.assign(first_name, strnlen(first_name, 32));
  for (int b = 0; b < 2; ++b) Need(bytes[kHead + 34 * b + 32] == 0 && bytes[kHead + 34 * b + 33] == 0, "a bank select");
  for (std::size_t i = 0; i < 256; ++i) {
    const std::uint8_t* entry = bytes.data() + kHead + 2 * 34 + i * kInstrument;
    const int held = entry[65] << 8 | entry[66];
    const int released = entry[67] << 8 | entry[68];
    auto& place = i < 128 ? bank.melodic[i] : bank.drums[i - 128];
    if (held == 0 && released == 0) {
      for (std::size_t k = 0; k < kInstrument; ++k) Need(entry[k] == 0, "an empty place with bytes in it");
      continue;
    }
    Need(held != 0 && released != 0, "a sounding time of 0");
    Need(entry[32] == 0 && entry[33] == 0, "a note offset");
    Need(entry[36] == 0, "LFO sensitivities set");
    PatchFields p;
    p.name.assign(reinterpret_cast<const char*>(entry), strnlen(reinterpret_cast<const char*>(entry), 32));
    p.feedback = entry[35] >> 3 & 7;
    p.algorithm = entry[35] & 7;
    for (int slot = 0; slot < 4; ++slot) p.operators[kOperatorOfSlot[slot]] = FromRegisters(entry + 37 + 7 * slot);
    if (i >= 128) bank.drum_keys[i - 128] = entry[34];
    else Need(entry[34] == 0, "a drum key on a melodic instrument");
    place = p;
  }
  return bank;
}

}  // namespace korvane::testing
