#pragma once
// Interface of the audio watermark engine. The exported C functions (the api
// layer) drive one process-wide Engine; tests and tools may reach the pieces
// directly.

#include "sonidra.h"
#include "sonidra/io/sample_io.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sonidra {

/// pi as the decimal literal the key-sequence map is defined with.
inline constexpr double kPi = 3.14159265358979;
/// Map multiplier m of the key-sequence generator (lowpassMeasure 1). It sets
/// how low-pass the key sequence is: closer to 1 gives longer runs, which
/// survive the casting lowpass (higher S for the right key) but correlate
/// with tonal content, so wrong keys get found. Chosen with the survey tool
/// in bench/ (music-, speech-, noise-like and choral content of 12, 20 and
/// 30 s, strength 7, 100 wrong keys each): at 1.08 the right key gave S
/// 0.71..0.99 at level 1, and the largest wrong-key S was 0.58 at level 1
/// and 0.62 at level 4 (1 of 100 keys above 0.6 there, on tonal content).
/// 1.05 let wrong keys reach 0.78 (level 1) and 1.06 (level 4); 1.1 reached
/// 0.74 at level 1 on one tonal track; from 1.15 on the right key falls
/// under the default threshold (0.48 at 1.15).
inline constexpr double kMapMultiplier = 1.08;
/// Seed multiplier q: x0 = fmod(key * q, pi).
inline constexpr double kSeedMultiplier = 0.7548776662466927;
/// Default period size and the accepted range of the parameter file: any
/// power of two from the smallest frame the casting lowpass can work in to
/// the largest an int32 holds. Memory is bounded by the input instead: a
/// period the input cannot fill once is refused (-11) before any buffer is
/// allocated, so the buffers stay a fixed multiple of the input's size.
inline constexpr int32_t kDefaultPeriod = 32768;
inline constexpr int32_t kMinPeriod = 32;
inline constexpr int32_t kMaxPeriod = int32_t{1} << 30;
/// Frames per message cycle (64 bits and one sync frame).
inline constexpr int kCycle = 65;

struct GeneratorConstants {
  double multiplier = kMapMultiplier;
  double seedMultiplier = kSeedMultiplier;
};

/// Builds the key sequence s[0..n-1] (each +1 or -1) of @p key. A pure
/// function of its arguments: every seeding balances its divisor afresh from
/// 2.0. @returns the balanced divisor T.
double buildKeySequence(int32_t key, int n, std::vector<double>& s, GeneratorConstants constants = {});

/// The 26-tap casting lowpass h[-13..12].
extern const double kLowpass[26];

/// y[r] = sum_k h[k] u[r+k] for 13 <= r < n-12, zero elsewhere.
void lowpassFrame(const double* u, double* y, int n);

/// Marks one channel frame in place: x[i*stride] for i < n gets
/// x + trunc(lowpass(|x| * q * alpha)), clamped to [-32767, 32767].
/// @p scratchU holds n doubles; the filtered values are never stored.
void markFrame(int16_t* x, int stride, int n, const double* q, double alpha, double* scratchU);

/// FFT correlation of a 2N-sample window with the key sequence:
/// out[j] = 2N * |sum_{m<N} w[j+m] s[m]| for j < N.
class Correlator {
 public:
  Correlator();
  ~Correlator();
  Correlator(const Correlator&) = delete;
  Correlator& operator=(const Correlator&) = delete;
  /// Prepares the key spectrum. @p reference selects the radix-2 routine of
  /// numerics instead of FFTW. @returns false when memory is short.
  bool init(const std::vector<double>& s, bool reference);
  /// @param window 2N samples; @param out N results.
  void correlate(const double* window, double* out);
  /// The correlator's own 2N-sample input buffer: fill it and call run(),
  /// which saves a copy in the hot loops.
  double* input();
  /// correlate() on the contents of input().
  void run(double* out);
  /// run(), adding each result to acc[j] instead of storing it (the same
  /// sums as adding run()'s output, without the pass over it).
  void runAccumulate(double* acc);

 private:
  void transform(double* out, bool accumulate);
  struct Impl;
  Impl* m_impl;
};

/// The process-wide engine state.
struct Engine {
  WatermarkParams params{};
  int32_t period = kDefaultPeriod;
  AudioFile* input = nullptr;
  AudioFile* output = nullptr;
  void* instance = nullptr;
  void* owner = nullptr;
  std::string programDir;
  SonidraProgress* progress = nullptr;
  GeneratorConstants generator{};
  bool referenceFft = false;  ///< use the numerics FFT in the correlation
  double lastStatistic = 0.0;  ///< S of the last find

  void progressNotify(int kind, int value) const {
    if (progress && progress->notify) progress->notify(progress->context, kind, value);
  }
};

Engine& engine();

/// Input kinds of the cores.
enum Kind { kRaw = 1, kWav = 2, kMpeg = 3 };

/// Kind from a descriptor type ("raw", "wav", "mp?"), or -4.
int kindOfType(const char* type);

/// Loads "sonidra.par" from the current directory into the engine.
int loadParameterFile();

/// Casting core on opened descriptors (in and out streams open, sampleCount
/// set in the engine). kind: kRaw or kWav.
int castCore(AudioFile* in, AudioFile* out, int kind);
/// Finding core on an opened input descriptor.
int findCore(AudioFile* in, const AudioFile* results, int kind, int level);
/// MPEG flows: transcode through unique temporary files around the cores
/// with the MPEG audio codec.
int castMpeg(AudioFile* in, AudioFile* out);
int findMpeg(AudioFile* in, const AudioFile* results, int level);

/// Number of samples of an opened RAW/WAV input for the engines (RAW: from
/// the file size; WAV: parses the header). -4, -6 or -11 on failure.
int prepareInput(AudioFile* in, int kind);

}  // namespace sonidra
