#include <gtest/gtest.h>

#include <filesystem>

#include "cinetra/io/raw_yuv_sink.h"
#include "cinetra/io/raw_yuv_source.h"
#include "cinetra/io/tables.h"
#include "cinetra/run/frame_sink.h"
#include "cinetra/run/run_state.h"
#include "fixtures.h"

namespace cinetra {
namespace {

using testing::Frame;

TEST(RawYuv, ProposedBaseNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"clip7.Y", "clip"},   {"clip07.Y", "clip0"}, {"clip0.Y", "clip0"}, {"clip.Y", "clip"},
      {"news", "news"},      {"7.Y", ""},           {"a.b.c", "a"},       {"take_09x", "take_0"},
      {std::string(252, 'a'), std::string(252, 'a')}, {std::string(253, 'a'), ""},
  };
  for (const auto& [name, base] : cases) EXPECT_EQ(proposeBaseName(name), base) << name;
  EXPECT_EQ(rawFrameName("dir/clip", 12, "U"), "dir/clip12.U");
}

TEST(RawYuv, ReadsEveryModeAndRefusesBadInput) {
  wmtest::ScratchDir dir;
  const int32_t rows = 48, cols = 64;
  const auto frames = testing::movingFrames(rows, cols, 4);
  for (int32_t mode = 0; mode <= 3; ++mode) {
    SCOPED_TRACE(mode);
    const std::string base = dir.file("m" + std::to_string(mode) + "_");
    testing::writeSequence(base, frames, rows, cols, mode, 3);
    RawFormat format{base, 3, 6, cols, rows, mode};
    RawYuvSource source(format);
    RunState state;
    state.cols = cols;
    state.rows = rows;
    state.start = 3;
    ASSERT_EQ(source.open(base, state), 0);
    EXPECT_EQ(state.chunkLength, 12);
    EXPECT_EQ(state.chromaFormat, mode);
    FileInfo info;
    ASSERT_EQ(source.readInfo(base, info), 0);
    EXPECT_EQ(info.firstFrame, 3);
    EXPECT_EQ(info.lastFrame, 6);
    EXPECT_EQ(info.uvMode, mode);
    FrameVolume v;
    ASSERT_EQ(v.allocate(1, 2, 5, rows, cols), 0);
    ASSERT_EQ(source.read(v, 4, 3, false), 0);
    for (int j = 0; j < 3; ++j) EXPECT_TRUE(std::equal(frames[size_t(j) + 1].begin(), frames[size_t(j) + 1].end(),
                                                        v.frame(FrameVolume::kY, j)));
    if (mode != 0) {
      const Frame u = testing::readFile(base + "5.U");
      const int32_t cc = mode == 3 ? cols : cols / 2;
      // Chroma rows land in the top-left part of the full-size plane.
      EXPECT_EQ(v.frame(FrameVolume::kU, 1)[cols + 2], u[size_t(cc) + 2]);
    }
    // Past the end of the files.
    EXPECT_EQ(source.read(v, 5, 3, false), kRawFileError);
  }

  const std::string base = dir.file("m1_");
  RunState state;
  state.cols = cols;
  state.rows = rows;
  state.start = 3;
  FrameVolume v;
  ASSERT_EQ(v.allocate(1, 2, 2, rows, cols), 0);
  struct Case {
    const char* what;
    RawFormat format;
    int32_t openStatus;
  };
  const Case bad[] = {
      {"mode 4", {base, 3, 6, cols, rows, 4}, kCodeBadChromaFormat},
      {"mode -1", {base, 3, 6, cols, rows, -1}, kCodeBadChromaFormat},
      {"too wide", {base, 3, 6, 32001, rows, 1}, kRawTooLarge},
      {"too high", {base, 3, 6, cols, 40000, 1}, kRawTooLarge},
      {"size unlike the run", {base, 3, 6, cols + 2, rows, 1}, kRawBadOffset},
      {"no such sequence", {base + "x", 3, 6, cols, rows, 1}, kRawFileError},
  };
  for (const Case& k : bad) {
    RawYuvSource source(k.format);
    EXPECT_EQ(source.open(k.format.base, state), k.openStatus) << k.what;
  }

  // A frame file shorter than a frame, and a missing V file.
  RawYuvSource source({base, 3, 6, cols, rows, 1});
  ASSERT_EQ(source.open(base, state), 0);
  const Frame y = testing::readFile(base + "4.Y");
  testing::writeFile(base + "4.Y", y.data(), y.size() - 1);
  EXPECT_EQ(source.read(v, 4, 1, false), kRawFileError);
  testing::writeFile(base + "4.Y", y.data(), y.size());
  EXPECT_EQ(source.read(v, 4, 1, false), 0);
  std::filesystem::remove(base + "4.V");
  EXPECT_EQ(source.read(v, 4, 1, false), kRawFileError);
  EXPECT_EQ(source.read(v, 4, 1, true), 0);  // detection reads Y only
  // A U file shorter than the mode's size.
  const Frame u = testing::readFile(base + "5.U");
  testing::writeFile(base + "5.U", u.data(), u.size() / 2);
  EXPECT_EQ(source.read(v, 5, 1, false), kRawFileError);
  // A volume too small or of another size.
  EXPECT_EQ(source.read(v, 3, 3, true), kStatusNullBuffer);
  FrameVolume other;
  ASSERT_EQ(other.allocate(1, 2, 2, rows, cols + 2), 0);
  EXPECT_EQ(source.read(other, 3, 1, true), kRawBadOffset);
  FrameVolume lumaOnly;
  ASSERT_EQ(lumaOnly.allocate(1, 1, 2, rows, cols), 0);
  EXPECT_EQ(source.read(lumaOnly, 3, 1, false), kStatusNullBuffer);
  EXPECT_EQ(probeLastFrame(base, 3), 6);
  // The first frame of the run must hold a whole frame before buffers are sized.
  testing::writeFile(base + "3.Y", y.data(), y.size() / 2);
  RawYuvSource again({base, 3, 6, cols, rows, 1});
  EXPECT_EQ(again.open(base, state), kRawFileError);
  EXPECT_EQ(probeLastFrame(base, 0), -1);
}

