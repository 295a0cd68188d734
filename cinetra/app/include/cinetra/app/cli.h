#pragma once
// The headless cinetra program: `cinetra cast`, `detect`, `info` and
// `sample` with the validation and messages of the dialog. Exit statuses
// follow cmdline::ExitStatus: 0 done / detected, 1 not detected, 2 bad
// command line, 3 an error code, 130 stopped.
#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "cinetra/app/names.h"

namespace cinetra::app {

/// Runs the program on @p args (without the program name). The outcome goes
/// to @p out, errors to @p err. @p progress asks for a progress line (on the
/// standard error, when it is a terminal); @p stop is the stop request
/// (Ctrl-C). @returns the exit status.
int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress = false,
           const std::atomic<bool>* stop = nullptr);

}  // namespace cinetra::app
