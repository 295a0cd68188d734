// The exported C API: one process-wide engine driven in the fixed order
// initprm -> detectype -> init_file -> initfl_* -> core -> end_file.
#include "sonidra/engine/engine.h"
#include "sonidra/io/sample_io.h"

#include <safeio/safeio.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using sonidra::Engine;
using sonidra::engine;

namespace {

// Indexed by the negated status code, so -4 finds the format text. The empty entry at 12 stands
// for a number without a status and keeps the later texts aligned.
const char* const kTexts[] = {
    "",
    "Error !!!",
    "Detection values are beyond limits!",
    "Inappropriate input!",
    "File format detection error (Not an audio file or audio format not supported)!",
    "Division by zero!",
    "Cannot open file!",
    "Cannot read file!",
    "Cannot close file!",
    "Not enough memory!",
    "Cannot free buffer!",
    "Audio Length too short for watermarking!",
    "",
    "Key is negative or zero!",
    "Invalid watermark strength parameter! Value should be an integer in [1..100] (Sonidra.par)",
    "Invalid watermark lowpass measure. Value should be positive integer (Sonidra.par)",
    "Invalid detection threshold. Value should be an integer in [1..10] (Sonidra.par)",
    "Invalid period size. Value should be a power-of-2 integer (Sonidra.par)",
    "Audio Length too short to embed the requested string!",
    "Joint stereo is not supported for layer 3 encoding!",
};

// Common part of initfl_cast and initfl_find.
int prepareStoredInput() {
  // Works on the descriptors that allcast or allfind stored in the engine, so the caller's
  // structures must still be alive.
  Engine& e = engine();
  AudioFile* in = e.input;
  if (!in || !sonidra::pathFits(in)) return SONIDRA_E_OPEN;
  if (int rc = detectype(in->path, in->type); rc != 0) return rc;
  in->seekable = 1;
  const int kind = sonidra::kindOfType(in->type);
  // MPEG input gets only its type and the seekable mark here; the sample preparation is for WAV
  // and RAW.
  if (kind == sonidra::kMpeg) return 0;
  return sonidra::prepareInput(in, kind);
}

}  // namespace

