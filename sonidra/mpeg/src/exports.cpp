// The exported C entry points. Kept apart from the codec so that the audio
// engine's shared library can compile them among its own exported objects.
#include "sonidra/mpeg/mpeg_audio.h"

extern "C" SONIDRA_MPEG_API int decoded_info(const char* path, StreamHeader* header) {
  return sonidra::mpeg::decodedInfo(path, header);
}

extern "C" SONIDRA_MPEG_API int readmpeg(const DecoderRequest* request) {
  return sonidra::mpeg::readMpeg(request);
}

extern "C" SONIDRA_MPEG_API int writempeg(const StreamHeader* header, int psychoModel, int reserved,
                                          const char* rawPath, const char* mpegPath) {
  return sonidra::mpeg::writeMpeg(header, psychoModel, reserved, rawPath, mpegPath);
}
