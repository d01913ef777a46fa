// Patches told apart by their sound and numbered in order of first use, however many a log has.
#include <gtest/gtest.h>

#include <cstdint>

#include "faithful/faithful_interpreter.h"
#include "faithful/track_builder.h"
#include "midi/midi_file.h"
#include "midi/midi_output.h"
#include "midi_reader.h"
#include "timeline_song.h"

namespace korvane::faithful {
namespace {

constexpr std::uint64_t kFrame = kSamplesPerFrame;

// FM 1 keyed off then on again: a strike, where the voice's patch is looked up.
void Strike(FaithfulInterpreter& chip) {
  chip.FmWrite(0, 0x28, 0x00);
  chip.FmWrite(0, 0x28, 0xF0);
  chip.Wait(kFrame);
}

void Pitch(FaithfulInterpreter& chip) {
  chip.FmWrite(0, 0xA4, 0x22);
  chip.FmWrite(0, 0xA0, 0x69);
}

TEST(PatchNumbers, OnlyTheCarriersLevelsAreNoPartOfTheSound) {
  FaithfulInterpreter chip;
  Pitch(chip);
  chip.FmWrite(0, 0xB0, 0x04);  // algorithm 4: operators 2 and 4 heard, 1 and 3 modulate
  struct Step {
    std::uint8_t reg, data;
    std::uint32_t patch;  // the patch the next strike finds
  };
  const Step steps[] = {
      {0x40, 0x20, 0},  // operator 1's level, the first patch
      {0x4C, 0x7F, 0},  // operator 4 (slot 4) is a carrier: the same sound, softer
      {0x48, 0x10, 0},  // operator 2 (slot 3) too
      {0x44, 0x21, 1},  // operator 3 (slot 2) modulates: another sound
      {0x44, 0x00, 0},  // back to the first, found again
      {0x40, 0x20, 0},  // unchanged: no new look
      {0x44, 0x21, 1},  // the second again
      {0xB0, 0x05, 2},  // algorithm 5 hears operator 3: its level no longer counts...
      {0x44, 0x00, 2},  // ...so this is the same patch
      {0x30, 0x71, 3},  // detune and multiple count
  };
  for (const Step& step : steps) {
    chip.FmWrite(0, step.reg, step.data);
    Strike(chip);
  }
  const VoiceTimeline& timeline = chip.Finish();
  ASSERT_EQ(timeline.patches.size(), 4u);
  std::vector<std::uint32_t> found;
  for (const VoiceRecord& record : timeline.voices[kFm1])
    if (record.strike) found.push_back(record.patch);
  ASSERT_EQ(found.size(), std::size(steps));
  for (std::size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i], steps[i].patch) << "step " << i;
}

TEST(PatchNumbers, NoWrapPastSixtyFiveThousandPatches) {
  // 65,538 distinct patches: multiples and detunes of three operators give 2^21 of them.
  constexpr std::uint32_t kPatches = 65'538;
  FaithfulInterpreter chip;
  Pitch(chip);
  for (std::uint32_t n = 0; n < kPatches; ++n) {
    chip.FmWrite(0, 0x30, static_cast<std::uint8_t>(n & 0x7F));
    chip.FmWrite(0, 0x34, static_cast<std::uint8_t>(n >> 7 & 0x7F));
    chip.FmWrite(0, 0x38, static_cast<std::uint8_t>(n >> 14 & 0x7F));
    Strike(chip);
  }
  chip.FmWrite(0, 0x30, 0x00);  // the first again
  chip.FmWrite(0, 0x34, 0x00);
  chip.FmWrite(0, 0x38, 0x00);
  Strike(chip);
  VoiceTimeline& timeline = chip.Finish();
  ASSERT_EQ(timeline.patches.size(), kPatches);
  const auto& records = timeline.voices[kFm1];
  EXPECT_EQ(records[records.size() - 2].patch, kPatches - 1);
  EXPECT_EQ(records.back().patch, 0u);

  // The track names each patch by its own number: "patch 65537" is not "patch 1".
  std::vector<TrackWriter> tracks = BuildTracks(timeline, LogInfo{}, {.tempo = TempoMode::kFrames, .programs = ProgramMode::kOrder}, "test");
  MemoryOutput output;
  MidiFileWriter file(output, "test.mid");
  ASSERT_TRUE(file.WriteTracks(kFormat, kTicksPerQuarter, tracks));
  const auto midi = testing::ReadMidi(output.bytes());
  std::vector<std::string> names;
  for (const auto& event : midi.tracks[1])
    if (event.status == 0xFF && event.meta == 0x04) names.push_back(event.text);
  ASSERT_EQ(names.size(), kPatches + 1);
  EXPECT_EQ(names[65'536], "patch 65537");
  EXPECT_EQ(names[kPatches - 1], "patch 65538");
  EXPECT_EQ(names.back(), "patch 1");
}

}  // namespace
}  // namespace korvane::faithful
