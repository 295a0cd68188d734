#include "sonidra/gui/engine_calls.h"

#include <cstring>

#include "sonidra.h"

namespace sonidra::gui {

struct EngineSession::Sink {
  SonidraProgress progress{};
  std::function<void(int, int)> callback;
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
  Init_dll(nullptr, nullptr, m_programDir.c_str(), &m_sink->progress);
}

EngineSession::~EngineSession() {
  // The engine must not keep a sink that is about to go away.
  Init_dll(nullptr, nullptr, nullptr, nullptr);
}

namespace {

// A zero-filled descriptor; false when the path does not fit it.
bool descriptor(AudioFile& f, const std::string& path) {
  std::memset(&f, 0, sizeof f);
  if (path.size() >= sizeof f.path) return false;
  std::memcpy(f.path, path.c_str(), path.size() + 1);
  return true;
}

void applyFormat(AudioFile& in, AudioFile& out, const std::string& path, const RawFormat& format) {
  char type[4] = {0};
  // A WAV header says what its samples are.
  if (detectype(path.c_str(), type) == 0 && std::strcmp(type, "wav") == 0) return;
  const DescriptorFormat d = descriptorFormat(format);
  in.sampleSize = d.sampleSize;
  in.encoding = d.encoding;
  in.channels = d.channels;
  in.byteSwap = d.byteSwap;
  out.byteSwap = d.byteSwap;
}

WatermarkParams baseParams(int32_t key) {
  WatermarkParams p;
  std::memset(&p, 0, sizeof p);
  p.key = key;
  p.lowpassMeasure = 1;
  p.strength = 7;
  p.threshold = 0.6;
  return p;
}

}  // namespace

int fileType(const std::string& path, std::string& type) {
  char buffer[4] = {0};
  const int rc = detectype(path.c_str(), buffer);
  type = rc == 0 ? std::string(buffer) : std::string();
  return rc;
}

std::string errorText(int code) {
  const char* t = sonidra_errtext(code);
  return t != nullptr ? t : "";
}

int castFile(const CastRequest& r) {
  AudioFile in, out;
  if (!descriptor(in, r.input) || !descriptor(out, r.output)) return SONIDRA_E_OPEN;
  applyFormat(in, out, r.input, r.format);
  WatermarkParams p = baseParams(r.key);
  if (r.multibit)
    std::memcpy(p.message, r.message.data(), r.message.size());
  else
    p.message[0] = 2;
  return allcast(&in, &out, p);
}

FindOutcome findFile(const FindRequest& r) {
  FindOutcome outcome;
  AudioFile in, results;
  if (!descriptor(in, r.input) || !descriptor(results, r.resultsBase)) {
    outcome.result = SONIDRA_E_OPEN;
    return outcome;
  }
  applyFormat(in, results, r.input, r.format);
  results.byteSwap = 0;
  const bool decode = r.multibit && asksMode(r.level);
  WatermarkParams p = baseParams(r.key);
  p.message[0] = decode ? 1 : 2;
  outcome.result = allfind(&in, &results, p, r.level, r.reserved);
  if (outcome.result < 0) return outcome;
  outcome.statistic = sonidra_statistic();
  if (outcome.result == 1 && decode) {
    WatermarkParams after;
    getprm(&after);
    outcome.message = decodeMessage(after.message);
  }
  return outcome;
}

}  // namespace sonidra::gui
