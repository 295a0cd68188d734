/*
 * Holds the decisions behind the windows and dialogs as plain functions and small state objects,
 * apart from any drawing or image work. The shell half turns titles, paths and list indexes into
 * file names and format codes. In the dialog half, a state object is filled from the settings,
 * changed through its setters, and checked or written back by accept. An empty text from a check
 * means that the dialog may go on. The search plan and verdict functions translate between the
 * dialogs' values and those used in detection.
 */
#include <cctype>
#include <cmath>
#include <string_view>
#include <cstdio>

#include "pictora/gui/app_settings.h"
#include "pictora/gui/dialog_logic.h"
#include "pictora/gui/picture.h"
#include "pictora/gui/shell_logic.h"

namespace pictora::gui {

// The dimensions must be set before size() is used for the planes. A grey picture keeps green and
// blue empty.
Picture Picture::blank(int rows, int columns, bool colour) {
  Picture p;
  p.rows = rows;
  p.columns = columns;
  p.colour = colour;
  p.red.assign(p.size(), 0);
  if (colour) {
    p.green.assign(p.size(), 0);
    p.blue.assign(p.size(), 0);
  }
  return p;
}

// Embedding and detection start with the same key, since a mark is looked for with the key it was
// made with.
AppSettings defaultSettings(int64_t builtInKey) {
  AppSettings s;
  s.embedding.key = builtInKey;
  s.detection.key = builtInKey;
  return s;
}

// ---------------------------------------------------------------- shell ---

std::string lastThree(const std::string& path) {
  // Takes the last three characters, not the text after the dot, so "photo.jpeg" gives "peg" and
  // is not recognised by hasReader. The unsigned char cast is needed because tolower is undefined
  // for negative values.
  std::string tail = path.size() >= 3 ? path.substr(path.size() - 3) : path;
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail;
}

bool hasReader(const std::string& path) {
  const std::string t = lastThree(path);
  return t == "tif" || t == "jpg" || t == "bmp" || t == "tga" || t == "gif";
}

// Narrower than hasReader: bmp and gif can be opened but not saved.
bool hasWriter(const std::string& path) {
  const std::string t = lastThree(path);
  return t == "tif" || t == "jpg" || t == "tga";
}

namespace {
// The order must match the indexes returned by saveFilterIndex.
const char* const kSaveExtensions[] = {"tif", "jpg", "tga"};
}

// Drops characters unwanted in a file name, then makes sure of a writable extension. "photo.jpg -
// Signed" becomes "photo.jpg-Signed", whose extension is "jpg-Signed", so everything from the last
// dot is replaced and the result is "photo.tif".
std::string proposedSaveName(const std::string& title) {
  std::string name;
  for (char c : title)
    if (std::string_view(" #%;/\\").find(c) == std::string_view::npos) name += c;
  const size_t dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  if (extension == "tif" || extension == "jpg" || extension == "tga") return name;
  return (dot == std::string::npos ? name : name.substr(0, dot)) + ".tif";
}

int saveFilterIndex(const std::string& name) {
  const std::string t = lastThree(name);
  if (t == "jpg") return 1;
  if (t == "tga") return 2;
  return 0;
}

// An index outside the table returns the name unchanged. Only the last extension is replaced:
// "a.b.jpg" with index 2 gives "a.b.tga".
std::string renameForSaveFilter(const std::string& name, int filterIndex) {
  if (filterIndex < 0 || filterIndex > 2) return name;
  const size_t dot = name.rfind('.');
  return (dot == std::string::npos ? name : name.substr(0, dot)) + "." + kSaveExtensions[filterIndex];
}

std::string resultTitle(const std::string& title, ResultKind kind) {
  switch (kind) {
    case ResultKind::kSigned: return title + " - Signed";
    case ResultKind::kTamperedRegions: return title + " - Tampered Regions";
    case ResultKind::kExtractedLogo: return title + " - Extracted Logo";
  }
  return title;
}

TiffChoice initialTiffChoice(bool colour) { return TiffChoice{0, colour ? 2 : 1}; }
// Index 0 and any unexpected index fall back to code 1.
int tiffCompressionCode(int index) { return index == 1 ? 5 : index == 2 ? 32773 : 1; }
int tiffPhotometricCode(int index) { return index < 0 || index > 2 ? 1 : index; }

JpegChoice initialJpegChoice(bool colour) { return JpegChoice{75, false, colour}; }

// Grey pictures are held to index 0, which tgaDepth maps to 8 bits. Colour pictures start at 24
// and may also use 16 or 32.
TgaChoice initialTgaChoice(bool colour) {
  TgaChoice c;
  if (colour) {
    c.depthIndex = 2;
    c.enabled[0] = false;
    c.enabled[1] = c.enabled[2] = c.enabled[3] = true;
  } else {
    c.depthIndex = 0;
    c.enabled[0] = true;
    c.enabled[1] = c.enabled[2] = c.enabled[3] = false;
  }
  return c;
}

int tgaDepth(int index) { return index <= 0 ? 8 : index == 1 ? 16 : index == 2 ? 24 : 32; }

std::string viewTitle(const std::string& title, int viewNumber, int viewCount) {
  return viewCount <= 1 ? title : title + ":" + std::to_string(viewNumber);
}

// ------------------------------------------------------------- dialogs ---

bool parseKey(const std::string& text, int64_t& key) {
  // Accepts a decimal number from 1 to 2147483647 with spaces around it and an optional sign. The
  // caller's key is written only on success, which accept relies on to keep the old one.
  size_t k = 0;
  while (k < text.size() && text[k] == ' ') ++k;
  size_t end = text.size();
  while (end > k && text[end - 1] == ' ') --end;
  if (k == end) return false;
  bool negative = false;
  if (text[k] == '+' || text[k] == '-') negative = text[k++] == '-';
  if (k == end) return false;
  int64_t value = 0;
  for (; k < end; ++k) {
    if (!std::isdigit(static_cast<unsigned char>(text[k]))) return false;
    value = value * 10 + (text[k] - '0');
    // Testing after each digit stops long input before it can overflow: the largest value reached
    // is 21474836479, well within 64 bits.
    if (value > 2147483647) return false;
  }
  if (negative || value < 1) return false;
  key = value;
  return true;
}

// Works on copies, so the settings stay unchanged until accept.
EmbedSheetState::EmbedSheetState(const AppSettings& s)
    : visibleMethod(s.embedding.method == kMethodVisible),
      usage(s.embedding.usage),
      type(s.embedding.type),
      logo(s.embedding.logo),
      keyText(std::to_string(s.embedding.key)),
      level(s.embedding.level),
      message(s.embedding.message),
      position(s.visible.position),
      visibleLogo(s.visible.logo),
      strength(s.visible.strength),
      coverage(s.visible.coverage) {}

void EmbedSheetState::setUsage(int u) {
  usage = u;
  if (usage == kAuthentication) type = kZeroBit;
}

void EmbedSheetState::setType(int t) {
  if (usage == kCopyright) type = t;
}

// Each change of position resets the coverage, replacing a figure the user had set.
void EmbedSheetState::setPosition(int p) {
  position = p;
  coverage = p == kCorners ? 15 : 25;
}

std::string EmbedSheetState::leaveInvisiblePage() const {
  if (usage == kCopyright && type == kBinaryLogo && logo.path.empty()) return text::kSelectLogo;
  int64_t key = 0;
  if (!parseKey(keyText, key)) return text::kKeyRefused;
  return "";
}

EmbedSheetState::Outcome EmbedSheetState::accept(AppSettings& s) const {
  EmbeddingSettings& e = s.embedding;
  int64_t key = e.key;
  parseKey(keyText, key);  // refused before OK gets here when malformed
  e.key = key;
  e.usage = usage;
  // The rule from setUsage is applied again because the constructor copies usage and type without
  // going through the setters.
  e.type = usage == kAuthentication ? kZeroBit : type;
  e.logo = logo;
  e.level = level;
  e.message = message.substr(0, 8);
  // Depends on e.type having been settled above.
  e.method = visibleMethod ? kMethodVisible : (e.type == kMultibit ? kMethodMultibit : kMethodInvisible);
  s.visible.position = position;
  s.visible.logo = visibleLogo;
  s.visible.strength = strength;
  s.visible.coverage = coverage;
  // The settings have already been written when this message is returned, so a refusal here does
  // not mean that they are unchanged.
  if (e.method == kMethodVisible && visibleLogo.path.empty()) return {text::kSelectLogo, kVisiblePage};
  return {};
}

void DetectDialogState::setUsage(int u) {
  values.usage = u;
  if (u == kAuthentication) values.type = kZeroBit;
}

std::string DetectDialogState::accept() const {
  if (values.usage == kCopyright && values.type == kBinaryLogo && values.logo.path.empty()) return text::kSelectLogo;
  return "";
}

SearchPlan searchPlan(const DetectionSettings& s) {
  SearchPlan plan;
  plan.enabled = s.geometrySearch && s.usage == kCopyright && s.type == kZeroBit;
  if (!plan.enabled) return plan;
  plan.firstAngle = 0;
  plan.lastAngle = s.angleFinal - s.angleInitial;
  plan.angleStep = s.angleStep == kLarge ? 2 : 1;
  // Converts to steps of 1/128 and rounds, so 1.1, which is 140.8 steps, becomes 141 and not 140.
  plan.smallestScale = static_cast<int>(std::lround(s.scaleMin * 128.0));
  plan.largestScale = static_cast<int>(std::lround(s.scaleMax * 128.0));
  plan.scaleStep = s.scaleStep == kLarge ? 2 : 1;
  return plan;
}

// A disabled plan still yields the single angle 0. The last angle is included only if a step lands
// on it: 0 to 5 by 2 gives 0, 2, 4. The step must be above zero or the loop would not end.
std::vector<int> searchedAngles(const SearchPlan& plan) {
  std::vector<int> angles;
  if (!plan.enabled) return {0};
  for (int a = plan.firstAngle; a <= plan.lastAngle; a += plan.angleStep) angles.push_back(a);
  return angles;
}

// The limits are exclusive: exactly 0.75 is only possible.
MultibitVerdict multibitVerdict(float score) {
  if (score > 0.75f) return MultibitVerdict::kFound;
  if (score > 0.6f) return MultibitVerdict::kPossible;
  return MultibitVerdict::kNotFound;
}

std::string verdictText(int usage, bool detected, float ratio) {
  if (usage == kAuthentication) {
    if (!detected) return text::kNotAuthenticated;
    char buf[64];
    // The text constant serves as the format, so it must hold a conversion that takes one double.
    std::snprintf(buf, sizeof buf, text::kAuthenticated, static_cast<double>(ratio));
    return buf;
  }
  return detected ? text::kDetected : text::kNotDetected;
}

std::string BatchSheetState::accept(int* quality) const {
  if (source.empty()) return text::kEmptySource;
  if (embedding && destination.empty()) return text::kEmptyDestination;
  if (embedding && jpeg()) {
    int64_t q = 0;
    // parseKey already refuses 0, which leaves 1 to 100.
    if (!parseKey(qualityText, q) || q > 100) return text::kQualityRefused;
    if (quality) *quality = static_cast<int>(q);
  } else if (quality) {
    // Quality is not needed here, so unusable text becomes 95 and does not block the dialog.
    int64_t q = 0;
    *quality = parseKey(qualityText, q) && q <= 100 ? static_cast<int>(q) : 95;
  }
  return "";
}

}  // namespace pictora::gui
