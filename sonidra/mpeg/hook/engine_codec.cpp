// Plugs the MPEG-1 audio codec into the audio engine: the engine's MPEG flow
// asks for the first header, a decode to raw PCM and an encode with the
// input's stream parameters through a MpegCodec table, installed here when
// the library loads.
#include "engine/engine.h"
#include "sonidra/mpeg/mpeg_audio.h"

namespace {

int readHeader(const char* mpegPath, int* layer, int* mode) {
  StreamHeader h{};
  if (const int rc = sonidra::mpeg::decodedInfo(mpegPath, &h); rc != 0) return rc;
  // Layer 4, free format, reserved codes and the MPEG-2 rates cannot be
  // encoded again with the same parameters: refuse them before any work.
  if (const int rc = sonidra::mpeg::checkStreamHeader(h); rc != 0) return rc;
  *layer = h.layer;
  *mode = h.mode;
  return 0;
}

int decode(const char* mpegPath, const char* rawPath) {
  StreamHeader h{};
  if (const int rc = sonidra::mpeg::decodedInfo(mpegPath, &h); rc != 0) return rc;
  sonidra::mpeg::DecodeReport report;
  if (const int rc = sonidra::mpeg::decodeToPcm(mpegPath, rawPath, &report); rc != 0) return rc;
  // The engine reads the PCM with the channel count of the first header; a
  // stream whose decodable frames say otherwise (a false sync word before
  // them) would be read with the channels mixed up.
  if (report.channels != 0 && report.channels != sonidra::mpeg::headerChannels(h)) return -4;
  return 0;
}

int encode(const char* headerFrom, const char* rawPath, const char* mpegOut) {
  StreamHeader h{};
  if (const int rc = sonidra::mpeg::decodedInfo(headerFrom, &h); rc != 0) return rc;
  // Psychoacoustic model 2 for layer III, model 1 for layers I and II.
  return sonidra::mpeg::writeMpeg(&h, h.layer == 3 ? 2 : 1, -1, rawPath, mpegOut);
}

const sonidra::MpegCodec kCodec{readHeader, decode, encode};

struct Registration {
  Registration() { sonidra::setMpegCodec(&kCodec); }
} g_registration;

}  // namespace

// Nothing calls into this file, so a program linking the engine as a static
// archive would leave it out and with it the registration above; the build
// names this symbol as undefined for such programs to pull the file in.
extern "C" const int sonidra_mpeg_codec_anchor = 1;
