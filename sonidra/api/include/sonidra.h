/*
 * sonidra: audio watermark casting and finding, exported as plain C functions.
 *
 * Calling order for one cast:
 *   Init_dll(...) once per process, then fill an input descriptor (path; for
 *   RAW input also sampleSize, encoding, channels, byteSwap) and an output
 *   descriptor (path), both zero-filled otherwise, then allcast(&in, &out, p).
 * Calling order for one find:
 *   Init_dll(...), descriptors as above (the results descriptor's path is the
 *   prefix of the result files of levels 2 and 3), then
 *   allfind(&in, &results, p, level, 1) and, for a message, getprm().
 *
 * One engine per process: calls must not overlap. Every function reports
 * failure with a negative SonidraStatus code; sonidra_errtext()
 * gives the message shown for a code.
 */
#ifndef SONIDRA_H
#define SONIDRA_H

#include <stdint.h>
#include <stdio.h>

#if defined(_WIN32)
#define SONIDRA_API __declspec(dllexport)
#else
#define SONIDRA_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** Status codes of every function: 0 (or, for allfind, 1 found and 0 not
 *  found) on success, a negative code on failure. The short text beside each
 *  says what it means; sonidra_errtext() gives the message shown to users. */
typedef enum SonidraStatus {
  SONIDRA_OK = 0,               /**< success */
  SONIDRA_E_GENERAL = -1,       /**< codec or write failure */
  SONIDRA_E_LIMITS = -2,        /**< detection values out of range (unused) */
  SONIDRA_E_INPUT = -3,         /**< missing descriptor or bad level */
  SONIDRA_E_FORMAT = -4,        /**< not a supported audio format */
  SONIDRA_E_DIVZERO = -5,       /**< division by zero (unused) */
  SONIDRA_E_OPEN = -6,          /**< file cannot be opened or created */
  SONIDRA_E_READ = -7,          /**< file shorter than announced */
  SONIDRA_E_CLOSE = -8,         /**< output cannot be closed */
  SONIDRA_E_NOMEM = -9,         /**< out of memory */
  SONIDRA_E_FREE = -10,         /**< buffer cannot be freed (unused) */
  SONIDRA_E_SHORT = -11,        /**< audio too short for one period */
  SONIDRA_E_KEY = -13,          /**< key not positive */
  SONIDRA_E_STRENGTH = -14,     /**< strength in sonidra.par outside 1..100 */
  SONIDRA_E_LOWPASS = -15,      /**< lowpass measure not positive (unused) */
  SONIDRA_E_THRESHOLD = -16,    /**< threshold in sonidra.par outside 1..10 */
  SONIDRA_E_PERIOD = -17,       /**< period in sonidra.par not a power of two in range */
  SONIDRA_E_MESSAGE = -18,      /**< audio too short for the message */
  SONIDRA_E_JOINTSTEREO = -19   /**< layer III joint stereo cannot be encoded */
} SonidraStatus;

/** Sample encodings of AudioFile.encoding. */
enum {
  SONIDRA_ENC_UNSIGNED = 1,
  SONIDRA_ENC_SIGNED = 2,
  SONIDRA_ENC_ULAW = 3,
  SONIDRA_ENC_ALAW = 4
};

/** Length of AudioFile.path including its terminating zero. */
#define SONIDRA_PATH_SIZE 81

/**
 * Descriptor of one open audio file. The caller allocates and zero-fills it.
 * A path must be zero-terminated within its 81 bytes (at most 80
 * characters); an unterminated path is refused with -6, never truncated.
 */
typedef struct AudioFile {
  FILE* stream;           /**< open stream of the file */
  int32_t rate;           /**< samples per second per channel */
  int32_t sampleSize;     /**< bytes per sample in the file: 1, 2 (or 4) */
  int32_t encoding;       /**< SONIDRA_ENC_* */
  int32_t channels;       /**< 1 or 2, interleaved */
  unsigned char byteSwap; /**< 1: swap the bytes of every 16-bit word */
  unsigned char seekable; /**< 1: the stream is a file that can be rewound */
  char path[SONIDRA_PATH_SIZE]; /**< file path, zero-terminated */
  char type[4];           /**< "wav", "raw", "mp?" from the extension */
  int32_t remaining;      /**< WAV: samples left to read / counted for the header */
} AudioFile;

/** Parameter record passed by value to allcast and allfind (96 bytes). */
typedef struct WatermarkParams {
  int32_t key;            /**< watermark key, must be positive */
  int32_t lowpassMeasure; /**< selects the key-sequence map multiplier; always 1 */
  int32_t strength;       /**< embedding strength in percent, 1..100 */
  int32_t sampleCount;    /**< samples of the input over all channels (engine) */
  double threshold;       /**< detection threshold */
  /** Casting: the message text, or first byte 2 for single-bit casting.
   *  Finding: first byte 1 asks for message decoding, 2 for the decision only.
   *  After a decoding: bit values 0/1 in positions 0..63. */
  unsigned char message[72];
} WatermarkParams;

