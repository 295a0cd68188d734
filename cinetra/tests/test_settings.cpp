/*
 * Checks the settings a run is started with and the texts shown to the user about it. The settings
 * half turns a certainty position into a threshold, reads keys and expects validateRun to name the
 * first problem it meets. The messages half pins the wording for error codes, file information and
 * detection outcomes, so a changed space or line break fails here.
 */
#include <gtest/gtest.h>

#include "cinetra/app/messages.h"
#include "cinetra/app/run_settings.h"
#include "cinetra/run/detect_range.h"

namespace cinetra::app {
namespace {

// A cast that validates with code 0, so that a case which changes one thing fails for that reason
// alone. The requested range from..to covers the whole available range firstFrame..lastFrame,
// which leaves no slack: moving either end by one frame outwards is already an error.
RunSettings goodCast() {
  RunSettings s;
  s.mode = kModeCasting;
  s.inputType = kTypeYuv;
  s.outputType = kTypeYuv;
  s.inputPath = "clips/clip";
  s.outputPath = "out/marked";
  s.width = s.raw.width = 176;
  s.height = s.raw.height = 144;
  s.raw.uvMode = 1;
  s.firstFrame = 0;
  s.lastFrame = 29;
  s.from = 0;
  s.to = 29;
  s.key = 1234;
  return s;
}

TEST(RunSettings, CertaintyPositions) {
  // Each certainty is one minus ten to the threshold, for example 1 - 0.0001 = 0.9999 for -4. The
  // two must change together, as one is shown to the user and the other decides detection.
  const struct {
    int32_t position;
    double c;
    int32_t t;
  } cases[] = {{1, 0.9999, -4}, {2, 0.999999, -6}, {3, 0.999999999, -9}};
  for (const auto& k : cases) {
    EXPECT_DOUBLE_EQ(certaintyOf(k.position), k.c);
    EXPECT_EQ(thresholdOf(k.position), k.t);
  }
  RunSettings s;
  s.certaintyPosition = 1;
  // The position alone has no effect on threshold and certainty until this call copies both from
  // it.
  applyCertainty(s);
  EXPECT_EQ(s.threshold, -4);
  EXPECT_DOUBLE_EQ(s.certainty, 0.9999);
}

TEST(RunSettings, ValidationCodesFirstFailureWins) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(RunSettings&);
    int32_t code;
  };
  // Cases with two problems fix the order of the checks: frame range, then size, then key. The
  // output path "clips/./clip" is refused although its text differs from the input path, so the
  // comparison has to see through the "." step. Sizes are accepted from 32 on, and odd sizes pass
  // with the chroma modes tried here.
  const Case cases[] = {
      {"valid", [](RunSettings&) {}, 0},
      {"no input", [](RunSettings& s) { s.inputPath.clear(); }, 6501},
      {"blank input", [](RunSettings& s) { s.inputPath = " "; }, 6501},
      {"no output", [](RunSettings& s) { s.outputPath.clear(); }, 6501},
      {"no output needed for detection", [](RunSettings& s) { s.outputPath.clear(); s.mode = kModeDetection; }, 0},
      {"output over input", [](RunSettings& s) { s.outputPath = "clips/./clip"; }, 6501},
      {"from > to", [](RunSettings& s) { s.from = 9; s.to = 3; }, 6503},
      {"from before first", [](RunSettings& s) { s.firstFrame = 2; }, 6503},
      {"to past last", [](RunSettings& s) { s.to = 30; }, 6503},
      {"negative first frame", [](RunSettings& s) { s.firstFrame = s.from = -1; }, 6503},
      {"narrow", [](RunSettings& s) { s.width = 16; }, 6504},
      {"low", [](RunSettings& s) { s.height = 31; }, 6504},
      {"32x32 is enough", [](RunSettings& s) { s.width = s.height = 32; }, 0},
      {"odd width 4:2:0", [](RunSettings& s) { s.width = 177; }, 0},
      {"odd height 4:2:0", [](RunSettings& s) { s.height = 145; }, 0},
      {"odd height 4:2:2", [](RunSettings& s) { s.height = 145; s.raw.uvMode = 2; }, 0},
      {"odd width 4:2:2", [](RunSettings& s) { s.width = 177; s.raw.uvMode = 2; }, 0},
      {"odd sizes 4:4:4", [](RunSettings& s) { s.width = 177; s.height = 145; s.raw.uvMode = 3; }, 0},
      {"odd sizes Y only", [](RunSettings& s) { s.width = 177; s.raw.uvMode = 0; }, 0},
      {"bad uv mode", [](RunSettings& s) { s.raw.uvMode = 4; }, 6577},
      {"key 0", [](RunSettings& s) { s.key = 0; }, 6506},
      {"negative key", [](RunSettings& s) { s.key = -5; }, 6506},
      {"range before size", [](RunSettings& s) { s.from = 5; s.to = 4; s.width = 8; }, 6503},
      {"size before key", [](RunSettings& s) { s.width = 8; s.key = 0; }, 6504},
      {"working mode", [](RunSettings& s) { s.mode = 2; }, 6507},
  };
  for (const Case& k : cases) {
    // Each case starts from a fresh copy, so changes do not add up.
    RunSettings s = goodCast();
    k.change(s);
    EXPECT_EQ(validateRun(s), k.code) << k.what;
  }
}

