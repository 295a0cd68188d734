/*
 * Turns entered text, paths and decoder settings into checked values, with no state of its own.
 * The functions that fill an output argument return false on bad input and leave that argument as
 * it was, so a caller can keep the old value.
 */
#include "cinetra/gui/logic.h"

#include "cinetra/run/frame_source.h"

namespace cinetra::gui {

QString unsupportedDecoderFeature(const DecoderSettings& d) {
  if (d.enhancementLayer)
    return QStringLiteral("SNR/DP enhancement layer bitstreams are not supported: the decoder reads the base layer only.");
  if (d.externalReference)
    return QStringLiteral("External reference frames are not supported: the decoder takes its references from the bitstream only.");
  if (d.spatialScalability)
    return QStringLiteral("Spatially scalable streams are not supported: the decoder reads the base layer only.");
  return {};
}

PathParts splitPath(const QString& path) {
  const qsizetype sep = path.lastIndexOf(QLatin1Char('/'));
  // The folder keeps its slash, so fullPath() can join the parts by plain concatenation:
  // "/v/a.mpg" gives "/v/" and "a.mpg".
  if (sep < 0) return {QString(), path};
  return {path.left(sep + 1), path.mid(sep + 1)};
}

std::string fullPath(const QString& folder, const QString& name) {
  if (name.isEmpty() || name == QLatin1String(" ")) return {};
  return (folder + name).toStdString();
}

bool playable(int32_t type, const std::string& path) {
  return (type == kTypeMpeg || type == kTypeAvi) && !path.empty();
}

bool applyPlayRange(PlaySettings& play, int32_t from, int32_t to, int32_t source) {
  if (from > to) return false;
  play.from = from;
  play.to = to;
  play.source = source;
  play.rangeSet = true;
  return true;
}

bool parseBitRate(const QString& text, int32_t& bitRate) {
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);
  // Written as !(v >= 0.0) so that NaN is refused too. The upper limit keeps the cast within
  // int32_t, and the cast drops any fraction: "1.5e6" gives 1500000 and "99.9" gives 99.
  if (!ok || !(v >= 0.0) || v > 2147483647.0) return false;
  bitRate = static_cast<int32_t>(v);
  return true;
}

bool parseFrameNumber(const QString& text, int32_t& value) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  if (!ok) return false;
  value = v;
  return true;
}

int32_t phaseSteps(bool exhaustiveSearch) { return exhaustiveSearch ? 12 : 3; }

}  // namespace cinetra::gui
