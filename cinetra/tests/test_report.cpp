/*
 * Pins the detection report to the exact character: how its file name follows from the processed
 * path, how results become text, and how that text reaches disk. The last test compares the
 * written file with what reportText returns, so the layout itself is spelled out in ExactText.
 */
#include <gtest/gtest.h>

#include "cinetra/app/report.h"
#include "fixtures.h"

namespace cinetra::app {
namespace {

TEST(Report, NameRule) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\clips\\news.mpg", "C:\\clips\\news.rpt"},
      {"/data/clips/news.mpg", "/data/clips/news.rpt"},
      {"a.b/clip.mpg", "a.b/clip.rpt"},         // several dots: the last one of the name
      {"a.b/clip", "a.b/clip.rpt"},             // never a dot of a folder
      {"out/marked", "out/marked.rpt"},         // raw base without a dot: appended
      {"clip.tar.avi", "clip.tar.rpt"},
      {"x.y", "x.y.rpt"},                       // a dot before position 2 does not count
      {"xy.z", "xy.rpt"},
      {".y", ".y.rpt"},                         // position 0 is not searched
      {"dir/.hidden", "dir/.hidden.rpt"},       // a leading dot is part of the name
      {"ab", "ab.rpt"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(reportName(path), name) << path;
}

TEST(Report, ExactText) {
  // A frame counts as detected strictly below the threshold: -99, -7.25 and -6.004 pass -6, while
  // -6.0 does not. That makes 3 of 7, or 42.9%.
  const std::vector<double> results = {-99.0, -7.25, -3.5, 0.0, -6.0, -1e-12, -6.004};
  EXPECT_EQ(countDetected(results, -6), 3);
  const std::string expected =
      "Cinetra ver 1, Detection Report\n"
      "Processed file(s) : out/marked\n"
      "Frames From 10 To 16 (Total=7)\n"
      "Watermark detected in  : 3 frames (Detection ratio 42.9%)\n"
      "Maximum False Alarm Probability = 0.00000100\n"
      "Frame No   Log10(FalseAlarm)  Index\n"
      "    10             -99.00     D\n"
      "    11             -7.25     D\n"
      "    12             -3.50      \n"
      "    13              0.00     -\n"
      "    14             -6.00      \n"
      "    15             -0.00     -\n"
      "    16             -6.00     D\n";
  // The index comes from the unrounded value: -6.0 and -6.004 both print as -6.00, but the second
  // gets D. The last frame number is 10 + 7 - 1 = 16.
  EXPECT_EQ(reportText("out/marked", results, 10, -6), expected);
}

TEST(Report, FalseAlarmLineForEachCertainty) {
  // The line shows ten to the power of the threshold with eight decimals, so -9 prints as zeros.
  const std::pair<int32_t, const char*> cases[] = {{-4, "0.00010000"}, {-6, "0.00000100"}, {-9, "0.00000000"}};
  for (const auto& [t, text] : cases) {
    const std::string report = reportText("p", {0.0}, 0, t);
    EXPECT_NE(report.find(std::string("Maximum False Alarm Probability = ") + text + "\n"), std::string::npos) << t;
    // A range of one frame: one line, value 0.00, index "-".
    EXPECT_NE(report.find("     0              0.00     -\n"), std::string::npos);
    EXPECT_NE(report.find("Frames From 0 To 0 (Total=1)\n"), std::string::npos);
  }
}

TEST(Report, WrittenBesideTheProcessedPathAndCountedEvenWhenUnwritable) {
  wmtest::ScratchDir dir;
  const std::string processed = dir.file("marked");
  bool written = false;
  EXPECT_EQ(writeReport(processed, {-10.0, -2.0, -8.0}, 0, -6, &written), 2);
  EXPECT_TRUE(written);
  const auto bytes = testing::readFile(processed + ".rpt");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), reportText(processed, {-10.0, -2.0, -8.0}, 0, -6));

  // The folder is missing, so nothing is written, yet the count still comes back. The flag is true
  // from the call before, which proves that a failure resets it.
  EXPECT_EQ(writeReport(dir.file("missing/marked"), {-10.0, -2.0}, 0, -6, &written), 1);
  EXPECT_FALSE(written);
}

}  // namespace
}  // namespace cinetra::app