TEST(RawYuv, OddSizesRepeatTheLastChromaRowAndColumnInMemory) {
  // The files hold rows/2 x cols/2 (mode 1) or rows x cols/2 (mode 2); a
  // picture's last odd row and column take the chroma next to them, as the
  // coded sources and the sinks lay chroma out.
  wmtest::ScratchDir dir;
  const int32_t rows = 41, cols = 65;
  const auto frames = testing::movingFrames(rows, cols, 1);
  for (int32_t mode : {1, 2}) {
    SCOPED_TRACE(mode);
    const std::string base = dir.file("odd" + std::to_string(mode) + "_");
    testing::writeSequence(base, frames, rows, cols, mode);
    const int32_t cr = mode == 1 ? rows / 2 : rows, cc = cols / 2;
    const int32_t fullRows = mode == 1 ? (rows + 1) / 2 : rows, fullCols = (cols + 1) / 2;
    const Frame u = testing::readFile(base + "0.U");
    ASSERT_EQ(u.size(), size_t(cr) * cc);
    RawYuvSource source({base, 0, 0, cols, rows, mode});
    FrameVolume v;
    ASSERT_EQ(v.allocate(1, 2, 1, rows, cols), 0);
    ASSERT_EQ(source.read(v, 0, 1, false), 0);
    const uint8_t* plane = v.frame(FrameVolume::kU, 0);
    for (int32_t r = 0; r < fullRows; ++r)
      for (int32_t c = 0; c < fullCols; ++c)
        ASSERT_EQ(plane[size_t(r) * cols + c], u[size_t(std::min(r, cr - 1)) * cc + std::min(c, cc - 1)])
            << r << "," << c;
  }
}

