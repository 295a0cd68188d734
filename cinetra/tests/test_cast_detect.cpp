/*
 * Casts marks into synthetic clips held in memory and detects them again, from whole ranges down
 * to single chunks and the statistic of one frame. Most tests go through two helpers: cast lays
 * the written frames over a copy of the input, and detect reads such a clip back through a fresh
 * source. The calls recorded by source and sink show how a range is cut into chunks of twelve
 * frames, with one more frame read where the range goes on. Further tests cover retries, early
 * ends, failures and their codes. The scores are negative where a mark is found, and zero stands
 * for an unscored frame or one with nothing to tell.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "cinetra/engine/cast.h"
#include "cinetra/engine/detect.h"
#include "cinetra/engine/status.h"
#include "cinetra/run/cast_range.h"
#include "cinetra/run/detect_range.h"
#include "fixtures.h"

namespace cinetra {
namespace {

using testing::Frame;
using testing::MemorySource;
using testing::RecordingSink;
using Calls = std::vector<std::pair<int32_t, int32_t>>;

constexpr int32_t kRows = 144, kCols = 176, kKey = 31415926;

// Built once and shared by the tests as a const reference. A test that alters frames takes its own
// copy first, so the order of the tests does not matter.
const std::vector<Frame>& clip30() {
  static const std::vector<Frame> frames = testing::movingFrames(kRows, kCols, 30, 1, 2);
  return frames;
}

std::vector<Frame> cast(const std::vector<Frame>& frames, int32_t from, int32_t to, int32_t key, int32_t level,
                        CastOutcome* outcome = nullptr, Calls* reads = nullptr, Calls* writes = nullptr) {
  MemorySource source(frames, kRows, kCols);
  RecordingSink sink;
  const CastOutcome o = castRange(source, sink, "in", "out", kCols, kRows, from, to, key, level);
  if (outcome) *outcome = o;
  if (reads) *reads = source.reads;
  if (writes) *writes = sink.writes;
  // Both ends must be closed exactly once even when the cast fails midway, as with a black anchor.
  // Runs in which an open fails therefore do not use this helper.
  EXPECT_EQ(source.closes, 1);
  EXPECT_EQ(sink.closes, 1);
  // Starting from the input keeps frames that were never written unmarked, and the recorded frame
  // numbers serve as indexes into the full clip. The result thus has the input's length even for a
  // partial range.
  std::vector<Frame> out = frames;
  for (const auto& [n, f] : sink.frames) out[size_t(n)] = f;
  return out;
}

DetectOutcome detect(const std::vector<Frame>& frames, int32_t from, int32_t to, int32_t key,
                     DetectOptions options = {}, Calls* reads = nullptr) {
  MemorySource source(frames, kRows, kCols);
  const DetectOutcome o = detectRange(source, "in", kCols, kRows, from, to, key, options);
  if (reads) *reads = source.reads;
  return o;
}

TEST(CastDetect, EveryFrameDetectedAtEveryLevelAndNotWithAnotherKey) {
  for (int32_t level = 0; level <= 4; ++level) {
    SCOPED_TRACE(::testing::Message() << "level " << level);
    CastOutcome co;
    const auto marked = cast(clip30(), 0, 29, kKey, level, &co);
    ASSERT_EQ(co.code, 0);
    EXPECT_EQ(co.chunks, 3);
    // Marks are faint: no sample moves by more than a few levels except marks.
    size_t changed = 0;
    // Counts the samples that differ at all, whatever the size of the change, and asks that they
    // stay below half of the clip.
    for (size_t f = 0; f < 30; ++f)
      for (size_t i = 0; i < marked[f].size(); ++i) changed += marked[f][i] != clip30()[f][i];
    EXPECT_LT(changed, 30 * marked[0].size() / 2);

    const DetectOutcome own = detect(marked, 0, 29, kKey);
    ASSERT_EQ(own.code, 0);
    EXPECT_EQ(own.gopsSearched, 3);
    EXPECT_EQ(own.framesDetected, 30);
    // More negative means stronger evidence. Own frames must fall below -12 and those read with
    // the next key must stay above -4, which leaves a wide gap between the two at each level.
    for (size_t i = 0; i < own.results.size(); ++i) EXPECT_LT(own.results[i], -12.0) << "frame " << i;

    const DetectOutcome other = detect(marked, 0, 29, kKey + 1);
    ASSERT_EQ(other.code, 0);
    EXPECT_EQ(other.framesDetected, 0);
    for (size_t i = 0; i < other.results.size(); ++i) EXPECT_GT(other.results[i], -4.0) << "frame " << i;
  }
  // Unmarked content is not detected either.
  EXPECT_EQ(detect(clip30(), 0, 29, kKey).framesDetected, 0);
}

TEST(CastDetect, ThirtyFramesAreChunkedAs12And12And6WithTheOverlapFrame) {
  CastOutcome co;
  Calls reads, writes;
  cast(clip30(), 0, 29, kKey, 3, &co, &reads, &writes);
  // Pairs are first frame and count. The read at 0 takes frames 0 to 12, and frame 12 is read
  // again as the first of the next chunk; writes do not overlap. The last read has no extra frame
  // because nothing follows frame 29.
  EXPECT_EQ(reads, (Calls{{0, 13}, {12, 13}, {24, 6}}));
  EXPECT_EQ(writes, (Calls{{0, 12}, {12, 12}, {24, 6}}));
  EXPECT_EQ(co.chunks, 3);

  Calls detectReads;
  const DetectOutcome d = detect(clip30(), 0, 29, kKey, {}, &detectReads);
  EXPECT_EQ(detectReads, (Calls{{0, 13}, {12, 13}, {24, 6}}));
  EXPECT_EQ(d.gopsSearched, 3);
  EXPECT_EQ(d.results.size(), 30u);
}

// Each case gives the clip length, the inclusive range and the expected calls. For 5 to 20,
// sixteen frames, the first chunk writes 5 to 16 and also reads 17, and the second handles 17 to
// 20.
TEST(CastDetect, RangesOfOtherLengths) {
  struct Case {
    int32_t sourceFrames, from, to;
    Calls reads, writes;
  };
  const Case cases[] = {
      // A range of n*G frames: the overlap frame of the last chunk lies past
      // the range (and here past the sequence) and is not read.
      {24, 0, 23, {{0, 13}, {12, 12}}, {{0, 12}, {12, 12}}},
      {30, 0, 23, {{0, 13}, {12, 12}}, {{0, 12}, {12, 12}}},
      {30, 3, 26, {{3, 13}, {15, 12}}, {{3, 12}, {15, 12}}},
      // Shorter than G: only the final chunk.
      {30, 0, 4, {{0, 5}}, {{0, 5}}},
      {30, 5, 20, {{5, 13}, {17, 4}}, {{5, 12}, {17, 4}}},
      {30, 7, 7, {{7, 1}}, {{7, 1}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.sourceFrames << ": " << k.from << ".." << k.to);
    const std::vector<Frame> frames(clip30().begin(), clip30().begin() + k.sourceFrames);
    CastOutcome co;
    Calls reads, writes;
    const auto marked = cast(frames, k.from, k.to, kKey, 2, &co, &reads, &writes);
    EXPECT_EQ(co.code, 0);
    EXPECT_EQ(reads, k.reads);
    EXPECT_EQ(writes, k.writes);
    // Detection does not examine a range of one frame, so the case 7 to 7 only checks the cast.
    if (k.to > k.from) {
      const DetectOutcome d = detect(marked, k.from, k.to, kKey);
      EXPECT_EQ(d.code, 0);
      EXPECT_EQ(d.framesDetected, k.to - k.from + 1);
    }
  }
}

TEST(CastDetect, FrameOrderInsideAChunk) {
  FrameVolume in, out;
  ASSERT_EQ(in.allocate(1, 1, 14, kRows, kCols), 0);
  ASSERT_EQ(out.allocate(1, 1, 14, kRows, kCols), 0);
  for (int32_t j = 0; j < 14; ++j) std::copy(clip30()[j].begin(), clip30()[j].end(), in.frame(0, j));
  std::vector<int32_t> order;
  RunControl control;
  control.onFrame = [&order](int32_t i) { order.push_back(i); };
  // With the final flag false, the last index names the overlap frame: 0 to 13 reports frames 0 to
  // 12, and frame 13 is read but not marked. With the flag true the last frame is marked as well,
  // so 0 to 6 reports seven frames.
  ASSERT_EQ(castChunk(CastParams{kKey, 3}, in, kCols, kRows, 0, 13, false, out, &control), 0);
  EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  order.clear();
  ASSERT_EQ(castChunk(CastParams{kKey, 3}, in, kCols, kRows, 0, 6, true, out, &control), 0);
  EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
  order.clear();
  ASSERT_EQ(castChunk(CastParams{kKey, 3}, in, kCols, kRows, 0, 5, false, out, &control), 0);
  EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

// The last frame of a full chunk was marked with the anchor's map moved
// along the motion from the next chunk's first frame; scoring it with the
// unmoved map misses it on moving content.
TEST(CastDetect, LastFrameOfAFullChunkIsScoredWithTheMovedMap) {
  const auto marked = cast(clip30(), 0, 29, kKey, 0);
  FrameVolume v;
  // Thirteen frames for a chunk of twelve: scoring frame 11 with the moved map also needs frame
  // 12, the first of the next chunk.
  ASSERT_EQ(v.allocate(1, 1, 13, kRows, kCols), 0);
  for (int32_t j = 0; j < 13; ++j) std::copy(marked[j].begin(), marked[j].end(), v.frame(0, j));
  double moved[13] = {}, unmoved[13] = {};
  // Success is tested as not negative, unlike castChunk, where it is zero.
  ASSERT_GE(detectChunk(CastParams{kKey, 0}, v, kCols, kRows, 0, 11, moved, -6, nullptr, true), 0);
  ASSERT_GE(detectChunk(CastParams{kKey, 0}, v, kCols, kRows, 0, 11, unmoved, -6, nullptr, false), 0);
  // The flag may affect only the last frame, so the first eleven scores must be identical to the
  // bit.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(moved[i], unmoved[i]) << i;
  EXPECT_LT(moved[11], -12.0);
  // The unmoved map must be weaker by more than 6: with a moved score of -20, the unmoved one has
  // to lie above -14.
  EXPECT_GT(unmoved[11], moved[11] + 6.0);
}

TEST(CastDetect, StopOnFindingEndsAtTheFirstChunkWithADetection) {
  const auto marked = cast(clip30(), 0, 29, kKey, 3);
  DetectOptions options;
  options.stopOnFinding = true;
  Calls reads;
  const DetectOutcome d = detect(marked, 0, 29, kKey, options, &reads);
  EXPECT_EQ(d.code, 0);
  EXPECT_EQ(d.gopsSearched, 1);
  // The search ends at the first frame that is detected, not at the end of its chunk, so the count
  // is 1 although all twelve frames carry the mark.
  EXPECT_EQ(d.framesDetected, 1);
  EXPECT_TRUE(d.foundEarly);
  EXPECT_EQ(reads.size(), 1u);
  // Marks only from frame 12 on: found in the second chunk.
  std::vector<Frame> late = clip30();
  for (int i = 12; i < 30; ++i) late[size_t(i)] = marked[size_t(i)];
  EXPECT_EQ(detect(late, 0, 29, kKey, options).gopsSearched, 2);
  // Nothing to find: the whole range is searched.
  EXPECT_EQ(detect(clip30(), 0, 29, kKey, options).gopsSearched, 3);
}

TEST(CastDetect, ExhaustiveSearchRetriesWeakChunksOneFrameLater) {
  DetectOptions options;
  options.exhaustiveSearch = true;
  Calls reads;
  const DetectOutcome plain = detect(clip30(), 0, 29, kKey, options, &reads);
  EXPECT_EQ(plain.code, 0);
  // A weak chunk is tried at its start and then one, two and three frames later. The next chunk
  // follows the last try, so 3 + 12 gives 15. The try at 18 reads only 12 frames because the range
  // ends at 29. Each try counts as a searched chunk, eight in all.
  EXPECT_EQ(reads, (Calls{{0, 13}, {1, 13}, {2, 13}, {3, 13}, {15, 13}, {16, 13}, {17, 13}, {18, 12}}));
  EXPECT_EQ(plain.gopsSearched, 8);
  // Retries shift the chunk but not where results are stored: the last six
  // stay unscored.
  for (int i = 24; i < 30; ++i) EXPECT_EQ(plain.results[size_t(i)], 0.0) << i;
  for (int i = 0; i < 24; ++i) EXPECT_NE(plain.results[size_t(i)], 0.0) << i;

  // Marked content passes the ratio at once.
  const auto marked = cast(clip30(), 0, 29, kKey, 3);
  for (bool maxPerformance : {false, true}) {
    options.maxPerformance = maxPerformance;
    const DetectOutcome d = detect(marked, 0, 29, kKey, options, &reads);
    EXPECT_EQ(d.gopsSearched, 3);
    EXPECT_EQ(d.framesDetected, 30);
  }

  // A source whose retries move the store keeps results in step with frames.
  options.maxPerformance = false;
  // The try that starts at frame 18 now stores up to results[29], while results[0] ends as zero
  // because the store has moved past it.
  options.retryAdvancesStore = true;
  const DetectOutcome stepped = detect(clip30(), 0, 29, kKey, options);
  EXPECT_EQ(stepped.gopsSearched, 8);
  EXPECT_EQ(stepped.results[0], 0.0);
  EXPECT_NE(stepped.results[29], 0.0);
}

TEST(CastDetect, ARangeOfOneFrameIsNotExamined) {
  Calls reads;
  const DetectOutcome d = detect(clip30(), 4, 4, kKey, {}, &reads);
  EXPECT_EQ(d.code, 0);
  EXPECT_EQ(d.gopsSearched, 0);
  EXPECT_EQ(d.framesDetected, 0);
  EXPECT_TRUE(reads.empty());
  // The result vector still has one entry for the frame, left at zero.
  EXPECT_EQ(d.results, std::vector<double>{0.0});
}

TEST(CastDetect, BlackAnchorFramesFail) {
  std::vector<Frame> frames = clip30();
  // Frame 15 lies beyond the first read, which ends at frame 12, so the first chunk is cast and
  // written before the failure. The failing chunk is counted too, which makes two.
  frames[15].assign(frames[15].size(), 0);  // anchor of the second chunk
  CastOutcome co;
  Calls reads, writes;
  cast(frames, 0, 29, kKey, 3, &co, &reads, &writes);
  EXPECT_EQ(co.code, 6571);
  EXPECT_EQ(co.chunks, 2);
  EXPECT_EQ(writes, (Calls{{0, 12}}));  // what was written before stays
  // The same condition has its own code in detection; the status table further down shows the pair
  // 6571 and 6580 for -400.
  EXPECT_EQ(detect(frames, 0, 29, kKey).code, 6580);
  // A black frame between anchors is no obstacle.
  frames = clip30();
  frames[16].assign(frames[16].size(), 0);
  cast(frames, 0, 29, kKey, 3, &co);
  EXPECT_EQ(co.code, 0);
}

TEST(CastDetect, SourceAndSinkFailuresGiveTheirCodes) {
  MemorySource source(clip30(), kRows, kCols);
  RecordingSink sink;
  // The code of a source that fails to open is handed on unchanged, and no chunk is counted.
  source.openCode = -300;
  CastOutcome o = castRange(source, sink, "in", "out", kCols, kRows, 0, 29, kKey, 3);
  EXPECT_EQ(o.code, -300);
  EXPECT_EQ(o.chunks, 0);

  MemorySource source2(clip30(), kRows, kCols);
  sink.openCode = 3;
  o = castRange(source2, sink, "in", "out", kCols, kRows, 0, 29, kKey, 3);
  EXPECT_EQ(o.code, 3);
  // The source is already open when the sink refuses, so it has to be closed on this path as well.
  EXPECT_EQ(source2.closes, 1);

  MemorySource source3(clip30(), kRows, kCols);
  RecordingSink failing;
  failing.failWrites = true;
  o = castRange(source3, failing, "in", "out", kCols, kRows, 0, 29, kKey, 3);
  EXPECT_EQ(o.code, 6574);
  // A chunk is counted before its write succeeds, so the failed first write still gives 1.
  EXPECT_EQ(o.chunks, 1);

  MemorySource source4(clip30(), kRows, kCols);
  // Frame 20 falls into the second read, frames 12 to 24. The first chunk is therefore written and
  // the second is counted but not written.
  source4.failAt = 20;
  RecordingSink sink4;
  o = castRange(source4, sink4, "in", "out", kCols, kRows, 0, 29, kKey, 3);
  EXPECT_EQ(o.code, -300);
  EXPECT_EQ(o.chunks, 2);
  EXPECT_EQ(sink4.writes, (Calls{{0, 12}}));

  MemorySource source5(clip30(), kRows, kCols);
  source5.failAt = 20;
  DetectOptions options;
  // Detection replaces the source's own code with this one, for a failed read and for a failed
  // open alike; casting above returned -300 as it was.
  options.readErrorCode = 6575;
  EXPECT_EQ(detectRange(source5, "in", kCols, kRows, 0, 29, kKey, options).code, 6575);
  MemorySource source6(clip30(), kRows, kCols);
  source6.openCode = -300;
  EXPECT_EQ(detectRange(source6, "in", kCols, kRows, 0, 29, kKey, options).code, 6575);

  MemorySource source7(clip30(), kRows, kCols);
  RecordingSink sink7;
  // A range that ends before it starts has a code of its own.
  EXPECT_EQ(castRange(source7, sink7, "in", "out", kCols, kRows, 9, 3, kKey, 3).code, 6503);
}

TEST(CastDetect, StopRequestEndsTheRunBetweenFrames) {
  std::atomic<bool> stop{false};
  RunControl control;
  control.stop = &stop;
  int32_t frames = 0;
  control.onFrame = [&](int32_t) {
    // The first chunk reports twelve frames, so the sixteenth call comes at the fourth frame of
    // the second. That chunk is dropped unwritten and, unlike a failed one, not counted.
    if (++frames == 16) stop = true;  // inside the second chunk
  };
  MemorySource source(clip30(), kRows, kCols);
  RecordingSink sink;
  const CastOutcome o = castRange(source, sink, "in", "out", kCols, kRows, 0, 29, kKey, 3, &control);
  EXPECT_TRUE(o.stopped);
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.chunks, 1);
  EXPECT_EQ(sink.writes, (Calls{{0, 12}}));
  EXPECT_EQ(sink.closes, 1);
  EXPECT_EQ(source.closes, 1);

  // The flag is still set from the cast, so detection ends before its first read.
  MemorySource source2(clip30(), kRows, kCols);
  const DetectOutcome d = detectRange(source2, "in", kCols, kRows, 0, 29, kKey, {}, &control);
  EXPECT_TRUE(d.stopped);
  EXPECT_TRUE(source2.reads.empty());
}

TEST(CastDetect, ChunkArgumentChecksAndStatusCodes) {
  FrameVolume in, out, tiny, tinyOut;
  ASSERT_EQ(in.allocate(1, 1, 14, kRows, kCols), 0);
  ASSERT_EQ(out.allocate(1, 1, 14, kRows, kCols), 0);
  for (int32_t j = 0; j < 14; ++j) std::copy(clip30()[j].begin(), clip30()[j].end(), in.frame(0, j));
  const CastParams p{kKey, 3};
  // A chunk needs a last frame after its first, a first frame that is not negative and a large
  // enough width; 15 columns are refused.
  EXPECT_EQ(castChunk(p, in, kCols, kRows, 3, 3, true, out), kStatusFailure);
  EXPECT_EQ(castChunk(p, in, kCols, kRows, -1, 3, true, out), kStatusFailure);
  EXPECT_EQ(castChunk(p, in, 15, kRows, 0, 3, true, out), kStatusFailure);
  // The volume holds frames 0 to 13, so a last frame of 20 has no buffer behind it.
  EXPECT_EQ(castChunk(p, in, kCols, kRows, 0, 20, true, out), kStatusNullBuffer);
  EXPECT_EQ(castChunk(p, in, kCols, kRows, 0, 3, true, in), kStatusSameBuffer);
  FrameVolume empty;
  EXPECT_EQ(castChunk(p, empty, kCols, kRows, 0, 3, true, out), kStatusNullBuffer);
  // allocate takes rows before columns, while castChunk and detectChunk take columns before rows,
  // hence 16, 32 here and 32, 16 below.
  ASSERT_EQ(tiny.allocate(1, 1, 4, 16, 32), 0);
  ASSERT_EQ(tinyOut.allocate(1, 1, 4, 16, 32), 0);
  EXPECT_EQ(castChunk(p, tiny, 32, 16, 0, 3, true, tinyOut), kStatusFailure);  // 512 pixels
  double results[13];
  EXPECT_EQ(detectChunk(p, tiny, 32, 16, 0, 3, results, -6), kStatusFailure);
  // With the moved map requested, a chunk ending at 13 would need frame 14, which the volume does
  // not have.
  EXPECT_EQ(detectChunk(p, in, kCols, kRows, 0, 13, results, -6, nullptr, true), kStatusNullBuffer);
  EXPECT_EQ(detectChunk(p, in, kCols, kRows, 0, 3, nullptr, -6), kStatusNullBuffer);

  struct Map {
    int32_t status, cast, detect;
  };
  // Only -400 maps to different codes for casting and detection. Status -5 maps to 0 in both, so
  // the callers see no error.
  for (const Map& m : {Map{-400, 6571, 6580}, Map{-1, 6572, 6572}, Map{-9, 6570, 6570}, Map{-36, 6573, 6573},
                       Map{-5, 0, 0}}) {
    EXPECT_EQ(castStatusToCode(m.status), m.cast) << m.status;
    EXPECT_EQ(detectStatusToCode(m.status), m.detect) << m.status;
  }
}

TEST(FrameStatistic, FlatFramesScoreZeroAndClearDifferencesMinus99) {
  const int32_t rows = 64, cols = 64;
  MarkMap map;
  map.resize(rows, cols);
  // Twelve by twelve marks in a checkerboard, 72 of each kind: row 8, column 8 gives 16 / 4 = 4,
  // even, so lowering, and column 12 gives 5, raising. The spacing of four keeps the 3x3 windows
  // of neighbouring marks apart.
  for (int32_t r = 8; r < 56; r += 4)
    for (int32_t c = 8; c < 56; c += 4) map.at(r, c) = ((r + c) / 4) % 2 ? kRaisingMark : kLoweringMark;
  const Frame flat(size_t(rows) * cols, 120);
  // On a flat frame all differences are zero and so are both variances; the result must be a plain
  // 0, not a division by zero.
  EXPECT_EQ(frameStatistic(flat.data(), map, rows, cols), 0.0);

  // Marks far above / below a faintly grained background.
  Frame strong(size_t(rows) * cols);
  // The remainder runs through 0, 4, 3, 2, 1, so the background varies between 126 and 130. The
  // marks then go 72 above and 72 below its middle value of 128.
  for (size_t i = 0; i < strong.size(); ++i) strong[i] = uint8_t(126 + (i * 7919 % 5));
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      const uint8_t m = map.at(r, c);
      if (m == kRaisingMark) strong[size_t(r) * cols + c] = 200;
      if (m == kLoweringMark) strong[size_t(r) * cols + c] = 56;
    }
  EXPECT_EQ(frameStatistic(strong.data(), map, rows, cols), -99.0);

  // Fewer than two marks of a kind: nothing to tell.
  MarkMap lone;
  // One raising mark against two lowering ones: a variance from a single value would divide by n -
  // 1 = 0, so the statistic returns 0 even on the strongly marked frame.
  lone.resize(rows, cols);
  lone.at(10, 10) = kRaisingMark;
  lone.at(20, 20) = kLoweringMark;
  lone.at(30, 30) = kLoweringMark;
  EXPECT_EQ(frameStatistic(strong.data(), lone, rows, cols), 0.0);
}

}  // namespace
}  // namespace cinetra
