#pragma once
// Every status code the image engine returns, from the file formats and the
// watermark kinds alike, each with the short text a program can show next
// to the number. 0 is success; failures are negative. The values are part of
// the engine's interface (scripts and the console tool's result file carry
// them), so they never change.

namespace image_engine {

// X(name, value, text): one line per code, so a code and its text cannot
// drift apart.
#define IMAGE_ENGINE_STATUS_CODES(X)                                                              \
  X(kFormatOk, 0, "success")                                                                     \
  X(kMissingArgument, -1, "missing or invalid argument, or memory short")                        \
  X(kWriterNoMemory, -10, "no memory for the writer's row buffer")                               \
  X(kOutsideLimits, -21, "rectangle or size outside the limits")                                 \
  X(kJpegError, -29, "JPEG data corrupt, image too large or memory short")                       \
  X(kTgaUnsupported, -30, "TGA header not supported")                                            \
  X(kBmpUnsupported, -31, "BMP not supported or corrupt")                                        \
  X(kGifUnsupported, -32, "GIF not supported or corrupt")                                        \
  X(kUnsupportedLayout, -90, "sample layout, depth or coverage not accepted")                    \
  X(kCannotOpen, -300, "file cannot be opened")                                                  \
  X(kLogoTooLarge, -301, "logo too large for the image")                                         \
  X(kLogoNotBinary, -302, "logo has more than two values")                                       \
  X(kTiffError, -1000, "TIFF cannot be opened, is too large, or memory short")

enum Status : int {
#define IMAGE_ENGINE_STATUS_ENUMERATOR(name, value, text) name = value,
  IMAGE_ENGINE_STATUS_CODES(IMAGE_ENGINE_STATUS_ENUMERATOR)
#undef IMAGE_ENGINE_STATUS_ENUMERATOR
};

/// The short text of a code ("unknown status" for a value that is none).
const char* statusText(int code);

}  // namespace image_engine
