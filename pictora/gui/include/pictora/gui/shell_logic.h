#pragma once
// What the image program's main window decides, without any widget: the
// texts it shows, which reader or writer a name selects, the proposed
// names of Save As and the choices the saving-options dialogs start with.
#include <string>
#include <vector>

namespace pictora::gui {

namespace text {
inline constexpr const char* kAppTitle = "Pictora 4.5.1";
inline constexpr const char* kAboutTitle = "About Pictora";
inline constexpr const char* kAboutVersion = "Pictora Version 4.5.1";
inline constexpr const char* kReady = "Ready";
inline constexpr const char* kLoading = "Loading image...";
inline constexpr const char* kSaving = "Saving image...";
inline constexpr const char* kEmbedding = "Embedding...";
inline constexpr const char* kDetecting = "Detecting...";
inline constexpr const char* kProcessing = "Processing files...";
inline constexpr const char* kLoadError = "Error loading file.";
inline constexpr const char* kSelectLogo = "Please select a logo file";
inline constexpr const char* kLogoNotBinaryImage = "Logo must be a binary image.";
inline constexpr const char* kEmbedFailed = "Watermark embedding operation failed.";
inline constexpr const char* kDetected = "Watermark detected.";
inline constexpr const char* kNotDetected = "Watermark NOT detected.";
inline constexpr const char* kAuthenticated = "Image authenticated. Ratio >= %.3f";
inline constexpr const char* kNotAuthenticated = "Image NOT authenticated.";
inline constexpr const char* kPossibleMultibit = "Possible Multibit Watermark Existence ";
inline constexpr const char* kMultibitNotFound = "Multibit Watermark Not Found ";
inline constexpr const char* kKeyRefused = "The key must be a whole number from 1 to 2147483647.";
inline constexpr const char* kEmptySource = "Empty source folder.";
inline constexpr const char* kEmptyDestination = "Empty destination folder.";
inline constexpr const char* kQualityRefused = "Jpeg Quality must be a whole number from 1 to 100.";

inline constexpr const char* kOpenFilter =
    "Image Files (*.bmp;*.tif;*.jpg;*.gif;*.tga)|*.bmp;*.tif;*.jpg;*.gif;*.tga|TIFF files (*.tif)|*.tif|"
    "BMP files (*.bmp)|*.bmp|JPEG files (*.jpg)|*.jpg|GIF files (*.gif)|*.gif|TARGA files (*.tga)|*.tga||";
inline constexpr const char* kSaveFilter =
    "TIFF files (*.tif)|*.tif|JPEG files (*.jpg, *.jpe, *.jpeg)|*.jpg;*.jpe;*.jpeg|TARGA files  (*.tga)|*.tga||";
inline constexpr const char* kLogoFilter =
    "All Formats|*.tif;*.bmp;*.jpg;*.tga;*.gif|TIFF files (*.tif)|*.tif|JPEG files (*.jpg)|*.jpg|"
    "Bitmap files (*.bmp)|*.bmp|Targa files  (*.tga)|*.tga|GIF files  (*.gif)|*.gif||";
}  // namespace text

/// The lower-cased last three characters of a path: "tif" for photo.TIF,
/// "iff" for photo.tiff.
std::string lastThree(const std::string& path);
/// Whether the loader has a reader for the path ("tif", "jpg", "bmp", "tga", "gif").
bool hasReader(const std::string& path);
/// Whether Save As has a writer for the path ("tif", "jpg", "tga").
bool hasWriter(const std::string& path);

/// Save As's proposal: the title without the characters " #%;/\", its
/// extension replaced by "tif" unless it is "tif", "jpg" or "tga" (a title
/// without a dot gets ".tif").
std::string proposedSaveName(const std::string& title);
/// The type of the save filter for a name: 0 TIFF, 1 JPEG, 2 TARGA.
int saveFilterIndex(const std::string& name);
/// The name with its extension replaced by that of type `filterIndex`.
std::string renameForSaveFilter(const std::string& name, int filterIndex);

enum class ResultKind { kSigned, kTamperedRegions, kExtractedLogo };
/// "<title> - Signed", "<title> - Tampered Regions", "<title> - Extracted Logo".
std::string resultTitle(const std::string& title, ResultKind kind);

/// "TIFF Saving Options": indices into "No Compression", "LZW", "Pack Bits"
/// and "Min White", "Min Black", "RGB".
struct TiffChoice {
  int compression = 0;
  int photometric = 1;
};
TiffChoice initialTiffChoice(bool colour);
int tiffCompressionCode(int index);  ///< 1, 5, 32773
int tiffPhotometricCode(int index);  ///< 0, 1, 2

/// "JPEG Saving Options".
struct JpegChoice {
  int quality = 75;
  bool subsampling = false;
  bool subsamplingEnabled = false;  ///< colour images only
};
JpegChoice initialJpegChoice(bool colour);

/// "TGA Saving Options": index into "BW(8)", "Color(16)", "Color(24)", "Color(32)".
struct TgaChoice {
  int depthIndex = 2;
  bool enabled[4] = {false, true, true, true};
};
TgaChoice initialTgaChoice(bool colour);
int tgaDepth(int index);  ///< 8, 16, 24, 32

/// Titles of the views of one document: "name" alone, "name:1", "name:2", ...
/// once it has several.
std::string viewTitle(const std::string& title, int viewNumber, int viewCount);

}  // namespace pictora::gui
