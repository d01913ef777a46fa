// FM patches rendered by Game_Music_Emu: a sine-like carrier and a bright feedback patch, their pitch, loop and release.
#include <gtest/gtest.h>

#include <cmath>

#include "chips/ym2612_registers.h"
#include "soundfont/fm_render.h"

namespace korvane {
namespace {

// Channel 1's patch: algorithm 7 (every operator heard), only operator `heard` (0-3) sounding
// with `feedback` (operator 1's alone), attack at once, held at full level, released at `release`,
// each operator at `multiple` (0 a half) of the channel's frequency.
Ym2612Patch OneOperator(int heard, int feedback, int release, int multiple = 1) {
  Ym2612Registers chip;
  for (int op = 0; op < kOperators; ++op) {
    const std::uint8_t at = kOperatorOffset[op];
    chip.Write(0, kDetuneMultipleBase + at, static_cast<std::uint8_t>(multiple));
    chip.Write(0, kTotalLevelBase + at, op == heard ? 0 : 127);
    chip.Write(0, kRateScalingAttackBase + at, 31);
    chip.Write(0, kDecayBase + at, 0);
    chip.Write(0, kSustainRateBase + at, 0);
    chip.Write(0, kSustainReleaseBase + at, static_cast<std::uint8_t>(release));  // sustain level 0
  }
  chip.Write(0, kFeedbackAlgorithmBase, static_cast<std::uint8_t>(feedback << 3 | 7));
  return chip.patch(0);
}

double Correlation(std::span<const std::int16_t> points, std::size_t lag, std::size_t length) {
  double sum = 0;
  for (std::size_t i = 0; i < length; ++i) sum += static_cast<double>(points[i]) * points[i + lag];
  return sum;
}

// The pitch of `points` near `near_hz`: the best lag within a fifth of its period, then the best
// about twenty times that lag, for a measure to a few parts in ten thousand.
double PitchHz(std::span<const std::int16_t> points, double near_hz, double rate) {
  const double period = rate / near_hz;
  constexpr std::size_t kLength = 2048;
  std::size_t best = 0;
  for (auto lag = static_cast<std::size_t>(period * 0.8); lag <= static_cast<std::size_t>(period * 1.25); ++lag)
    if (best == 0 || Correlation(points, lag, kLength) > Correlation(points, best, kLength)) best = lag;
  // As many periods as the points hold, up to twenty.
  const int kPeriods = static_cast<int>(std::min<std::size_t>(20, (points.size() - kLength) / (best + 1) - 1));
  const std::size_t coarse = kPeriods * best;
  std::size_t fine = coarse;
  for (std::size_t lag = coarse - kPeriods; lag <= coarse + kPeriods; ++lag)
    if (Correlation(points, lag, kLength) > Correlation(points, fine, kLength)) fine = lag;
  return kPeriods * rate / static_cast<double>(fine);
}

// The points on both sides of the loop's end, as a player plays them (the loop's last points,
// then its first) against those the chip played there (the same last points, then the ones
// after the end): how far, relative to the signal's level, the two depart.
double LoopSeam(const soundfont::Sample& sample) {
  const auto [start, end] = *sample.loop;
  double diff = 0, level = 0;
  for (int i = -32; i < 8; ++i) {
    const double looped = sample.points[start + i];  // before the start: what precedes it, as the end's
    const double unlooped = sample.points[end + i];
    diff += (looped - unlooped) * (looped - unlooped);
    level += unlooped * unlooped;
  }
  return std::sqrt(diff / std::max(level, 1.0));
}

// The share of the signal's energy in its point-to-point changes: higher for a brighter sound.
double Brightness(std::span<const std::int16_t> points) {
  double change = 0, energy = 0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const double d = static_cast<double>(points[i]) - points[i - 1];
    change += d * d;
    energy += static_cast<double>(points[i]) * points[i];
  }
  return change / std::max(energy, 1.0);
}

TEST(FmRender, TwoPatchesOfKnownSound) {
  struct Case {
    const char* what;
    Ym2612Patch patch;
    int key;
    double sounding_cents = 0;  // as the MIDI file's keys have it
    LogFormat player = LogFormat::kVgm;
  };
  const Case cases[] = {
      {"sine-like carrier alone, A4", OneOperator(3, 0, 15), 69},
      {"sine-like carrier alone, C3", OneOperator(3, 0, 15), 48},
      {"bright feedback, A4", OneOperator(0, 5, 15), 69},
      // Its key an octave below its channel's: the channel plays A3 for it to sound A3.
      {"sine-like carrier at half its channel's frequency, A3", OneOperator(3, 0, 15, 0), 57, -1200},
      // The same notes as Game_Music_Emu's GYM player plays them: the log made as a GYM log.
      {"sine-like carrier alone, A4, GYM", OneOperator(3, 0, 15), 69, 0, LogFormat::kGym},
      {"bright feedback, A4, GYM", OneOperator(0, 5, 15), 69, 0, LogFormat::kGym},
  };
  double sine_brightness = 0, bright_vgm = 0;
  for (const Case& c : cases) {
    auto rendered = soundfont::RenderFmNote(c.patch, c.key, false, c.sounding_cents, c.player);
    ASSERT_TRUE(rendered) << c.what << ": " << rendered.error().Message();
    const soundfont::Sample& sample = rendered->sample;
    EXPECT_EQ(sample.root_key, c.key) << c.what;
    EXPECT_EQ(sample.rate, 44100u) << c.what;
    ASSERT_TRUE(sample.loop) << c.what;
    const auto [start, end] = *sample.loop;
    // The loop lies inside the data, with points after it for the players' interpolation.
    EXPECT_LT(start, end) << c.what;
    EXPECT_LE(end + 8, sample.points.size()) << c.what;
    ASSERT_GE(start, 32u) << c.what;
    // Its pitch: the key's, less what the F-number's rounding puts in the correction.
    const std::span<const std::int16_t> loop(sample.points.data() + start, end - start);
    const double key_hz = 440 * std::exp2((c.key - 69) / 12.0);
    const double heard_hz = key_hz * std::exp2(sample.correction_cents / 1200.0);
    EXPECT_NEAR(PitchHz(loop, key_hz, 44100) / heard_hz, 1.0, 0.002) << c.what;
    EXPECT_LE(std::abs(sample.correction_cents), 5) << c.what;
    // Seamless: the waveform goes on across the loop's end as the chip's did (to a fraction of a
    // point's phase, which the bright patch's steep edges show most).
    EXPECT_LT(LoopSeam(sample), 0.2) << c.what;  // a loop that broke it would be about 1
    // A held sine at full level; its release at rate 15 a few milliseconds.
    EXPECT_LT(rendered->release_timecents, -3600) << c.what;
    if (c.key == 69 && sine_brightness == 0) sine_brightness = Brightness(loop);
    if (std::string(c.what).starts_with("bright")) {
      EXPECT_GT(Brightness(loop), 4 * sine_brightness) << c.what;
      // The GYM player filters its FM more: the same patch duller there.
      if (c.player == LogFormat::kVgm) bright_vgm = Brightness(loop);
      else EXPECT_LT(Brightness(loop), 0.9 * bright_vgm) << c.what;
    }
  }
}

TEST(FmRender, ASlowReleaseIsASlowEnvelope) {
  auto fast = soundfont::RenderFmNote(OneOperator(3, 0, 15), 60);
  auto slow = soundfont::RenderFmNote(OneOperator(3, 0, 3), 60);
  ASSERT_TRUE(fast && slow);
  // Release rate 3 falls about 2^-12 as fast as 15 at the chip's rates: seconds against
  // milliseconds; the render measures it over its release, so only the order is held here.
  EXPECT_GT(slow->release_timecents, fast->release_timecents + 2400);
  EXPECT_GT(slow->release_timecents, 0);  // over a second
}

TEST(PsgRender, TheSquaresPeriodIsTheTonesAtItsRoot) {
  struct Case {
    int key;
    int period;  // the tone's: 3,579,545 / (32 x the key's frequency), rounded
  };
  for (const Case c : {Case{69, 254}, Case{45, 1017}, Case{93, 64}}) {
    auto rendered = soundfont::RenderPsgSquare(c.key);
    ASSERT_TRUE(rendered) << rendered.error().Message();
    const soundfont::Sample& square = *rendered;
    EXPECT_EQ(square.root_key, c.key);
    ASSERT_TRUE(square.loop) << c.key;
    const auto [start, end] = *square.loop;
    const double tone_hz = 3579545.0 / (32 * c.period);
    const double key_hz = 440 * std::exp2((c.key - 69) / 12.0);
    // The correction says how far the tone's period puts it from the key.
    EXPECT_NEAR(square.correction_cents, 1200 * std::log2(tone_hz / key_hz), 2.0) << c.key;
    const std::span<const std::int16_t> loop(square.points.data() + start, end - start);
    EXPECT_NEAR(PitchHz(loop, key_hz, 44100) / tone_hz, 1.0, 0.002) << c.key;
    // High about half of each period: a square, not a pulse.
    std::size_t high = 0;
    for (std::int16_t p : loop) high += p > 0;
    EXPECT_NEAR(static_cast<double>(high) / loop.size(), 0.5, 0.06) << c.key;
    EXPECT_LT(LoopSeam(square), 0.2) << c.key;
  }
}

// The correlation of `points` with themselves `lag` later, 1 for a sound repeating so.
double SelfSimilarity(std::span<const std::int16_t> points, std::size_t lag) {
  const std::size_t length = points.size() - lag;
  return Correlation(points, lag, length) / std::max(Correlation(points, 0, length), 1.0);
}

TEST(PsgRender, TheNoisesAreTheChipsAtTheirRates) {
  struct Case {
    bool white;
    int rate;
    int tone3_period;
  };
  const Case cases[] = {{false, 0, 0}, {true, 0, 0}, {true, 3, 0}, {true, 3, 0x40}};
  std::vector<soundfont::Sample> noises;
  for (const Case& c : cases) {
    auto rendered = soundfont::RenderPsgNoise(c.white, c.rate, c.tone3_period);
    ASSERT_TRUE(rendered) << rendered.error().Message();
    ASSERT_TRUE(rendered->loop);
    EXPECT_LT(rendered->loop->first, rendered->loop->second);
    EXPECT_LE(rendered->loop->second, rendered->points.size());
    EXPECT_EQ(rendered->root_key, 60);
    noises.push_back(std::move(*rendered));
  }
  // Periodic noise is one step in 16: at rate 0 (3,579,545 / 512 steps a second) it repeats every
  // 16 x 512 / 3,579,545 s, 100.9 points; white noise does not.
  const auto loop = [](const soundfont::Sample& s) {
    return std::span<const std::int16_t>(s.points.data() + s.loop->first, s.loop->second - s.loop->first);
  };
  EXPECT_GT(SelfSimilarity(loop(noises[0]), 101), 0.8);
  EXPECT_LT(SelfSimilarity(loop(noises[1]), 101), 0.3);
  // Following tone 3, the noise steps at tone 3's period: period 0 (played as 1) far brighter than 0x40.
  EXPECT_GT(Brightness(loop(noises[2])), 2 * Brightness(loop(noises[3])));
}

TEST(FmRender, TheLogMadeIsAShortVgm) {
  const std::vector<std::uint8_t> log = soundfont::FmNoteLog(OneOperator(3, 0, 15), 69);
  ASSERT_GT(log.size(), 0x40u);
  EXPECT_EQ(std::string(log.begin(), log.begin() + 4), "Vgm ");
  EXPECT_EQ(log.back(), 0x66);
  const std::uint32_t samples = log[0x18] | log[0x19] << 8 | log[0x1A] << 16 | log[0x1B] << 24;
  EXPECT_LE(samples, 3u * 44100);  // a few seconds at most
}

}  // namespace
}  // namespace korvane
