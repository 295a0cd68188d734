#pragma once
// Status words of the video engine. Engine entries return 0 (detectors: a
// count) on success and one of these negative statuses on failure; the run
// drivers turn them into the user codes of app/messages.h.
#include <cstdint>

namespace cinetra {

inline constexpr int32_t kStatusOk = 0;
/// A plane or volume pointer is missing.
inline constexpr int32_t kStatusNullBuffer = -1;
/// Allocation failure inside an engine function.
inline constexpr int32_t kStatusNoMemory = -9;
/// Input and output buffers are the same.
inline constexpr int32_t kStatusSameBuffer = -36;
/// Bad argument or casting/detection failure (black frame, zero deviate, ...).
inline constexpr int32_t kStatusFailure = -400;
/// The caller asked the run to stop; not an error, the run just ends.
inline constexpr int32_t kStatusStopped = -800;

// Volume allocation statuses.
inline constexpr int32_t kVolumeNoVolume = -501;
inline constexpr int32_t kVolumeBadSampleSize = -502;
inline constexpr int32_t kVolumeBadComponentMode = -503;
inline constexpr int32_t kVolumeBadDimension = -90;
inline constexpr int32_t kVolumeNoMemory = -530;

}  // namespace cinetra
