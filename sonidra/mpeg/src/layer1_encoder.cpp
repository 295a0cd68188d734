#include "sonidra/mpeg/layer1_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "internal.h"

namespace sonidra::mpeg {

namespace {

constexpr double kPi = 3.14159265358979323846;

double besselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 60; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < 1e-17 * sum) break;
  }
  return sum;
}

// Kaiser-windowed sinc of 511 taps centred on tap 256 (tap 0 stays zero).
// A decoder's synthesis bank cancels the aliasing between neighbouring
// subbands only when the analysis prototype has the same transition band as
// its own, so the window shape and cut-off were tuned by round trips through
// standard decoders: with beta 11 and a cut-off of 1.142·pi/64 (close to the
// point where the squared responses of two adjacent bands cross at one half)
// tones anywhere in the band come back at 55 dB SNR or better at 448 kbit/s.
std::array<double, 512> designPrototype() {
  constexpr double kBeta = 11.0;
  constexpr double kCutoff = 1.142 * kPi / 64.0;
  constexpr int kHalf = 255;
  const double norm = besselI0(kBeta);
  std::array<double, 512> h{};
  for (int m = -kHalf; m <= kHalf; ++m) {
    const double r = double(m) / kHalf;
    const double w = besselI0(kBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / norm;
    h[256 + m] = w * (m == 0 ? kCutoff / kPi : std::sin(kCutoff * m) / (kPi * m));
  }
  double dc = 0.0;
  for (double v : h) dc += v;
  // A full-scale sinusoid at a band centre gives subband samples of about
  // full scale, which is what the decoder's synthesis expects.
  for (double& v : h) v *= 2.0 / dc;
  return h;
}

// Analysis window in the form the bank uses: the prototype with the sign
// change every 64 taps that folds the modulation into 64 cosines.
struct AnalysisTables {
  std::array<double, 512> window;
  double cosines[32][64];
  AnalysisTables() {
    const auto& h = PolyphaseAnalysis::prototype();
    for (int i = 0; i < 512; ++i) window[i] = ((i / 64) % 2 ? -h[i] : h[i]);
    for (int k = 0; k < 32; ++k)
      for (int i = 0; i < 64; ++i) cosines[k][i] = std::cos((2 * k + 1) * (i - 16) * kPi / 64.0);
  }
};

const AnalysisTables& analysisTables() {
  static const AnalysisTables tables;
  return tables;
}

// Scale factors 2·2^(-i/3), i = 0..62.
struct ScaleTable {
  double value[63];
  ScaleTable() {
    for (int i = 0; i < 63; ++i) value[i] = 2.0 * std::pow(2.0, -i / 3.0);
  }
};
const ScaleTable& scaleTable() {
  static const ScaleTable table;
  return table;
}

// Smallest scale factor not below the peak (largest index).
int scaleIndex(double peak) {
  const auto& t = scaleTable();
  int index = 0;
  while (index < 62 && t.value[index + 1] >= peak) ++index;
  return index;
}

// Signal-to-noise ratio in dB of a uniform quantiser of 2^(a+1)-1 levels
// (allocation a = 1..14) over a full-scale signal.
constexpr double kSnr[15] = {0.00,  7.00,  16.00, 25.28, 31.59, 37.75, 43.84, 49.89,
                             55.93, 61.96, 67.98, 74.01, 80.03, 86.05, 92.01};

double barkOf(double f) { return 13.0 * std::atan(0.00076 * f) + 3.5 * std::atan((f / 7500.0) * (f / 7500.0)); }

// Threshold in quiet, dB SPL (full-scale sine taken as 96 dB).
double thresholdInQuiet(double f) {
  const double k = std::max(f, 20.0) / 1000.0;
  return 3.64 * std::pow(k, -0.8) - 6.5 * std::exp(-0.6 * (k - 3.3) * (k - 3.3)) + 1e-3 * std::pow(k, 4.0);
}

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
  void put(uint32_t value, int bits) {
    for (int b = bits - 1; b >= 0; --b) {
      if (m_bit == 0) m_bytes.push_back(0);
      if ((value >> b) & 1u) m_bytes.back() |= uint8_t(0x80u >> m_bit);
      m_bit = (m_bit + 1) & 7;
    }
  }

 private:
  std::vector<uint8_t>& m_bytes;
  int m_bit = 0;
};

