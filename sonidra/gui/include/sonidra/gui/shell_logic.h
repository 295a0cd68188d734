#pragma once
// What the audio program's window decides, without any widget: the texts it
// shows, the order of the dialogs of each command, the key check, the
// message bytes, the report lines and the progress bar's arithmetic.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sonidra/app/shell.h"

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
using shell::text::kCastDone;
using shell::text::kBatchCastDone;
using shell::text::kEnd;
inline constexpr const char* kError = "ERROR";
using shell::text::kThorough;
using shell::text::kPartial;
using shell::text::kWatermarked;
using shell::text::kNotWatermarked;
using shell::text::kErrorInDetecting;
using shell::text::kStringDetected;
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

// Shared with the headless program (sonidra/app/shell.h).
using shell::asksMode;
using shell::writesResults;

/// The key of the edit: a positive 32-bit value, or nothing (code -13).
std::optional<int32_t> parseKey(const std::string& edit);


using shell::RawFormat;
using shell::DescriptorFormat;
using shell::descriptorFormat;
using shell::castMessage;
using shell::decodeMessage;

using shell::reportLines;
using shell::reportCaption;
/// The line that names where result files went instead of the program folder.
std::string resultsLine(const std::string& folder);

/// The proposal of the MPEG cast's save dialog: "song_marked.mp3".
std::string markedName(const std::string& path);
using shell::batchResultsBase;
using shell::joinPath;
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
