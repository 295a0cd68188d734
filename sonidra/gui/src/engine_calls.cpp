/*
 * Registers a progress sink with the engine for the life of a session and forwards its
 * notifications to a C++ callback.
 */
#include "sonidra/gui/engine_calls.h"

#include <cstring>

#include "sonidra.h"

namespace sonidra::gui {

struct EngineSession::Sink {
  SonidraProgress progress{};
  std::function<void(int, int)> callback;
  // Static, so its address fits a plain function pointer; context brings the object back.
  static void notify(void* context, int kind, int value) {
    auto* self = static_cast<Sink*>(context);
    if (self->callback) self->callback(kind, value);
  }
};

EngineSession::EngineSession(const std::string& programDir, std::function<void(int, int)> progress)
    : m_programDir(programDir), m_sink(std::make_unique<Sink>()) {
  m_sink->callback = std::move(progress);
  m_sink->progress.context = m_sink.get();
  m_sink->progress.notify = &Sink::notify;
  // Callback and context must be set before this call.
  Init_dll(nullptr, nullptr, m_programDir.c_str(), &m_sink->progress);
}

EngineSession::~EngineSession() {
  // The engine must not keep a sink that is about to go away.
  Init_dll(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace sonidra::gui
