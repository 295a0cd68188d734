#pragma once
// Helpers of the window tests: scripted answers for file choosers and
// modal dialogs, and generated audio files (WAV, RAW and MP3).
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include <QAbstractButton>
#include <QLineEdit>
#include <QProcess>

#include "desktop/test_support.h"
#include "sonidra/mpeg/mpeg_audio.h"

namespace testing_support {

using desktop::test::readAll;
using desktop::test::ScriptedFiles;
/// A wrong dialog order must fail a test, never block it.
struct ModalScript : desktop::test::ModalScript {
  ModalScript() : desktop::test::ModalScript(true) {}
};

/// The period the tests' sonidra.par sets: short audio, fast runs.
inline constexpr int kPeriod = 8192;
/// Enough frames for a multibit mark (67 periods) and a remainder.
inline constexpr long kMultibitFrames = 68L * kPeriod + 1000;

/// Music-like noise: deterministic, loud enough to carry a mark.
inline std::vector<int16_t> noise(long frames, int channels, uint32_t seed) {
  std::vector<int16_t> s(static_cast<size_t>(frames) * channels);
  uint32_t state = seed * 2654435761u + 12345u;
  double low = 0.0;
  for (auto& v : s) {
    state = state * 1664525u + 1013904223u;
    const double white = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    low = 0.6 * low + 0.4 * white;
    v = static_cast<int16_t>((0.5 * low + 0.2 * white) * 32767.0);
  }
  return s;
}

inline QByteArray pcmBytes(const std::vector<int16_t>& samples) {
  QByteArray bytes;
  for (int16_t v : samples) {
    bytes.append(static_cast<char>(v & 0xff));
    bytes.append(static_cast<char>((v >> 8) & 0xff));
  }
  return bytes;
}

inline bool writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

/// A 16-bit PCM WAV file.
inline bool writeWav(const QString& path, const std::vector<int16_t>& samples, int channels, int rate = 44100) {
  const QByteArray data = pcmBytes(samples);
  auto u32 = [](QByteArray& b, uint32_t v) {
    for (int k = 0; k < 4; ++k) b.append(static_cast<char>((v >> (8 * k)) & 0xff));
  };
  auto u16 = [](QByteArray& b, uint16_t v) {
    b.append(static_cast<char>(v & 0xff));
    b.append(static_cast<char>(v >> 8));
  };
  QByteArray h("RIFF");
  u32(h, 36 + static_cast<uint32_t>(data.size()));
  h.append("WAVEfmt ");
  u32(h, 16);
  u16(h, 1);
  u16(h, static_cast<uint16_t>(channels));
  u32(h, static_cast<uint32_t>(rate));
  u32(h, static_cast<uint32_t>(rate * channels * 2));
  u16(h, static_cast<uint16_t>(channels * 2));
  u16(h, 16);
  h.append("data");
  u32(h, static_cast<uint32_t>(data.size()));
  return writeBytes(path, h + data);
}

/// A layer III mono MP3 file encoded by the library's own encoder.
inline bool writeMp3(const QString& path, const QString& scratchRaw, const std::vector<int16_t>& mono) {
  if (!writeBytes(scratchRaw, pcmBytes(mono))) return false;
  StreamHeader h{};
  h.version = 1;
  h.layer = 3;
  h.bitrateIndex = 11;
  h.mode = 3;
  h.original = 1;
  const int rc = writempeg(&h, 2, -1, scratchRaw.toLocal8Bit().constData(), path.toLocal8Bit().constData());
  QFile::remove(scratchRaw);
  return rc == 0;
}

/// Dialog answers for ModalScript steps.
inline void click(QDialog* d, const QString& name) { d->findChild<QAbstractButton*>(name)->click(); }
inline void ok(QDialog* d) { click(d, QStringLiteral("okButton")); }
inline void cancel(QDialog* d) { click(d, QStringLiteral("cancelButton")); }
inline void control(QDialog* d, int id) { click(d, QStringLiteral("control%1").arg(id)); }
inline void typeAndOk(QDialog* d, int id, const QString& text) {
  d->findChild<QLineEdit*>(QStringLiteral("control%1").arg(id))->setText(text);
  ok(d);
}
/// The radio button of a detection level.
inline int levelControl(int level) {
  static const int kIds[] = {0, 1012, 1013, 1014, 1015};
  return kIds[level];
}

/// Runs the headless program in `folder` without a display.
struct Headless {
  int status = -1;
  QString out;
};
inline Headless runHeadless(const QString& folder, const QStringList& args) {
  QProcess p;
  p.setWorkingDirectory(folder);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(SONIDRA_EXE), args);
  Headless h;
  if (!p.waitForFinished(-1)) return h;
  h.status = p.exitCode();
  h.out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
  return h;
}

/// Keeps the tests' data folder away from the user's.
inline void isolateSettings() { desktop::test::isolateSettings(QStringLiteral("SonidraTests")); }

}  // namespace testing_support
