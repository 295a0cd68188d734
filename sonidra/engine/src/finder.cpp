// Finding core: detection statistic over all lags, result files, and message
// decoding for one and two channels.
#include "cores.h"
#include "sonidra/io/sample_io.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace sonidra {

namespace {

// Lets a result file close on each way out of findImpl, early error returns included.
struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

struct ChannelFiles {
  File mean, peaks, spreading;
};

// Uses the results path as a plain prefix: "run_" with two channels at level 3 gives run_mean.txt,
// run_peaks.txt, run_spreading.txt and the same names with a 1 before the extension. Existing
// files are truncated. On failure, the files already opened stay with the caller's array, which
// closes them.
int openResults(const AudioFile* results, int channels, int level, ChannelFiles files[2]) {
  std::string base;
  if (results) base.assign(results->path, strnlen(results->path, sizeof results->path));
  for (int ch = 0; ch < channels; ++ch) {
    const std::string suffix = ch == 0 ? "" : "1";
    files[ch].mean.reset(std::fopen((base + "mean" + suffix + ".txt").c_str(), "w"));
    files[ch].peaks.reset(std::fopen((base + "peaks" + suffix + ".txt").c_str(), "w"));
    if (!files[ch].mean || !files[ch].peaks) return SONIDRA_E_OPEN;
    if (level == 3) {
      files[ch].spreading.reset(std::fopen((base + "spreading" + suffix + ".txt").c_str(), "w"));
      if (!files[ch].spreading) return SONIDRA_E_OPEN;
    }
  }
  return 0;
}

// Scores every lag of the key over a sliding two-frame window, sums the scores per lag and
// compares the best sum with the threshold. If the key is found and a message is wanted, a second
// pass over the input reads one signed vote per frame at the best lag. Returns 1 for found, 0 for
// not found, otherwise an error code.
int findImpl(Engine& e, AudioFile* in, const AudioFile* results, int kind, int level) {
  const int n = e.period;
  const int channels = in->channels;
  const int64_t total = e.params.sampleCount;
  const int64_t frameSamples = static_cast<int64_t>(n) * channels;
  const int64_t frames = total / frameSamples;
  if (frames == 0) return SONIDRA_E_SHORT;
  const int64_t budget = level == 4 ? std::min<int64_t>(frames, 15) : frames;
  const double alpha = e.params.strength * 0.01;
  const bool store = level == 2 || level == 3;
  const int fs = static_cast<int>(frameSamples);
  const size_t twoN = 2 * static_cast<size_t>(n);  // 2N overflows an int for the largest periods

  std::vector<double> s, c, v, d;
  std::vector<int16_t> window;
  std::vector<uint32_t> histogram;
  Correlator correlator;
  try {
    buildKeySequence(e.params.key, n, s, e.generator);
    c.resize(n);
    v.resize(n);
    d.assign(static_cast<size_t>(n) * channels, 0.0);
    // Two frames per channel, so that a key starting at any lag below N still has all its N
    // samples in the window.
    window.assign(static_cast<size_t>(2 * frameSamples), 0);
    if (level == 3) histogram.assign(static_cast<size_t>(n) * channels * 20, 0);
  } catch (const std::bad_alloc&) {
    return SONIDRA_E_NOMEM;
  }
  if (!correlator.init(s, e.referenceFft)) return SONIDRA_E_NOMEM;

  ChannelFiles files[2];
  if (store) {
    if (int rc = openResults(results, channels, level, files); rc != 0) return rc;
  }

  e.progressNotify(SONIDRA_PROGRESS_RANGE, static_cast<int>(budget));
  e.progressNotify(SONIDRA_PROGRESS_STEPSIZE, 1);
  int16_t* first = window.data();
  int16_t* second = window.data() + frameSamples;
  if (!readFull(in, kind, first, fs)) return SONIDRA_E_READ;
  // With a single frame this is 0, but then the loop below has no window to process, so nothing is
  // divided by it.
  const double divisorK = static_cast<double>(budget - 1);
  int64_t windows = 0;
  // Here p is the start of the window's second frame, counted in samples over all channels. With N
  // = 1024, mono and 5000 samples it takes the values 1024, 2048 and 3072.
  for (int64_t p = frameSamples; p < total - frameSamples && windows < budget; p += frameSamples) {
    if (!readFull(in, kind, second, fs)) return SONIDRA_E_READ;
    for (int ch = 0; ch < channels; ++ch) {
      double* input = correlator.input();
      const int16_t* src = window.data() + ch;
      // Integer sum of magnitudes: exact, and the same value as summing in
      // double (far below 2^53).
      int64_t magnitude = 0;
      if (channels == 1) {
        for (size_t i = 0; i < twoN; ++i) {
          input[i] = src[i];
          magnitude += src[i] < 0 ? -static_cast<int64_t>(src[i]) : src[i];
        }
      } else {
        for (size_t i = 0; i < twoN; ++i) {
          const int16_t sample = src[2 * i];
          input[i] = sample;
          magnitude += sample < 0 ? -static_cast<int64_t>(sample) : sample;
        }
      }
      const double energy = static_cast<double>(magnitude);
      // A silent window carries no evidence either way; dividing by its
      // zero energy would poison every lag with NaN.
      if (energy == 0.0) continue;
      correlator.run(c.data());
      // c[j] carries a factor 2N and energy covers 2N samples, so N * alpha * energy makes the
      // score independent of loudness. If every sample has magnitude 1000 and holds a key part of
      // 70 in phase (alpha 0.07, N = 1024), c[j] is 2048 * 71680, equal to 1024 * 0.07 * 2048000,
      // and the score is 1. Dividing by divisorK as well lets acc simply add up the windows.
      const double scale = 1.0 / (n * alpha * energy * divisorK);
      double* acc = d.data() + static_cast<size_t>(ch) * n;
      for (int j = 0; j < n; ++j) {
        v[j] = c[j] * scale;
        acc[j] += v[j];
      }
      if (store) {
        // The window starts one frame before p, so position + j is the sample just after the N
        // matched ones: in the first mono window with N = 1024, lag 5 covers samples 5 to 1028 and
        // is written as 1029.
        const int64_t position = channels == 1 ? p : p / channels;
        for (int j = 0; j < n; ++j) {
          // Takes divisorK out again, so the threshold is applied to the score of this window
          // alone.
          const double scaled = divisorK * v[j];
          if (scaled > e.params.threshold) {
            std::fprintf(files[ch].peaks.get(), "%lld %f\n", static_cast<long long>(position + j), scaled);
            if (level == 3 && scaled < 2.0) {
              // Bins are 0.1 wide: a score of 1.37 falls into bin 13, which the spreading file
              // lists as 1.3.
              const int bin = static_cast<int>(std::floor(10.0 * scaled));
              if (bin >= 0 && bin < 20) ++histogram[(static_cast<size_t>(ch) * n + j) * 20 + bin];
            }
          }
        }
      }
    }
    // The second frame becomes the first of the next window, so windows overlap by one frame and
    // each pass reads the input once, in order.
    std::memcpy(first, second, sizeof(int16_t) * frameSamples);
    ++windows;
    e.progressNotify(SONIDRA_PROGRESS_STEP, 0);
  }

  int best[2] = {0, 0};
  double statistic = 0.0;
  for (int ch = 0; ch < channels; ++ch) {
    const double* acc = d.data() + static_cast<size_t>(ch) * n;
    // Each channel keeps its own best lag, the lowest one on a tie. The decision uses the mean of
    // the peaks: 0.9 and 0.5 give 0.7, which passes a threshold of 0.6 although one channel alone
    // does not.
    best[ch] = static_cast<int>(std::max_element(acc, acc + n) - acc);
    statistic += acc[best[ch]];
  }
  statistic /= channels;
  e.lastStatistic = statistic;
  const bool present = statistic > e.params.threshold;

  if (store) {
    for (int ch = 0; ch < channels; ++ch) {
      const double* acc = d.data() + static_cast<size_t>(ch) * n;
      for (int j = 0; j < n; ++j) std::fprintf(files[ch].mean.get(), "%d %f\n", j, acc[j]);
      if (level == 3) {
        for (int j = 0; j < n; ++j)
          for (int b = 0; b < 20; ++b) {
            const uint32_t count = histogram[(static_cast<size_t>(ch) * n + j) * 20 + b];
            if (count) std::fprintf(files[ch].spreading.get(), "%d %f %u\n", j, b * 0.1, count);
          }
      }
    }
  }

  // The message field is a request as well as a result: a first byte other than 0 or 1 skips
  // decoding, and detection is still reported.
  const unsigned char mode = e.params.message[0];
  if (present && (mode == 0 || mode == 1)) {
    if (int rc = rewindInput(in, kind); rc != 0) return rc;
    double g[2][kCycle] = {};
    int count = 0;
    if (!readFull(in, kind, first, fs)) return SONIDRA_E_READ;
    for (int64_t p = frameSamples; p < total - frameSamples && count < kCycle; p += frameSamples) {
      if (!readFull(in, kind, second, fs)) return SONIDRA_E_READ;
      for (int ch = 0; ch < channels; ++ch) {
        double sum = 0.0, energy = 0.0;
        for (int i = 0; i < n; ++i) {
          // The lag is known by now, so one direct sum per frame is enough. Unlike the
          // correlator's output it keeps its sign, which carries the bit.
          const double sample = window[static_cast<size_t>(best[ch] + i) * channels + ch];
          sum += sample * s[i];
          energy += std::fabs(sample);
        }
        // Stereo votes are divided by their energy because the two channels are added below; mono
        // votes are compared only with each other.
        if (channels == 2) sum = energy > 0.0 ? sum / (alpha * energy) : 0.0;  // silent frame: no vote
        g[ch][count] = sum;
      }
      std::memcpy(first, second, sizeof(int16_t) * frameSamples);
      ++count;
      e.progressNotify(SONIDRA_PROGRESS_STEP, 0);
    }
    const int q = count;
    // One frame of the cycle is the separator, so at least two are needed to yield a bit.
    if (q >= 2) {
      unsigned char decoded[kCycle] = {};
      if (channels == 1) {
        // The frame with the weakest vote marks where the cycle begins, and the bits follow it,
        // wrapping around. Votes {5, -3, 0.1, 4} give m = 2 and the bits 1, 1, 0.
        int m = 0;
        for (int i = 1; i < q; ++i)
          if (std::fabs(g[0][i]) < std::fabs(g[0][m])) m = i;
        for (int bit = 0; bit < q - 1; ++bit) decoded[bit] = g[0][(bit + m + 1) % q] > 0 ? 1 : 0;
      } else {
        // Align the right channel's bit cycle with the left one's.
        int shift = 0;
        double bestSum = 0.0;
        for (int h = 0; h < q; ++h) {
          double sum = 0.0;
          // Counts sign matches minus mismatches: four matches and one mismatch score 3. The shift
          // stays 0 unless some h scores above zero.
          for (int i = 0; i < q; ++i) sum += (g[1][i] > 0 ? 1.0 : -1.0) * (g[0][(h + i) % q] > 0 ? 1.0 : -1.0);
          if (sum > bestSum) {
            bestSum = sum;
            shift = h;
          }
        }
        int m = 0;
        double smallest = std::fabs(g[1][0] * g[0][shift % q]);
        for (int i = 1; i < q; ++i) {
          // The separator should be weak in both channels, so the smallest product of the paired
          // votes locates it.
          const double prod = std::fabs(g[1][i] * g[0][(i + shift) % q]);
          if (prod < smallest) {
            smallest = prod;
            m = i;
          }
        }
        for (int bit = 0; bit < q - 1; ++bit) {
          const int i = (bit + m + 1) % q;
          // When the channels disagree the stronger vote wins: 0.8 and -0.3 add up to 0.5 and give
          // a 1.
          decoded[bit] = g[1][i] + g[0][(i + shift) % q] > 0 ? 1 : 0;
        }
      }
      // Stores one byte of 0 or 1 per bit and leaves the bytes after the first q - 1 as they were.
      std::memcpy(e.params.message, decoded, static_cast<size_t>(q - 1));
    }
  }
  return present ? 1 : 0;
}

}  // namespace

// Turns exceptions into an error code, such as a failed string allocation in openResults, which
// findImpl does not catch itself. The progress position is reset after success and failure alike.
int findCore(AudioFile* in, const AudioFile* results, int kind, int level) {
  Engine& e = engine();
  int rc;
  try {
    rc = findImpl(e, in, results, kind, level);
  } catch (...) {
    rc = SONIDRA_E_NOMEM;
  }
  e.progressNotify(SONIDRA_PROGRESS_POSITION, 0);
  return rc;
}

}  // namespace sonidra
