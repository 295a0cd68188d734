// Casting core: single-bit and multibit marking of RAW/WAV sample streams.
#include "cores.h"
#include "sonidra/io/sample_io.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace sonidra {

// Clearing the stream state first drops an end-of-file or error flag left by the previous pass. A
// WAV header is parsed again because the seek lands in front of it. castImpl() calls this after
// each analysis pass.
int rewindInput(AudioFile* in, int kind) {
  if (!in->stream) return SONIDRA_E_READ;
  std::clearerr(in->stream);
  if (std::fseek(in->stream, 0, SEEK_SET) != 0) return SONIDRA_E_READ;
  if (kind == kWav && parseWavHeader(in) != 0) return SONIDRA_E_READ;
  return 0;
}

namespace {

// Multibit casting reads the input three times: for the offset, for the sync frame, then for
// marking. Single-bit casting goes straight to marking. The caller must have set sampleCount.
int castImpl(Engine& e, AudioFile* in, AudioFile* out, int kind) {
  const int n = e.period;
  const int channels = in->channels;
  const int64_t total = e.params.sampleCount;
  const int64_t frameSamples = static_cast<int64_t>(n) * channels;
  const int64_t frames = total / frameSamples;
  if (frames == 0) return SONIDRA_E_SHORT;
  // A first message byte of 2 selects single-bit marking; any other value makes the area a text.
  const bool multibit = e.params.message[0] != 2;

  // Message bits: a copy of the area, then the text's bits over its start.
  unsigned char bits[kCycle];
  std::memcpy(bits, e.params.message, kCycle);
  if (multibit) {
    unsigned char text[8] = {0};
    size_t length = strnlen(reinterpret_cast<const char*>(e.params.message), sizeof e.params.message);
    // "Hi" counts as 3 bytes and so needs 8 * 3 + 2 = 26 frames. A text of 8 characters gets no
    // terminator and needs 66.
    if (length < 8) ++length;  // the terminating zero is carried too
    // The frame budget counts the whole text, even where only its first 8
    // bytes fit the 64 message positions.
    if (frames < static_cast<int64_t>(8 * length + 2)) return SONIDRA_E_MESSAGE;
    length = std::min<size_t>(length, sizeof text);
    std::memcpy(text, e.params.message, length);
    // Highest bit first: 'H' (0x48) gives 0,1,0,0,1,0,0,0. Positions after the text keep the bytes
    // copied from the message area, and marking treats any nonzero byte as a 1.
    for (size_t i = 0; i < length; ++i)
      for (int b = 0; b < 8; ++b) bits[8 * i + b] = static_cast<unsigned char>((text[i] >> (7 - b)) & 1);
  } else {
    std::memset(bits, 2, sizeof bits);
  }
  std::memcpy(e.params.message, bits, kCycle);

  std::vector<double> s, negS, u;
  std::vector<int16_t> window;
  std::vector<double> acc;
  Correlator correlator;
  try {
    buildKeySequence(e.params.key, n, s, e.generator);
    negS.resize(s.size());
    for (size_t i = 0; i < s.size(); ++i) negS[i] = -s[i];
    u.resize(n);
    // Two consecutive interleaved frames, so that n samples starting at any lag below n stay
    // inside the window.
    window.assign(static_cast<size_t>(2 * frameSamples), 0);
    if (multibit) {
      acc.assign(static_cast<size_t>(n) * channels, 0.0);
    }
  } catch (const std::bad_alloc&) {
    return SONIDRA_E_NOMEM;
  }
  if (multibit && !correlator.init(s, e.referenceFft)) return SONIDRA_E_NOMEM;

  e.progressNotify(SONIDRA_PROGRESS_RANGE, static_cast<int>(frames));
  e.progressNotify(SONIDRA_PROGRESS_STEPSIZE, 1);
  int16_t* first = window.data();
  int16_t* second = window.data() + frameSamples;
  const int fs = static_cast<int>(frameSamples);

  int offset[2] = {0, 0};
  int sync[2] = {-1, -1};
  if (multibit) {
    // Offset search: the lag at which the unmarked audio correlates least
    // with the key sequence, accumulated over the file.
    if (!readFull(in, kind, first, fs)) return SONIDRA_E_READ;
    for (int64_t p = frameSamples; p < total - frameSamples; p += frameSamples) {
      if (!readFull(in, kind, second, fs)) return SONIDRA_E_READ;
      for (int ch = 0; ch < channels; ++ch) {
        channelWindow(window.data(), channels, ch, 2 * n, correlator.input());
        // Magnitudes are summed without normalisation, so loud windows weigh more in the choice of
        // the lag.
        correlator.runAccumulate(acc.data() + static_cast<size_t>(ch) * n);
      }
      std::memcpy(first, second, sizeof(int16_t) * frameSamples);
      e.progressNotify(SONIDRA_PROGRESS_STEP, 0);
    }
    for (int ch = 0; ch < channels; ++ch) {
      const double* a = acc.data() + static_cast<size_t>(ch) * n;
      // Each channel gets its own lag in 0..n-1; on a tie the lowest wins.
      offset[ch] = static_cast<int>(std::min_element(a, a + n) - a);
    }
    if (int rc = rewindInput(in, kind); rc != 0) return rc;

    // Sync frame: the frame among the first 65 whose audio correlates least.
    double cr[2][kCycle];
    int seen = 0;
    if (!readFull(in, kind, first, fs)) return SONIDRA_E_READ;
    for (int64_t p = frameSamples; p < total - frameSamples && seen < kCycle; p += frameSamples) {
      if (!readFull(in, kind, second, fs)) return SONIDRA_E_READ;
      for (int ch = 0; ch < channels; ++ch) {
        double sum = 0.0;
        // Only one lag matters now, so a direct sum replaces the FFT. The highest index per
        // channel is offset + n - 1, at most 2n - 2.
        for (int i = 0; i < n; ++i) sum += window[static_cast<size_t>(offset[ch] + i) * channels + ch] * s[i];
        cr[ch][seen] = sum;
      }
      std::memcpy(first, second, sizeof(int16_t) * frameSamples);
      ++seen;
    }
    for (int ch = 0; ch < channels && seen > 0; ++ch) {
      int best = 0;
      for (int r = 1; r < seen; ++r)
        if (std::fabs(cr[ch][r]) < std::fabs(cr[ch][best])) best = r;
      sync[ch] = best;
    }
    if (int rc = rewindInput(in, kind); rc != 0) return rc;
  }

  // Marking pass.
  if (kind == kWav) wavstartwrite(out);
  auto write = [&](const int16_t* data, int count) {
    if (kind == kWav)
      wavwrite(out, data, count);
    else
      rawwrite(out, data, count);
  };
  const double alpha = e.params.strength * 0.01;
  const int firstCount = static_cast<int>(std::min<int64_t>(frameSamples, total));
  if (!readFull(in, kind, first, firstCount)) return SONIDRA_E_READ;
  int64_t written = 0;
  // The last frame, whole or partial, never starts a mark of its own. With 3.5 frames r runs over
  // 0, 1, 2 and the remaining half is written after the loop.
  for (int64_t r = 0; (r + 1) * frameSamples < total; ++r) {
    const int64_t p = (r + 1) * frameSamples;
    const int count = static_cast<int>(std::min<int64_t>(frameSamples, total - p));
    if (!readFull(in, kind, second, count)) return SONIDRA_E_READ;
    for (int ch = 0; ch < channels; ++ch) {
      const double* q = s.data();
      if (multibit) {
        if (r % kCycle == sync[ch]) continue;
        // The frame after the sync frame carries bit 0. With sync 10, r = 11 gives 0 and r = 9
        // gives 63; adding kCycle is needed because % keeps the sign of a negative operand.
        const int k = static_cast<int>(((r - sync[ch] - 1) % kCycle + kCycle) % kCycle);
        q = bits[k] != 0 ? s.data() : negS.data();
      } else {
        q = bits[r % kCycle] != 0 ? s.data() : negS.data();
      }
      // A nonzero offset makes the mark run into the second frame, so that frame must be carried
      // over by the copy below rather than read again. Successive marks adjoin without
      // overlapping.
      markFrame(window.data() + static_cast<size_t>(offset[ch]) * channels + ch, channels, n, q, alpha, u.data());
    }
    e.progressNotify(SONIDRA_PROGRESS_STEP, 0);
    // The first frame is final here, since the next mark starts at the same offset one frame
    // later.
    write(first, fs);
    written += frameSamples;
    std::memcpy(first, second, sizeof(int16_t) * frameSamples);
  }
  write(first, static_cast<int>(std::min<int64_t>(frameSamples, total - written)));
  // Flushing first brings a failure of the buffered writes to light before the error flag is
  // tested.
  if (out->stream) std::fflush(out->stream);
  if (out->stream && std::ferror(out->stream)) return SONIDRA_E_GENERAL;  // disk full: never report success
  return 0;
}

}  // namespace

// No exception leaves this function: each becomes SONIDRA_E_NOMEM. The position notification is
// sent on failure as well as on success.
int castCore(AudioFile* in, AudioFile* out, int kind) {
  Engine& e = engine();
  int rc;
  try {
    rc = castImpl(e, in, out, kind);
  } catch (...) {
    rc = SONIDRA_E_NOMEM;
  }
  e.progressNotify(SONIDRA_PROGRESS_POSITION, 0);
  return rc;
}

}  // namespace sonidra
