// MPEG audio input: the stream is decoded into a temporary RAW file, the
// cores work on that, and for casting the marked RAW data is encoded back.
// The temporary files get unique names in the current (program) directory
// and are removed on every path, so two runs never clobber each other or a
// user's own files.
#include "engine/cores.h"
#include "io/sample_io.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace sonidra {

namespace {

class TempFile {
 public:
  explicit TempFile(const char* role) {
    std::string pattern = std::string("sonidra-") + role + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd >= 0) {
      ::close(fd);
      m_path = name.data();
    }
  }
  ~TempFile() {
    if (!m_path.empty()) std::remove(m_path.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  bool ok() const { return !m_path.empty() && m_path.size() < SONIDRA_PATH_SIZE; }
  const char* path() const { return m_path.c_str(); }

 private:
  std::string m_path;
};

struct Closer {
  AudioFile* file;
  ~Closer() {
    if (file && file->stream) {
      std::fclose(file->stream);
      file->stream = nullptr;
    }
  }
};

// Decodes the MPEG input into `raw` and prepares a RAW descriptor on it.
int decodeInput(const MpegCodec& codec, AudioFile* in, const TempFile& raw, AudioFile& rawIn) {
  int layer = 0, mode = 0;
  if (int rc = codec.readHeader(in->path, &layer, &mode); rc < 0) return rc;
  if (layer == 3 && mode == 1) return SONIDRA_E_JOINTSTEREO;
  if (!raw.ok()) return SONIDRA_E_OPEN;
  if (int rc = codec.decode(in->path, raw.path()); rc < 0) return rc;
  std::memset(&rawIn, 0, sizeof rawIn);
  std::strcpy(rawIn.path, raw.path());
  std::strcpy(rawIn.type, "raw");
  rawIn.sampleSize = 2;
  rawIn.encoding = SONIDRA_ENC_SIGNED;
  rawIn.channels = mode == 3 ? 1 : 2;
  rawIn.seekable = 1;
  in->channels = rawIn.channels;
  in->sampleSize = 2;
  in->encoding = SONIDRA_ENC_SIGNED;
  if (rawstartread(&rawIn) != 0) return SONIDRA_E_OPEN;
  return prepareInput(&rawIn, kRaw);
}

}  // namespace

int castMpeg(AudioFile* in, AudioFile* out) {
  const MpegCodec* codec = mpegCodec();
  if (!codec) return SONIDRA_E_FORMAT;
  if (!pathFits(out)) return SONIDRA_E_OPEN;
  TempFile inRaw("in"), outRaw("out");
  AudioFile rawIn{}, rawOut{};
  Closer closeIn{&rawIn}, closeOut{&rawOut};
  if (int rc = decodeInput(*codec, in, inRaw, rawIn); rc != 0) return rc;
  if (!outRaw.ok()) return SONIDRA_E_OPEN;
  rawOut = rawIn;
  rawOut.stream = nullptr;
  std::strcpy(rawOut.path, outRaw.path());
  rawOut.stream = std::fopen(rawOut.path, "wb");
  if (!rawOut.stream) return SONIDRA_E_OPEN;
  if (int rc = castCore(&rawIn, &rawOut, kRaw); rc != 0) return rc;
  if (std::fclose(rawOut.stream) != 0) {
    rawOut.stream = nullptr;
    return SONIDRA_E_GENERAL;
  }
  rawOut.stream = nullptr;
  return codec->encode(in->path, outRaw.path(), out->path);
}

int findMpeg(AudioFile* in, const AudioFile* results, int level) {
  const MpegCodec* codec = mpegCodec();
  if (!codec) return SONIDRA_E_FORMAT;
  TempFile inRaw("in");
  AudioFile rawIn{};
  Closer closeIn{&rawIn};
  if (int rc = decodeInput(*codec, in, inRaw, rawIn); rc != 0) return rc;
  return findCore(&rawIn, results, kRaw, level);
}

}  // namespace sonidra
