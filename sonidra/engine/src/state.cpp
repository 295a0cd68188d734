// Process-wide engine state, the parameter file and input preparation.
#include "sonidra/engine/engine.h"
#include "sonidra/io/sample_io.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace sonidra {

Engine& engine() {
  static Engine instance;
  return instance;
}

int32_t currentSampleCount() { return engine().params.sampleCount; }

namespace {
// Reads the next whitespace-separated decimal integer; false on garbage,
// overflow or end of file.
bool readInteger(FILE* f, long long& value) {
  char token[32];
  int c;
  do {
    c = std::fgetc(f);
  } while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f');
  size_t len = 0;
  while (c != EOF && !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')) {
    if (len + 1 >= sizeof token) return false;
    token[len++] = static_cast<char>(c);
    c = std::fgetc(f);
  }
  if (len == 0) return false;
  token[len] = '\0';
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(token, &end, 10);
  return errno == 0 && end && *end == '\0';
}
}  // namespace

int kindOfType(const char* type) {
  if (std::strcmp(type, "raw") == 0) return kRaw;
  if (std::strcmp(type, "wav") == 0) return kWav;
  if (type[0] == 'm' && type[1] == 'p' && type[2] != '\0' && type[3] == '\0') return kMpeg;
  return SONIDRA_E_FORMAT;
}

int loadParameterFile() {
  Engine& e = engine();
  e.params.lowpassMeasure = 1;
  FILE* f = std::fopen("sonidra.par", "r");
  if (!f) {
    e.params.strength = 7;
    e.params.threshold = 0.6;
    e.period = kDefaultPeriod;
    return 0;
  }
  long long value = 0;
  int rc = 0;
  if (!readInteger(f, value) || value < 1 || value > 100) {
    rc = SONIDRA_E_STRENGTH;
  } else {
    e.params.strength = static_cast<int32_t>(value);
    if (!readInteger(f, value) || value < 1 || value > 10) {
      rc = SONIDRA_E_THRESHOLD;
    } else {
      e.params.threshold = static_cast<double>(value) / 10;
      // A power of two, large enough for the lowpass's untouched frame
      // edges; prepareInput bounds the buffers by the input's length.
      if (!readInteger(f, value) || value < kMinPeriod || value > kMaxPeriod || (value & (value - 1)) != 0)
        rc = SONIDRA_E_PERIOD;
      else
        e.period = static_cast<int32_t>(value);
    }
  }
  std::fclose(f);
  return rc;
}

int prepareInput(AudioFile* in, int kind) {
  Engine& e = engine();
  if (!in->stream) return SONIDRA_E_OPEN;
  struct stat st {};
  if (fstat(fileno(in->stream), &st) != 0) return SONIDRA_E_READ;
  const long long bytes = static_cast<long long>(st.st_size);
  long long samples = 0;
  if (kind == kWav) {
    std::clearerr(in->stream);
    std::fseek(in->stream, 0, SEEK_SET);
    if (parseWavHeader(in) != 0) return SONIDRA_E_FORMAT;
    if (in->rate <= 0) return SONIDRA_E_FORMAT;
    // WAV samples are little-endian whatever the caller left in the field.
    in->byteSwap = 0;
    samples = in->remaining;
  } else {
    samples = in->sampleSize == 2 ? bytes / 2 : bytes;
  }
  // Only 8- and 16-bit samples of one or two channels can be converted.
  if (in->channels != 1 && in->channels != 2) return SONIDRA_E_FORMAT;
  const bool byteFormat = in->sampleSize == 1 && in->encoding >= SONIDRA_ENC_UNSIGNED && in->encoding <= SONIDRA_ENC_ULAW;
  const bool wordFormat = in->sampleSize == 2 && (in->encoding == SONIDRA_ENC_UNSIGNED || in->encoding == SONIDRA_ENC_SIGNED);
  if (!byteFormat && !wordFormat) return SONIDRA_E_FORMAT;
  if (bytes < e.period) return SONIDRA_E_SHORT;
  const long long cap = std::numeric_limits<int32_t>::max() / in->channels * in->channels;
  if (samples > cap) samples = cap;
  e.params.sampleCount = static_cast<int32_t>(samples);
  if (samples / (static_cast<long long>(e.period) * in->channels) == 0) return SONIDRA_E_SHORT;
  return 0;
}

}  // namespace sonidra
