// Arbitrary bytes as "sonidra.par": the loader returns one of its codes and
// accepts only values inside the documented ranges.
#include "sonidra.h"
#include "sonidra_fuzz_cwd.h"

#include <testing/files.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
  if (!wmtest::writeFile(dir + "/sonidra.par", std::string(reinterpret_cast<const char*>(data), size))) return 0;
  Init_dll(nullptr, nullptr, dir.c_str(), nullptr);
  const int rc = initprm();
  if (rc != 0 && rc != SONIDRA_E_STRENGTH && rc != SONIDRA_E_THRESHOLD && rc != SONIDRA_E_PERIOD) std::abort();
  WatermarkParams p;
  getprm(&p);
  if (rc == 0 && (p.strength < 1 || p.strength > 100 || p.threshold < 0.1 || p.threshold > 1.0)) std::abort();
  return 0;
}
