/*
 * Encodes a raw 16-bit PCM file into MPEG-1 layer I, II or III with the parameters of a given
 * stream header. writeMpeg refuses unsuitable headers, opens the files and hands them to the
 * encoder function of the layer. Each of these sets up its codec, then loops over readPcm and
 * writeAll until no sample frames are left, and finally drains what the codec still holds. The
 * files belong to writeMpeg, which also checks for read and close errors after the encoder
 * returns.
 */
#include <lame/lame.h>
#include <twolame.h>

#include <bit>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "internal.h"
#include "sonidra/mpeg/layer1_encoder.h"
#include "sonidra/mpeg/mpeg_audio.h"

#include <safeio/safeio.h>

namespace sonidra::mpeg {
namespace {

using detail::diag;
using detail::FilePtr;

// 9216 sample frames make 8 whole frames of layers II and III (1152 each) or 24 of layer I (384
// each). The output buffers below are sized from this value, so they follow when it changes.
constexpr size_t kChunkFrames = 1152 * 8;

// Reads up to kChunkFrames sample frames of 16-bit little-endian PCM; a
// trailing partial frame is completed with zeros.
size_t readPcm(std::FILE* in, int channels, std::vector<int16_t>& pcm) {
  // The buffer always has its full size; only the first frames * channels samples returned are
  // valid, so callers must go by the return value and not by pcm.size().
  pcm.resize(kChunkFrames * size_t(channels));
  const size_t bytes = std::fread(pcm.data(), 1, pcm.size() * 2, in);
  // An odd last byte is dropped. Seven bytes of stereo give 3 samples and (3 + 1) / 2 = 2 frames;
  // the loop then sets pcm[3] to zero, which also wipes the stray byte read into it.
  const size_t samples = bytes / 2;
  const size_t frames = (samples + size_t(channels) - 1) / size_t(channels);
  for (size_t i = samples; i < frames * size_t(channels); ++i) pcm[i] = 0;
  if constexpr (std::endian::native == std::endian::big)
    for (size_t i = 0; i < samples; ++i) {
      const uint16_t u = uint16_t(pcm[i]);
      pcm[i] = int16_t(uint16_t((u >> 8) | (u << 8)));
    }
  return frames;
}

// Codecs often return no bytes while they collect input, so an empty write counts as success and
// data is not looked at.
bool writeAll(std::FILE* out, const void* data, size_t n) {
  return n == 0 || std::fwrite(data, 1, n, out) == n;
}

struct TwolameDeleter {
  // twolame_close takes the address of the pointer to clear it; here that is the deleter's own
  // copy.
  void operator()(twolame_options* p) const { twolame_close(&p); }
};
struct LameDeleter {
  void operator()(lame_global_flags* p) const { lame_close(p); }
};

int encodeLayer1(const StreamHeader& h, std::FILE* in, std::FILE* out) {
  Layer1Settings s;
  s.sampleRate = samplingRateHz(h);
  s.bitrateKbps = bitrateKbps(h);
  s.mode = h.mode;
  s.modeExtension = h.modeExtension;
  s.crc = h.errorProtection != 0;
  s.privateBit = h.extension;
  s.copyright = h.copyright;
  s.original = h.original;
  s.emphasis = h.emphasis;
  Layer1Encoder encoder;
  if (encoder.open(s) != 0) return SONIDRA_E_GENERAL;
  std::vector<int16_t> pcm;
  std::vector<uint8_t> bytes;
  for (;;) {
    const size_t frames = readPcm(in, encoder.channels(), pcm);
    // Zero frames means end of input or a read error; writeMpeg tells them apart afterwards with
    // ferror.
    if (frames == 0) break;
    // The encoder appends to the vector, so without clearing it the frames of the previous chunk
    // would be written again.
    bytes.clear();
    encoder.encode(pcm.data(), frames, bytes);
    if (!writeAll(out, bytes.data(), bytes.size())) return SONIDRA_E_GENERAL;
  }
  bytes.clear();
  encoder.flush(bytes);
  if (!writeAll(out, bytes.data(), bytes.size())) return SONIDRA_E_GENERAL;
  return 0;
}

int encodeLayer2(const StreamHeader& h, int model, std::FILE* in, std::FILE* out) {
  std::unique_ptr<twolame_options, TwolameDeleter> opts(twolame_init());
  if (!opts) return SONIDRA_E_NOMEM;
  const int channels = headerChannels(h);
  // Ordered by the header's two-bit mode code. Indexing is within bounds because writeMpeg has let
  // checkStreamHeader confirm a mode of 0 to 3.
  const TWOLAME_MPEG_mode modes[4] = {TWOLAME_STEREO, TWOLAME_JOINT_STEREO, TWOLAME_DUAL_CHANNEL,
                                      TWOLAME_MONO};
  // Emphasis code 2 is reserved; the library accepts only the defined ones.
  const TWOLAME_Emphasis emphasis = h.emphasis == 1   ? TWOLAME_EMPHASIS_5
                                    : h.emphasis == 3 ? TWOLAME_EMPHASIS_C
                                                      : TWOLAME_EMPHASIS_N;
  twolame_set_verbosity(opts.get(), 0);
  // Each setter returns nonzero for a value it refuses, and the first refusal ends the chain.
  // Input and output rate are equal, so the library does not resample.
  if (twolame_set_version(opts.get(), TWOLAME_MPEG1) || twolame_set_num_channels(opts.get(), channels) ||
      twolame_set_in_samplerate(opts.get(), samplingRateHz(h)) ||
      twolame_set_out_samplerate(opts.get(), samplingRateHz(h)) ||
      twolame_set_mode(opts.get(), modes[h.mode]) || twolame_set_bitrate(opts.get(), bitrateKbps(h)) ||
      twolame_set_psymodel(opts.get(), model) || twolame_set_emphasis(opts.get(), emphasis) ||
      twolame_set_error_protection(opts.get(), h.errorProtection ? 1 : 0) ||
      twolame_set_copyright(opts.get(), h.copyright ? 1 : 0) ||
      twolame_set_original(opts.get(), h.original ? 1 : 0) ||
      twolame_set_extension(opts.get(), h.extension ? 1 : 0))
    return SONIDRA_E_GENERAL;
  // Fixes the settings made above; it has to run after the setters and before the first samples
  // are encoded.
  if (twolame_init_params(opts.get()) != 0) return SONIDRA_E_GENERAL;

  std::vector<int16_t> pcm;
  // 34816 bytes. The largest layer II frame, 384 kbit/s at 32 kHz, has 1728 bytes, so the 8 frames
  // of a chunk need 13824.
  std::vector<unsigned char> coded(kChunkFrames * 2 + 16384);
  for (;;) {
    const size_t frames = readPcm(in, channels, pcm);
    if (frames == 0) break;
    int n = channels == 2
                ? twolame_encode_buffer_interleaved(opts.get(), pcm.data(), int(frames), coded.data(),
                                                    int(coded.size()))
                : twolame_encode_buffer(opts.get(), pcm.data(), pcm.data(), int(frames), coded.data(),
                                        int(coded.size()));
    // The sign is tested first, since a negative error code cast to size_t would become a huge
    // length.
    if (n < 0 || !writeAll(out, coded.data(), size_t(n))) return SONIDRA_E_GENERAL;
  }
  // The filterbanks of encoder and decoder delay the signal by 481 samples;
  // without this much silence after it, the end of the input would stay in
  // the encoder when the last frame is written.
  std::vector<int16_t> silence(size_t(Layer1Encoder::kCodecDelay) * size_t(channels), 0);
  int tail = channels == 2 ? twolame_encode_buffer_interleaved(opts.get(), silence.data(),
                                                               Layer1Encoder::kCodecDelay, coded.data(),
                                                               int(coded.size()))
                           : twolame_encode_buffer(opts.get(), silence.data(), silence.data(),
                                                   Layer1Encoder::kCodecDelay, coded.data(), int(coded.size()));
  if (tail < 0 || !writeAll(out, coded.data(), size_t(tail))) return SONIDRA_E_GENERAL;
  // Fills up and writes the last partial frame. For an input of 1152 samples the silence makes
  // 1633, so one frame is complete and the remaining 481 samples come out here.
  const int n = twolame_encode_flush(opts.get(), coded.data(), int(coded.size()));
  if (n < 0 || !writeAll(out, coded.data(), size_t(n))) return SONIDRA_E_GENERAL;
  return 0;
}

// Replaces the library's message callbacks, which would otherwise print to the standard error
// stream of the host program.
void silent(const char*, va_list) {}

int encodeLayer3(const StreamHeader& h, std::FILE* in, std::FILE* out) {
  std::unique_ptr<lame_global_flags, LameDeleter> gf(lame_init());
  if (!gf) return SONIDRA_E_NOMEM;
  const int channels = headerChannels(h);
  // The library has no dual-channel coder: such streams come out as stereo.
  const MPEG_mode modes[4] = {STEREO, JOINT_STEREO, STEREO, MONO};
  lame_set_num_channels(gf.get(), channels);
  lame_set_in_samplerate(gf.get(), samplingRateHz(h));
  lame_set_out_samplerate(gf.get(), samplingRateHz(h));
  // Constant bit rate, so that the audio frames carry the bit rate of the given header.
  lame_set_VBR(gf.get(), vbr_off);
  lame_set_brate(gf.get(), bitrateKbps(h));
  lame_set_mode(gf.get(), modes[h.mode]);
  lame_set_error_protection(gf.get(), h.errorProtection ? 1 : 0);
  lame_set_copyright(gf.get(), h.copyright ? 1 : 0);
  lame_set_original(gf.get(), h.original ? 1 : 0);
  lame_set_extension(gf.get(), h.extension ? 1 : 0);
  // Codes 1 and 3 have the same meaning in the library as in the header; the reserved code 2 is
  // written as no emphasis.
  lame_set_emphasis(gf.get(), h.emphasis == 1 || h.emphasis == 3 ? h.emphasis : 0);
  // Without this the library could put ID3 tags of its own around the audio frames.
  lame_set_write_id3tag_automatic(gf.get(), 0);
  lame_set_errorf(gf.get(), silent);
  lame_set_debugf(gf.get(), silent);
  lame_set_msgf(gf.get(), silent);
  // The Info frame carries the encoder delay and padding, so a decoder can
  // give back exactly the samples that went in.
  lame_set_bWriteVbrTag(gf.get(), 1);
  if (lame_init_params(gf.get()) < 0) return SONIDRA_E_GENERAL;

  std::vector<int16_t> pcm;
  // The worst case given by the library's documentation, 1.25 bytes per sample frame plus 7200:
  // 11520 + 7200 = 18720 bytes.
  std::vector<unsigned char> coded(kChunkFrames * 5 / 4 + 7200);
  for (;;) {
    const size_t frames = readPcm(in, channels, pcm);
    if (frames == 0) break;
    const int n = channels == 2 ? lame_encode_buffer_interleaved(gf.get(), pcm.data(), int(frames),
                                                                 coded.data(), int(coded.size()))
                                : lame_encode_buffer(gf.get(), pcm.data(), pcm.data(), int(frames),
                                                     coded.data(), int(coded.size()));
    if (n < 0 || !writeAll(out, coded.data(), size_t(n))) return SONIDRA_E_GENERAL;
  }
  const int n = lame_encode_flush(gf.get(), coded.data(), int(coded.size()));
  if (n < 0 || !writeAll(out, coded.data(), size_t(n))) return SONIDRA_E_GENERAL;
  // Forces the audio out while a write error can still be reported; lame_mp3_tags_fid returns
  // nothing. That call comes last because the Info frame needs totals known only after the flush,
  // and it moves the file position.
  if (std::fflush(out) != 0) return SONIDRA_E_GENERAL;
  lame_mp3_tags_fid(gf.get(), out);
  return 0;
}

}  // namespace

int writeMpeg(const StreamHeader* header, int psychoModel, int /*reserved*/, const char* rawPath,
              const char* mpegPath) {
  if (!header || !rawPath || !mpegPath) return SONIDRA_E_GENERAL;
  const StreamHeader& h = *header;
  // The encoders rely on this check: it guarantees a layer of 1 to 3, a mode of 0 to 3 and nonzero
  // bit and sampling rates. Like the two refusals after it, it runs before the output is opened,
  // so a refused header leaves an existing file untouched.
  if (checkStreamHeader(h) != 0) {
    detail::diag("Sorry, this stream header cannot be encoded\n");
    return SONIDRA_E_GENERAL;
  }
  if (h.layer == 3 && h.mode == 1) {
    detail::diag("Sorry, joint stereo not yet available for layer3\n");
    return SONIDRA_E_GENERAL;
  }
  if (h.layer == 3 && psychoModel == 1) {
    detail::diag("Sorry, psycho model 1 not available for layer3\n");
    return SONIDRA_E_GENERAL;
  }
  // The input is opened first, so a missing one does not leave an empty output behind.
  detail::FilePtr in(std::fopen(rawPath, "rb"));
  if (!in) {
    detail::diag("Could not open \"%s\".\n", rawPath);
    return SONIDRA_E_OPEN;
  }
  // Creating the output would truncate the input when both are one file.
  if (safeio::sameFile(rawPath, mpegPath)) {
    detail::diag("Could not create \"%s\".\n", mpegPath);
    return SONIDRA_E_OPEN;
  }
  // Layer III goes back to the first frame at the end to fill in its Info
  // frame, hence read and write access.
  detail::FilePtr out(std::fopen(mpegPath, "w+b"));
  if (!out) {
    detail::diag("Could not create \"%s\".\n", mpegPath);
    return SONIDRA_E_OPEN;
  }
  int rc = SONIDRA_E_GENERAL;
  try {
    if (h.layer == 1) rc = encodeLayer1(h, in.get(), out.get());
    if (h.layer == 2) rc = encodeLayer2(h, psychoModel, in.get(), out.get());
    if (h.layer == 3) rc = encodeLayer3(h, in.get(), out.get());
  } catch (const std::bad_alloc&) {
    rc = SONIDRA_E_NOMEM;
  } catch (...) {
    rc = SONIDRA_E_GENERAL;
  }
  // A failed read looks like the end of input to the encoders, which would then report success for
  // a shortened stream. A code they already returned takes precedence.
  if (std::ferror(in.get())) rc = rc == 0 ? SONIDRA_E_GENERAL : rc;
  // Released from the FilePtr so that the result of fclose, which writes the last buffered bytes,
  // can still turn success into an error.
  std::FILE* raw = out.release();
  if (std::fclose(raw) != 0 && rc == 0) rc = SONIDRA_E_GENERAL;
  return rc;
}

}  // namespace sonidra::mpeg