TEST(RunSettings, KeyText) {
  EXPECT_EQ(parseKey("123456789"), 123456789);
  EXPECT_EQ(parseKey("2147483647"), 2147483647);
  // One above the largest 32-bit value gives 0, the same answer as for malformed text. validateRun
  // refuses 0 with 6506, so a bad key needs no separate error path. A negative number does parse,
  // and is refused there too.
  EXPECT_EQ(parseKey("2147483648"), 0);
  EXPECT_EQ(parseKey("12ab"), 0);
  EXPECT_EQ(parseKey(""), 0);
  EXPECT_EQ(parseKey("-7"), -7);
  EXPECT_EQ(defaultKey(), CINETRA_DEFAULT_KEY);
  EXPECT_GE(defaultKey(), 100000000);
  EXPECT_LE(defaultKey(), 999999999);
}

TEST(Messages, ErrorTable) {
  const std::pair<int32_t, const char*> cases[] = {
      {6501, "File name Error"},
      {6502, "File Type Error"},
      {6505, "File Type Error"},
      {6503, "Number of Frames has not correctly defined"},
      {6504, "Image size Error"},
      {6506, "Key has not defined or it is out of range"},
      {6507, "Error ! : Working mode ?"},
      {6508, "Error playing MPEG video"},
      {6570, "Error ! : Memory allocation failure"},
      {6571, "Watermark casting failure"},
      {6572, "Image/Volume buffer is NULL"},
      {6573, "Input Buffer points Output buffer"},
      {6574, "Error saving file"},
      {6575, "Error loading file"},
      {6576, "Error loading MPEG file"},
      {6577, "Chroma-format parameter is not correct"},
      {6578, "Error reading header of MPEG file"},
      {6580, "Watermark Detection failure"},
      {6581, "GOP length must be an integer multiple of IP distance"},
      {6579, "Error (undetermined)"},
      {6582, "Error (undetermined)"},
      {-300, "Error (undetermined)"},
      {-21, "Error (undetermined)"},
  };
  // Codes in a gap of the table (6579), past its end (6582) or negative fall back to the
  // undetermined text.
  for (const auto& [code, text] : cases) EXPECT_EQ(errorText(code), text) << code;
  EXPECT_EQ(errorTitle(6503), "Error 6503");
}

TEST(Messages, FileInfoTexts) {
  FileInfo info;
  info.firstFrame = 3;
  info.lastFrame = 29;
  info.width = 352;
  info.height = 288;
  info.gopLength = 15;
  info.ipDistance = 3;
  info.uvMode = 1;
  // The YUV text says GOP=12 although gopLength is 15; the MPEG text below does print the 15. With
  // uvMode 0 the GOP part disappears.
  EXPECT_EQ(fileInfoText(kTypeYuv, info), "Format:YUV \nUV subsampling mode 1\nFrames 3 ... 29 (GOP=12)\nFrame Size 352x288");
  info.uvMode = 0;
  EXPECT_EQ(fileInfoText(kTypeYuv, info), "Format: RAW, component Y\nFrames 3 ... 29\nFrame Size 352x288");
  // MPEG and AVI texts start at frame 0 even though firstFrame is 3.
  EXPECT_EQ(fileInfoText(kTypeMpeg, info), "Format: MPEG, \nFrames 0 ... 29\nFrame Size 352x288\nGOP=15  IP=3");
  EXPECT_EQ(fileInfoText(kTypeAvi, info), "Format: AVI, \nFrames 0 ... 29\nFrame Size 352x288\n");
  EXPECT_EQ(fileInfoText(-1, info), "Select File and press <Set/Get Info> button");
}

TEST(Messages, DetectionOutcomes) {
  DetectOutcome o;
  o.gopsSearched = 2;
  o.framesDetected = 1;
  EXPECT_EQ(detectionOutcome(true, o, 0, 29, 0.999999), "Watermarked frame found in GOP 2");
  o.framesDetected = 28;
  EXPECT_EQ(detectionOutcome(false, o, 0, 29, 0.999999),
            "Watermark has been found in 28 of 30 frames \n       (certainty   99.999900%)");
  // 99.9999999 rounds up at six decimals, hence 100.000000%.
  EXPECT_EQ(detectionOutcome(false, o, 0, 29, 0.999999999),
            "Watermark has been found in 28 of 30 frames \n       (certainty  100.000000%)");
  // With no frame detected, the first argument makes no difference to the text.
  o.framesDetected = 0;
  o.gopsSearched = 3;
  EXPECT_EQ(detectionOutcome(false, o, 5, 34, 0.9999),
            "3 GOPs searched \n Total Frames = 34 - 5 = 30 \n \n Watermark has NOT been detected");
  EXPECT_EQ(detectionOutcome(true, o, 5, 34, 0.9999),
            "3 GOPs searched \n Total Frames = 34 - 5 = 30 \n \n Watermark has NOT been detected");
}

}  // namespace
}  // namespace cinetra::app