uint16_t crc16(const uint8_t* data, size_t n, uint16_t crc) {
  for (size_t i = 0; i < n; ++i) {
    for (int b = 7; b >= 0; --b) {
      const bool top = (crc & 0x8000) != 0;
      const bool bit = ((data[i] >> b) & 1) != 0;
      crc = uint16_t(crc << 1);
      if (top != bit) crc ^= 0x8005;
    }
  }
  return crc;
}

}  // namespace

const std::array<double, 512>& PolyphaseAnalysis::prototype() {
  static const std::array<double, 512> h = designPrototype();
  return h;
}

PolyphaseAnalysis::PolyphaseAnalysis() { analysisTables(); }

void PolyphaseAnalysis::process(const double* input, double* subbands) {
  // m_history is a ring: X[i] (i = 0 newest) lives at (m_head + i) mod 512.
  for (int i = 0; i < 32; ++i) {
    m_head = (m_head + 511) & 511;
    m_history[m_head] = input[i];
  }
  const auto& t = analysisTables();
  double y[64];
  for (int i = 0; i < 64; ++i) {
    double sum = 0.0;
    for (int j = 0; j < 8; ++j) {
      const int n = i + 64 * j;
      sum += t.window[n] * m_history[(m_head + n) & 511];
    }
    y[i] = sum;
  }
  for (int k = 0; k < 32; ++k) {
    double sum = 0.0;
    for (int i = 0; i < 64; ++i) sum += t.cosines[k][i] * y[i];
    subbands[k] = sum;
  }
}

int Layer1Encoder::open(const Layer1Settings& settings) {
  int rateCode = -1;
  if (settings.sampleRate == 44100) rateCode = 0;
  if (settings.sampleRate == 48000) rateCode = 1;
  if (settings.sampleRate == 32000) rateCode = 2;
  if (rateCode < 0) return -1;
  int rateIndex = -1;
  for (int i = 1; i < 15; ++i)
    if (detail::bitrateTable(1, i) == settings.bitrateKbps) rateIndex = i;
  if (rateIndex < 0) return -1;
  if (settings.mode < 0 || settings.mode > 3 || settings.modeExtension < 0 || settings.modeExtension > 3)
    return -1;
  if (settings.emphasis < 0 || settings.emphasis > 3) return -1;
  m_settings = settings;
  m_channels = settings.mode == 3 ? 1 : 2;
  // 12 · bit rate / sampling rate slots of 32 bits per frame; the fraction
  // is spread over the frames by the padding bit.
  m_slotsBase = int(12LL * settings.bitrateKbps * 1000 / settings.sampleRate);
  m_slotRemainder = 0;
  m_framesDone = 0;
  m_samplesIn = 0;
  m_fill = 0;
  m_bank[0] = PolyphaseAnalysis();
  m_bank[1] = PolyphaseAnalysis();
  return 0;
}

void Layer1Encoder::encode(const int16_t* pcm, size_t frames, std::vector<uint8_t>& out) {
  for (size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < m_channels; ++c) m_pcm[c][m_fill] = pcm[i * m_channels + c] / 32768.0;
    ++m_samplesIn;
    if (++m_fill == 384) {
      encodeFrame(out);
      m_fill = 0;
    }
  }
}

void Layer1Encoder::flush(std::vector<uint8_t>& out) {
  const int64_t needed = (m_samplesIn + kCodecDelay + 383) / 384;
  while (m_framesDone < needed) {
    for (int c = 0; c < m_channels; ++c)
      std::fill(m_pcm[c].begin() + m_fill, m_pcm[c].end(), 0.0);
    m_fill = 0;
    encodeFrame(out);
  }
}

