#pragma once
// Frames of a video as pictures: the display windows and "Decode to files"
// read them through the project's frame sources and turn the Y, U and V
// planes into RGB.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cinetra/engine/frame_volume.h"
#include "cinetra/gui/logic.h"
#include "cinetra/run/frame_source.h"

namespace cinetra::gui {

/// One decoded frame: planes in a one-slot volume with their layout.
struct Frame {
  int32_t number = 0;
  int32_t rows = 0;
  int32_t cols = 0;
  int32_t chromaFormat = 0;  ///< 0 grey, 1 4:2:0, 2 4:2:2, 3 4:4:4
  const FrameVolume* volume = nullptr;
};

/// RGB bytes (3 a pixel, rows top to bottom) of a frame, with the JFIF
/// conversion the AVI output uses.
std::vector<uint8_t> frameRgb(const Frame& frame);

/// Reads frames @p from..@p to of a video of type @p type (MPEG or AVI;
/// raw YUV with @p raw; MPEG with the decoder switches @p mpeg) in order and
/// hands each to @p onFrame, which may return false to end early.
/// @returns 0 or the source's status.
int32_t readFrames(int32_t type, const std::string& path, const RawFormat& raw, int32_t from, int32_t to,
                   const std::function<bool(const Frame&)>& onFrame, const MpegDecoding& mpeg = {});

/// The decoder switches of the Decoding Options that the MPEG source takes.
MpegDecoding mpegDecoding(const DecoderSettings& decoder);

/// Result of "Decode to files".
struct DecodeToFilesResult {
  int32_t status = 0;             ///< 0, a source status, or -300 when a file cannot be written
  int32_t frames = 0;             ///< frames written
  std::vector<std::string> files; ///< every file written
};

/// Decodes the frames of the decoder settings' range from its bitstream and
/// writes them into the output folder under the base name, as the output
/// kind says: base<n>.Y/.U/.V, base<n>.SIF (4:2:2 Cb Y Cr Y), base<n>.tga
/// (24-bit, bottom-up) or base<n>.ppm ("P6").
DecodeToFilesResult decodeToFiles(const DecoderSettings& decoder);

}  // namespace cinetra::gui
