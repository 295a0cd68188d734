#pragma once
// The program's model list, settings and watermarking operations, without any
// window: single embedding and detection with their scratch files and result
// messages, and batch runs over a folder with their log files.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lattica/bridge/scene_bridge.h"
#include "vrml/vrml.h"

namespace lattica::app {

/// Key used until the user types another one.
inline constexpr uint32_t kDefaultKey = 314159;
/// Largest key; keys run from 1 to this.
inline constexpr uint32_t kMaxKey = 2147483647;
/// Share of vertices moved and tested.
inline constexpr double kFraction = 0.06;
/// Level before the level slider was ever shown, and the slider's range.
inline constexpr double kDefaultLevel = 0.003;
inline constexpr int kMinLevelPosition = 2;
inline constexpr int kMaxLevelPosition = 6;
inline constexpr double kDefaultThreshold = 0.7;
/// Models the list holds at most.
inline constexpr size_t kModelCapacity = 1000;
/// File name of a model made by embedding and not saved yet.
inline constexpr const char* kNoFile = "NOFILE";

/// Process-wide settings shared by the dialogs.
struct Settings {
  uint32_t embeddingKey = kDefaultKey;
  double level = kDefaultLevel;
  uint32_t detectionKey = kDefaultKey;
  double threshold = kDefaultThreshold;
  int32_t embeddingModel = 0;
  int32_t detectionModel = 0;
  int32_t saveModel = 0;
  std::string sourceFolder;
  std::string destinationFolder;
  std::string outputFolder;
  std::string baseFileName;
};

/// A key field as the dialogs read it: an unsigned decimal number, 0 when the
/// text does not start with a digit (leading blanks skipped).
uint32_t readKeyField(const std::string& text);
/// A threshold field as the dialogs read it: a decimal number, 0 when none.
double readThresholdField(const std::string& text);
/// The refusal text for a key outside 1..2147483647, or nothing when it is valid.
std::optional<std::string> keyProblem(uint64_t key);
/// Strict reading for the command line: digits only, 1..2147483647.
std::optional<uint32_t> parseKeyArgument(const std::string& text);

/// One loaded world.
struct Model {
  std::unique_ptr<vrml::Scene> scene;
  std::string fileName;        ///< the path it was loaded from, or "NOFILE"
  int32_t sourceModel = -1;    ///< for a watermarked version: the model it was made from
  bridge::SavedView view;      ///< viewpoint as loaded
};

/// Loaded models, numbered from 0 in the order they were added.
class ModelList {
public:
  size_t size() const { return m_models.size(); }
  Model& at(size_t i) { return m_models[i]; }
  const Model& at(size_t i) const { return m_models[i]; }
  bool full() const { return m_models.size() >= kModelCapacity; }
  /// Appends a model; false when the list is full.
  bool add(Model model);
  /// The list box line of model i ("%d                   %s" and the
  /// watermarked-version form, numbers below 10 with a leading 0 from 11 models on).
  std::string line(size_t i) const;
  int32_t current = -1;

private:
  std::vector<Model> m_models;
};

/// Outcome of loading a file into a model.
struct LoadOutcome {
  bool ok = false;
  int32_t lineNumber = 0;
  std::string lineText;
  std::string message;  ///< "Loading Error (%d) : %s" on failure, or the list-full text
};

/// What a failed load reports after its line number: the text of the line,
/// or, for a file that could not be opened or inflated, the reason.
std::string loadErrorDetail(const vrml::Scene& scene);

/// Loads a world file and appends it to the list as the current model.
LoadOutcome openModel(ModelList& models, const std::string& path);

/// Text of a message box.
struct Message {
  std::string text;
  std::string title;
};

/// "ERROR NUMBER :" followed by the status.
std::string errorNumberText(int32_t status);

/// Result of a single embedding.
struct EmbedOutcome {
  int32_t status = 0;
  int32_t newModel = -1;          ///< number of the watermarked version
  bridge::EmbedDetails details;
  std::optional<Message> message;  ///< shown on failure
};

/// Watermarks model `model` with the embedding key and level of `settings`.
/// The scene is written to a fresh scratch file (never a file the user owns),
/// the source model is reloaded to undo the in-place change, and the scratch
/// file is loaded as a new model named "NOFILE" that becomes the current one.
/// An unsaved model ("NOFILE") goes through a second scratch file first.
EmbedOutcome embedModel(ModelList& models, int32_t model, const Settings& settings);

/// Result of a single detection.
struct DetectOutcome {
  bridge::DetectionResults results;
  std::vector<bool> found;           ///< per face set: ratio > threshold
  std::filesystem::path logPath;     ///< set when a log was written (N != 1)
  Message message;
};

/// Detects the detection key of `settings` in model `model`. One face set
/// gives a message; any other number of face sets writes "detect_log.txt" in
/// `logFolder`, one line per face set.
DetectOutcome detectModel(ModelList& models, int32_t model, const Settings& settings,
                          const std::filesystem::path& logFolder);

/// Writes model `model` to `path` (the Save command; no extension added).
bool saveModel(ModelList& models, int32_t model, const std::string& path);

/// @name Log lines (without the line end)
///@{
std::string embedLogLine(const std::string& file, int32_t status);
std::string embedParseErrorLine(const std::string& file, int32_t lineNumber, const std::string& lineText);
std::string detectKeyLine(uint32_t key);
/// "Model" F " Parced OK" followed by the face set parts; the face set parts
/// end lines themselves, so a world without face sets leaves its line open.
std::string detectModelText(const std::string& file, const bridge::DetectionResults& results, double threshold);
std::string detectParseErrorLine(const std::string& file, int32_t lineNumber, const std::string& lineText);
/// Lines of the single-detection log.
std::string singleDetectLog(const bridge::DetectionResults& results, double threshold);
///@}

/// Result of a batch run.
struct BatchOutcome {
  bool ran = false;                    ///< false: refused, see message
  /// With ran false: refused because a folder or the log could not be read or
  /// written, rather than for what was asked.
  bool failed = false;
  bool interrupted = false;            ///< stopped between worlds by BatchHooks::stop
  size_t found = 0;                    ///< batch detection: worlds with a face set that carries the mark
  std::optional<Message> message;
  std::filesystem::path logPath;
  size_t files = 0;
  size_t succeeded = 0;                ///< embedded, or loaded for detection
  std::vector<std::string> failures;   ///< batch embedding: one text per world not embedded, with the reason
};

/// What a caller may follow and stop of a batch run, between worlds.
struct BatchHooks {
  /// Called before each world with the number done so far and the total.
  std::function<void(size_t done, size_t total, const std::string& file)> progress;
  /// Asked before each world; true ends the run there (the log keeps what was done).
  std::function<bool()> stop;
};

/// How a batch runs its worlds. Whatever `jobs` is, the outputs and the log
/// are those of one world after the other.
struct BatchRun {
  /// Worlds done at once, each in a worker process of its own; 1 does them
  /// one after the other in this process.
  unsigned jobs = 1;
  /// Per-file run: only this world of the source folder (the checks still
  /// see every world) ...
  std::string only;
  /// ... and its result goes to this part file for mergeBatchParts instead
  /// of the log.
  std::string partPath;
};

/// The world files ("*.wrl", any letter case) of a folder, sorted by name.
std::vector<std::string> worldFiles(const std::filesystem::path& folder);

/// Watermarks every world of `source` into `destination` with
/// "embed_log.txt" in `destination`. Refuses empty folders, a destination
/// that is the source folder, and an output or log that is one of the source
/// worlds, before anything is written. The working directory is not changed.
BatchOutcome batchEmbed(const std::string& source, const std::string& destination, uint32_t key, double level,
                        const BatchHooks& hooks = {}, const BatchRun& run = {});

/// Detects `key` in every world of `source` with "detect_log.txt" in `source`.
BatchOutcome batchDetect(const std::string& source, uint32_t key, double threshold, const BatchHooks& hooks = {},
                         const BatchRun& run = {});

/// Writes the log that batchEmbed or batchDetect writes for a whole folder
/// from the part files of per-file runs (BatchRun::partPath), given in any
/// order; the outcome is the batch's. All parts must come from runs of one
/// kind over the same folder spellings (and key). *embedding tells which.
BatchOutcome mergeBatchParts(const std::vector<std::string>& parts, bool* embedding = nullptr);

}  // namespace lattica::app
