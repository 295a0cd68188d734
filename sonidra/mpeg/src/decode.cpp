/*
 * Turns an MPEG audio file into headerless 16-bit PCM with libmpg123, one frame at a time.
 * readMpeg checks the C request and turns exceptions into return codes; decodeToPcm opens both
 * files, sets up the decoder and runs the frame loop. The loop looks at the raw data of a frame to
 * keep its own count of the layer III bit reservoir, then decodes the frame and writes its samples
 * unless that count shows missing main data. The first frame fixes rate and channel count for the
 * whole output.
 */
#include <mpg123.h>

#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "internal.h"
#include "sonidra/mpeg/mpeg_audio.h"

#include <safeio/safeio.h>

namespace sonidra::mpeg {
namespace {

using detail::diag;

struct HandleDeleter {
  void operator()(mpg123_handle* h) const {
    // Closing the handle leaves the descriptor given to mpg123_open_fd open; the FilePtr owns it.
    // The handle is declared after that FilePtr and so is destroyed before the file is closed.
    mpg123_close(h);
    mpg123_delete(h);
  }
};

// Bytes of main data a layer III frame brings to the bit reservoir, and the
// number of bytes it needs from the frames before it (main_data_begin).
struct Layer3Frame {
  long mainDataBytes = 0;
  long backstep = 0;
};

bool parseLayer3(unsigned long header, const unsigned char* body, size_t bytes, Layer3Frame* out) {
  if (((header >> 17) & 3) != 1) return false;  // not layer III
  const bool mpeg1 = ((header >> 19) & 1) != 0;
  const bool mono = ((header >> 6) & 3) == 3;
  // The protection bit is inverted: 0 means that two CRC bytes stand before the side information.
  const size_t crc = ((header >> 16) & 1) ? 0 : 2;
  const size_t side = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  if (bytes < crc + 2) return false;
  const unsigned int first = (unsigned(body[crc]) << 8) | body[crc + 1];
  // main_data_begin opens the side information with 9 bits in MPEG-1 and 8 bits otherwise, so the
  // shift drops the rest of the 16 bits: 0x6400 >> 7 = 200 bytes.
  out->backstep = mpeg1 ? long(first >> 7) : long(first >> 8);
  // An MPEG-1 stereo body of 413 bytes without CRC leaves 413 - 32 = 381 bytes; a body no longer
  // than its side information counts as 0.
  out->mainDataBytes = bytes > crc + side ? long(bytes - crc - side) : 0;
  return true;
}

}  // namespace

int decodeToPcm(const std::string& inputPath, const std::string& outputPath, DecodeReport* report) {
  DecodeReport local;
  DecodeReport& rep = report ? *report : local;
  // Cleared before anything can fail, so an early return never leaves figures of a previous run in
  // the caller's report.
  rep = DecodeReport{};

  detail::FilePtr in(std::fopen(inputPath.c_str(), "rb"));
  if (!in) {
    diag("Could not open \"%s\".\n", inputPath.c_str());
    return SONIDRA_E_OPEN;
  }
  // Must come before the output is opened: mode "w+b" would empty the input if both paths name one
  // file.
  if (safeio::sameFile(inputPath, outputPath)) {
    diag("Could not create \"%s\".\n", outputPath.c_str());
    return SONIDRA_E_OPEN;
  }
  detail::FilePtr out(std::fopen(outputPath.c_str(), "w+b"));
  if (!out) {
    diag("Could not create \"%s\".\n", outputPath.c_str());
    return SONIDRA_E_OPEN;
  }

  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
  int err = MPG123_OK;
  std::unique_ptr<mpg123_handle, HandleDeleter> mh(mpg123_new(nullptr, &err));
  if (!mh) return SONIDRA_E_NOMEM;
  mpg123_param(mh.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
  // Search the whole input for the first frame, however much junk precedes it.
  mpg123_param(mh.get(), MPG123_RESYNC_LIMIT, -1, 0.0);
  // Drop the default formats and allow 16-bit output only, at each rate the library lists, so that
  // no stream can come out as float or 8-bit samples.
  mpg123_format_none(mh.get());
  const long* rates = nullptr;
  size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (size_t i = 0; i < rateCount; ++i)
    mpg123_format(mh.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  if (mpg123_open_fd(mh.get(), fileno(in.get())) != MPG123_OK) return SONIDRA_E_GENERAL;

  long reservoir = 0;
  long frameNumber = 0;
  int rc = 0;
  for (;;) {
    int r = mpg123_framebyframe_next(mh.get());
    if (r == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0, encoding = 0;
      mpg123_getformat(mh.get(), &rate, &channels, &encoding);
      if (rep.channels == 0) {
        // The first frame fixes the PCM layout; later changes of the stream
        // are converted to it by the decoder.
        rep.channels = channels;
        rep.rate = int(rate);
        mpg123_format_none(mh.get());
        mpg123_format(mh.get(), rate, channels, MPG123_ENC_SIGNED_16);
      }
      // The frame that announced the new format is already read, so it goes on to be decoded like
      // any other.
      r = MPG123_OK;
    }
    if (r == MPG123_DONE) break;
    if (r != MPG123_OK) {
      // Junk the decoder cannot resynchronise on ends the stream.
      if (rep.framesDecoded == 0 && rep.framesDiscarded == 0) {
        diag("Frame cannot be located\n");
        diag("Input stream may be empty\n");
      }
      break;
    }
    unsigned long header = 0;
    unsigned char* body = nullptr;
    size_t bodyBytes = 0;
    bool discard = false;
    if (mpg123_framedata(mh.get(), &header, &body, &bodyBytes) == MPG123_OK && body) {
      Layer3Frame l3;
      if (parseLayer3(header, body, bodyBytes, &l3)) {
        // Compared before this frame's own bytes are added, as the backstep reaches only into
        // earlier frames. With an empty reservoir a first frame needing 200 bytes is dropped, but
        // its 381 bytes still count, so a next frame needing 300 is kept.
        discard = l3.backstep > reservoir;
        reservoir = std::min(reservoir + l3.mainDataBytes, 4096L);
      }
    }
    off_t num = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    // Frames to be discarded are decoded too, which keeps the decoder's state in step with the
    // stream; only their output is left out.
    r = mpg123_framebyframe_decode(mh.get(), &num, &audio, &bytes);
    if (r == MPG123_NEW_FORMAT) r = MPG123_OK;
    if (r != MPG123_OK) {
      rc = SONIDRA_E_GENERAL;
      break;
    }
    if (discard) {
      diag("Not enough main data to decode frame %ld.  Frame discarded.\n", frameNumber);
      ++rep.framesDiscarded;
    } else if (bytes > 0 && audio) {
      if constexpr (std::endian::native == std::endian::big)
        for (size_t i = 0; i + 1 < bytes; i += 2) std::swap(audio[i], audio[i + 1]);
      if (std::fwrite(audio, 1, bytes, out.get()) != bytes) {
        rc = SONIDRA_E_GENERAL;
        break;
      }
      rep.samplesWritten += int64_t(bytes / 2);
      ++rep.framesDecoded;
    }
    ++frameNumber;
  }
  rep.samplesClipped = mpg123_clip(mh.get());
  if (rep.samplesClipped > 0) diag("%ld output samples clipped\n", rep.samplesClipped);
  // Closed by hand because buffered data may fail to reach the disk only now, and the FilePtr
  // deleter would lose that result. An earlier error code is kept.
  std::FILE* raw = out.release();
  if (std::fclose(raw) != 0 && rc == 0) rc = SONIDRA_E_GENERAL;
  return rc;
}

int readMpeg(const DecoderRequest* request) {
  if (!request) return SONIDRA_E_GENERAL;
  if (request->writeAiff != 0 || request->subbandLimit != 0) return SONIDRA_E_GENERAL;
  // The paths are fixed-size fields; a missing terminator must not be read past.
  if (!std::memchr(request->inputPath, 0, sizeof request->inputPath) ||
      !std::memchr(request->outputPath, 0, sizeof request->outputPath))
    return SONIDRA_E_GENERAL;
  // Exceptions must not cross the C entry point that calls this. The conversion of the paths to
  // strings can throw as well, so it happens inside the try block.
  try {
    return decodeToPcm(request->inputPath, request->outputPath, nullptr);
  } catch (const std::bad_alloc&) {
    return SONIDRA_E_NOMEM;
  } catch (...) {
    return SONIDRA_E_GENERAL;
  }
}

}  // namespace sonidra::mpeg
