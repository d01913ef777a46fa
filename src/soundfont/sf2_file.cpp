/*
 * Turns a bank held in memory into the complete bytes of a SoundFont file. The helpers append
 * little-endian numbers, fixed-width names and chunks to byte vectors, and Sf2Bytes joins these
 * from the inside out, since a chunk's length is written before its body. The sample data comes
 * first because building it also yields the start positions that the sample headers need later.
 * The tables refer to each other by index: a record gives only where its entries begin, and the
 * next record's start is where they end, so each table closes with a terminal record.
 */
#include "soundfont/sf2_file.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace korvane::soundfont {

namespace {

// The generators written, by their numbers in the format.
constexpr std::uint16_t kReleaseVolEnv = 38;
constexpr std::uint16_t kInstrumentGen = 41;
constexpr std::uint16_t kKeyRange = 43;
constexpr std::uint16_t kInitialAttenuation = 48;
constexpr std::uint16_t kFineTune = 52;
constexpr std::uint16_t kSampleId = 53;
constexpr std::uint16_t kSampleModes = 54;
constexpr std::uint16_t kScaleTuning = 56;
constexpr std::uint16_t kOverridingRootKey = 58;

constexpr std::uint16_t kLoopContinuously = 1;
constexpr std::uint16_t kMonoSample = 1;
constexpr std::size_t kNameBytes = 20;
constexpr std::size_t kGuardPoints = 46;  // zeros after each sample, for players' interpolation
// Must equal Zone's default release_timecents, or zones left at the default would gain a release
// generator.
constexpr int kNoRelease = -12000;

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void Put32(Bytes& out, std::uint32_t value) {
  Put16(out, static_cast<std::uint16_t>(value));
  Put16(out, static_cast<std::uint16_t>(value >> 16));
}
void PutTag(Bytes& out, const char* four) { out.insert(out.end(), four, four + 4); }
// A name in its 20 bytes, zero-padded; the last is always a zero.
void PutName(Bytes& out, const std::string& name) {
  char field[kNameBytes] = {};
  std::memcpy(field, name.data(), std::min(name.size(), kNameBytes - 1));
  out.insert(out.end(), field, field + kNameBytes);
}

// A chunk: its tag, its length, its bytes, a pad byte to an even length.
void PutChunk(Bytes& out, const char* tag, const Bytes& body) {
  PutTag(out, tag);
  // The length leaves out the pad byte, but an enclosing list counts it, as it is then part of
  // that list's body.
  Put32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() % 2) out.push_back(0);
}
// The kind counts toward the list's length: a body of 100 bytes is written with length 104.
void PutList(Bytes& out, const char* tag, const char* kind, const Bytes& body) {
  Bytes list;
  PutTag(list, kind);
  list.insert(list.end(), body.begin(), body.end());
  PutChunk(out, tag, list);
}

// A zero-terminated text of even length, as the INFO chunks hold them.
Bytes Text(const std::string& text) {
  Bytes bytes(text.begin(), text.end());
  bytes.push_back(0);
  if (bytes.size() % 2) bytes.push_back(0);
  return bytes;
}

// One record of a generator table. The amount is a raw 16-bit field, so signed values are stored
// in two's complement.
struct Generator {
  std::uint16_t oper;
  std::uint16_t amount;
};

// A zone's generators in the order the format asks: the key range first, the sample last;
// those at their defaults left out.
std::vector<Generator> GeneratorsOf(const Zone& zone, const Sample& sample) {
  std::vector<Generator> gens;
  // The low key goes in the low byte: keys 40 to 50 give 40 + 50 * 256 = 12840.
  gens.push_back({kKeyRange, static_cast<std::uint16_t>(zone.low_key | zone.high_key << 8)});
  // A release of -3600 timecents is stored as 61936, its two's complement in 16 bits.
  if (zone.release_timecents != kNoRelease)
    gens.push_back({kReleaseVolEnv, static_cast<std::uint16_t>(static_cast<std::int16_t>(zone.release_timecents))});
  if (zone.attenuation_cb != 0) gens.push_back({kInitialAttenuation, static_cast<std::uint16_t>(zone.attenuation_cb)});
  if (zone.fine_tune_cents != 0)
    gens.push_back({kFineTune, static_cast<std::uint16_t>(static_cast<std::int16_t>(zone.fine_tune_cents))});
  // Looping is decided by the sample, not the zone, so zones sharing a looped sample all loop.
  if (sample.loop) gens.push_back({kSampleModes, kLoopContinuously});
  if (zone.scale_tuning != 100) gens.push_back({kScaleTuning, static_cast<std::uint16_t>(zone.scale_tuning)});
  if (zone.root_key) gens.push_back({kOverridingRootKey, *zone.root_key});
  gens.push_back({kSampleId, static_cast<std::uint16_t>(zone.sample)});
  return gens;
}

void PutGenerator(Bytes& out, Generator gen) {
  Put16(out, gen.oper);
  Put16(out, gen.amount);
}
void PutBag(Bytes& out, std::size_t gen_index, std::size_t mod_index) {
  Put16(out, static_cast<std::uint16_t>(gen_index));
  Put16(out, static_cast<std::uint16_t>(mod_index));
}
void PutTerminalModulator(Bytes& out) { out.insert(out.end(), 10, 0); }

// Fills `starts` with each sample's first point, counted in points and not bytes, guard points
// included: after a first sample of 100 points the second starts at 146.
Bytes SampleData(const Bank& bank, std::vector<std::uint32_t>& starts) {
  Bytes data;
  std::size_t total = 0;
  for (const Sample& sample : bank.samples) total += sample.points.size() + kGuardPoints;
  data.reserve(total * 2);
  for (const Sample& sample : bank.samples) {
    starts.push_back(static_cast<std::uint32_t>(data.size() / 2));
    for (std::int16_t point : sample.points) Put16(data, static_cast<std::uint16_t>(point));
    data.insert(data.end(), kGuardPoints * 2, 0);
  }
  return data;
}

}  // namespace

