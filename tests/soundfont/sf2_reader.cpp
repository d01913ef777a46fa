/*
 * Turns the bytes of a SoundFont into a ReadBank, stopping at the first rule they break. Read
 * splits the RIFF body into three lists and their chunks, then takes samples, instruments and
 * presets in that order, since instrument zones are checked against the sample count and presets
 * copy the zones of instruments already read. Check throws Broken, which ReadSoundFont turns into
 * false and a message. Chunks are views into the caller's bytes, which must outlive the reading.
 */
#include "sf2_reader.h"

#include <cstring>
#include <map>
#include <stdexcept>

namespace korvane::testing {

namespace {

// A type of its own, so that ReadSoundFont catches broken rules and lets other exceptions, such as
// a failed allocation, pass.
struct Broken : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void Check(bool ok, const std::string& what) {
  if (!ok) throw Broken(what);
}

// Little-endian: starts at the highest byte and shifts each lower one in below it, so 2C 01 gives
// 0x012C, 300. `n` is at most 4, what the result can hold.
std::uint32_t Le(std::span<const std::uint8_t> b, std::size_t at, int n) {
  Check(at + n <= b.size(), "read past the end");
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + i];
  return v;
}

struct Chunk {
  std::string tag;
  std::span<const std::uint8_t> body;
};

// The chunks of `b` in order, each padded to an even length.
std::vector<Chunk> Chunks(std::span<const std::uint8_t> b) {
  std::vector<Chunk> chunks;
  std::size_t at = 0;
  while (at < b.size()) {
    Check(at + 8 <= b.size(), "a chunk header cut short");
    const std::uint32_t size = Le(b, at + 4, 4);
    Check(at + 8 + size <= b.size(), "a chunk runs past its list");
    chunks.push_back({std::string(reinterpret_cast<const char*>(b.data() + at), 4), b.subspan(at + 8, size)});
    // The size field leaves the pad byte out: a body of 5 bytes moves `at` by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  // An odd last chunk without its pad byte leaves `at` one past the end, which ends the loop but
  // fails here.
  Check(at == b.size(), "a pad byte missing at the end");
  return chunks;
}

// The four bytes of the list's kind come before its chunks, so they are cut off and the result can
// go straight to Chunks.
std::span<const std::uint8_t> List(const Chunk& chunk, const char* kind) {
  Check(chunk.tag == "LIST", "expected LIST, found " + chunk.tag);
  Check(chunk.body.size() >= 4 && std::memcmp(chunk.body.data(), kind, 4) == 0, std::string("expected LIST ") + kind);
  return chunk.body.subspan(4);
}

std::string Name(std::span<const std::uint8_t> b, std::size_t at) {
  Check(at + 20 <= b.size(), "a name cut short");
  const char* p = reinterpret_cast<const char*>(b.data() + at);
  // A name that fills all 20 bytes has no zero after it, so the search is bounded by the field.
  const std::size_t length = strnlen(p, 20);
  return std::string(p, length);
}

std::string Text(const Chunk& chunk) {
  // The zero at the end keeps the string constructor below inside the body; text after an earlier
  // zero is dropped.
  Check(chunk.body.size() % 2 == 0 && !chunk.body.empty() && chunk.body.back() == 0,
        chunk.tag + " is no zero-terminated text of even length");
  return std::string(reinterpret_cast<const char*>(chunk.body.data()));
}

struct Gen {
  std::uint16_t oper, amount;
};
struct Bag {
  std::size_t gen, mod;
};

// `gens` and `mods` count the terminal records too. Indices that never fall and end at gens - 1
// are all in range, so ZoneGens can slice by them without checks of its own.
std::vector<Bag> Bags(const Chunk& chunk, std::size_t gens, std::size_t mods) {
  Check(chunk.body.size() % 4 == 0 && chunk.body.size() >= 4, chunk.tag + " is not whole records");
  std::vector<Bag> bags;
  for (std::size_t at = 0; at < chunk.body.size(); at += 4) {
    bags.push_back({Le(chunk.body, at, 2), Le(chunk.body, at + 2, 2)});
    if (bags.size() > 1) {
      Check(bags.back().gen >= bags[bags.size() - 2].gen, chunk.tag + ": generator indices fall");
      Check(bags.back().mod >= bags[bags.size() - 2].mod, chunk.tag + ": modulator indices fall");
    }
  }
  Check(bags.back().gen == gens - 1 && bags.back().mod == mods - 1, chunk.tag + ": its terminal bag names no terminal records");
  return bags;
}

std::vector<Gen> Gens(const Chunk& chunk) {
  Check(chunk.body.size() % 4 == 0 && chunk.body.size() >= 4, chunk.tag + " is not whole records");
  std::vector<Gen> gens;
  for (std::size_t at = 0; at < chunk.body.size(); at += 4)
    gens.push_back({static_cast<std::uint16_t>(Le(chunk.body, at, 2)), static_cast<std::uint16_t>(Le(chunk.body, at + 2, 2))});
  // The terminal record stays in the result, so its size includes it, as Bags expects.
  Check(gens.back().oper == 0 && gens.back().amount == 0, chunk.tag + ": no terminal record");
  return gens;
}

// Only the count is used, to check the bags; what the modulators hold is not read, save that the
// last must be ten zeros.
std::size_t Mods(const Chunk& chunk) {
  Check(chunk.body.size() % 10 == 0 && chunk.body.size() >= 10, chunk.tag + " is not whole records");
  for (std::size_t i = chunk.body.size() - 10; i < chunk.body.size(); ++i)
    Check(chunk.body[i] == 0, chunk.tag + ": no terminal record");
  return chunk.body.size() / 10;
}

constexpr std::uint16_t kKeyRange = 43, kInstrument = 41, kSampleId = 53;

// The generators of zone `z`, with the format's order held: the key range first, `last` last.
std::vector<Gen> ZoneGens(const std::vector<Bag>& bags, const std::vector<Gen>& gens, std::size_t z, std::uint16_t last,
                          const std::string& table) {
  // A zone runs up to where the next bag starts: with gen indices 0, 3 and 5, zone 0 holds
  // generators 0 to 2. `z + 1` must be a bag, which Read checks before calling.
  std::vector<Gen> zone(gens.begin() + bags[z].gen, gens.begin() + bags[z + 1].gen);
  Check(!zone.empty(), table + ": an empty zone");
  Check(zone.back().oper == last, table + ": a zone that does not end in its " + (last == kSampleId ? "sample" : "instrument"));
  for (std::size_t i = 0; i < zone.size(); ++i) {
    if (zone[i].oper == kKeyRange) Check(i == 0, table + ": a key range not first");
    if (i + 1 < zone.size()) Check(zone[i].oper != last, table + ": a sample or instrument before the zone's end");
  }
  return zone;
}

// Samples and presets are appended to `bank` as they pass, so it should start empty; after a throw
// it keeps what was read until then.
void Read(std::span<const std::uint8_t> bytes, ReadBank& bank) {
  Check(bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0, "no RIFF");
  Check(Le(bytes, 4, 4) + 8 == bytes.size(), "the RIFF size is not the file's");
  Check(std::memcmp(bytes.data() + 8, "sfbk", 4) == 0, "no sfbk");
  const std::vector<Chunk> top = Chunks(bytes.subspan(12));
  Check(top.size() == 3, "not three lists");

  const std::vector<Chunk> info = Chunks(List(top[0], "INFO"));
  Check(!info.empty() && info[0].tag == "ifil" && info[0].body.size() == 4, "ifil is not first");
  bank.major = static_cast<int>(Le(info[0].body, 0, 2));
  bank.minor = static_cast<int>(Le(info[0].body, 2, 2));
  for (const Chunk& c : info) {
    if (c.tag == "isng") bank.engine = Text(c);
    if (c.tag == "INAM") bank.name = Text(c);
  }
  Check(!bank.engine.empty() && !bank.name.empty(), "no isng or INAM");

  const std::vector<Chunk> sdta = Chunks(List(top[1], "sdta"));
  Check(sdta.size() == 1 && sdta[0].tag == "smpl" && sdta[0].body.size() % 2 == 0, "sdta holds no smpl alone");
  const std::span<const std::uint8_t> smpl = sdta[0].body;

  const std::vector<Chunk> pdta = Chunks(List(top[2], "pdta"));
  const char* order[] = {"phdr", "pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen", "shdr"};
  Check(pdta.size() == 9, "pdta does not hold nine tables");
  for (int i = 0; i < 9; ++i) Check(pdta[i].tag == order[i], std::string("pdta's table ") + order[i] + " out of place");

  // Samples.
  const Chunk& shdr = pdta[8];
  Check(shdr.body.size() % 46 == 0 && shdr.body.size() >= 46, "shdr is not whole records");
  const std::size_t samples = shdr.body.size() / 46 - 1;
  Check(Name(shdr.body, samples * 46) == "EOS", "shdr: no terminal record");
  const std::size_t points = smpl.size() / 2;
  for (std::size_t i = 0; i < samples; ++i) {
    const std::size_t at = i * 46;
    ReadSample s;
    s.name = Name(shdr.body, at);
    // Positions in smpl counted in points, not bytes; `end` is one past the last point.
    const std::uint32_t start = Le(shdr.body, at + 20, 4), end = Le(shdr.body, at + 24, 4);
    const std::uint32_t loop_start = Le(shdr.body, at + 28, 4), loop_end = Le(shdr.body, at + 32, 4);
    s.rate = Le(shdr.body, at + 36, 4);
    s.root_key = shdr.body[at + 40];
    // Stored as a signed byte: 0xFB is -5.
    s.correction = static_cast<std::int8_t>(shdr.body[at + 41]);
    Check(Le(shdr.body, at + 44, 2) == 1, s.name + ": not a mono sample");
    Check(start < end && end + 46 <= points, s.name + ": outside smpl, or without its 46 points after it");
    for (std::uint32_t p = end; p < end + 46; ++p) Check(Le(smpl, 2 * p, 2) == 0, s.name + ": points after it not zero");
    Check(start <= loop_start && loop_start <= loop_end && loop_end <= end, s.name + ": its loop outside it");
    Check(s.rate > 0 && s.root_key <= 127, s.name + ": no rate or a root key past 127");
    // If the sample before ends at 1000, this one starts at 1046 or later, past the zero points.
    if (i > 0) Check(start >= Le(shdr.body, (i - 1) * 46 + 24, 4) + 46, s.name + ": overlaps the sample before");
    for (std::uint32_t p = start; p < end; ++p) s.points.push_back(static_cast<std::int16_t>(Le(smpl, 2 * p, 2)));
    s.loop_start = loop_start - start;
    s.loop_end = loop_end - start;
    bank.samples.push_back(std::move(s));
  }

  // Instruments.
  const std::size_t imods = Mods(pdta[6]);
  const std::vector<Gen> igen = Gens(pdta[7]);
  const std::vector<Bag> ibag = Bags(pdta[5], igen.size(), imods);
  const Chunk& inst = pdta[4];
  Check(inst.body.size() % 22 == 0 && inst.body.size() >= 22, "inst is not whole records");
  const std::size_t instruments = inst.body.size() / 22 - 1;
  Check(Name(inst.body, instruments * 22) == "EOI", "inst: no terminal record");
  std::vector<std::string> instrument_names;
  std::vector<std::vector<ReadZone>> instrument_zones;
  for (std::size_t i = 0; i < instruments; ++i) {
    // Offset 42 is the next record's bag index, 22 + 20. For the last instrument that is the
    // terminal record's, so it needs no special case.
    const std::size_t first = Le(inst.body, i * 22 + 20, 2), next = Le(inst.body, i * 22 + 42, 2);
    Check(first <= next && next < ibag.size(), "inst: bag indices fall or run past ibag");
    instrument_names.push_back(Name(inst.body, i * 22));
    std::vector<ReadZone> zones;
    for (std::size_t z = first; z < next; ++z) {
      ReadZone zone;
      for (const Gen& g : ZoneGens(ibag, igen, z, kSampleId, "igen")) {
        switch (g.oper) {
          // Low byte the lowest key, high byte the highest: 0x4830 is keys 48 to 72.
          case kKeyRange: zone.low_key = g.amount & 0xFF; zone.high_key = g.amount >> 8; break;
          case kSampleId: zone.sample = g.amount; break;
          // The low two bits are the loop mode: 1 and 3 loop, 0 and 2 do not.
          case 54: zone.looped = (g.amount & 3) == 1 || (g.amount & 3) == 3; break;
          case 58: zone.root_key = g.amount; break;
          // A signed amount, though Gen keeps it unsigned: 0xD120 is 53536, read as -12000.
          case 38: zone.release = static_cast<std::int16_t>(g.amount); break;
          case 48: zone.attenuation = static_cast<std::int16_t>(g.amount); break;
          case 52: zone.fine_tune = static_cast<std::int16_t>(g.amount); break;
          case 56: zone.scale_tuning = static_cast<std::int16_t>(g.amount); break;
          default: break;
        }
      }
      Check(zone.low_key <= zone.high_key && zone.high_key <= 127, "igen: a key range upside down or past 127");
      Check(zone.sample < samples, "igen: a sample that is not there");
      zones.push_back(zone);
    }
    Check(!zones.empty(), instrument_names.back() + ": an instrument without zones");
    instrument_zones.push_back(std::move(zones));
  }

  // Presets.
  const std::size_t pmods = Mods(pdta[2]);
  const std::vector<Gen> pgen = Gens(pdta[3]);
  const std::vector<Bag> pbag = Bags(pdta[1], pgen.size(), pmods);
  const Chunk& phdr = pdta[0];
  Check(phdr.body.size() % 38 == 0 && phdr.body.size() >= 38, "phdr is not whole records");
  const std::size_t presets = phdr.body.size() / 38 - 1;
  Check(Name(phdr.body, presets * 38) == "EOP", "phdr: no terminal record");
  for (std::size_t i = 0; i < presets; ++i) {
    ReadPreset p;
    const std::size_t at = i * 38;
    p.name = Name(phdr.body, at);
    p.program = static_cast<int>(Le(phdr.body, at + 20, 2));
    p.bank = static_cast<int>(Le(phdr.body, at + 22, 2));
    Check(p.program <= 127 && p.bank <= 128, p.name + ": a program past 127 or a bank past 128");
    if (i > 0) {
      // Bank and program as one number: bank 0, program 127 is 127 and bank 1, program 0 is 128.
      // Strictly rising numbers hold both the order and that no two are alike.
      const int before = static_cast<int>(Le(phdr.body, at - 38 + 22, 2) * 128 + Le(phdr.body, at - 38 + 20, 2));
      Check(before < p.bank * 128 + p.program, p.name + ": presets out of order or two alike");
    }
    const std::size_t first = Le(phdr.body, at + 24, 2), next = Le(phdr.body, at + 38 + 24, 2);
    // Equal indices would mean no zone. `next` below pbag.size() makes sure that bag z + 1 exists
    // for ZoneGens.
    Check(first < next && next < pbag.size(), p.name + ": no zone, or bag indices past pbag");
    for (std::size_t z = first; z < next; ++z) {
      const std::vector<Gen> zone = ZoneGens(pbag, pgen, z, kInstrument, "pgen");
      Check(zone.back().amount < instruments, "pgen: an instrument that is not there");
      p.instrument = instrument_names[zone.back().amount];
      const std::vector<ReadZone>& zones = instrument_zones[zone.back().amount];
      p.zones.insert(p.zones.end(), zones.begin(), zones.end());
    }
    bank.presets.push_back(std::move(p));
  }
}

}  // namespace

// Linear search; the pointer goes into `presets` and lasts only until that vector changes or goes
// away.
const ReadPreset* ReadBank::Find(int bank_number, int program) const {
  for (const ReadPreset& preset : presets)
    if (preset.bank == bank_number && preset.program == program) return &preset;
  return nullptr;
}

// `error` is left alone on success; on failure `bank` may be partly filled.
bool ReadSoundFont(std::span<const std::uint8_t> bytes, ReadBank& bank, std::string& error) {
  try {
    Read(bytes, bank);
    return true;
  } catch (const Broken& broken) {
    error = broken.what();
    return false;
  }
}

}  // namespace korvane::testing
