// Arbitrary bytes as "sonidra.par": the loader returns one of its codes and
// accepts only values inside the documented ranges.
#include "sonidra.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace {
// One scratch folder per process, removed at exit.
struct Scratch {
  std::string dir;
  Scratch() {
    char pattern[] = "/tmp/sdrfuzzp.XXXXXX";
    const char* made = mkdtemp(pattern);
    dir = made ? made : "";
  }
  ~Scratch() {
    if (dir.empty()) return;
    for (const char* name : {"/sonidra.par"}) std::remove((dir + name).c_str());
    rmdir(dir.c_str());
  }
};
std::string scratchDir() {
  static Scratch scratch;
  return scratch.dir.empty() ? "/tmp" : scratch.dir;
}
}  // namespace

// The engine enters its program directory; come back so that relative
// paths of the caller (the corpus replay) keep working.
struct ReturnHere {
  int fd = open(".", O_RDONLY);
  ~ReturnHere() {
    if (fd >= 0) {
      if (fchdir(fd) != 0) std::abort();
      close(fd);
    }
  }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReturnHere back;
  const std::string dir = scratchDir();
  FILE* f = std::fopen((dir + "/sonidra.par").c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  Init_dll(nullptr, nullptr, dir.c_str(), nullptr);
  const int rc = initprm();
  if (rc != 0 && rc != SONIDRA_E_STRENGTH && rc != SONIDRA_E_THRESHOLD && rc != SONIDRA_E_PERIOD) std::abort();
  WatermarkParams p;
  getprm(&p);
  if (rc == 0 && (p.strength < 1 || p.strength > 100 || p.threshold < 0.1 || p.threshold > 1.0)) std::abort();
  return 0;
}
