#pragma once
// What the audio program's window decides, without any widget: the texts it
// shows, the order of the dialogs of each command, the key check, the
// message bytes, the report lines and the progress bar's arithmetic.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sonidra::gui {

namespace text {
inline constexpr const char* kTitle = "SONIDRA";
inline constexpr const char* kAboutTitle = "About Sonidra";
inline constexpr const char* kVersion = "Sonidra 1.4.1";
inline constexpr const char* kOpenTitle = "Open audio file ...";
inline constexpr const char* kSaveTitle = "Write to watermarked file ...";
inline constexpr const char* kPlayTitle = "Open audio file for playing...";
inline constexpr const char* kFolderTitle = "Select destination folder ...";
inline constexpr const char* kOpenFilter =
    "WAVE files|*.wav|RAW files|*.raw|MPEG audio files|*.mp1;*.mp2;*.mp3|All files|*||";
inline constexpr const char* kWaveFilter = "WAVE files|*.wav||";
inline constexpr const char* kRawFilter = "RAW files|*.raw||";
inline constexpr const char* kMpegFilter = "MPEG audio files|*.mp1;*.mp2;*.mp3||";
inline constexpr const char* kCastDone = "Casting Process Completed";
inline constexpr const char* kBatchCastDone = "Batch Casting Process Completed";
inline constexpr const char* kEnd = "END";
inline constexpr const char* kError = "ERROR";
inline constexpr const char* kThorough = "THOROUGH DETECTION";
inline constexpr const char* kPartial = "PARTIAL DETECTION";
inline constexpr const char* kWatermarked = " is watermarked!";
inline constexpr const char* kNotWatermarked = " is not watermarked!";
inline constexpr const char* kErrorInDetecting = "Error in detecting ";
inline constexpr const char* kStringDetected = "String detected: ";
inline constexpr const char* kResultsIn = "Result files written to ";
}  // namespace text

/// Error codes the window produces itself (the engine's table has their text).
inline constexpr int kFormatError = -4;
inline constexpr int kKeyError = -13;

/// The key shown in "SEED CHOICE" when it opens.
int32_t defaultKey();

enum class Command { Cast, Detect, BatchCast, BatchDetect };

/// The dialogs of the commands, and Run once all are answered.
enum class Step { OpenFile, OpenFiles, Format, Seed, OutputFile, Level, Multibit, String, Folder, Run };

/// The answers so far that change which dialog comes next.
struct Answers {
  std::string type;  ///< of the single input: "wav", "raw", "mp3", ...
  int level = 1;     ///< 1 thorough, 2 store results, 3 process results, 4 partial
  bool multibit = false;
};

Step firstStep(Command command);
/// The dialog after `done` (Run after the last one).
Step nextStep(Command command, Step done, const Answers& answers);
/// The whole order for the given answers, Run not included.
std::vector<Step> dialogOrder(Command command, const Answers& answers);
/// "Audio File Format", "SEED CHOICE", ... ("" for the file choosers).
std::string stepName(Step step);

/// Whether the multibit question is asked on detection (never for Partial).
bool asksMode(int level);
/// Whether results go to files (levels 2 and 3).
bool writesResults(int level);

/// The key of the edit: a positive 32-bit value, or nothing (code -13).
std::optional<int32_t> parseKey(const std::string& edit);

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
/// The line that names where result files went instead of the program folder.
std::string resultsLine(const std::string& folder);

/// The proposal of the MPEG cast's save dialog: "song_marked.mp3".
std::string markedName(const std::string& path);
/// Result file prefix of one batch detection: folder + "/" + name without
/// its last four characters.
std::string batchResultsBase(const std::string& folder, const std::string& name);
/// folder + "/" + name.
std::string joinPath(const std::string& folder, const std::string& name);
/// The save filter that matches the input's type.
const char* outputFilter(const std::string& type);

/// The progress bar as the engine drives it: a range, a step size, steps and
/// positions.
class ProgressModel {
public:
  /// One notification (SONIDRA_PROGRESS_*); unknown kinds are ignored.
  void apply(int kind, int value);
  int maximum() const { return m_range; }
  /// The position, kept within 0..maximum.
  int position() const;
  void reset() { *this = ProgressModel(); }

private:
  int m_range = 100;
  int m_step = 1;
  long long m_position = 0;
};

/// Context help of the dialogs that have it.
enum class HelpTopic { Contents, Key, Level };
/// The short text shown by F1 or a right click in the dialog.
std::string contextHelp(HelpTopic topic);
/// The anchor of the topic in the help window.
std::string helpAnchor(HelpTopic topic);
/// The help window's whole text (HTML).
std::string helpContents();

}  // namespace sonidra::gui
