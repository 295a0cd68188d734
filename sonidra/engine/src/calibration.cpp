// Calibrated decision: S of the given key against S of reference keys on the
// same windows. Each window is transformed once; every key then costs one
// spectrum product and one inverse transform per window, the same arithmetic
// as the finder's correlator, so the given key's S here equals the finder's.
#include "fftw_owned.h"
#include "temp_file.h"
#include "sonidra/engine/calibration.h"
#include "sonidra/mpeg/mpeg_audio.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <unistd.h>

namespace sonidra {

namespace {

using fftw::Complex;
using fftw::Plan;
using fftw::Real;

// Keys are scored in groups so that their spectra and accumulators stay a
// bounded size whatever the number of keys (a group of 32 at the default
// period holds 16 MB of spectra and 8 MB of accumulators per channel).
constexpr size_t kGroup = 32;

}  // namespace

std::vector<double> statisticsForKeys(const AudioView& audio, const FindSettings& settings,
                                      const std::vector<int32_t>& keys, int* usedWindows) {
  std::vector<double> result(keys.size(), 0.0);
  if (usedWindows) *usedWindows = 0;
  const int n = settings.period;
  const int channels = audio.channels;
  const int64_t total = audio.count;
  const int64_t frameSamples = static_cast<int64_t>(n) * channels;
  if (n < 2 || channels < 1 || frameSamples <= 0) return result;
  const int64_t frames = total / frameSamples;
  if (frames == 0) return result;
  const int64_t budget = settings.level == 4 ? std::min<int64_t>(frames, 15) : frames;
  const double alpha = settings.strength * 0.01;
  const double divisorK = static_cast<double>(budget - 1);
  const size_t m = 2 * static_cast<size_t>(n);
  const size_t bins = m / 2 + 1;

  Real real(fftw_alloc_real(m));
  Complex spectrum(fftw_alloc_complex(bins));
  Complex windowSpectrum(fftw_alloc_complex(bins));
  if (!real || !spectrum || !windowSpectrum) return result;
  Plan forward(fftw_plan_dft_r2c_1d(static_cast<int>(m), real.get(), spectrum.get(), FFTW_ESTIMATE));
  Plan inverse(fftw_plan_dft_c2r_1d(static_cast<int>(m), spectrum.get(), real.get(), FFTW_ESTIMATE));
  if (!forward || !inverse) return result;

  std::vector<double> s;
  for (size_t first = 0; first < keys.size(); first += kGroup) {
    const size_t count = std::min(kGroup, keys.size() - first);
    std::vector<Complex> keySpectra;
    for (size_t k = 0; k < count; ++k) {
      buildKeySequence(keys[first + k], n, s, settings.generator);
      double* r = real.get();
      for (size_t i = 0; i < m; ++i) r[i] = i < static_cast<size_t>(n) ? s[i] : 0.0;
      fftw_execute(forward.get());
      Complex copy(fftw_alloc_complex(bins));
      if (!copy) return result;
      std::memcpy(copy.get(), spectrum.get(), sizeof(fftw_complex) * bins);
      keySpectra.push_back(std::move(copy));
    }
    std::vector<double> acc(count * static_cast<size_t>(channels) * n, 0.0);
    int windows = 0;
    int64_t steps = 0;
    for (int64_t p = frameSamples; p < total - frameSamples && steps < budget; p += frameSamples, ++steps) {
      const int16_t* src = audio.samples + (p - frameSamples);
      for (int ch = 0; ch < channels; ++ch) {
        double* in = real.get();
        int64_t magnitude = 0;
        for (size_t i = 0; i < m; ++i) {
          const int16_t sample = src[i * channels + ch];
          in[i] = sample;
          magnitude += sample < 0 ? -static_cast<int64_t>(sample) : sample;
        }
        if (magnitude == 0) continue;
        ++windows;
        fftw_execute(forward.get());
        std::memcpy(windowSpectrum.get(), spectrum.get(), sizeof(fftw_complex) * bins);
        double scale = 1.0 / (n * alpha * static_cast<double>(magnitude) * divisorK);
        if (settings.whiten) {
          fftw_complex* x = windowSpectrum.get();
          for (size_t i = 0; i < bins; ++i) {
            const double mag = std::hypot(x[i][0], x[i][1]);
            const double g = mag > 0.0 ? 1.0 / mag : 0.0;
            x[i][0] *= g;
            x[i][1] *= g;
          }
          // Unit magnitudes: a wrong key's correlation has the same spread in
          // every window, about sqrt(m * n); windows count alike.
          scale = 1.0 / (static_cast<double>(m) * std::sqrt(static_cast<double>(m) * n) * std::max(1.0, divisorK));
        }
        for (size_t k = 0; k < count; ++k) {
          const fftw_complex* ks = keySpectra[k].get();
          const fftw_complex* x = windowSpectrum.get();
          fftw_complex* y = spectrum.get();
          for (size_t i = 0; i < bins; ++i) {
            const double re = x[i][0], imv = x[i][1];
            const double kr = ks[i][0], ki = -ks[i][1];
            y[i][0] = re * kr - imv * ki;
            y[i][1] = re * ki + imv * kr;
          }
          fftw_execute(inverse.get());
          double* a = acc.data() + (k * channels + ch) * static_cast<size_t>(n);
          const double* r = real.get();
          for (int j = 0; j < n; ++j) a[j] += std::fabs(r[j]) * scale;
        }
      }
    }
    if (usedWindows) *usedWindows = channels > 0 ? windows / channels : 0;
    for (size_t k = 0; k < count; ++k) {
      double statistic = 0.0;
      for (int ch = 0; ch < channels; ++ch) {
        const double* a = acc.data() + (k * channels + ch) * static_cast<size_t>(n);
        statistic += *std::max_element(a, a + n);
      }
      result[first + k] = statistic / channels;
    }
  }
  return result;
}

std::vector<int32_t> referenceKeys(int count, int32_t exclude) {
  // A fixed spread of keys over the whole range (a Weyl sequence), so that
  // every run on the same audio gives the same decision.
  std::vector<int32_t> keys;
  uint64_t x = 0;
  while (static_cast<int>(keys.size()) < count) {
    x += 0x9E3779B97F4A7C15ull;
    const int32_t key = static_cast<int32_t>(1 + (x >> 33) % 2147483646ull);
    if (key != exclude && std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  return keys;
}

CalibratedDecision decide(double statistic, const std::vector<double>& reference, int windows,
                          const DecisionRule& rule) {
  CalibratedDecision d;
  d.windows = windows;
  const double count = static_cast<double>(reference.size());
  d.method = "whitened correlation against " + std::to_string(reference.size()) +
             " reference keys on the same audio, Gumbel tail";
  if (reference.size() < 8) return d;
  const double mean = std::accumulate(reference.begin(), reference.end(), 0.0) / count;
  double var = 0.0;
  for (double v : reference) var += (v - mean) * (v - mean);
  const double sd = std::sqrt(var / (count - 1.0));
  d.nullMean = mean;
  d.nullSd = sd;
  // No spread (silence, or too little audio for the keys to differ) leaves
  // nothing to measure a statistic against.
  if (windows < rule.minWindows || !(sd > 1e-9 * std::max(1.0, std::fabs(mean))) || !std::isfinite(statistic)) return d;
  // The maximum over many lags follows a Gumbel law; its tail is fitted by
  // the moments of the reference keys' statistics. The scale is taken at the
  // upper end of its sampling spread (about two standard errors of a
  // standard deviation estimated from this many keys) so that a sample that
  // happened to be narrow does not make a wrong key look significant.
  const double sdUpper = sd * (1.0 + rule.spreadMargin / std::sqrt(2.0 * (count - 1.0)));
  const double beta = sdUpper * std::sqrt(6.0) / 3.14159265358979;
  const double mode = mean - 0.5772156649 * beta;
  const double z = (statistic - mode) / beta;
  // 1 - exp(-exp(-z)), without losing the small values to rounding.
  d.falseAlarm = -std::expm1(-std::exp(-z));
  d.kind = d.falseAlarm < rule.foundBelow ? CalibratedDecision::Kind::Found : CalibratedDecision::Kind::NotFound;
  return d;
}

CalibratedDecision calibrate(const AudioView& audio, const FindSettings& settings, int32_t key) {
  std::vector<int32_t> keys = referenceKeys(kReferenceKeys, key);
  keys.push_back(key);
  int windows = 0;
  FindSettings whitened = settings;
  whitened.whiten = true;
  std::vector<double> scores = statisticsForKeys(audio, whitened, keys, &windows);
  const double statistic = scores.back();
  scores.pop_back();
  return decide(statistic, scores, windows);
}

FindSettings settingsFromParameterFile(int level) {
  FindSettings settings;
  settings.level = level;
  if (FILE* f = std::fopen("sonidra.par", "r")) {
    long long strength = 0, threshold = 0, period = 0;
    if (std::fscanf(f, "%lld %lld %lld", &strength, &threshold, &period) == 3 && strength >= 1 && strength <= 100 &&
        period >= kMinPeriod && period <= kMaxPeriod) {
      settings.strength = static_cast<int>(strength);
      settings.period = static_cast<int>(period);
    }
    std::fclose(f);
  }
  return settings;
}

namespace {

// The stream decoded by the library's exported decoder, which is the one a
// find uses, so the samples are those the find's windows were cut from.
// Called after a find succeeded on the same stream: its refusals (layer III
// joint stereo, unsupported headers) have already been made.
int loadMpegSamples(const char* path, std::vector<int16_t>& samples, int& channels) {
  StreamHeader header{};
  if (decoded_info(path, &header) != 0) return SONIDRA_E_FORMAT;
  channels = header.mode == 3 ? 1 : 2;
  detail::TempFile pcm("cal");
  DecoderRequest request{};
  if (!pcm.fits(sizeof request.outputPath) || std::strlen(path) >= sizeof request.inputPath)
    return SONIDRA_E_OPEN;
  std::strcpy(request.inputPath, path);
  std::strcpy(request.outputPath, pcm.path().c_str());
  if (readmpeg(&request) != 0) return SONIDRA_E_FORMAT;
  FILE* f = std::fopen(pcm.path().c_str(), "rb");
  if (!f) return SONIDRA_E_OPEN;
  samples.clear();
  std::vector<unsigned char> block(1 << 16);
  size_t got = 0;
  while ((got = std::fread(block.data(), 1, block.size(), f)) >= 2) {
    // Little-endian 16-bit words; an odd trailing byte is no sample.
    for (size_t i = 0; i + 1 < got; i += 2)
      samples.push_back(static_cast<int16_t>(static_cast<uint16_t>(block[i] | (block[i + 1] << 8))));
  }
  std::fclose(f);
  return 0;
}

}  // namespace

int loadSamples(AudioFile& in, std::vector<int16_t>& samples, int& channels) {
  char type[4] = {0};
  if (detectype(in.path, type) != 0) return SONIDRA_E_FORMAT;
  if (type[0] == 'm' && type[1] == 'p' && type[2] != '\0') return loadMpegSamples(in.path, samples, channels);
  const bool wav = std::strcmp(type, "wav") == 0;
  if (!wav && std::strcmp(type, "raw") != 0) return SONIDRA_E_FORMAT;
  if (rawstartread(&in) != 0) return SONIDRA_E_OPEN;
  if (wav) {
    wavstartread(&in);
    if (in.sampleSize != 1 && in.sampleSize != 2) {
      rawstopread(&in);
      return SONIDRA_E_FORMAT;
    }
  }
  channels = in.channels > 0 ? in.channels : 1;
  samples.clear();
  std::vector<int16_t> block(65536);
  for (;;) {
    const int got = wav ? wavread(&in, block.data(), static_cast<int>(block.size()))
                        : rawread(&in, block.data(), static_cast<int>(block.size()));
    if (got <= 0) break;
    samples.insert(samples.end(), block.begin(), block.begin() + got);
  }
  rawstopread(&in);
  return 0;
}

}  // namespace sonidra
