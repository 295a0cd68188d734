#pragma once
// The one place where the window calls the engine: the exported C API of
// libsonidra, in its documented order, like any outside program. The calls
// run to completion and may come from a worker thread, one at a time (the
// engine keeps process-wide state).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sonidra/app/shell.h"
#include "sonidra/gui/shell_logic.h"

namespace sonidra::gui {

/// Init_dll with the program folder and a progress sink, for as long as the
/// session lives. The sink is called on the engine's thread with the
/// SONIDRA_PROGRESS_* kind and value.
class EngineSession {
public:
  EngineSession(const std::string& programDir, std::function<void(int kind, int value)> progress);
  ~EngineSession();
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;
  const std::string& programDir() const { return m_programDir; }

private:
  struct Sink;
  std::string m_programDir;
  std::unique_ptr<Sink> m_sink;
};

// The calls of one file, shared with the headless program.
using shell::fileType;
using shell::errorText;
using shell::CastRequest;
using shell::castFile;
using shell::FindRequest;
using shell::FindOutcome;
using shell::findFile;
using shell::calibratedLine;

}  // namespace sonidra::gui
