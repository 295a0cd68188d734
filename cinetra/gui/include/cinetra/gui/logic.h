#pragma once
// What the windows decide without drawing anything: the texts of the
// dialogs, the play and decoder settings, the enable rules of the main
// dialog and the parsing of its edit fields. The run itself (settings,
// validation, worker, messages, report) is cinetra_app's.
#include <QString>
#include <cstdint>
#include <string>

#include "cinetra/app/run_settings.h"

namespace cinetra::gui {

namespace text {
inline constexpr const char* kTitle = "Cinetra";
inline constexpr const char* kAboutTitle = "About Cinetra";
inline constexpr const char* kOpenInputTitle = "Open Input Video ";
inline constexpr const char* kInputFilter =
    "All supported Video files|*.mpg;*.mpeg;*m2v;*.Y;*.raw;*.avi|MPEG files|*.mpg;*.mpeg;*m2v|YUV raws|*.Y|"
    "RAW|*.raw|AVI Files|*.avi|All Files|*.*||";
inline constexpr const char* kOutputFilter = "AVI Files|*.avi|MPEG files|*.mpg;*.mpeg;*m2v|YUV raws|*.Y;*.y||";
inline constexpr const char* kPlayError = "Error in Play parameters";
inline constexpr const char* kEncodeError = "Invalid encoding parameters";
inline constexpr const char* kMpegRequired = "MPEG file is required";
inline constexpr const char* kErrorTitle = "Error";
inline constexpr const char* kVerification = "VERIFICATION";
inline constexpr const char* kPhaseDetection = "W DETECTION";
inline constexpr const char* kPhaseCasting = "W CASTING";
}  // namespace text

/// Which video PLAY shows and which of its frames.
struct PlaySettings {
  int32_t source = 0;  ///< 0 input, 1 output
  int32_t from = 0;
  int32_t to = 0;
  bool rangeSet = false;  ///< set by Play Options or a first SET/GET INFO
};

/// File outputs of the MPEG decoder offered by "Decode to files".
enum class DecodeOutput { kYuvFiles = 0, kSif = 1, kTga = 2, kPpm = 3 };

/// Verification levels of the MPEG decoder, in the order of the radio buttons.
inline constexpr const char* kVerificationLevels[6] = {"None", "Sequence", "Picture", "Slice", "Macroblock", "Block"};

/// The MPEG decoder's settings (Decoding Options).
struct DecoderSettings {
  std::string bitstream;
  bool enhancementLayer = false;
  std::string enhancementFile;
  DecodeOutput output = DecodeOutput::kYuvFiles;
  std::string outputFolder;
  std::string baseName;
  bool storeFrames = true;
  bool doublePrecisionIdct = false;  ///< false: fast integer IDCT
  int32_t verificationLevel = 0;     ///< 0..5
  int32_t firstFrame = 0;
  int32_t lastFrame = -1;            ///< -1: to the end of the stream
  bool externalReference = false;
  bool bigPicture = false;
  std::string externalFolder;
  std::string bigPictureFile;
  std::string externalBaseName;
  bool spatialScalability = false;
  std::string spatialFile;
  std::string lowerLayerFolder;
  std::string lowerLayerBaseName;
};

/// Why the decoder cannot take these settings ("" when it can): FFmpeg's
/// MPEG-2 decoder reads the base layer of a stream only.
QString unsupportedDecoderFeature(const DecoderSettings& d);

/// A path cut into its folder (with the trailing separator) and file name.
struct PathParts {
  QString folder;
  QString name;
};
PathParts splitPath(const QString& path);

/// The full path of a folder field and a name field; "" for an empty name
/// or a single blank, which GO refuses as a file name error.
std::string fullPath(const QString& folder, const QString& name);

/// Whether PLAY can show the video Play Options chose: an MPEG or AVI file
/// with a non-empty path (raw YUV is never played).
bool playable(int32_t type, const std::string& path);

/// Play Options' OK: From <= To stores the range and source. @returns false
/// (nothing changed) otherwise.
bool applyPlayRange(PlaySettings& play, int32_t from, int32_t to, int32_t source);

/// Encode Options' OK: a decimal number >= 0 (0 is constant quality).
/// @returns false for anything else (text, negative, too large).
bool parseBitRate(const QString& text, int32_t& bitRate);

/// A frame number typed into From or To; false when it is not an integer.
bool parseFrameNumber(const QString& text, int32_t& value);

/// Bar ranges of a run: frames and detections count to - from + 1, the
/// phase bar 12 steps with Exhaustive Search, else 3.
int32_t phaseSteps(bool exhaustiveSearch);

}  // namespace cinetra::gui
