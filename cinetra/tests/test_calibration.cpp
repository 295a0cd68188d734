// The calibrated decision: the other keys' maps match the caster's, the
// decision on marked, wrong-key, unmarked and short clips, its output on the
// command line, and its independence of the thread count.
#include <gtest/gtest.h>

#include <sstream>

#include "cinetra/app/cli.h"
#include "cinetra/app/messages.h"
#include "cinetra/engine/calibration.h"
#include "cinetra/engine/detect.h"
#include "cinetra/engine/mark_map.h"
#include "cinetra/run/cast_range.h"
#include "cinetra/run/detect_range.h"
#include "fixtures.h"
#include "numerics/ttest.h"

namespace cinetra {
namespace {

using testing::Frame;
// The command-line test repeats these two sizes as text in its --width and --height arguments, so
// a change here must be made there too.
constexpr int32_t kRows = 144, kCols = 176;
constexpr int32_t kKey = 4242;

// Casts the whole clip in memory at level 3 and gathers what the sink received. The range end is
// inclusive, so 40 frames run from 0 to 39, and an empty clip would give -1. A failed cast is
// noted with EXPECT because ASSERT cannot be used in a function that returns a value.
std::vector<Frame> marked(const std::vector<Frame>& frames, int32_t key) {
  testing::MemorySource source(frames, kRows, kCols);
  testing::RecordingSink sink;
  const auto last = static_cast<int32_t>(frames.size()) - 1;
  EXPECT_EQ(castRange(source, sink, "in", "out", kCols, kRows, 0, last, key, 3).code, 0);
  return testing::collect(sink, 0, last);
}

// t of the raising against the lowering marks of a map, as the frame
// statistic forms it.
double referenceT(const Frame& frame, const MarkMap& map) {
  // The result is later compared for exact equality, so the float and double steps below and the
  // order of the sums are part of the contract. Reordering them could change the last bits.
  std::vector<float> r, l;
  // The outermost rows and columns are left out so that the 3x3 window stays inside the frame.
  for (int32_t y = 1; y < kRows - 1; ++y)
    for (int32_t x = 1; x < kCols - 1; ++x) {
      if (map.at(y, x) == kNoMark) continue;
      int window = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) window += frame[size_t((y + dy) * kCols + x + dx)];
      // The window includes the sample itself: a 109 among eight neighbours of 100 sums to 909,
      // the mean is 101 and the difference is 8. The division is done in double and only the
      // result is narrowed to float.
      const float d = static_cast<float>(frame[size_t(y * kCols + x)] - static_cast<double>(window) / 9.0);
      (map.at(y, x) == kLoweringMark ? l : r).push_back(d);
    }
  // Two passes: the mean first, then the variance about it. In exact arithmetic s is zero, so the
  // s * s / n term only takes out the rounding error of the mean. For 1, 2, 3 the mean is 2, q is
  // 2 and the variance is 1. At least two values are needed, since n - 1 is the divisor.
  auto moments = [](const std::vector<float>& v, float& mean, float& var) {
    float sum = 0.0f;
    for (float d : v) sum += d;
    mean = sum / static_cast<float>(v.size());
    float s = 0.0f, q = 0.0f;
    for (float d : v) {
      s += d - mean;
      q += (d - mean) * (d - mean);
    }
    const auto n = static_cast<float>(v.size());
    var = (q - s * s / n) / (n - 1.0f);
  };
  float mR, vR, mL, vL;
  moments(r, mR, vR);
  moments(l, mL, vL);
  // The raising side goes first; the panel test expects a large positive t when the key's mark is
  // present.
  return numerics::ttestFromMoments(mR, vR, static_cast<float>(r.size()), mL, vL, static_cast<float>(l.size())).t;
}

TEST(KeyPanel, EveryKeysMapIsTheCastersAnchorMap) {
  const std::vector<Frame> plain = testing::movingFrames(kRows, kCols, 4, 1, 2, 5);
  const std::vector<Frame> withMark = marked(plain, kKey);
  // Six other keys are asked for, and the key itself stands in front, hence seven. Index 0 is the
  // key in all the checks that follow.
  const std::vector<int32_t> keys = calibrationKeys(kKey, 6);
  ASSERT_EQ(keys.size(), 7u);
  EXPECT_EQ(keys.front(), kKey);
  KeyPanel panel;
  ASSERT_EQ(panel.prepare(keys, kRows, kCols), 0);
  for (const auto* frames : {&plain, &withMark}) {
    for (const Frame& frame : *frames) {
      // scoreAnchor gets a bare pointer, so the buffer is sized to one t per key of the panel
      // beforehand.
      std::vector<double> t(panel.size());
      ASSERT_EQ(panel.scoreAnchor(frame.data(), t.data()), 0);
      for (size_t k = 0; k < keys.size(); ++k) {
        SCOPED_TRACE(keys[k]);
        MarkMap map;
        ASSERT_EQ(generateMarkMap(CastParams{keys[k], 0}, map, frame.data(), kRows, kCols), 0);
        // Exact equality, not a tolerance: a single mark placed differently would normally shift
        // t, so this checks the panel's map for each key against generateMarkMap on the same
        // frame.
        EXPECT_EQ(t[k], referenceT(frame, map));
      }
    }
  }
  // The marked frames carry the key's mark far beyond the other keys.
  std::vector<double> t(panel.size());
  ASSERT_EQ(panel.scoreAnchor(withMark[0].data(), t.data()), 0);
  EXPECT_GT(t[0], 10.0);
  for (size_t k = 1; k < t.size(); ++k) EXPECT_LT(std::fabs(t[k]), 5.0);
}

TEST(KeyPanel, OtherKeysNeverDrawTheKeysMarks) {
  // Keys equal modulo 259200 draw the same marks; the walk skips them.
  for (int32_t key : {1, 259201, 2000000000}) {
    // 1 and 259201 leave the same remainder, 1, while 2000000000 leaves 12800 and lies near the
    // top of int32_t. A walk that overflowed there could turn negative, which the check for at
    // least 1 would catch.
    const auto keys = calibrationKeys(key);
    ASSERT_EQ(keys.size(), size_t(kCalibrationKeys) + 1);
    for (size_t k = 1; k < keys.size(); ++k) {
      EXPECT_NE(keys[k] % 259200, key % 259200);
      EXPECT_GE(keys[k], 1);
    }
  }
}

DetectOutcome detect(const std::vector<Frame>& frames, int32_t key, int32_t threads = 1) {
  testing::MemorySource source(frames, kRows, kCols);
  DetectOptions options;
  options.calibrate = true;
  options.threads = threads;
  return detectRange(source, "in", kCols, kRows, 0, static_cast<int32_t>(frames.size()) - 1, key, options);
}

TEST(CalibratedDecision, FoundOnlyWithTheKeyOnEnoughFrames) {
  const std::vector<Frame> plain = testing::movingFrames(kRows, kCols, 40, 1, 2, 9);
  const std::vector<Frame> still = testing::movingFrames(kRows, kCols, 40, 0, 0, 13);
  const std::vector<Frame> withMark = marked(plain, kKey);
  const std::vector<Frame> stillMarked = marked(still, kKey);
  // Twelve frames make exactly one chunk, too few for a decision even though each of them carries
  // the mark.
  const std::vector<Frame> shortClip(withMark.begin(), withMark.begin() + 12);
  using Kind = CalibratedDecision::Kind;
  struct Case {
    const char* what;
    const std::vector<Frame>* frames;
    int32_t key;
    Kind expected;
  };
  const Case cases[] = {
      {"marked, the key", &withMark, kKey, Kind::Found},
      {"still marked, the key", &stillMarked, kKey, Kind::Found},
      {"marked, a wrong key", &withMark, 4243, Kind::NotFound},
      {"marked, another wrong key", &withMark, 987654321, Kind::NotFound},
      {"still marked, a wrong key", &stillMarked, 77, Kind::NotFound},
      {"unmarked, the key", &plain, kKey, Kind::NotFound},
      {"one chunk of the marked clip", &shortClip, kKey, Kind::TooShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DetectOutcome o = detect(*c.frames, c.key);
    ASSERT_EQ(o.code, 0);
    // The probability is printed on failure, as the kind alone does not show how close the
    // decision was.
    EXPECT_EQ(o.calibrated.kind, c.expected) << o.calibrated.falseAlarm;
    if (c.expected == Kind::Found) {
      EXPECT_LE(o.calibrated.falseAlarm, kCalibratedFoundAtMost);
    } else if (c.expected == Kind::NotFound) {
      // Wrong keys and unmarked clips must stay above a fixed 1e-3, which checks the size of the
      // probability as well as the kind.
      EXPECT_GT(o.calibrated.falseAlarm, 1e-3);
    } else {
      // A clip that is too short reports exactly 1, so it can never be read as evidence for the
      // mark.
      EXPECT_EQ(o.calibrated.falseAlarm, 1.0);
    }
  }
}

TEST(CalibratedDecision, SameForAnyThreadCount) {
  const std::vector<Frame> withMark = marked(testing::movingFrames(kRows, kCols, 50, 1, 1, 3), kKey);
  // The clip is marked with kKey only, so the comparison covers a key that matches the mark and
  // one that does not.
  for (int32_t key : {kKey, 31}) {
    SCOPED_TRACE(key);
    const DetectOutcome one = detect(withMark, key, 1);
    const DetectOutcome two = detect(withMark, key, 2);
    // Fifty frames make four chunks of twelve and one of two, and there is one t for each chunk.
    // The doubles below are compared exactly, so threads must not change the order in which values
    // are combined.
    ASSERT_EQ(one.anchorT.size(), 5u);
    EXPECT_EQ(one.anchorT, two.anchorT);
    EXPECT_EQ(one.calibrated.falseAlarm, two.calibrated.falseAlarm);
    EXPECT_EQ(one.calibrated.kind, two.calibrated.kind);
    EXPECT_EQ(one.results, two.results);
  }
}

TEST(CalibratedDecision, LineAndWarningTexts) {
  CalibratedDecision d;
  d.kind = CalibratedDecision::Kind::Found;
  d.falseAlarm = 3.2e-6;
  EXPECT_EQ(app::calibratedLine(d), "Calibrated decision: found (false-alarm probability 3.2e-06)");
  // A warning needs both a mark test that says found, passed as true, and a decision other than
  // found. Agreement gives an empty string.
  EXPECT_EQ(app::calibratedWarning(true, d), "");
  d.kind = CalibratedDecision::Kind::NotFound;
  d.falseAlarm = 0.25;
  EXPECT_EQ(app::calibratedLine(d), "Calibrated decision: not found (false-alarm probability 0.25)");
  EXPECT_EQ(app::calibratedWarning(true, d),
            "warning: the mark test says found, but the calibrated decision is \"not found\" "
            "(false-alarm probability 0.25)");
  EXPECT_EQ(app::calibratedWarning(false, d), "");
  d.kind = CalibratedDecision::Kind::TooShort;
  d.falseAlarm = 1.0;
  EXPECT_EQ(app::calibratedWarning(true, d),
            "warning: the mark test says found, but the calibrated decision is \"too short to decide\" "
            "(false-alarm probability 1)");
}

TEST(CalibratedDecision, CommandLineJsonTextAndThreads) {
  wmtest::ScratchDir dir("cinetra_calibrated");
  const std::vector<Frame> withMark = marked(testing::movingFrames(kRows, kCols, 30, 1, 2, 4), kKey);
  testing::writeSequence(dir.file("m"), withMark, kRows, kCols, 1);
  const std::vector<std::string> raw = {"--width", "176", "--height", "144", "--uv-mode", "1", dir.file("m5.Y")};
  // Takes the arguments by value and appends the shared raw-format options, so the input file
  // comes last and each call starts from a fresh list.
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.end(), raw.begin(), raw.end());
    std::ostringstream out, err;
    const int exit = app::runCli(args, out, err);
    return std::make_tuple(exit, out.str(), err.str());
  };
  // The detection object ends with the calibrated decision: a found one, a
  // number for its false-alarm probability and a method text.
  auto endsWithFoundDecision = [](const std::string& out) {
    const std::string head = R"(,"found":true,"error":0,"calibrated":{"decision":"found","false_alarm":)";
    const size_t at = out.find(head);
    if (at == std::string::npos) return false;
    // The number runs up to the next comma. It must not be empty, and its first character outside
    // digits, dot, sign and exponent must be that comma, so 3.2e-06 passes and nan does not.
    const size_t number = at + head.size();
    const size_t comma = out.find(',', number);
    if (comma == std::string::npos || comma == number ||
        out.find_first_not_of("0123456789.e+-", number) != comma)
      return false;
    const std::string method = R"(,"method":")";
    // The quote ends the method text and the two braces close the calibrated object and the one
    // around it.
    const std::string tail = "\"}}\n";
    // The extra 1 in the length demands a method text of at least one character, and it is tested
    // before the subtraction that follows. The last find rejects a further quote inside the text.
    return out.compare(comma, method.size(), method) == 0 && out.size() >= comma + method.size() + 1 + tail.size() &&
           out.compare(out.size() - tail.size(), tail.size(), tail) == 0 &&
           out.find('"', comma + method.size()) == out.size() - tail.size();
  };
  std::string previous;
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(threads);
    const auto [exit, out, err] = run({"detect", "--json", "--threads", threads, "--key", std::to_string(kKey)});
    EXPECT_EQ(exit, 0);
    EXPECT_TRUE(endsWithFoundDecision(out)) << out;
    EXPECT_EQ(err, "");
    // The first pass has nothing to compare with; the second must print the same bytes with two
    // threads as with one.
    if (!previous.empty()) {
      EXPECT_EQ(out, previous);
    }
    previous = out;
  }
  const auto [exit, out, err] = run({"detect", "--key", "1234"});
  EXPECT_EQ(exit, 1);
  EXPECT_NE(out.find("Watermark has NOT been detected\nCalibrated decision: not found (false-alarm probability "),
            std::string::npos)
      << out;
  // Both tests say not found here, so no warning is due and the error stream stays empty.
  EXPECT_EQ(err, "");
}

}  // namespace
}  // namespace cinetra
