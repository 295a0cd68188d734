#pragma once
// The settings of the watermark commands. They live for the process: each
// dialog opens with the values accepted last, and the batch run uses them.
#include <cstdint>

#include "pictora/gui/picture.h"

namespace pictora::gui {

enum Method { kMethodInvisible = 0, kMethodVisible = 1, kMethodMultibit = 2 };
enum Usage { kCopyright = 0, kAuthentication = 1 };
enum Type { kZeroBit = 0, kBinaryLogo = 1, kMultibit = 2 };
enum Position { kCenter = 0, kCorners = 1 };
enum Step { kSmall = 0, kLarge = 1 };

struct EmbeddingSettings {
  int method = kMethodInvisible;
  int64_t key = 0;  ///< set to the built-in key by defaultSettings()
  int level = 2;    ///< 0..3
  int usage = kCopyright;
  int type = kZeroBit;
  LogoChoice logo;
  std::string message;  ///< at most 8 characters
};

struct VisibleSettings {
  int position = kCenter;
  int strength = 20;  ///< 0..255
  int coverage = 25;  ///< per cent
  LogoChoice logo;
};

struct DetectionSettings {
  int64_t key = 0;
  int usage = kCopyright;
  int type = kZeroBit;
  LogoChoice logo;
  bool geometrySearch = false;
  int angleInitial = 0;  ///< -180..0
  int angleFinal = 0;    ///< 0..180
  int angleStep = kSmall;
  double scaleMin = 1.0;  ///< 0.10..1.00
  double scaleMax = 1.0;  ///< 1.00..50.00
  int scaleStep = kSmall;
  bool displayTampered = false;
  bool displayLogo = false;
  bool partial = false;

  bool multibit() const { return usage == kCopyright && type == kMultibit; }
};

struct AppSettings {
  EmbeddingSettings embedding;
  VisibleSettings visible;
  DetectionSettings detection;
};

/// The initial settings, both keys set to `builtInKey`.
AppSettings defaultSettings(int64_t builtInKey);

}  // namespace pictora::gui