TEST(RawYuv, SinkWritesFramesFromTheChunkStart) {
  wmtest::ScratchDir dir;
  const int32_t rows = 40, cols = 48;
  FrameVolume in, out;
  ASSERT_EQ(in.allocate(1, 2, 14, rows, cols), 0);
  ASSERT_EQ(out.allocate(1, 1, 14, rows, cols), 0);
  ASSERT_EQ(out.borrowChroma(in), 0);
  for (int j = 0; j < 14; ++j) {
    std::fill_n(out.frame(FrameVolume::kY, j), out.frameBytes(), uint8_t(j));
    std::fill_n(in.frame(FrameVolume::kU, j), in.frameBytes(), uint8_t(100 + j));
    std::fill_n(in.frame(FrameVolume::kV, j), in.frameBytes(), uint8_t(200 + j));
  }
  for (int32_t mode = 0; mode <= 3; ++mode) {
    SCOPED_TRACE(mode);
    const std::string base = dir.file("o" + std::to_string(mode) + "_");
    RawYuvSink sink;
    RunState state;
    state.rows = rows;
    state.cols = cols;
    state.chromaFormat = mode;
    ASSERT_EQ(sink.open(base, state), 0);
    EXPECT_EQ(state.chunkLength, 12);
    state.start = 24;
    state.chunkLength = 3;
    ASSERT_EQ(sink.write(out, state), 0);
    for (int j = 0; j < 3; ++j) {
      const Frame y = testing::readFile(base + std::to_string(24 + j) + ".Y");
      EXPECT_EQ(y, Frame(size_t(rows) * cols, uint8_t(j)));
      const bool chroma = std::filesystem::exists(base + std::to_string(24 + j) + ".U");
      EXPECT_EQ(chroma, mode != 0);
      if (mode != 0) {
        const size_t n = size_t(mode == 1 ? rows / 2 : rows) * size_t(mode == 3 ? cols : cols / 2);
        EXPECT_EQ(testing::readFile(base + std::to_string(24 + j) + ".V"), Frame(n, uint8_t(200 + j)));
      }
    }
    EXPECT_FALSE(std::filesystem::exists(base + "27.Y"));
  }
  RawYuvSink sink;
  RunState state;
  state.rows = rows;
  state.cols = cols;
  ASSERT_EQ(sink.open(dir.file("missing/x"), state), 0);
  EXPECT_EQ(sink.write(out, state), kRawFileError);
  ASSERT_EQ(sink.open(dir.file("x"), state), 0);
  state.chromaFormat = 5;
  EXPECT_EQ(sink.write(out, state), kCodeBadChromaFormat);
  state.chromaFormat = 1;
  FrameVolume bare;
  ASSERT_EQ(bare.allocate(1, 1, 14, rows, cols), 0);
  EXPECT_EQ(sink.write(bare, state), 6572);
  state.rows = 40000;
  EXPECT_EQ(sink.write(out, state), kRawTooLarge);
}

TEST(RawYuv, TypeTables) {
  EXPECT_EQ(inputTypeOfExtension("y"), kTypeYuv);
  EXPECT_EQ(inputTypeOfExtension("RAW"), kTypeYuv);
  EXPECT_EQ(inputTypeOfExtension("mpg"), kTypeMpeg);
  EXPECT_EQ(inputTypeOfExtension("M2V"), kTypeMpeg);
  EXPECT_EQ(inputTypeOfExtension("avi"), kTypeAvi);
  EXPECT_EQ(inputTypeOfExtension("txt"), -1);
  EXPECT_EQ(outputTypeOfExtension("Y"), kTypeYuv);
  EXPECT_EQ(outputTypeOfExtension("raw"), -1);
  EXPECT_EQ(outputTypeOfExtension("mpeg"), kTypeMpeg);
  ASSERT_NE(findSource(kTypeYuv), nullptr);
  EXPECT_EQ(findSource(kTypeYuv)->detectionReadError, 6575);
  EXPECT_DOUBLE_EQ(findSource(kTypeYuv)->maxPerformanceRatio, 0.8);
  ASSERT_NE(findSink(kTypeYuv), nullptr);
  ASSERT_NE(findSource(kTypeMpeg), nullptr);
  EXPECT_EQ(findSource(kTypeMpeg)->detectionReadError, 6576);
  EXPECT_DOUBLE_EQ(findSource(kTypeMpeg)->maxPerformanceRatio, 0.9);
  EXPECT_TRUE(findSource(kTypeMpeg)->retryAdvancesStore);
  ASSERT_NE(findSink(kTypeMpeg), nullptr);
  EXPECT_EQ(outputTypeOfExtension("Avi"), kTypeAvi);
  ASSERT_NE(findSource(kTypeAvi), nullptr);
  EXPECT_EQ(findSource(kTypeAvi)->detectionReadError, 6575);
  EXPECT_DOUBLE_EQ(findSource(kTypeAvi)->maxPerformanceRatio, 0.8);
  EXPECT_FALSE(findSource(kTypeAvi)->retryAdvancesStore);
  EXPECT_FALSE(findSource(kTypeAvi)->detectionNeedsChroma);
  ASSERT_NE(findSink(kTypeAvi), nullptr);
}

}  // namespace
}  // namespace cinetra
