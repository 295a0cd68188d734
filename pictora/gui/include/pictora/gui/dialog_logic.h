#pragma once
// The rules of the embedding sheet, the detection dialog and the batch
// sheet, without widgets: which controls are enabled, what a choice sets
// elsewhere, and the order in which input is refused. The widgets mirror
// these states and nothing more.
#include <string>
#include <vector>

#include "pictora/gui/app_settings.h"

namespace pictora::gui {

/// "Watermark Embedding Options": pages 0 "Watermark", 1 "Invisible", 2 "Visible".
class EmbedSheetState {
public:
  enum Page { kWatermarkPage = 0, kInvisiblePage = 1, kVisiblePage = 2 };

  explicit EmbedSheetState(const AppSettings& settings);

  // "Watermark" page
  bool visibleMethod = false;
  // "Invisible" page
  int usage = kCopyright;
  int type = kZeroBit;
  LogoChoice logo;
  std::string keyText;
  int level = 2;
  std::string message;
  // "Visible" page
  int position = kCenter;
  LogoChoice visibleLogo;
  int strength = 20;
  int coverage = 25;

  /// "Authentication" fixes the type to "Zero Bit Watermark".
  void setUsage(int usage);
  void setType(int type);
  /// "Center" puts 25 into the coverage, "Corners" 15.
  void setPosition(int position);

  bool typeListEnabled() const { return usage == kCopyright; }
  bool logoGroupEnabled() const { return usage == kCopyright && type == kBinaryLogo; }
  bool messageGroupEnabled() const { return usage == kCopyright && type == kMultibit; }

  /// Leaving the "Invisible" page (to another page or with OK): the refusal,
  /// empty when the page may be left. The logo comes first, then the key.
  std::string leaveInvisiblePage() const;

  struct Outcome {
    std::string refusal;  ///< shown after the values were stored
    int reopenPage = -1;  ///< the page the sheet opens on again, -1: done
  };
  /// OK: stores the pages' values in `settings`; the multibit type makes the
  /// invisible method the multibit method. A visible method without a
  /// visible logo is refused and the sheet opens again on "Visible".
  Outcome accept(AppSettings& settings) const;
};

/// Parses a key field: a whole number from 1 to 2147483647.
bool parseKey(const std::string& text, int64_t& key);

/// "Watermark Detection Options".
class DetectDialogState {
public:
  explicit DetectDialogState(const DetectionSettings& settings) : values(settings) {}
  DetectionSettings values;

  /// "Authentication" fixes the type to "Zero Bit Watermark", as on the
  /// "Invisible" page.
  void setUsage(int usage);

  bool typeEnabled() const { return values.usage == kCopyright; }
  bool logoEnabled() const { return values.usage == kCopyright && values.type == kBinaryLogo; }
  bool partialEnabled() const { return values.usage == kCopyright; }
  bool tamperedEnabled() const { return values.usage == kAuthentication; }
  bool extractedLogoEnabled() const { return logoEnabled(); }
  /// The search runs only for the copyright zero-bit mark.
  bool geometryCheckEnabled() const { return values.usage == kCopyright && values.type == kZeroBit; }
  bool geometryControlsEnabled() const { return geometryCheckEnabled() && values.geometrySearch; }

  /// OK: the refusal, empty when the dialog may close.
  std::string accept() const;
};

/// The search the detector runs for the settings.
struct SearchPlan {
  bool enabled = false;
  int firstAngle = 0, lastAngle = 0, angleStep = 1;       ///< degrees
  int smallestScale = 128, largestScale = 128, scaleStep = 1;  ///< 1/128
};
/// Angles from 0 to final - initial in steps of 1 ("Small") or 2 ("Large");
/// scales from min * 128 to max * 128 in steps of 1 or 2. Off unless the
/// box is ticked in copyright usage with the zero-bit type.
SearchPlan searchPlan(const DetectionSettings& settings);
/// Every angle the plan searches.
std::vector<int> searchedAngles(const SearchPlan& plan);

enum class MultibitVerdict { kNotFound, kPossible, kFound };
/// Above 0.75 found, above 0.6 possible.
MultibitVerdict multibitVerdict(float score);

/// The verdict box after a zero-bit, logo or authentication detection.
std::string verdictText(int usage, bool detected, float ratio);

/// "Batch Processing": pages 0 "Source", 1 "Destination", 2 "Operation".
class BatchSheetState {
public:
  std::string source;
  std::string destination;
  bool embedding = true;
  /// "Signed File Format :" lists its entries sorted: "jpg", "tiff".
  static std::vector<std::string> formats() { return {"jpg", "tiff"}; }
  int formatIndex = 1;
  std::string qualityText = "95";

  bool formatControlsVisible() const { return embedding; }
  bool jpeg() const { return formatIndex == 0; }
  /// OK: the refusal, empty when the run may start. The source folder is
  /// checked first, the destination only for embedding.
  std::string accept(int* quality) const;
};

}  // namespace pictora::gui
