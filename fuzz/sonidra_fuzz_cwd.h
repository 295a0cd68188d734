#pragma once
// Shared by the audio fuzz targets: a guard that undoes the engine's change
// of working directory (initprm enters the program directory), so the corpus
// replay's relative paths keep working.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace sonidra_fuzz {

struct ReturnHere {
  int fd = open(".", O_RDONLY);
  ~ReturnHere() {
    if (fd >= 0) {
      if (fchdir(fd) != 0) std::abort();
      close(fd);
    }
  }
};

}  // namespace sonidra_fuzz