std::vector<std::uint8_t> Sf2Bytes(const Bank& bank) {
  Bytes info;
  Bytes version;
  Put16(version, 2);
  Put16(version, 4);
  PutChunk(info, "ifil", version);
  PutChunk(info, "isng", Text("EMU8000"));
  PutChunk(info, "INAM", Text(bank.name.empty() ? "korvane" : bank.name));
  PutChunk(info, "ISFT", Text("korvane"));

  std::vector<std::uint32_t> starts;
  Bytes sdta;
  PutChunk(sdta, "smpl", SampleData(bank, starts));

  // phdr, pbag, pmod, pgen: one zone a preset, naming its instrument.
  std::vector<std::size_t> order(bank.presets.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Presets equal in bank and program keep the bank's order, as the sort is stable.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const Preset& x = bank.presets[a];
    const Preset& y = bank.presets[b];
    return x.bank != y.bank ? x.bank < y.bank : x.program < y.program;
  });
  Bytes phdr, pbag, pmod, pgen;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Preset& preset = bank.presets[order[i]];
    PutName(phdr, preset.name);
    Put16(phdr, preset.program);
    Put16(phdr, preset.bank);
    // With one zone a preset and one generator a zone, the sorted position i serves as both bag
    // index and generator index. A second generator or zone would need running counts, as the
    // instruments have below.
    Put16(phdr, static_cast<std::uint16_t>(i));
    Put32(phdr, 0);  // library, genre, morphology: reserved
    Put32(phdr, 0);
    Put32(phdr, 0);
    PutBag(pbag, i, 0);
    PutGenerator(pgen, {kInstrumentGen, static_cast<std::uint16_t>(preset.instrument)});
  }
  PutName(phdr, "EOP");
  Put16(phdr, 0);
  Put16(phdr, 0);
  // Closes the last preset's range of bags; the 12 zero bytes after it stand for the three
  // reserved fields.
  Put16(phdr, static_cast<std::uint16_t>(order.size()));
  phdr.insert(phdr.end(), 12, 0);
  PutBag(pbag, order.size(), 0);
  PutTerminalModulator(pmod);
  PutGenerator(pgen, {0, 0});

  // inst, ibag, imod, igen: the instruments' zones.
  Bytes inst, ibag, imod, igen;
  std::size_t bags = 0;
  std::size_t gens = 0;
  for (const Instrument& instrument : bank.instruments) {
    PutName(inst, instrument.name);
    // Bags written so far, so instruments of 2 and 3 zones start at 0 and 2, and the terminal
    // record holds 5.
    Put16(inst, static_cast<std::uint16_t>(bags));
    for (const Zone& zone : instrument.zones) {
      // Taken before the zone's generators are written. They must be counted one by one, as their
      // number varies with the defaults left out.
      PutBag(ibag, gens, 0);
      ++bags;
      for (Generator gen : GeneratorsOf(zone, bank.samples[zone.sample])) {
        PutGenerator(igen, gen);
        ++gens;
      }
    }
  }
  PutName(inst, "EOI");
  Put16(inst, static_cast<std::uint16_t>(bags));
  PutBag(ibag, gens, 0);
  PutTerminalModulator(imod);
  PutGenerator(igen, {0, 0});

  Bytes shdr;
  for (std::size_t i = 0; i < bank.samples.size(); ++i) {
    const Sample& sample = bank.samples[i];
    const std::uint32_t start = starts[i];
    // One past the last point, which is the first guard point.
    const auto end = static_cast<std::uint32_t>(start + sample.points.size());
    PutName(shdr, sample.name);
    Put32(shdr, start);
    Put32(shdr, end);
    // Loop points are relative to the sample in memory but to the whole sample data in the file: a
    // loop of 10 to 60 in a sample starting at 146 becomes 156 to 206. Without a loop the sample's
    // own bounds fill the fields, and no zone asks for looping.
    Put32(shdr, sample.loop ? start + sample.loop->first : start);
    Put32(shdr, sample.loop ? start + sample.loop->second : end);
    Put32(shdr, sample.rate);
    shdr.push_back(sample.root_key);
    // A sample sounding 7 cents sharp stores -7, as the byte 249.
    shdr.push_back(static_cast<std::uint8_t>(-sample.correction_cents));  // the cents the player adds
    Put16(shdr, 0);
    Put16(shdr, kMonoSample);
  }
  PutName(shdr, "EOS");
  // The 20-byte name and 26 zeros make up the 46 bytes of a sample header.
  shdr.insert(shdr.end(), 26, 0);

  // The format fixes the order of these nine tables, and of the three lists below.
  Bytes pdta;
  PutChunk(pdta, "phdr", phdr);
  PutChunk(pdta, "pbag", pbag);
  PutChunk(pdta, "pmod", pmod);
  PutChunk(pdta, "pgen", pgen);
  PutChunk(pdta, "inst", inst);
  PutChunk(pdta, "ibag", ibag);
  PutChunk(pdta, "imod", imod);
  PutChunk(pdta, "igen", igen);
  PutChunk(pdta, "shdr", shdr);

  Bytes body;
  PutList(body, "LIST", "INFO", info);
  PutList(body, "LIST", "sdta", sdta);
  PutList(body, "LIST", "pdta", pdta);
  Bytes file;
  PutList(file, "RIFF", "sfbk", body);
  return file;
}

}  // namespace korvane::soundfont