void Layer1Encoder::encodeFrame(std::vector<uint8_t>& out) {
  const int nch = m_channels;
  const bool joint = m_settings.mode == 1;
  const int bound = joint ? 4 * (m_settings.modeExtension + 1) : 32;

  // Subband samples sb[c][s][k].
  double sb[2][12][32];
  for (int c = 0; c < nch; ++c)
    for (int s = 0; s < 12; ++s) m_bank[c].process(&m_pcm[c][32 * s], sb[c][s]);

  // Slots of this frame.
  const int64_t numerator = 12LL * m_settings.bitrateKbps * 1000;
  m_slotRemainder += numerator % m_settings.sampleRate;
  int padding = 0;
  if (m_slotRemainder >= m_settings.sampleRate) {
    m_slotRemainder -= m_settings.sampleRate;
    padding = 1;
  }
  const int slots = m_slotsBase + padding;

  // Scale factors and levels per channel and subband.
  int scf[2][32];
  double peak[2][32];
  double level[2][32];  // dB, full-scale sine = 96
  for (int c = 0; c < nch; ++c)
    for (int k = 0; k < 32; ++k) {
      double p = 0.0, energy = 0.0;
      for (int s = 0; s < 12; ++s) {
        p = std::max(p, std::fabs(sb[c][s][k]));
        energy += sb[c][s][k] * sb[c][s][k];
      }
      peak[c][k] = p;
      scf[c][k] = scaleIndex(p);
      const double energyDb = 10.0 * std::log10(2.0 * energy / 12.0 + 1e-30) + 96.0;
      const double scfDb = 20.0 * std::log10(scaleTable().value[scf[c][k]]) + 96.0 - 10.0;
      level[c][k] = p > 0.0 ? std::max(energyDb, scfDb) : -200.0;
    }

  // Simple masking model: every subband masks the others through a spreading
  // function on the Bark scale (steep towards low frequencies, shallow
  // towards high ones), lowered by a fixed offset, on top of the threshold in
  // quiet. The signal-to-mask ratio then drives the allocation.
  double smr[2][32];
  for (int c = 0; c < nch; ++c) {
    double bark[32];
    for (int k = 0; k < 32; ++k) bark[k] = barkOf((k + 0.5) * m_settings.sampleRate / 64.0);
    for (int i = 0; i < 32; ++i) {
      double mask = std::pow(10.0, thresholdInQuiet((i + 0.5) * m_settings.sampleRate / 64.0) / 10.0);
      for (int j = 0; j < 32; ++j) {
        if (level[c][j] < -100.0) continue;
        const double dz = bark[i] - bark[j];
        const double spread = dz >= 0 ? -12.0 * dz : 27.0 * dz;
        mask += std::pow(10.0, (level[c][j] - 12.0 + spread) / 10.0);
      }
      smr[c][i] = level[c][i] - 10.0 * std::log10(mask);
    }
  }

  // Intensity bands code one sample stream for both channels.
  double joined[12][32];
  int joinedScf[32];
  if (joint && nch == 2)
    for (int k = bound; k < 32; ++k) {
      double p = 0.0;
      for (int s = 0; s < 12; ++s) {
        joined[s][k] = 0.5 * (sb[0][s][k] + sb[1][s][k]);
        p = std::max(p, std::fabs(joined[s][k]));
      }
      joinedScf[k] = scaleIndex(p);
      // The decoder gives each channel its scale factor times the shared
      // normalised sample, so each channel's factor should carry the ratio of
      // its peak to the shared peak: nearest on the 2 dB scale, not the next
      // one up, since the shared samples are already normalised.
      if (p > 0.0)
        for (int c = 0; c < 2; ++c) {
          const double want = peak[c][k] * scaleTable().value[joinedScf[k]] / p;
          scf[c][k] = want > 0.0 ? std::clamp(int(std::lround(-3.0 * std::log2(want / 2.0))), 0, 62) : 62;
        }
    }

  // Greedy allocation: the band whose mask-to-noise ratio is worst gets the
  // next bits while they fit.
  const int headerBits = 32 + (m_settings.crc ? 16 : 0);
  const int allocBits = 4 * (nch * std::min(bound, 32) + (nch == 2 ? 32 - std::min(bound, 32) : 0));
  int available = slots * 32 - headerBits - allocBits;
  int alloc[2][32] = {};
  for (;;) {
    int bestC = -1, bestK = -1;
    double bestMnr = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 32; ++k) {
      const bool shared = nch == 2 && k >= bound;
      for (int c = 0; c < (shared ? 1 : nch); ++c) {
        const int a = alloc[c][k];
        if (a >= 14) continue;
        const double p = shared ? std::max(peak[0][k], peak[1][k]) : peak[c][k];
        if (p <= 0.0) continue;
        const int cost = a == 0 ? (24 + (shared ? 12 : 6)) : 12;
        if (cost > available) continue;
        const double need = shared ? std::max(smr[0][k], smr[1][k]) : smr[c][k];
        const double mnr = kSnr[a] - need;
        if (mnr < bestMnr) {
          bestMnr = mnr;
          bestC = c;
          bestK = k;
        }
      }
    }
    if (bestC < 0) break;
    const bool shared = nch == 2 && bestK >= bound;
    const int a = alloc[bestC][bestK];
    available -= a == 0 ? (24 + (shared ? 12 : 6)) : 12;
    alloc[bestC][bestK] = a + 1;
    if (shared) alloc[1][bestK] = a + 1;
  }

  // Header.
  const size_t start = out.size();
  BitWriter bits(out);
  int rateIndex = 0;
  for (int i = 1; i < 15; ++i)
    if (detail::bitrateTable(1, i) == m_settings.bitrateKbps) rateIndex = i;
  const int rateCode = m_settings.sampleRate == 44100 ? 0 : m_settings.sampleRate == 48000 ? 1 : 2;
  bits.put(0xFFF, 12);
  bits.put(1, 1);  // MPEG-1
  bits.put(3, 2);  // layer I
  bits.put(m_settings.crc ? 0 : 1, 1);
  bits.put(uint32_t(rateIndex), 4);
  bits.put(uint32_t(rateCode), 2);
  bits.put(uint32_t(padding), 1);
  bits.put(uint32_t(m_settings.privateBit & 1), 1);
  bits.put(uint32_t(m_settings.mode), 2);
  bits.put(uint32_t(m_settings.modeExtension), 2);
  bits.put(uint32_t(m_settings.copyright & 1), 1);
  bits.put(uint32_t(m_settings.original & 1), 1);
  bits.put(uint32_t(m_settings.emphasis), 2);
  if (m_settings.crc) bits.put(0, 16);  // filled in below

  const size_t allocStart = out.size();
  for (int k = 0; k < 32; ++k) {
    const bool shared = nch == 2 && k >= bound;
    for (int c = 0; c < (shared ? 1 : nch); ++c) bits.put(uint32_t(alloc[c][k]), 4);
  }
  if (m_settings.crc) {
    uint16_t crc = crc16(&out[start + 2], 2, 0xFFFF);
    crc = crc16(&out[allocStart], out.size() - allocStart, crc);
    out[start + 4] = uint8_t(crc >> 8);
    out[start + 5] = uint8_t(crc & 0xFF);
  }

  // Scale factors: intensity bands carry one per channel, taken from each
  // channel's own peak, so that the shared samples are scaled per channel.
  for (int k = 0; k < 32; ++k)
    for (int c = 0; c < nch; ++c)
      if (alloc[c][k]) bits.put(uint32_t(scf[c][k]), 6);

  // Samples.
  for (int s = 0; s < 12; ++s)
    for (int k = 0; k < 32; ++k) {
      const bool shared = nch == 2 && k >= bound;
      for (int c = 0; c < (shared ? 1 : nch); ++c) {
        const int a = alloc[c][k];
        if (!a) continue;
        const int nb = a + 1;
        const int levels = (1 << nb) - 1;
        const double x = shared ? joined[s][k] / scaleTable().value[joinedScf[k]]
                                : sb[c][s][k] / scaleTable().value[scf[c][k]];
        const int half = (levels - 1) / 2;
        const int q = std::clamp(int(std::lround(x * levels / 2.0)), -half, half);
        bits.put(uint32_t(q + half), nb);
      }
    }

  // Pad the frame to its slot count.
  out.resize(start + size_t(slots) * 4, 0);
  ++m_framesDone;
}

}  // namespace sonidra::mpeg
