// The calibrated decision: the given key's S as the finder computes it, the
// reference keys, and the rule that turns both into a decision.
#include "fixture.h"
#include "signals.h"
#include "sonidra/engine/calibration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace sonidra_test;

namespace {

// Adds nothing to EngineTest; the name only groups the tests that need its file, cast and find
// helpers.
class CalibrationTest : public EngineTest {};

TEST_F(CalibrationTest, ScoresEveryKeyAsTheFinderDoes) {
  // The cases pair mono and stereo with levels 1 and 4. Two of the lengths are not whole multiples
  // of 32768, so a partial period at the end is covered as well.
  struct Case {
    Content content;
    int channels;
    int level;
    long frames;
  } cases[] = {{Content::Music, 1, 1, 6L * 32768 + 500}, {Content::Speech, 1, 4, 20L * 32768},
               {Content::Noise, 2, 1, 5L * 32768}, {Content::Choral, 2, 4, 17L * 32768 + 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(contentName(c.content)) + " channels " + std::to_string(c.channels) + " level " +
                 std::to_string(c.level));
    const std::vector<int16_t> samples = makeSignal(c.content, c.frames, c.channels, 41);
    ASSERT_TRUE(writeFile(file("in.wav"), wavBytes(samples, c.channels, 44100)));
    ASSERT_EQ(cast(file("in.wav"), file("m.wav"), params(515)), 0);
    AudioFile m = descriptor(file("m.wav"));
    std::vector<int16_t> marked;
    int channels = 0;
    ASSERT_EQ(sonidra::loadSamples(m, marked, channels), 0);
    ASSERT_EQ(channels, c.channels);
    sonidra::FindSettings settings;
    settings.level = c.level;
    // The view takes the total number of samples over both channels, not the number of frames,
    // together with the channel count.
    const sonidra::AudioView view{marked.data(), static_cast<int64_t>(marked.size()), channels};
    // The track carries key 515. Keys 516 and 90001 are wrong ones, so the two computations are
    // compared on a match and on misses.
    const std::vector<int32_t> keys = {515, 516, 90001};
    const std::vector<double> scores = sonidra::statisticsForKeys(view, settings, keys);
    ASSERT_EQ(scores.size(), keys.size());
    for (size_t k = 0; k < keys.size(); ++k) {
      // sonidra_statistic() reports on the latest find, so it has to be read before the next key
      // is searched. The return value of find is not needed here, because only the score is
      // compared.
      find(file("m.wav"), keys[k], c.level);
      // The tolerance is absolute (1e-9) for scores up to 1 and relative above that, so a large
      // score is not failed for ordinary rounding.
      EXPECT_NEAR(scores[k], sonidra_statistic(), 1e-9 * std::max(1.0, scores[k])) << "key " << keys[k];
    }
    const sonidra::CalibratedDecision right = sonidra::calibrate(view, settings, 515);
    EXPECT_EQ(right.kind, sonidra::CalibratedDecision::Kind::Found) << right.falseAlarm;
    // Key 516 differs from the marked key by one, so this also shows that a neighbouring key gains
    // nothing from the mark.
    const sonidra::CalibratedDecision wrong = sonidra::calibrate(view, settings, 516);
    EXPECT_EQ(wrong.kind, sonidra::CalibratedDecision::Kind::NotFound) << wrong.falseAlarm;
  }
}

TEST(ReferenceKeys, AreFixedDistinctValidAndAvoidTheGivenKey) {
  const std::vector<int32_t> a = sonidra::referenceKeys(sonidra::kReferenceKeys, 7);
  EXPECT_EQ(a, sonidra::referenceKeys(sonidra::kReferenceKeys, 7));
  ASSERT_EQ(a.size(), static_cast<size_t>(sonidra::kReferenceKeys));
  // Sorting puts equal keys side by side, which adjacent_find needs. It works on a copy because
  // a[3] is picked from the original order below.
  std::vector<int32_t> sorted = a;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  for (int32_t k : a) EXPECT_GT(k, 0);
  // a[3] is known to be among the keys returned when 7 is excluded, so asking for the set again
  // with a[3] as the given key really exercises the exclusion.
  const std::vector<int32_t> without = sonidra::referenceKeys(sonidra::kReferenceKeys, a[3]);
  EXPECT_EQ(std::find(without.begin(), without.end(), a[3]), without.end());
}

TEST(Decide, TurnsTheReferenceSpreadIntoADecision) {
  std::vector<double> reference;
  // The values run from 0.30 to 0.32. The case at 0.33 therefore lies above every reference score,
  // but only about three deviations above the mean, which is not enough for Found; 0.8 is more
  // than seventy deviations away.
  for (int i = 0; i < 32; ++i) reference.push_back(0.30 + 0.002 * (i % 11));  // mean ~0.31, sd ~0.007
  // Equal scores have a deviation of zero, so no distance from the wrong keys can be measured and
  // the result is TooShort even with ten windows.
  const std::vector<double> flat(32, 0.4);
  struct Case {
    const char* name;
    double statistic;
    const std::vector<double>* reference;
    int windows;
    sonidra::CalibratedDecision::Kind kind;
  } cases[] = {
      {"far above the wrong keys", 0.8, &reference, 10, sonidra::CalibratedDecision::Kind::Found},
      {"among the wrong keys", 0.31, &reference, 10, sonidra::CalibratedDecision::Kind::NotFound},
      {"just above the wrong keys", 0.33, &reference, 10, sonidra::CalibratedDecision::Kind::NotFound},
      {"one window", 0.8, &reference, 1, sonidra::CalibratedDecision::Kind::Found},
      {"no window", 0.8, &reference, 0, sonidra::CalibratedDecision::Kind::TooShort},
      {"no spread to measure", 0.8, &flat, 10, sonidra::CalibratedDecision::Kind::TooShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sonidra::CalibratedDecision d = sonidra::decide(c.statistic, *c.reference, c.windows);
    EXPECT_EQ(d.kind, c.kind) << d.falseAlarm;
    // The estimate must stay a probability for every outcome, including the TooShort cases.
    EXPECT_GE(d.falseAlarm, 0.0);
    EXPECT_LE(d.falseAlarm, 1.0);
  }
  // The estimate falls as the statistic rises.
  EXPECT_LT(sonidra::decide(0.5, reference, 10).falseAlarm, sonidra::decide(0.35, reference, 10).falseAlarm);
}

TEST_F(CalibrationTest, SilenceAndTooLittleAudioAreNeverFound) {
  sonidra::FindSettings settings;
  // Six periods are long enough for the correlator, so TooShort comes here from the content and
  // not from the length.
  const std::vector<int16_t> silence(6 * 32768, 0);
  const sonidra::AudioView quiet{silence.data(), static_cast<int64_t>(silence.size()), 1};
  EXPECT_EQ(sonidra::calibrate(quiet, settings, 9).kind, sonidra::CalibratedDecision::Kind::TooShort);
  // Less than two periods: no whole window of the correlator.
  const std::vector<int16_t> brief = makeSignal(Content::Music, 2 * 32768 - 1, 1, 3);
  const sonidra::AudioView shortView{brief.data(), static_cast<int64_t>(brief.size()), 1};
  EXPECT_EQ(sonidra::calibrate(shortView, settings, 9).kind, sonidra::CalibratedDecision::Kind::TooShort);
}

}  // namespace
