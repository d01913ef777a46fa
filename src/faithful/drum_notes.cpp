#include "faithful/drum_notes.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "midi/midi_messages.h"

namespace korvane::faithful {

namespace {

// By white (0/1), then rate 0-3.
constexpr std::array<std::array<std::uint8_t, 4>, 2> kNoiseDrums = {{
    {48, 45, 41, 43},  // periodic: high tom, low tom, low floor tom, high floor tom
    {44, 40, 39, 46},  // white: pedal hi-hat, electric snare, hand clap, open hi-hat
}};

constexpr std::uint8_t kKick = 36;
constexpr std::uint8_t kSnare = 38;
// After the first three, from the dull end: crash, ride, side stick, toms, cowbell, cymbals...
constexpr std::array<std::uint8_t, 12> kFurtherDrums = {49, 51, 37, 50, 47, 56, 52, 55, 57, 53, 35, 54};
constexpr std::uint8_t kFirstPercussion = 60;  // bongos and on, to 81
constexpr std::uint8_t kLastPercussion = 81;

std::vector<std::uint8_t> FurtherDrums() {
  std::vector<std::uint8_t> notes(kFurtherDrums.begin(), kFurtherDrums.end());
  for (int note = kFirstPercussion; note <= kLastPercussion; ++note) notes.push_back(static_cast<std::uint8_t>(note));
  return notes;
}

}  // namespace

std::uint8_t NoiseDrumNote(bool white, int rate) { return kNoiseDrums[white ? 1 : 0][rate & 3]; }

std::vector<std::uint8_t> DacDrumNotes(const std::vector<DacSample>& samples) {
  // Distinct samples by content, each with the first of its plays.
  std::map<std::pair<std::uint64_t, std::uint32_t>, std::size_t> kinds;
  std::vector<std::size_t> kind_of(samples.size());
  std::vector<const DacSample*> distinct;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto [where, added] = kinds.try_emplace({samples[i].hash, samples[i].length}, distinct.size());
    if (added) distinct.push_back(&samples[i]);
    kind_of[i] = where->second;
  }
  // Ranked dull to bright; compared as crossings_a x length_b against crossings_b x length_a.
  std::vector<std::size_t> rank(distinct.size());
  for (std::size_t i = 0; i < rank.size(); ++i) rank[i] = i;
  std::stable_sort(rank.begin(), rank.end(), [&](std::size_t a, std::size_t b) {
    const auto brightness_a = std::uint64_t{distinct[a]->crossings} * std::max(distinct[b]->length, 1u);
    const auto brightness_b = std::uint64_t{distinct[b]->crossings} * std::max(distinct[a]->length, 1u);
    if (brightness_a != brightness_b) return brightness_a < brightness_b;
    return distinct[a]->length > distinct[b]->length;
  });
  std::vector<std::uint8_t> note_of_kind(distinct.size());
  const std::size_t n = rank.size();
  if (n > 0) note_of_kind[rank[0]] = kKick;
  if (n > 1) note_of_kind[rank[n - 1]] = midi::kClosedHiHat;
  if (n > 2) note_of_kind[rank[n / 2]] = kSnare;
  const std::vector<std::uint8_t> further = FurtherDrums();
  std::size_t next = 0;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    if (i == n / 2) continue;
    note_of_kind[rank[i]] = further[next++ % further.size()];
  }
  std::vector<std::uint8_t> notes(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) notes[i] = note_of_kind[kind_of[i]];
  return notes;
}

}  // namespace korvane::faithful
