// The calibrated decision of the copyright mark: it finds what the key
// marked, stays silent on other keys where the plain t-test fires, and
// refuses to decide on a picture without texture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "image_engine/calibration.h"
#include "test_watermark_fixtures.h"

namespace image_engine {
namespace {

using testing::embedGrey;
using testing::sampleGrey;

// Judges one grey plane with a calibrator of its own. It uses EXPECT since ASSERT needs a void
// function, so a refused call fails the test but still returns the default decision.
CalibratedDecision calibrated(int32_t key, const ByteMatrix& grey, const CalibrationSearch& search = {}) {
  CalibratedDecision d;
  EXPECT_EQ(calibrateCopyright(key, &grey, nullptr, nullptr, grey.rows(), grey.columns(), false, search, d), 0);
  return d;
}

TEST(WatermarkCalibration, TailsAndDeviates) {
  // The tail is the chance of a value above t. The fourth row mirrors the second, 1 - 0.05 = 0.95,
  // and a million degrees of freedom come close to the normal distribution.
  struct Case {
    double t, df, tail;
  } cases[] = {{0.0, 10.0, 0.5}, {1.812461, 10.0, 0.05}, {3.169273, 10.0, 0.005}, {-1.812461, 10.0, 0.95},
               {3.290527, 1e6, 0.0005}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "t " << c.t << " df " << c.df);
    // The tolerance is relative, a thousandth of the expected tail, so the small 0.0005 is held to
    // 5e-7 and not lost in a fixed margin.
    EXPECT_NEAR(studentUpperTail(c.t, c.df), c.tail, c.tail * 1e-3);
  }
  // The probability is two-sided: 0.05 is halved to 0.025 before it becomes the deviate 1.959964.
  // The flag gives the sign, and a probability of 1 gives 0.
  EXPECT_NEAR(signedDeviate(0.05, true), 1.959964, 1e-5);
  EXPECT_NEAR(signedDeviate(1e-4, false), -3.890592, 1e-5);
  EXPECT_NEAR(signedDeviate(1.0, true), 0.0, 1e-9);
  EXPECT_STREQ(calibratedVerdictText(CalibratedVerdict::kFound), "found");
  EXPECT_STREQ(calibratedVerdictText(CalibratedVerdict::kNotFound), "not found");
  EXPECT_STREQ(calibratedVerdictText(CalibratedVerdict::kTooShort), "too short to decide");
}

TEST(WatermarkCalibration, FindsTheKeyAtEveryLevelAndNotOnUnmarkedPictures) {
  struct Case {
    int rows, columns;
  } sizes[] = {{200, 300}, {512, 512}};
  for (const Case& size : sizes) {
    auto in = sampleGrey(size.rows, size.columns, 41);
    // The picture is judged before marking with the very key used below, so a later find comes
    // from the mark and not from the picture's own texture.
    const CalibratedDecision unmarked = calibrated(777, *in);
    EXPECT_EQ(unmarked.verdict, CalibratedVerdict::kNotFound);
    EXPECT_GT(unmarked.falseAlarm, kCalibratedThreshold);
    // Level 0 is the weakest mark and has to be found at the smaller size too.
    for (int level = 0; level <= 3; ++level) {
      SCOPED_TRACE(::testing::Message() << size.rows << "x" << size.columns << " level " << level);
      auto marked = ByteMatrix::create(size.rows, size.columns);
      ASSERT_EQ(embedGrey(777, level, *in, *marked, 0), 0);
      const CalibratedDecision d = calibrated(777, *marked);
      EXPECT_EQ(d.verdict, CalibratedVerdict::kFound);
      EXPECT_LE(d.falseAlarm, kCalibratedThreshold);
      EXPECT_EQ(d.nullKeys, kCalibratedNullKeys);
      // A verdict other than too short needs enough distinct marks as well as a low false-alarm
      // probability.
      EXPECT_GE(d.distinctMarks, kCalibratedMinimumMarks);
      EXPECT_FALSE(d.method.empty());
    }
  }
}

// On a large marked picture other keys pass the plain t-test far more often
// than its 1e-4 claims: the pattern repeats with the tile and its blocks are
// rotations of one base, so the marks it counts are not independent.
TEST(WatermarkCalibration, OtherKeysOnAMarkedPictureAreNotFound) {
  auto in = sampleGrey(1024, 1024, 7);
  auto marked = ByteMatrix::create(1024, 1024);
  ASSERT_EQ(embedGrey(1234567, 2, *in, *marked, 0), 0);
  // load takes the picture once and decide is then called per key, so load must succeed first.
  // Calling calibrateCopyright for each key would repeat the picture's preparation.
  CopyrightCalibrator calibrator;
  ASSERT_EQ(calibrator.load(marked.get(), nullptr, nullptr, 1024, 1024, false), 0);
  int plainFound = 0;
  int calibratedFound = 0;
  for (int32_t key = 1000; key < 1060; ++key) {
    // Both tests see the same picture and the same 60 keys, none of which is the embedded one, so
    // every find counted here is false.
    const testing::Detection plain = testing::detect(key, marked.get(), nullptr, nullptr, 1024, 1024, false, 0);
    plainFound += plain.result == 1 ? 1 : 0;
    CalibratedDecision d;
    ASSERT_EQ(calibrator.decide(key, {}, d), 0);
    calibratedFound += d.verdict == CalibratedVerdict::kFound ? 1 : 0;
  }
  // Without at least one false alarm of the plain test, the zero below would show nothing about
  // the calibration.
  EXPECT_GT(plainFound, 0) << "the plain test's false alarms this guards against";
  EXPECT_EQ(calibratedFound, 0);
  // The true key is judged last, after 60 others on the same calibrator, so the silence above is
  // not just a decision that never finds.
  CalibratedDecision right;
  ASSERT_EQ(calibrator.decide(1234567, {}, right), 0);
  EXPECT_EQ(right.verdict, CalibratedVerdict::kFound);
}

TEST(WatermarkCalibration, FlatPictureIsTooShortToDecide) {
  // On a constant plane pixels do not differ from their neighbours, so there is nothing to score.
  // That is a verdict of its own with false alarm 1.0, not a failed call.
  auto flat = testing::filled(256, 256, 128);
  const CalibratedDecision d = calibrated(5, *flat);
  EXPECT_EQ(d.verdict, CalibratedVerdict::kTooShort);
  EXPECT_EQ(d.falseAlarm, 1.0);
  CalibratedDecision refused;
  auto tiny = testing::filled(100, 300, 128);
  EXPECT_EQ(calibrateCopyright(5, tiny.get(), nullptr, nullptr, 100, 300, false, {}, refused), -1);
}

TEST(WatermarkCalibration, SearchFindIsJudgedByItsWindow) {
  const int32_t key = 5150;
  auto in = sampleGrey(512, 512, 21);
  auto marked = ByteMatrix::create(512, 512);
  ASSERT_EQ(embedGrey(key, 3, *in, *marked, 0), 0);
  auto turned = testing::rotated(*marked, 5.0);
  // The range 3 to 7 holds the real turn of 5 degrees, so the search can line the pattern up
  // again.
  CalibrationSearch search;
  search.search = 1;
  search.firstAngle = 3;
  search.lastAngle = 7;
  // The same picture without a search is not found, which shows that the next find is owed to the
  // search.
  EXPECT_EQ(calibrated(key, *turned).verdict, CalibratedVerdict::kNotFound);
  const CalibratedDecision d = calibrated(key, *turned, search);
  EXPECT_TRUE(d.searched);
  EXPECT_EQ(d.verdict, CalibratedVerdict::kFound);
  // Trying several positions gives a wrong key more chances of a high score by luck, so the
  // decision has to allow for that and still stay silent.
  EXPECT_EQ(calibrated(key + 1, *turned, search).verdict, CalibratedVerdict::kNotFound);
}

TEST(WatermarkCalibration, OtherKeysScoreFunction) {
  // A score that only the given key lifts far above the others.
  const CalibratedDecision hit = calibrateByOtherKeys(
      42, 64, [](int32_t key) { return key == 42 ? 50.0 : std::sin(static_cast<double>(key)); }, "test");
  EXPECT_EQ(hit.verdict, CalibratedVerdict::kFound);
  EXPECT_EQ(hit.nullKeys, 64);
  // Here key 42 gets a sine like the rest, so it does not stand out.
  const CalibratedDecision miss =
      calibrateByOtherKeys(42, 64, [](int32_t key) { return std::sin(static_cast<double>(key)); }, "test");
  EXPECT_EQ(miss.verdict, CalibratedVerdict::kNotFound);
  // When every score is not a number there is nothing to compare, and the outcome is too short to
  // decide, not a silent not found.
  const CalibratedDecision none = calibrateByOtherKeys(42, 64, [](int32_t) { return std::nan(""); }, "test");
  EXPECT_EQ(none.verdict, CalibratedVerdict::kTooShort);
}

// Pinned figures of the calibrated decision on generated pictures: every
// field that reaches a user (verdict, false-alarm probability, score, key
// and mark counts) must stay exactly as it is when the calibration is sped up.
std::string figures(const CalibratedDecision& d) {
  char buf[160];
  // Seventeen significant digits are enough to tell any two doubles apart, so comparing these
  // strings compares the finite values exactly.
  std::snprintf(buf, sizeof buf, "%s %.17g %.17g %d %ld %d", calibratedVerdictText(d.verdict), d.falseAlarm, d.score,
                d.nullKeys, d.distinctMarks, d.searched ? 1 : 0);
  return buf;
}

TEST(WatermarkCalibration, KeepsItsFigures) {
  constexpr int32_t kKey = 918273;
  struct Case {
    const char* name;
    int rows, columns;
    bool colour, mark;
    double turn;  // degrees the marked picture is rotated by (0: none)
    int32_t key;  // the key judged
    bool search;
    const char* expected;
  };
  // Each expected string follows figures: verdict, false alarm, score, other keys, marks and the
  // search flag. The marked grey and marked colour rows share one string, as both routes judge the
  // same brightness.
  const Case cases[] = {
      {"grey marked", 600, 520, false, true, 0.0, kKey, false,
       "found 6.5215306809563636e-82 66.724929612272206 96 6720 0"},
      {"grey marked, other key", 600, 520, false, true, 0.0, kKey + 7, false,
       "not found 0.54386771456756855 -0.11047646374404488 96 6736 0"},
      {"colour marked", 600, 520, true, true, 0.0, kKey, false,
       "found 6.5215306809563636e-82 66.724929612272206 96 6720 0"},
      {"colour unmarked", 600, 520, true, false, 0.0, kKey, false,
       "not found 0.091174190313826009 1.3433826228120112 96 6720 0"},
      {"grey unmarked, tile offset 128", 200, 700, false, false, 0.0, kKey, false,
       "not found 0.93178359628797569 -1.5019265255811294 96 2646 0"},
      {"grey marked, odd size", 333, 777, false, true, 0.0, kKey, false,
       "found 5.3127761483200507e-76 57.615699936945809 96 4404 0"},
      {"grey turned, searched", 512, 512, false, true, 5.0, kKey, true,
       "found 9.5245790948514705e-08 -1.9682156424981443 96 6709 1"},
  };
  std::vector<std::string> got;
  bool anyMissing = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SamplePlanes p = testing::makeSamplePicture(c.rows, c.columns, 11);
    // Grey rows use the luminance of the same colour picture, moved into the red plane with green
    // and blue left null, as the grey calls expect.
    if (!c.colour) {
      auto y = ByteMatrix::create(c.rows, c.columns);
      luminance(p.red.get(), p.green.get(), p.blue.get(), *y, c.rows, c.columns);
      p = {std::move(y), nullptr, nullptr};
    }
    if (c.mark) {
      // Marking goes to new planes because embedWatermark refuses to write over its input.
      auto r = ByteMatrix::create(c.rows, c.columns);
      auto g = ByteMatrix::create(c.rows, c.columns);
      auto b = ByteMatrix::create(c.rows, c.columns);
      // The mark is made with kKey at level 2 in all marked rows; c.key is only the key judged
      // afterwards, which is how the other-key row arises.
      ASSERT_EQ(embedWatermark({kKey, 2}, p.red.get(), p.green.get(), p.blue.get(), c.rows, c.columns, c.colour,
                               r.get(), g.get(), b.get(), 0, 0, nullptr, 0, 0),
                0);
      p.red = std::move(r);
      if (c.colour) {
        p.green = std::move(g);
        p.blue = std::move(b);
      }
    }
    // Only the red plane is turned, so a row with a turn has to be a grey one.
    if (c.turn != 0.0) p.red = testing::rotated(*p.red, c.turn);
    CalibrationSearch search;
    search.search = c.search ? 1 : 0;
    search.firstAngle = 3;
    search.lastAngle = 7;
    CalibratedDecision d;
    ASSERT_EQ(calibrateCopyright(c.key, p.red.get(), p.green.get(), p.blue.get(), c.rows, c.columns, c.colour, search,
                                 d),
              0);
    got.push_back(figures(d));
    // A row without a pinned string is not compared but remembered, and the loop goes on so that
    // the figures of all rows are collected.
    anyMissing = anyMissing || std::string(c.expected).empty();
    if (!std::string(c.expected).empty()) {
      EXPECT_EQ(got.back(), c.expected);
    }
  }
  if (anyMissing) {
    // Prints every row as a quoted line in the form used by the table, ready to be pasted there,
    // and then fails so that the gap cannot go unnoticed.
    for (const std::string& line : got) std::printf("      \"%s\",\n", line.c_str());
    FAIL() << "a row has no pinned figures";
  }

  // One calibrator judging several keys gives each the figures of a fresh one.
  testing::SamplePlanes p = testing::makeSamplePicture(600, 520, 11);
  // Anything left over from an earlier key in the shared calibrator would show as a difference
  // from the fresh run. The picture is unmarked, so the scores are moderate and small changes
  // remain visible.
  CopyrightCalibrator calibrator;
  ASSERT_EQ(calibrator.load(p.red.get(), p.green.get(), p.blue.get(), 600, 520, true), 0);
  for (int32_t key : {kKey, kKey + 7, 5}) {
    CalibratedDecision reused, fresh;
    ASSERT_EQ(calibrator.decide(key, {}, reused), 0);
    ASSERT_EQ(calibrateCopyright(key, p.red.get(), p.green.get(), p.blue.get(), 600, 520, true, {}, fresh), 0);
    EXPECT_EQ(figures(reused), figures(fresh)) << key;
  }
}

}  // namespace
}  // namespace image_engine
