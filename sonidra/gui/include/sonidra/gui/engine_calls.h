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

/// detectype: 0 and the type ("wav", "raw", "mp3", ...) or -4.
int fileType(const std::string& path, std::string& type);

/// The message of a code ("Cannot open file!", ...).
std::string errorText(int code);

struct CastRequest {
  std::string input, output;
  RawFormat format;  ///< the input's layout unless it is a WAV file
  int32_t key = 0;
  bool multibit = false;
  std::array<char, 8> message{};
};
/// allcast: 0 or a negative code.
int castFile(const CastRequest& request);

struct FindRequest {
  std::string input;
  std::string resultsBase;  ///< empty: bare names in the program folder
  RawFormat format;
  int32_t key = 0;
  int level = 1;
  bool multibit = false;
  int reserved = 1;  ///< 1 single detection, 2 batch
};
struct FindOutcome {
  int result = 0;  ///< 1 found, 0 not found, negative code
  double statistic = 0.0;
  std::string message;  ///< the 8 characters when a message was decoded
};
/// allfind, then getprm for the message.
FindOutcome findFile(const FindRequest& request);

}  // namespace sonidra::gui
