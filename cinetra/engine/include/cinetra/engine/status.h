#pragma once
// Every status word of the video code paths, with the short text a log or a
// --json report gives for it. Engine entries return 0 (detectors: a count)
// on success and one of the negative statuses on failure; frame sources and
// sinks return their own statuses or a user code directly; the run drivers
// turn engine statuses into the user codes (6501..), whose message texts are
// the dialog's table (cinetra/app/messages.h).
#include <cstdint>

namespace cinetra {

// name, value, short text
#define CINETRA_STATUSES(X)                                                                      \
  X(kStatusOk, 0, "no error")                                                                    \
  /* Engine */                                                                                   \
  X(kStatusNullBuffer, -1, "a plane or volume pointer is missing")                               \
  X(kStatusNoMemory, -9, "allocation failure")                                                   \
  X(kStatusSameBuffer, -36, "input and output buffers are the same")                             \
  X(kStatusFailure, -400, "bad argument or casting/detection failure")                           \
  X(kStatusStopped, -800, "the run was asked to stop")                                           \
  /* Frame volume allocation */                                                                  \
  X(kVolumeNoVolume, -501, "no volume")                                                          \
  X(kVolumeBadSampleSize, -502, "sample size not supported")                                     \
  X(kVolumeBadComponentMode, -503, "component mode not supported")                               \
  X(kVolumeBadDimension, -90, "a volume dimension below 1")                                      \
  X(kVolumeNoMemory, -530, "volume allocation failure")                                          \
  /* Raw YUV frame files */                                                                      \
  X(kRawNoMemory, -10, "raw frame buffer allocation failure")                                    \
  X(kRawTooLarge, -21, "a row count or row length above 32000")                                  \
  X(kRawBadOffset, -22, "an offset beyond the size limit")                                       \
  X(kRawFileError, -300, "a frame file cannot be opened, read or created")                       \
  /* MPEG video */                                                                               \
  X(kMpegBadStartCode, -540, "no MPEG video start code or sequence header")                      \
  X(kMpegDecodeFailed, -541, "a picture cannot be decoded")                                      \
  X(kMpegNoPlanes, -553, "the target volume lacks planes")                                       \
  X(kMpegTransportStream, -554, "a transport stream")                                            \
  X(kMpegBadRange, -558, "frames outside the stream")                                            \
  X(kMpegNoGop, -559, "GOP length or I/P distance below 1")                                      \
  X(kMpegGopNotMultiple, -560, "GOP length not a multiple of the I/P distance")                  \
  X(kMpegOpenFailed, -600, "the MPEG file cannot be opened")                                     \
  /* AVI output */                                                                               \
  X(kAviCreateFailed, 1, "the AVI file cannot be created")                                       \
  /* User codes */                                                                               \
  X(kCodeFileName, 6501, "file name")                                                            \
  X(kCodeInputType, 6502, "input type")                                                          \
  X(kCodeBadRange, 6503, "frame range")                                                          \
  X(kCodeImageSize, 6504, "picture size")                                                        \
  X(kCodeOutputType, 6505, "output type")                                                        \
  X(kCodeBadKey, 6506, "key missing or out of range")                                           \
  X(kCodeBadMode, 6507, "working mode")                                                          \
  X(kCodeMpegPlay, 6508, "MPEG playback")                                                        \
  X(kCodeNoMemory, 6570, "memory allocation failure")                                            \
  X(kCodeCastFailure, 6571, "casting failure")                                                   \
  X(kCodeNullBuffer, 6572, "picture or volume buffer missing")                                   \
  X(kCodeSameBuffer, 6573, "input buffer is the output buffer")                                  \
  X(kCodeSaveError, 6574, "output cannot be written")                                            \
  X(kCodeReadError, 6575, "input cannot be read")                                                \
  X(kCodeMpegReadError, 6576, "MPEG input cannot be read")                                       \
  X(kCodeBadChromaFormat, 6577, "chroma format")                                                 \
  X(kCodeMpegHeader, 6578, "MPEG header cannot be read")                                         \
  X(kCodeDetectFailure, 6580, "detection failure")                                               \
  X(kCodeGopNotMultiple, 6581, "GOP length not a multiple of the I/P distance")                  \
  X(kAviNoVideoStream, 6582, "no readable AVI video stream")                                     \
  X(kAviBadFormat, 6583, "AVI stream header unusable")

/// The statuses; plain enumerators so they pass as the int32_t the entries return.
enum Status : int32_t {
#define CINETRA_STATUS_ENUMERATOR(name, value, text) name = value,
  CINETRA_STATUSES(CINETRA_STATUS_ENUMERATOR)
#undef CINETRA_STATUS_ENUMERATOR
};

/// Short text of a status ("unknown status" for values not listed).
const char* statusText(int32_t status);

}  // namespace cinetra
