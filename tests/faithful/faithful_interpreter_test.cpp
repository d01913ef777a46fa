// The faithful interpreter's timeline: which waits record a voice, and the state they record.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "faithful/faithful_interpreter.h"

namespace korvane::faithful {
namespace {

constexpr std::uint64_t kFrame = kSamplesPerFrame;
constexpr float kF1000Block4 = 6762.46f;  // cents: 1000 x 7670453 / (144 x 2^17) = 406.4 Hz
constexpr float kF1012Block4 = 6783.11f;

// FM voice 0-5 through its port and slot: F-number 1000 in block 4, algorithm 0 (operator 4
// alone heard) at total level 32 (-24 dB) over modulators at 8, keyed on.
void Play(FaithfulInterpreter& chip, int voice) {
  const auto port = static_cast<std::uint8_t>(voice / 3);
  const auto slot = static_cast<std::uint8_t>(voice % 3);
  chip.FmWrite(port, 0xA4 + slot, 0x23);
  chip.FmWrite(port, 0xA0 + slot, 0xE8);
  for (const std::uint8_t modulator : {0x40, 0x44, 0x48}) chip.FmWrite(port, modulator + slot, 0x08);
  chip.FmWrite(port, 0x4C + slot, 0x20);
  chip.FmWrite(0, 0x28, static_cast<std::uint8_t>(0xF0 | (voice < 3 ? voice : voice + 1)));
}

// A voice's records, in order.
std::vector<VoiceRecord> RecordsOf(const VoiceTimeline& timeline, int voice) {
  std::vector<VoiceRecord> records;
  for (const VoiceRecord& record : timeline.voices[voice]) records.push_back(record);
  return records;
}

// All six FM voices playing, each with its first record at sample 0.
void PlayAll(FaithfulInterpreter& chip) {
  for (int voice = kFm1; voice < kFm1 + kFmChannels; ++voice) Play(chip, voice);
  chip.Wait(kFrame);
}

TEST(FaithfulInterpreter, RegistersChangedBetweenWaitsAreRecorded) {
  struct Case {
    std::uint8_t port, reg, data;
    int voice;
    bool recorded;  // a second record, at the next wait, with:
    bool sounding;
    float cents, level_db;
  };
  const Case cases[] = {
      {0, 0x4D, 0x30, 1, true, true, kF1000Block4, -36},  // the carrier's level
      {1, 0x4E, 0x10, 5, true, true, kF1000Block4, -12},  // port 1's, the last slot
      {1, 0xA0, 0xF4, 3, true, true, kF1012Block4, -24},  // the frequency's low byte
      {0, 0xB2, 0x07, 2, true, true, kF1000Block4, -6},   // algorithm 7: all four heard
      {1, 0xB5, 0x00, 4, true, false, 0, 0},              // no output: silent
      {0, 0x41, 0x10, 1, false, true, 0, 0},              // a modulator's level: the same state
      {1, 0xA4, 0x24, 3, false, true, 0, 0},              // the high byte, only latched
  };
  // A GYM log's writes are looked at once every voice has a record, a VGM log's compared.
  for (const LogFormat format : {LogFormat::kGym, LogFormat::kVgm}) {
    for (const Case& c : cases) {
      FaithfulInterpreter chip;
      LogInfo info;
      info.format = format;
      chip.Begin(info);
      PlayAll(chip);
      chip.FmWrite(c.port, c.reg, c.data);
      chip.Wait(kFrame);
      const std::vector<VoiceRecord> records = RecordsOf(chip.Finish(), c.voice);
      ASSERT_FALSE(records.empty());
      const VoiceRecord& last = records.back();
      SCOPED_TRACE(::testing::Message() << (format == LogFormat::kGym ? "gym " : "vgm ") << std::hex << int(c.port)
                                        << " " << int(c.reg));
      if (!c.recorded) {
        EXPECT_EQ(last.sample, 0u);
        continue;
      }
      EXPECT_EQ(last.sample, kFrame);
      EXPECT_EQ(last.sounding, c.sounding);
      EXPECT_NEAR(last.cents, c.cents, 0.01);
      EXPECT_EQ(last.level_db, c.level_db);
    }
  }
}

TEST(FaithfulInterpreter, AVoicesFirstRecordComesWithItsFirstChangeEvenUndone) {
  FaithfulInterpreter chip;
  chip.FmWrite(0, 0x42, 0x10);  // FM 3's first operator...
  chip.FmWrite(0, 0x42, 0x00);  // ...and back, before the wait
  chip.Wait(kFrame);
  chip.FmWrite(0, 0x4C, 0x00);  // FM 1's carrier, at the level it had: no change
  chip.Wait(kFrame);
  const VoiceTimeline& timeline = chip.Finish();
  const std::vector<VoiceRecord> third = RecordsOf(timeline, 2);
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(third[0].sample, 0u);
  EXPECT_FALSE(third[0].sounding);
  EXPECT_TRUE(RecordsOf(timeline, 0).empty());
  // Once recorded, a change undone before the wait leaves the state as it was: no record.
  FaithfulInterpreter heard;
  PlayAll(heard);
  heard.FmWrite(0, 0x4E, 0x10);
  heard.FmWrite(0, 0x4E, 0x20);
  heard.Wait(kFrame);
  EXPECT_EQ(RecordsOf(heard.Finish(), 2).size(), 1u);
}

TEST(FaithfulInterpreter, APatchWrittenBetweenStrikesIsLookedAtAgain) {
  struct Step {
    std::uint8_t reg, data;
    std::uint32_t patch;  // the patch FM 1's next strike finds
  };
  const Step steps[] = {
      {0x30, 0x71, 1},  // detune and multiple: another sound
      {0x30, 0x00, 0},  // back: the first again
      {0x30, 0x00, 0},  // written again, alike
      {0x4C, 0x60, 0},  // the carrier's level: the same sound, softer
      {0x40, 0x10, 2},  // a modulator's: another sound
  };
  // With FM 1 the only voice heard, and with all six.
  for (const bool all : {false, true}) {
    FaithfulInterpreter chip;
    if (all) {
      PlayAll(chip);
    } else {
      Play(chip, 0);
      chip.Wait(kFrame);
    }
    for (const Step& step : steps) {
      chip.FmWrite(0, step.reg, step.data);
      chip.FmWrite(0, 0x28, 0x00);
      chip.FmWrite(0, 0x28, 0xF0);
      chip.Wait(kFrame);
    }
    std::vector<std::uint32_t> found;
    for (const VoiceRecord& record : RecordsOf(chip.Finish(), kFm1))
      if (record.strike) found.push_back(record.patch);
    ASSERT_EQ(found.size(), std::size(steps) + 1) << "all " << all;
    for (std::size_t i = 0; i < std::size(steps); ++i) EXPECT_EQ(found[i + 1], steps[i].patch) << "all " << all << ", step " << i;
  }
  // A voice struck with its patch's registers as at reset, never written, finds that patch too.
  FaithfulInterpreter chip;
  chip.FmWrite(0, 0xA4, 0x23);
  chip.FmWrite(0, 0xA0, 0xE8);
  chip.FmWrite(0, 0x28, 0xF0);
  chip.Wait(kFrame);
  const VoiceTimeline& timeline = chip.Finish();
  ASSERT_EQ(timeline.patches.size(), 1u);
  const std::vector<VoiceRecord> records = RecordsOf(timeline, kFm1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].strike);
  EXPECT_EQ(records[0].patch, 0u);
}

TEST(FaithfulInterpreter, APlacedSampleKeepsTheBytesOfItsLongestPlayAlone) {
  FaithfulInterpreter chip;
  chip.FmWrite(0, 0x2B, 0x80);  // the DAC on
  auto play = [&](std::uint64_t origin, std::size_t bytes) {
    chip.DacSampleStart(origin, 8000);
    for (std::size_t i = 0; i < bytes; ++i) {
      chip.FmWrite(0, 0x2A, i % 2 != 0 ? 0x20 : 0xE0);
      chip.Wait(5);
    }
    chip.Wait(kFrame);
  };
  play(0, 300);
  for (int n = 0; n < 1000; ++n) play(0, 300);  // the same again: nothing more kept
  play(0, 200);                                  // shorter
  play(5000, 100);                               // another place
  play(0, 400);                                  // longer: its bytes tell the pitch now
  const VoiceTimeline& timeline = chip.Finish();
  ASSERT_EQ(timeline.dac.size(), 1004u);
  EXPECT_EQ(timeline.dac_bytes.size(), 300u + 100u + 400u);
  struct Kept {
    std::size_t play;
    std::uint32_t bytes;
  };
  for (const Kept& k : {Kept{0, 300}, Kept{1, 0}, Kept{1000, 0}, Kept{1001, 0}, Kept{1002, 100}, Kept{1003, 400}}) {
    const DacSample sample = timeline.dac[k.play];
    EXPECT_EQ(sample.kept, k.bytes) << "play " << k.play;
    if (k.bytes == 0) continue;
    EXPECT_EQ(timeline.dac_bytes[sample.kept_at], 0xE0) << "play " << k.play;
    EXPECT_EQ(timeline.dac_bytes[sample.kept_at + k.bytes - 1], 0x20) << "play " << k.play;
  }
}

}  // namespace
}  // namespace korvane::faithful