/** Progress notification kinds given to SonidraProgress.notify. */
enum {
  SONIDRA_PROGRESS_RANGE = 1, /**< value = upper end of the range (lower end 0) */
  SONIDRA_PROGRESS_STEPSIZE = 2, /**< value = step size */
  SONIDRA_PROGRESS_STEP = 3,  /**< one step done (value unused) */
  SONIDRA_PROGRESS_POSITION = 4 /**< value = new position */
};

/** A progress sink: a callback and its context. Passed to Init_dll. */
typedef struct SonidraProgress {
  void* context;
  void (*notify)(void* context, int kind, int value);
} SonidraProgress;

/* ---- engine, parameters and files ---------------------------------- */

/** Stores the module instance, owner window, program directory (copied; it
 *  holds "sonidra.par" and is made the current directory by initprm; NULL or
 *  "" leaves the current directory alone) and progress sink (may be NULL). */
SONIDRA_API int Init_dll(void* instance, void* owner, const char* programDir, SonidraProgress* progress);
/** Enters the program directory and loads "sonidra.par": 0, -14, -16, -17. */
SONIDRA_API int initprm(void);
/** Copies the type after the last '.' of path into type (4 bytes): 0 for
 *  "raw", "wav" and three-letter types beginning with "mp", else -4. */
SONIDRA_API int detectype(const char* path, char* type);
/** Opens the input for reading and creates the output: >= 0 or -6. */
SONIDRA_API int init_file(AudioFile* in, AudioFile* out);
/** Opens the input alone: >= 0 or -6. */
SONIDRA_API int init_file_d(AudioFile* in);
SONIDRA_API int end_file(AudioFile* in, AudioFile* out);
SONIDRA_API int end_file_d(AudioFile* in);
/** Works out the stored input's type and sample count (and the output's
 *  format) for a cast: 0 or a negative code. */
SONIDRA_API int initfl_cast(void);
/** The same for the stored input of a find. */
SONIDRA_API int initfl_find(void);
/** Overwrites fields of the process-wide parameters; the threshold is given
 *  as its two 32-bit halves (low word first, as stored on this machine) and
 *  the first 8 message bytes as two 32-bit words in memory order. */
SONIDRA_API void init_other_dll(int32_t key, int32_t lowpassMeasure, int32_t strength, int32_t sampleCount,
                                int32_t thresholdLow, int32_t thresholdHigh, int32_t message0, int32_t message1);
/** Casts a watermark from in into out: 0 or a negative code. */
SONIDRA_API int allcast(AudioFile* in, AudioFile* out, WatermarkParams params);
/** Finds a watermark: 1 present, 0 absent, or a negative code. level: 1
 *  thorough, 2 thorough with result files, 3 with processed results, 4
 *  partial. reserved: pass 1. */
SONIDRA_API int allfind(AudioFile* in, AudioFile* results, WatermarkParams params, int level, int reserved);
/** Copies the process-wide parameters (after allfind: the decoded bits). */
SONIDRA_API int getprm(WatermarkParams* out);
/** The statistic S of the last allfind (0 before any). */
SONIDRA_API double sonidra_statistic(void);
/** Message text of an error code ("" for codes without one). */
SONIDRA_API const char* sonidra_errtext(int code);
/** Receives every diagnostic of the sample readers and writers (header
 *  problems, unsupported encodings); NULL restores the default, which drops
 *  them unless SONIDRA_DEBUG is set in the environment (then: stderr). */
SONIDRA_API void sonidra_setdiag(void (*sink)(void* context, const char* message), void* context);

/* ---- WAV and RAW sample I/O (samples in memory: int16, interleaved) -- */

SONIDRA_API int wavstartread(AudioFile* f);
SONIDRA_API int wavread(AudioFile* f, int16_t* buffer, int count);
SONIDRA_API void wavstopread(AudioFile* f);
SONIDRA_API void wavstartwrite(AudioFile* f);
SONIDRA_API void wavwritehdr(AudioFile* f);
SONIDRA_API void wavwrite(AudioFile* f, const int16_t* buffer, int count);
SONIDRA_API void wavstopwrite(AudioFile* f);
/** Opens f->path for reading; returns 0 (stream in f->stream) or -6. */
SONIDRA_API int rawstartread(AudioFile* f);
SONIDRA_API int rawread(AudioFile* f, int16_t* buffer, int count);
SONIDRA_API void rawstopread(AudioFile* f);
SONIDRA_API void rawstartwrite(AudioFile* f);
SONIDRA_API void rawwrite(AudioFile* f, const int16_t* buffer, int count);

#ifdef __cplusplus
}
#endif

#endif /* SONIDRA_H */
