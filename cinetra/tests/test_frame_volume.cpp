/*
 * Exercises the memory rules of FrameVolume: which shapes allocate accepts, what a refused request
 * leaves behind, and who owns which plane. A volume is allocated, its frames are reached by plane
 * and index, and it is released; a second volume can borrow the chroma of the first, which stays
 * the owner.
 */
#include <gtest/gtest.h>

#include "cinetra/engine/frame_volume.h"
#include "cinetra/engine/status.h"

namespace cinetra {
namespace {

TEST(FrameVolume, AllocationStatuses) {
  struct Case {
    int32_t sampleSize, componentMode, frames, rows, cols, status;
  };
  // Sizes 1, 2 and 4 pass while 0 and 3 are refused; component modes 1 and 2 pass while 0 and 3
  // are refused. Each bad row breaks a single argument, so its status is unambiguous.
  const Case cases[] = {
      {1, 2, 3, 4, 5, kStatusOk},           {2, 1, 1, 1, 1, kStatusOk},
      {4, 1, 2, 3, 3, kStatusOk},           {3, 1, 1, 1, 1, kVolumeBadSampleSize},
      {0, 1, 1, 1, 1, kVolumeBadSampleSize}, {1, 0, 1, 1, 1, kVolumeBadComponentMode},
      {1, 3, 1, 1, 1, kVolumeBadComponentMode}, {1, 1, 0, 1, 1, kVolumeBadDimension},
      {1, 1, 1, 0, 1, kVolumeBadDimension},  {1, 1, 1, 1, -4, kVolumeBadDimension},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sampleSize << " " << c.componentMode << " " << c.frames << " " << c.rows
                                      << " " << c.cols);
    FrameVolume v;
    EXPECT_EQ(v.allocate(c.sampleSize, c.componentMode, c.frames, c.rows, c.cols), c.status);
    // A refused request must leave the volume empty, not half set up.
    EXPECT_EQ(v.empty(), c.status != kStatusOk);
  }
  EXPECT_EQ(allocateVolume(nullptr, 1, 1, 1, 1, 1), kVolumeNoVolume);
}

TEST(FrameVolume, OutOfMemoryLeavesNothingAllocated) {
  FrameVolume v;
  // 2^31-1 rows of 2^31-1 columns cannot be had, nor a million large frames;
  // both are refused without asking the allocator.
  EXPECT_EQ(v.allocate(4, 2, 3, INT32_MAX, INT32_MAX), kVolumeNoMemory);
  EXPECT_EQ(v.allocate(1, 2, 1000000, 32000, 32000), kVolumeNoMemory);
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(v.frame(FrameVolume::kY, 0), nullptr);
}

TEST(FrameVolume, ZeroFilledPlanesReleaseAndSlotSwap) {
  FrameVolume v;
  ASSERT_EQ(v.allocate(1, 2, 3, 4, 6), kStatusOk);
  for (int p = 0; p < 3; ++p)
    for (int f = 0; f < 3; ++f) {
      const uint8_t* s = v.frame(p, f);
      ASSERT_NE(s, nullptr);
      for (size_t i = 0; i < v.frameBytes(); ++i) ASSERT_EQ(s[i], 0);
    }
  // Valid indices are 0..2 for both frames and planes; one past the end gives null.
  EXPECT_EQ(v.frame(FrameVolume::kY, 3), nullptr);
  EXPECT_EQ(v.frame(3, 0), nullptr);
  v.frame(FrameVolume::kY, 0)[0] = 11;
  v.frame(FrameVolume::kV, 2)[5] = 22;
  // Slots are exchanged in all planes together: the Y mark moves from 0 to 2 and the V mark from 2
  // to 0.
  v.swapSlots(0, 2);
  EXPECT_EQ(v.frame(FrameVolume::kY, 2)[0], 11);
  EXPECT_EQ(v.frame(FrameVolume::kV, 0)[5], 22);
  v.release();
  EXPECT_TRUE(v.empty());
  v.release();  // releasing an empty volume does nothing
  EXPECT_TRUE(v.empty());

  FrameVolume lumaOnly;
  ASSERT_EQ(lumaOnly.allocate(1, 1, 2, 4, 6), kStatusOk);
  EXPECT_EQ(lumaOnly.frame(FrameVolume::kU, 0), nullptr);
}

TEST(FrameVolume, OutputBorrowsInputChroma) {
  FrameVolume in, out, other;
  ASSERT_EQ(in.allocate(1, 2, 4, 8, 8), kStatusOk);
  ASSERT_EQ(out.allocate(1, 1, 4, 8, 8), kStatusOk);
  ASSERT_EQ(other.allocate(1, 2, 4, 8, 10), kStatusOk);
  // 8 and 10 columns do not match, so nothing is borrowed.
  EXPECT_EQ(out.borrowChroma(other), kStatusNullBuffer);  // geometry differs
  ASSERT_EQ(out.borrowChroma(in), kStatusOk);
  EXPECT_EQ(out.frame(FrameVolume::kU, 3), in.frame(FrameVolume::kU, 3));
  EXPECT_NE(out.frame(FrameVolume::kY, 3), in.frame(FrameVolume::kY, 3));
  // Releasing the borrower must not free the chroma, or the write below would hit freed memory.
  out.release();
  in.frame(FrameVolume::kU, 3)[0] = 1;  // still owned by the input
  EXPECT_EQ(in.frame(FrameVolume::kU, 3)[0], 1);
}

}  // namespace
}  // namespace cinetra
