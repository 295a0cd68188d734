#pragma once
// What the program decides about its runs, without any widget: the report
// texts, the message bytes, the sample layout of RAW inputs and the calls of
// the exported C API, shared by the headless program and the window.
#include <array>
#include <cstdint>
#include <string>

namespace sonidra::shell {

namespace text {
inline constexpr const char* kCastDone = "Casting Process Completed";
inline constexpr const char* kBatchCastDone = "Batch Casting Process Completed";
inline constexpr const char* kEnd = "END";
inline constexpr const char* kThorough = "THOROUGH DETECTION";
inline constexpr const char* kPartial = "PARTIAL DETECTION";
inline constexpr const char* kWatermarked = " is watermarked!";
inline constexpr const char* kNotWatermarked = " is not watermarked!";
inline constexpr const char* kErrorInDetecting = "Error in detecting ";
inline constexpr const char* kStringDetected = "String detected: ";
}  // namespace text

/// Whether the multibit question is asked on detection (never for Partial).
bool asksMode(int level);
/// Whether results go to files (levels 2 and 3).
bool writesResults(int level);

/// "Audio File Format": the input's sample layout.
struct RawFormat {
  bool eightBits = false;
  bool isUnsigned = false;
  bool stereo = false;
  bool byteSwap = false;
};
/// The descriptor fields the format stands for.
struct DescriptorFormat {
  int sampleSize = 2;
  int encoding = 2;  ///< 2 signed, 1 unsigned
  int channels = 1;
  unsigned char byteSwap = 0;
};
DescriptorFormat descriptorFormat(const RawFormat& format);

/// The 8 message characters cast for an edit text: its first 8 bytes, the
/// rest spaces (a zero byte becomes a space too).
std::array<char, 8> castMessage(const std::string& edit);
/// The 8 characters rebuilt from 64 decoded bits, most significant first.
std::string decodeMessage(const unsigned char* bits);

/// One detection's report: the verdict line and, for a found multibit mark
/// at a thorough level, the "String detected: " line. `result` is the
/// engine's 1, 0 or negative code.
std::string reportLines(const std::string& path, int result, int level, bool multibit, const std::string& message,
                        bool batch);
/// "THOROUGH DETECTION", "PARTIAL DETECTION" or "END".
std::string reportCaption(int level);

/// Result file prefix of one batch detection: folder + "/" + name without
/// its last four characters.
std::string batchResultsBase(const std::string& folder, const std::string& name);
/// folder + "/" + name.
std::string joinPath(const std::string& folder, const std::string& name);
/// The last component of a path.
std::string baseName(const std::string& path);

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

/// The calibrated decision on the input of a find that succeeded, in one
/// line for the user: "Calibrated decision: found (false-alarm probability
/// 3.2e-06)". Run it in the program folder, as the find itself.
std::string calibratedLine(const FindRequest& request);

}  // namespace sonidra::shell
