// MPEG audio input: the stream is decoded into a temporary RAW file, the
// cores work on that, and for casting the marked RAW data is encoded back.
// The temporary files get unique names in the current (program) directory
// and are removed on every path, so two runs never clobber each other or a
// user's own files.
#include "cores.h"
#include "temp_file.h"
#include "sonidra/io/sample_io.h"
#include "sonidra/mpeg/mpeg_audio.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace sonidra {

namespace {

using detail::TempFile;

struct Closer {
  AudioFile* file;
  ~Closer() {
    if (file && file->stream) {
      std::fclose(file->stream);
      file->stream = nullptr;
    }
  }
};

// Layer and mode of the first frame header.
int readHeader(const char* mpegPath, int* layer, int* mode) {
  StreamHeader h{};
  if (const int rc = mpeg::decodedInfo(mpegPath, &h); rc != 0) return rc;
  // Layer 4, free format, reserved codes and the MPEG-2 rates cannot be
  // encoded again with the same parameters: refuse them before any work.
  if (const int rc = mpeg::checkStreamHeader(h); rc != 0) return rc;
  *layer = h.layer;
  *mode = h.mode;
  return 0;
}

// The whole stream as 16-bit signed interleaved PCM at rawPath.
int decodeStream(const char* mpegPath, const char* rawPath) {
  StreamHeader h{};
  if (const int rc = mpeg::decodedInfo(mpegPath, &h); rc != 0) return rc;
  mpeg::DecodeReport report;
  if (const int rc = mpeg::decodeToPcm(mpegPath, rawPath, &report); rc != 0) return rc;
  // The cores read the PCM with the channel count of the first header; a
  // stream whose decodable frames say otherwise (a false sync word before
  // them) would be read with the channels mixed up.
  if (report.channels != 0 && report.channels != mpeg::headerChannels(h)) return SONIDRA_E_FORMAT;
  return 0;
}

// Encodes rawPath into mpegOut with the stream parameters (layer, mode, rate,
// bit rate, ...) of the MPEG file headerFrom.
int encodeStream(const char* headerFrom, const char* rawPath, const char* mpegOut) {
  StreamHeader h{};
  if (const int rc = mpeg::decodedInfo(headerFrom, &h); rc != 0) return rc;
  // Psychoacoustic model 2 for layer III, model 1 for layers I and II.
  return mpeg::writeMpeg(&h, h.layer == 3 ? 2 : 1, -1, rawPath, mpegOut);
}

// Decodes the MPEG input into `raw` and prepares a RAW descriptor on it.
int decodeInput(AudioFile* in, const TempFile& raw, AudioFile& rawIn) {
  int layer = 0, mode = 0;
  if (int rc = readHeader(in->path, &layer, &mode); rc < 0) return rc;
  if (layer == 3 && mode == 1) return SONIDRA_E_JOINTSTEREO;
  if (!raw.fits(SONIDRA_PATH_SIZE)) return SONIDRA_E_OPEN;
  if (int rc = decodeStream(in->path, raw.path().c_str()); rc < 0) return rc;
  std::memset(&rawIn, 0, sizeof rawIn);
  std::strcpy(rawIn.path, raw.path().c_str());
  std::strcpy(rawIn.type, "raw");
  rawIn.sampleSize = 2;
  rawIn.encoding = SONIDRA_ENC_SIGNED;
  rawIn.channels = mode == 3 ? 1 : 2;
  rawIn.seekable = 1;
  in->channels = rawIn.channels;
  in->sampleSize = 2;
  in->encoding = SONIDRA_ENC_SIGNED;
  if (rawstartread(&rawIn) != 0) return SONIDRA_E_OPEN;
  return prepareInput(&rawIn, kRaw);
}

}  // namespace

int castMpeg(AudioFile* in, AudioFile* out) {
  if (!pathFits(out)) return SONIDRA_E_OPEN;
  TempFile inRaw("in"), outRaw("out");
  AudioFile rawIn{}, rawOut{};
  Closer closeIn{&rawIn}, closeOut{&rawOut};
  if (int rc = decodeInput(in, inRaw, rawIn); rc != 0) return rc;
  if (!outRaw.fits(SONIDRA_PATH_SIZE)) return SONIDRA_E_OPEN;
  rawOut = rawIn;
  rawOut.stream = nullptr;
  std::strcpy(rawOut.path, outRaw.path().c_str());
  rawOut.stream = std::fopen(rawOut.path, "wb");
  if (!rawOut.stream) return SONIDRA_E_OPEN;
  if (int rc = castCore(&rawIn, &rawOut, kRaw); rc != 0) return rc;
  if (std::fclose(rawOut.stream) != 0) {
    rawOut.stream = nullptr;
    return SONIDRA_E_GENERAL;
  }
  rawOut.stream = nullptr;
  return encodeStream(in->path, outRaw.path().c_str(), out->path);
}

int findMpeg(AudioFile* in, const AudioFile* results, int level) {
  TempFile inRaw("in");
  AudioFile rawIn{};
  Closer closeIn{&rawIn};
  if (int rc = decodeInput(in, inRaw, rawIn); rc != 0) return rc;
  return findCore(&rawIn, results, kRaw, level);
}

}  // namespace sonidra
