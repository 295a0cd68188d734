// pictora: still-image watermarking. With a subcommand it runs headless;
// without one it opens the window, which lives in a module of its own
// (PICTORA_WINDOW_MODULE) so that only the window pays for loading Qt.
#include <string>
#include <vector>

#include "pictora/headless.h"

#ifdef PICTORA_WINDOW_MODULE
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

namespace {

// The folder of the running program, from the kernel's link to it.
std::string programFolder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  const std::string program(path, static_cast<size_t>(length));
  const size_t slash = program.rfind('/');
  return slash == std::string::npos ? "." : program.substr(0, slash);
}

// The module sits beside the program in the build tree and in the
// installed library folder (PICTORA_WINDOW_INSTALLED, relative to bin/).
int openWindow(int argc, char** argv) {
  const std::string folder = programFolder();
  std::string reason = "not found";
  for (const std::string& candidate : {folder + "/" PICTORA_WINDOW_MODULE,
                                       folder + "/" PICTORA_WINDOW_INSTALLED "/" PICTORA_WINDOW_MODULE}) {
    if (access(candidate.c_str(), F_OK) != 0) continue;
    void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* error = dlerror();
      reason = error != nullptr ? error : candidate;
      continue;
    }
    using Entry = int (*)(int, char**);
    const auto entry = reinterpret_cast<Entry>(dlsym(module, "pictora_window_main"));
    if (entry != nullptr) return entry(argc, argv);
    reason = candidate + " has no window entry";
  }
  std::fprintf(stderr, "pictora: cannot open the window (%s); the subcommands work without it (pictora --help)\n",
               reason.c_str());
  return 3;
}

}  // namespace
#endif

int main(int argc, char** argv) {
#ifdef PICTORA_WINDOW_MODULE
  if (argc == 1) return openWindow(argc, argv);
#endif
  std::vector<std::string> args(argv + 1, argv + argc);
  return pictora::runHeadless(args);
}