extern "C" {

int Init_dll(void* instance, void* owner, const char* programDir, SonidraProgress* progress) {
  Engine& e = engine();
  e.instance = instance;
  e.owner = owner;
  e.programDir = programDir ? programDir : "";
  // The sink is held by pointer, so it has to outlive the casts and finds that follow.
  e.progress = progress;
  return 0;
}

int initprm(void) {
  Engine& e = engine();
  // This changes the directory of the whole process. allcast and allfind call it before they open
  // audio, so relative audio paths are then resolved from the program directory.
  if (!e.programDir.empty() && chdir(e.programDir.c_str()) != 0) return SONIDRA_E_OPEN;
  return sonidra::loadParameterFile();
}

int detectype(const char* path, char* type) {
  if (!path || !type) return SONIDRA_E_FORMAT;
  type[0] = '\0';
  const char* dot = std::strrchr(path, '.');
  if (!dot) return SONIDRA_E_FORMAT;
  // At most three characters are taken, so "a.wave" gives "wav". A shorter extension is padded
  // with zeros, and the last byte is set separately because strncpy does not terminate a full
  // copy.
  std::strncpy(type, dot + 1, 3);
  type[3] = '\0';
  return sonidra::kindOfType(type) < 0 ? SONIDRA_E_FORMAT : 0;
}

int init_file(AudioFile* in, AudioFile* out) {
  // The output path is checked first because the comparison and fopen below read it as a
  // terminated string.
  if (!in || !out || !sonidra::pathFits(out)) return SONIDRA_E_OPEN;
  if (int rc = init_file_d(in); rc < 0) return rc;
  // Never truncate the input by writing to it.
  if (safeio::sameFile(in->path, out->path)) {
    end_file_d(in);
    return SONIDRA_E_OPEN;
  }
  // Opening with "wb" empties an existing file at once, so every check on the paths has to come
  // before it.
  out->stream = std::fopen(out->path, "wb");
  if (!out->stream) {
    end_file_d(in);
    return SONIDRA_E_OPEN;
  }
  return 0;
}

int init_file_d(AudioFile* in) {
  if (!in || !sonidra::pathFits(in)) return SONIDRA_E_OPEN;
  // A stream left from an earlier call is closed first. This is why a new descriptor must be
  // zero-filled: a stray pointer would be passed to fclose.
  if (in->stream) std::fclose(in->stream);
  in->stream = std::fopen(in->path, "rb");
  if (!in->stream) return SONIDRA_E_OPEN;
  struct stat st {};
  // On POSIX systems fopen can open a directory for reading, and the error would then show only at
  // the first read.
  if (fstat(fileno(in->stream), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(in->stream);
    in->stream = nullptr;
    return SONIDRA_E_OPEN;
  }
  return 0;
}

int end_file(AudioFile* in, AudioFile* out) {
  int rc = end_file_d(in);
  if (out && out->stream) {
    // fclose writes out what is still buffered, so a full disk may be noticed only here. The
    // stream is cleared in either case, since it cannot be used after a failed close.
    if (std::fclose(out->stream) != 0) rc = SONIDRA_E_CLOSE;
    out->stream = nullptr;
  }
  return rc;
}

int end_file_d(AudioFile* in) {
  if (in && in->stream) {
    std::fclose(in->stream);
    in->stream = nullptr;
  }
  return 0;
}

int initfl_cast(void) {
  Engine& e = engine();
  // The input must be prepared first, because the format fields copied below are taken from it.
  if (int rc = prepareStoredInput(); rc != 0) return rc;
  AudioFile* in = e.input;
  AudioFile* out = e.output;
  if (!out) return SONIDRA_E_OPEN;
  std::memcpy(out->type, in->type, sizeof out->type);
  out->seekable = 1;
  out->rate = in->rate;
  out->sampleSize = in->sampleSize;
  out->encoding = in->encoding;
  out->channels = in->channels;
  // The output keeps the input's format, byte order included.
  out->byteSwap = sonidra::kindOfType(in->type) == sonidra::kWav ? 0 : in->byteSwap;
  return 0;
}

int initfl_find(void) { return prepareStoredInput(); }

void init_other_dll(int32_t key, int32_t lowpassMeasure, int32_t strength, int32_t sampleCount, int32_t thresholdLow,
                    int32_t thresholdHigh, int32_t message0, int32_t message1) {
  WatermarkParams& p = engine().params;
  p.key = key;
  p.lowpassMeasure = lowpassMeasure;
  p.strength = strength;
  p.sampleCount = sampleCount;
  const int32_t halves[2] = {thresholdLow, thresholdHigh};
  // The halves are joined as raw bytes, not converted as numbers. On a little-endian machine the
  // threshold 1.0 is passed as low 0 and high 1072693248 (0x3FF00000).
  std::memcpy(&p.threshold, halves, sizeof p.threshold);
  const int32_t words[2] = {message0, message1};
  // Only the first 8 message bytes are replaced; the others keep their values.
  std::memcpy(p.message, words, sizeof words);
}

int allcast(AudioFile* in, AudioFile* out, WatermarkParams params) {
  if (!in || !out) return SONIDRA_E_INPUT;
  Engine& e = engine();
  // The engine gets its own copy of the parameters but only pointers to the descriptors. It is
  // filled before initprm because the later steps work from the engine.
  e.params = params;
  e.input = in;
  e.output = out;
  if (int rc = initprm(); rc != 0) return rc;
  if (e.params.key <= 0) return SONIDRA_E_KEY;
  if (!sonidra::pathFits(in) || !sonidra::pathFits(out)) return SONIDRA_E_OPEN;
  // An output that is the input (through any spelling or link) would be
  // truncated or re-encoded over the audio still to be read: refuse it before
  // anything is created, whatever the format.
  if (safeio::sameFile(in->path, out->path)) return SONIDRA_E_OPEN;
  if (int rc = detectype(in->path, in->type); rc != 0) return rc;
  const int kind = sonidra::kindOfType(in->type);
  // MPEG branches off before init_file, so no stream has been opened here for either file.
  if (kind == sonidra::kMpeg) return sonidra::castMpeg(in, out);
  if (int rc = init_file(in, out); rc < 0) return rc;
  int rc = initfl_cast();
  if (rc == 0) rc = sonidra::castCore(in, out, kind);
  // Both files are closed even when the cast failed. The first error is the one returned, and a
  // close failure is reported only after an otherwise successful cast.
  const int closed = end_file(in, out);
  return rc != 0 ? rc : closed;
}

int allfind(AudioFile* in, AudioFile* results, WatermarkParams params, int level, int reserved) {
  (void)reserved;
  if (!in) return SONIDRA_E_INPUT;
  if (level < 1 || level > 4) return SONIDRA_E_INPUT;
  Engine& e = engine();
  e.params = params;
  e.input = in;
  e.output = results;
  // Reset before anything can fail, so that sonidra_statistic does not return the value of an
  // earlier find after an error.
  e.lastStatistic = 0.0;
  if (int rc = initprm(); rc != 0) return rc;
  if (e.params.key <= 0) return SONIDRA_E_KEY;
  // A null results descriptor passes this point; a given one must have a terminated path.
  if (results && !sonidra::pathFits(results)) return SONIDRA_E_OPEN;
  if (!sonidra::pathFits(in)) return SONIDRA_E_OPEN;
  if (int rc = detectype(in->path, in->type); rc != 0) return rc;
  const int kind = sonidra::kindOfType(in->type);
  if (kind == sonidra::kMpeg) return sonidra::findMpeg(in, results, level);
  if (int rc = init_file_d(in); rc < 0) return rc;
  int rc = initfl_find();
  // A positive result is a verdict here, not an error: 1 means found and 0 absent, and both are
  // returned unchanged after the input is closed.
  if (rc == 0) rc = sonidra::findCore(in, results, kind, level);
  end_file_d(in);
  return rc;
}

int getprm(WatermarkParams* out) {
  if (!out) return SONIDRA_E_INPUT;
  *out = engine().params;
  return 0;
}

double sonidra_statistic(void) { return engine().lastStatistic; }

const char* sonidra_errtext(int code) {
  // The sign is dropped, so 6 and -6 give the same text; 0 and anything beyond 19 give an empty
  // one.
  const int index = code < 0 ? -code : code;
  if (index <= 0 || index >= static_cast<int>(sizeof kTexts / sizeof kTexts[0])) return "";
  return kTexts[index];
}

}  // extern "C"
