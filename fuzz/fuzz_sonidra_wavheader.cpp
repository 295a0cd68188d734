// Arbitrary bytes as a .wav file: the header reader, the sample reads and a
// whole find (with 32-sample frames) must end with a code, never a crash,
// a hang or a read past the data.
#include "sonidra.h"
#include "sonidra_fuzz_cwd.h"

#include <testing/files.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <unistd.h>

using sonidra_fuzz::ReturnHere;

namespace {
// One scratch folder per process for the files the engine must read from disk.
std::string scratchDir() {
  static wmtest::ScratchDir scratch("sdrfuzz");
  return scratch.path().empty() ? "/tmp" : scratch.path();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReturnHere back;
  const std::string dir = scratchDir();
  const std::string path = dir + "/f.wav";
  if (!wmtest::writeFile(path, std::string(reinterpret_cast<const char*>(data), size))) return 0;

  AudioFile in;
  std::memset(&in, 0, sizeof in);
  std::snprintf(in.path, sizeof in.path, "%s", path.c_str());
  if (rawstartread(&in) == 0) {
    wavstartread(&in);
    if (in.remaining < 0 || static_cast<size_t>(in.remaining) > size) std::abort();
    int16_t buffer[256];
    long total = 0;
    int got;
    while ((got = wavread(&in, buffer, 256)) > 0) total += got;
    if (total > static_cast<long>(size)) std::abort();
    wavstopread(&in);
  }

  // A whole find with tiny frames over the same file.
  const std::string par = dir + "/sonidra.par";
  wmtest::writeFile(par, "7 6 32\n");
  Init_dll(nullptr, nullptr, dir.c_str(), nullptr);
  AudioFile input, results;
  std::memset(&input, 0, sizeof input);
  std::memset(&results, 0, sizeof results);
  std::snprintf(input.path, sizeof input.path, "%s", path.c_str());
  WatermarkParams params;
  std::memset(&params, 0, sizeof params);
  params.key = 4711;
  params.strength = 7;
  params.message[0] = 1;
  const int rc = allfind(&input, &results, params, 1, 1);
  if (rc > 1) std::abort();
  return 0;
}
