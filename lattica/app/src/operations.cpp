/*
 * Carries out what a user can ask for: opening, embedding, detecting and saving models held in a
 * ModelList, and embedding or detecting over a whole folder of worlds. The model operations load
 * through vrml, hand the scene to bridge, and return an outcome struct whose message can be shown
 * to the user. The batch operations check folders, key and overwriting before they write, then
 * turn a world into a cmdline::Record that takeWorld adds to the counts and the log. A batch run
 * may instead write its record to a part file, and mergeBatchParts later rebuilds the usual log
 * from such parts.
 */
#include "lattica/app/operations.h"

#include "cmdline/jobs.h"
#include "safeio/safeio.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <system_error>

namespace lattica::app {
namespace fs = std::filesystem;

namespace {

// A scratch file of its own, created empty under a fresh name in the system's
// temporary folder and removed again when it goes out of scope, so that no
// user file is ever written over or deleted.
class ScratchFile {
public:
  // The stem "lattica-marked" gives a pattern ending in "lattica-marked-XXXXXX.wrl". mkstemps
  // fills in the X's in place, so it needs a writable buffer, and the 4 is the length of the
  // ".wrl" suffix it must leave alone. If creation fails the path stays empty and ok() returns
  // false.
  explicit ScratchFile(const char* stem) {
    std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX.wrl")).string();
    const int fd = mkstemps(pattern.data(), 4);
    if (fd >= 0) {
      // Only the name is needed from here on, since the savers and loaders open the file again by
      // path.
      close(fd);
      m_path = pattern;
    }
  }
  ~ScratchFile() {
    if (!m_path.empty()) std::remove(m_path.c_str());
  }
  // A copy would hold the same path, and the first of the two to be destroyed would delete the
  // file under the other.
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  bool ok() const { return !m_path.empty(); }
  const std::string& path() const { return m_path; }

private:
  std::string m_path;
};

}  // namespace

// Gives the text that follows the line number in load errors, both in messages and in batch logs.
// The record's message is used only when there is neither a line number nor a line text.
std::string loadErrorDetail(const vrml::Scene& scene) {
  // A file that could not be opened or inflated has no line to show; its
  // reason ("Cannot open data file ...", the inflater's message) stands in.
  const vrml::ErrorRecord& e = scene.error();
  if (e.lineNumber == 0 && e.lineText.empty()) return e.message;
  return e.lineText;
}

namespace {

Message noModelMessage() { return {"There is no Model in Memory", "ERROR"}; }
Message listFullMessage() {
  return {"The model list is full (" + std::to_string(kModelCapacity) + " models); no more models can be loaded.",
          "Error"};
}

// The sign is tested first because a negative index cast to size_t would become a huge number. An
// entry without a scene is refused too, so callers may dereference the scene after this check.
bool validModel(const ModelList& models, int32_t model) {
  return model >= 0 && static_cast<size_t>(model) < models.size() && models.at(static_cast<size_t>(model)).scene;
}

std::string loadingErrorText(const vrml::Scene& scene) {
  // The buffer holds just the fixed text and one number, at most 30 characters. The detail is
  // appended as a string, so a long source line is not cut off.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "Loading Error (%d) : ", scene.error().lineNumber);
  return buffer + loadErrorDetail(scene);
}

// Loads a file into a fresh scene the way the program opens models.
std::unique_ptr<vrml::Scene> loadScene(const std::string& path) {
  // Returns null when the file cannot be loaded. A scene without a Viewpoint node gets its view
  // reset, as in openModel, so that rememberView is called on scenes prepared the same way.
  auto scene = std::make_unique<vrml::Scene>();
  if (vrml::load(*scene, path) != vrml::kLoadOk) return nullptr;
  if (scene->findFirstOfType(vrml::NodeType::Viewpoint) == nullptr) scene->resetView();
  return scene;
}

bool writeText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << text;
  // Flushing before the state is tested brings out errors, such as a full disk, that would
  // otherwise show up only when the stream is closed.
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace

// Lenient reading of a typed key: leading blanks are skipped and reading stops at the first
// non-digit, so " 42abc" gives 42, while "abc", "-5" and an empty text give 0, which keyProblem
// then refuses.
uint32_t readKeyField(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  uint64_t value = 0;
  bool any = false;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    any = true;
    // Capping at each digit keeps the 64-bit value from overflowing however long the text is.
    // "4294967296" reaches 429496729, then 4294967296, and is cut to 4294967295.
    value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(text[i] - '0'), UINT32_MAX);
  }
  return any ? static_cast<uint32_t>(value) : 0;
}

// Takes the leading number and ignores what follows, so "0.5x" gives 0.5. Text without a number,
// and results that are infinite or not a number, give 0.
double readThresholdField(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(value)) return 0.0;
  return value;
}

// Returns nothing when the key is acceptable. The parameter is 64 bits wide so that
// parseKeyArgument can pass a value that would not fit in 32 bits before narrowing it.
std::optional<std::string> keyProblem(uint64_t key) {
  if (key >= 1 && key <= kMaxKey) return std::nullopt;
  return "The watermark key must be a whole number from 1 to 2147483647.";
}

// Strict counterpart of readKeyField: blanks, signs or trailing letters make the whole argument
// invalid instead of being skipped.
std::optional<uint32_t> parseKeyArgument(const std::string& text) {
  // Ten digits are enough for the largest key and keep the sum below within 64 bits. Leading zeros
  // count towards the ten, so "00000000001" is refused.
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (keyProblem(value)) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// Returns false and drops the model when the list is full. openModel and embedModel test full()
// beforehand, so they do not look at the result.
bool ModelList::add(Model model) {
  if (full()) return false;
  m_models.push_back(std::move(model));
  return true;
}

std::string ModelList::line(size_t i) const {
  const Model& m = m_models.at(i);
  // From 11 models on, indexes below 10 get a leading zero so that the columns line up: with 12
  // models, 3 is shown as "03" and 11 as "11"; with 10 models, 3 stays "3".
  const std::string number = (m_models.size() >= 11 && i < 10 ? "0" : "") + std::to_string(i);
  const std::string spaces(19, ' ');
  if (m.fileName == kNoFile) return number + spaces + "Watermarked Version of Model " + std::to_string(m.sourceModel);
  return number + spaces + m.fileName;
}

// On success the new model goes to the end of the list and becomes the current one. On failure the
// list and the current model are left as they were.
LoadOutcome openModel(ModelList& models, const std::string& path) {
  LoadOutcome outcome;
  if (models.full()) {
    outcome.message = listFullMessage().text;
    return outcome;
  }
  auto scene = std::make_unique<vrml::Scene>();
  if (vrml::load(*scene, path) != vrml::kLoadOk) {
    outcome.lineNumber = scene->error().lineNumber;
    outcome.lineText = loadErrorDetail(*scene);
    outcome.message = loadingErrorText(*scene);
    return outcome;
  }
  if (scene->findFirstOfType(vrml::NodeType::Viewpoint) == nullptr) scene->resetView();
  Model model;
  // The view has to be taken before the scene is moved into the model, because the local pointer
  // is null afterwards, and after resetView, so that it reflects the reset.
  model.view = bridge::rememberView(*scene);
  model.scene = std::move(scene);
  model.fileName = path;
  models.add(std::move(model));
  models.current = static_cast<int32_t>(models.size() - 1);
  outcome.ok = true;
  return outcome;
}

std::string errorNumberText(int32_t status) { return "ERROR NUMBER :" + std::to_string(status); }

// Embeds into the model's own scene, writes the result to a scratch file, restores the source by
// reading it again, and adds the scratch file's content as a new model. Refusals before any work
// starts use status -1; later failures carry an engine status.
EmbedOutcome embedModel(ModelList& models, int32_t model, const Settings& settings) {
  EmbedOutcome outcome;
  if (!validModel(models, model)) {
    outcome.status = -1;
    outcome.message = noModelMessage();
    return outcome;
  }
  if (models.full()) {
    outcome.status = -1;
    outcome.message = listFullMessage();
    return outcome;
  }
  if (auto problem = keyProblem(settings.embeddingKey)) {
    outcome.status = -1;
    outcome.message = Message{*problem, "Error at Watermark Embedding"};
    return outcome;
  }
  Model& source = models.at(static_cast<size_t>(model));
  // Sets the shared outcome and returns a copy of it, so that a failing step can end the function
  // in one statement. Details already filled in by embedScene are kept.
  auto fail = [&](int32_t status) {
    outcome.status = status;
    outcome.message = Message{errorNumberText(status), "Error at Watermark Embedding"};
    return outcome;
  };

  // An unsaved version is reloaded from a copy of itself afterwards.
  std::optional<ScratchFile> sourceCopy;
  std::string reloadPath = source.fileName;
  // The copy has to be saved before embedding, while the scene is still unmarked. The optional
  // lives until the function returns, so the file is still there when the source is reloaded.
  if (source.fileName == kNoFile) {
    sourceCopy.emplace("lattica-source");
    if (!sourceCopy->ok() || !vrml::save(*source.scene, sourceCopy->path())) return fail(engine::kStatusWriteFailed);
    reloadPath = sourceCopy->path();
  }
  ScratchFile marked("lattica-marked");
  if (!marked.ok()) return fail(engine::kStatusWriteFailed);

  // The cast to a signed key relies on the keyProblem check above, which refuses keys beyond the
  // signed 32-bit range.
  outcome.status = bridge::embedScene(*source.scene, static_cast<int32_t>(settings.embeddingKey), kFraction,
                                      settings.level, marked.path(), &source.view, &outcome.details);
  // A failed write counts as a change as well, since the scene has been marked by the time the
  // file is written. With other statuses the source is kept without a reload.
  const bool changedInPlace = outcome.status == engine::kStatusOk || outcome.status == engine::kStatusWriteFailed;
  if (changedInPlace) {
    // Undo the in-place change by reading the source again.
    if (auto reloaded = loadScene(reloadPath)) source.scene = std::move(reloaded);
  }
  if (outcome.status != engine::kStatusOk) return fail(outcome.status);

  auto version = loadScene(marked.path());
  // A marked file that cannot be read back is reported like one that could not be written.
  if (!version) return fail(engine::kStatusWriteFailed);
  Model made;
  made.view = bridge::rememberView(*version);
  made.scene = std::move(version);
  // The scratch file disappears on return, so the version is recorded as having no file.
  // sourceModel keeps the index that ModelList::line shows, as in "Watermarked Version of Model
  // 2".
  made.fileName = kNoFile;
  made.sourceModel = model;
  models.add(std::move(made));
  outcome.newModel = static_cast<int32_t>(models.size() - 1);
  models.current = outcome.newModel;
  return outcome;
}

// Writes one line per face set, with either the error number or the verdict. The comparison is
// strict: at a threshold of 0.5, a ratio of exactly 0.5 reads "Watermark NOT Found".
std::string singleDetectLog(const bridge::DetectionResults& results, double threshold) {
  std::string text;
  for (uint32_t i = 0; i < results.faceSetCount; ++i) {
    text += " IndexFaceSet" + std::to_string(i);
    if (results.errors[i] != 0) {
      text += " Error At Detection Time" + std::to_string(results.errors[i]);
    } else {
      text += results.ratios[i] > threshold ? " Watermark Found" : " Watermark NOT Found";
    }
    text += "\n";
  }
  return text;
}

// A world with exactly one face set is answered in the message alone; with any other count, zero
// included, the results go to a log in logFolder. logPath is set only once that log has been
// written.
DetectOutcome detectModel(ModelList& models, int32_t model, const Settings& settings, const fs::path& logFolder) {
  DetectOutcome outcome;
  if (!validModel(models, model)) {
    outcome.message = noModelMessage();
    return outcome;
  }
  if (auto problem = keyProblem(settings.detectionKey)) {
    outcome.message = Message{*problem, "Error at Watermark Detection"};
    return outcome;
  }
  outcome.results = bridge::detectScene(*models.at(static_cast<size_t>(model)).scene,
                                        static_cast<int32_t>(settings.detectionKey), kFraction);
  for (uint32_t i = 0; i < outcome.results.faceSetCount; ++i) {
    // Keeps one entry per face set, in the same order as the results, so a face set with an error
    // counts as not found whatever its ratio holds.
    outcome.found.push_back(outcome.results.errors[i] == 0 && outcome.results.ratios[i] > settings.threshold);
  }
  if (outcome.results.faceSetCount == 1) {
    if (outcome.results.errors[0] != 0) {
      outcome.message = Message{errorNumberText(outcome.results.errors[0]), "Error at Watermark Detection"};
    } else {
      outcome.message = Message{outcome.found[0] ? "     Watermark   Found" : "   Watermark  NOT  Found",
                                "Watermark Detection Results"};
    }
    return outcome;
  }
  const fs::path log = logFolder / "detect_log.txt";
  // Writing the log truncates its target, so a log name that leads to the model's own file,
  // through a link for example, has to be caught first.
  if (safeio::sameFile(log.string(), models.at(static_cast<size_t>(model)).fileName)) {
    outcome.message = Message{"The detection log " + log.string() + " is the world itself; it was not written.",
                              "Watermark Detection"};
    return outcome;
  }
  if (!writeText(log, singleDetectLog(outcome.results, settings.threshold))) {
    outcome.message = Message{"Cannot write the detection log " + log.string(), "Watermark Detection"};
    return outcome;
  }
  outcome.logPath = log;
  outcome.message = Message{"Open detection_log.txt for details", "Watermark Detection"};
  return outcome;
}

bool saveModel(ModelList& models, int32_t model, const std::string& path) {
  if (!validModel(models, model)) return false;
  return vrml::save(*models.at(static_cast<size_t>(model)).scene, path);
}

// The pieces are joined without separators: "a.wrl" with status 0 gives "Modela.wrl Parced OKEmbed
// OK". The newline is left to the caller.
std::string embedLogLine(const std::string& file, int32_t status) {
  return "Model" + file + " Parced OK" +
         (status == 0 ? std::string("Embed OK") : "Error at Watermark Embedding" + std::to_string(status));
}

std::string embedParseErrorLine(const std::string& file, int32_t lineNumber, const std::string& lineText) {
  return "Model" + file + " Error at Parsing Time" + std::to_string(lineNumber) + lineText;
}

std::string detectKeyLine(uint32_t key) { return "KEY" + std::to_string(key); }

std::string detectModelText(const std::string& file, const bridge::DetectionResults& results, double threshold) {
  std::string text = "Model" + file + " Parced OK";
  for (uint32_t i = 0; i < results.faceSetCount; ++i) {
    if (results.errors[i] != 0) {
      text += " IndexFaceSet" + std::to_string(i) + " Error At Detection Time" + std::to_string(results.errors[i]) + "\n";
    }
    text += " IndexFaceSet" + std::to_string(i) +
            (results.ratios[i] > threshold ? " Watermark Found" : " Watermark NOT Found") + "\n";
  }
  return text;
}

std::string detectParseErrorLine(const std::string& file, int32_t lineNumber, const std::string& lineText) {
  return "Model" + file + " Error At Parsing Time" + std::to_string(lineNumber) + lineText;
}

// Lists the names, without folder, of the regular files directly in the folder whose extension is
// .wrl in any case. Subfolders are not searched.
std::vector<std::string> worldFiles(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code forms keep a folder error from throwing; the loop simply ends. A separate code
  // is used for the type test so that one odd entry is skipped without ending the listing.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    std::string extension = it->path().extension().string();
    // Taking the character as unsigned char matters because tolower is undefined for negative
    // values, which non-ASCII bytes may have.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".wrl") names.push_back(it->path().filename().string());
  }
  // Directory order is unspecified, so sorting gives logs a repeatable order. It goes by character
  // code, which puts "B.wrl" before "a.wrl".
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

std::optional<Message> folderProblem(const std::string& folder, const char* role) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return Message{std::string("The ") + role + " folder " + folder + " is not a folder.", "Error"};
  return std::nullopt;
}

}  // namespace

// Asks the hooks before world `done` of `total`; true when the run is to stop.
bool stopBefore(const BatchHooks& hooks, size_t done, size_t total, const std::string& file, BatchOutcome& outcome) {
  // An unset hook is skipped. The stop question comes first, so no progress is reported for a
  // world that will not be started; the first world is reported as 0 done.
  if (hooks.stop && hooks.stop()) {
    outcome.interrupted = true;
    return true;
  }
  if (hooks.progress) hooks.progress(done, total, file);
  return false;
}

namespace {

// Marks a part file. mergeBatchParts compares the whole text, so changing it makes parts written
// earlier unreadable for merging.
constexpr const char* kPartKind = "lattica batch part 1";

// The record is the only result of a world: "name" and "line" are put in either way, along with
// "succeeded" or "failure". takeWorld and mergeBatchParts depend on these field names.
cmdline::Record embedWorld(const std::string& source, const std::string& destination, const std::string& file,
                           uint32_t key, double level) {
  cmdline::Record r;
  r.add("name", file);
  vrml::Scene scene;
  const std::string output = (fs::path(destination) / file).string();
  if (vrml::load(scene, (fs::path(source) / file).string()) == vrml::kLoadOk) {
    // errno is cleared so that a value left by an earlier call is not reported as the reason for a
    // failed write; if it is still 0 afterwards, no reason is added.
    errno = 0;
    const int32_t status = bridge::embedScene(scene, static_cast<int32_t>(key), kFraction, level, output);
    if (status == engine::kStatusOk) {
      r.add("succeeded", 1);
    } else if (status == engine::kStatusWriteFailed) {
      r.add("failure", file + ": " + errorNumberText(status) + ", cannot write " + output +
                           (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()));
    } else {
      r.add("failure", file + ": " + errorNumberText(status));
    }
    r.add("line", embedLogLine(file, status) + "\n");
  } else {
    r.add("failure",
          file + ": Loading Error (" + std::to_string(scene.error().lineNumber) + ") : " + loadErrorDetail(scene));
    r.add("line", embedParseErrorLine(file, scene.error().lineNumber, loadErrorDetail(scene)) + "\n");
  }
  return r;
}

// Here "succeeded" means that the world was loaded, whatever detection then reported. A world that
// does not load leaves only its log line, with no "failure" entry.
cmdline::Record detectWorld(const std::string& source, const std::string& file, uint32_t key, double threshold) {
  cmdline::Record r;
  r.add("name", file);
  vrml::Scene scene;
  if (vrml::load(scene, (fs::path(source) / file).string()) == vrml::kLoadOk) {
    r.add("succeeded", 1);
    const bridge::DetectionResults results = bridge::detectScene(scene, static_cast<int32_t>(key), kFraction);
    for (uint32_t i = 0; i < results.faceSetCount; ++i) {
      if (results.errors[i] == 0 && results.ratios[i] > threshold) {
        r.add("found", 1);
        // One face set above the threshold is enough, so a world adds at most 1 to the found
        // count.
        break;
      }
    }
    // The face set lines already end in a newline, so none is added here, unlike the parse error
    // line below.
    r.add("line", detectModelText(file, results, threshold));
  } else {
    r.add("line", detectParseErrorLine(file, scene.error().lineNumber, loadErrorDetail(scene)) + "\n");
  }
  return r;
}

// Adds one world's record to the outcome and its lines to the log.
void takeWorld(const cmdline::Record& r, BatchOutcome& outcome, std::ostream* log) {
  // Shared by direct runs and by merging, so both count in the same way. A null log, as used when
  // writing a part, leaves just the counting.
  ++outcome.files;
  if (r.has("succeeded")) ++outcome.succeeded;
  if (r.has("found")) ++outcome.found;
  if (r.has("failure")) outcome.failures.push_back(r.get("failure"));
  if (log != nullptr) {
    *log << r.get("line");
    // Flushing after each world keeps the log complete up to the last one delivered if the run is
    // cut short.
    log->flush();
  }
}

// Runs `work` over the chosen worlds and logs their records in the order of
// the files; with a part path, the one world's record goes there instead.
void runWorlds(const std::vector<std::string>& files, const BatchHooks& hooks, const BatchRun& run,
               const cmdline::Record& header, const std::function<cmdline::Record(const std::string&)>& work,
               BatchOutcome& outcome, std::ostream* log) {
  // An empty run.only selects all the files; otherwise the batch functions have already checked
  // through onlyProblem that the name is among them.
  std::vector<std::string> chosen;
  for (const std::string& file : files)
    if (run.only.empty() || file == run.only) chosen.push_back(file);
  cmdline::Record part;
  cmdline::OrderedJobs jobs;
  jobs.count = chosen.size();
  jobs.jobs = std::max(1u, run.jobs);
  // stopBefore also sets outcome.interrupted, which is read after the run to decide whether a part
  // may be written.
  jobs.mayStart = [&](size_t i) { return !stopBefore(hooks, i, chosen.size(), chosen[i], outcome); };
  jobs.work = [&](size_t i, const std::string&) { return work(chosen[i]); };
  // A world whose work yields no record still gets one, so it is counted in files and its reason
  // appears among the failures.
  jobs.lost = [&](size_t i, const std::string& why) {
    return cmdline::Record().add("name", chosen[i]).add("failure", chosen[i] + ": " + why);
  };
  jobs.deliver = [&](size_t, const cmdline::Record& r) {
    takeWorld(r, outcome, log);
    part = r;
  };
  cmdline::runOrdered(jobs);
  // An interrupted run writes no part, so a later merge cannot pick up an empty record.
  if (run.partPath.empty() || outcome.interrupted) return;
  safeio::ScratchFile file(run.partPath);
  const std::string text = header.text() + part.text();
  // The order of the tests matters: commit is reached only after the file was opened and the text
  // accepted. The header goes first in the text, so the part names the run it belongs to.
  if (!file.ok() || std::fputs(text.c_str(), file.file()) < 0 || !file.commit()) {
    outcome.message = Message{"Cannot write " + run.partPath, "Error"};
    outcome.failed = true;
    return;
  }
  outcome.logPath = run.partPath;
}

std::optional<Message> onlyProblem(const std::vector<std::string>& files, const BatchRun& run,
                                   const std::string& source) {
  if (run.only.empty() || std::find(files.begin(), files.end(), run.only) != files.end()) return std::nullopt;
  return Message{run.only + " is not a world of " + source, "Error"};
}

}  // namespace

// Checks run from the missing choices to the folders and then the single files, and a refusal
// leaves the disk untouched. The failed flag is set for folder and file trouble, but not for a
// missing choice, a bad key or a refused overwrite.
BatchOutcome batchEmbed(const std::string& source, const std::string& destination, uint32_t key, double level,
                        const BatchHooks& hooks, const BatchRun& run) {
  BatchOutcome outcome;
  if (source.empty()) {
    outcome.message = Message{"Source Directory Not Selected", "Error"};
    return outcome;
  }
  if (destination.empty()) {
    outcome.message = Message{"Destination Directory Not Selected", "Error"};
    return outcome;
  }
  if (auto problem = keyProblem(key)) {
    outcome.message = Message{*problem, "Error"};
    return outcome;
  }
  if (auto problem = folderProblem(source, "source")) {
    outcome.message = problem;
    outcome.failed = true;
    return outcome;
  }
  if (auto problem = folderProblem(destination, "destination")) {
    outcome.message = problem;
    outcome.failed = true;
    return outcome;
  }
  std::error_code ec;
  // equivalent compares the folders themselves, so two spellings of one folder are caught. With
  // the error_code form a failed comparison yields false instead of throwing.
  if (fs::equivalent(source, destination, ec)) {
    outcome.message = Message{"The destination folder is the source folder: the watermarked worlds would overwrite "
                              "the originals. Choose another destination folder.",
                              "Error"};
    return outcome;
  }
  outcome.logPath = fs::path(destination) / "embed_log.txt";
  const std::vector<std::string> files = worldFiles(source);
  // Nothing is opened for writing while an output or the log is one of the
  // originals (a link in the destination folder, a folder reached twice).
  for (const std::string& file : files) {
    const std::string input = (fs::path(source) / file).string();
    const std::string output = (fs::path(destination) / file).string();
    // Both the marked world and the log are compared with the input of the same name, and the loop
    // covers the whole folder even when run.only picks one world.
    for (const std::string& written : {output, outcome.logPath.string()}) {
      if (safeio::sameFile(input, written)) {
        outcome.message = Message{written + " is the source world " + input +
                                      ": writing it would overwrite the original. Nothing was written.",
                                  "Error"};
        return outcome;
      }
    }
  }
  if (auto problem = onlyProblem(files, run, source)) {
    outcome.message = problem;
    return outcome;
  }
  cmdline::Record header;
  // The destination is recorded because mergeBatchParts derives the log's place from it.
  header.add("kind", kPartKind).add("mode", "embed").add("destination", destination);
  auto work = [&](const std::string& file) { return embedWorld(source, destination, file, key, level); };
  // Part mode returns before the log is opened, so separate runs for single worlds do not truncate
  // a common embed_log.txt.
  if (!run.partPath.empty()) {
    runWorlds(files, hooks, run, header, work, outcome, nullptr);
    outcome.ran = !outcome.failed;
    return outcome;
  }
  std::ofstream log(outcome.logPath, std::ios::binary | std::ios::trunc);
  if (!log) {
    outcome.message = Message{"Cannot create " + outcome.logPath.string() + ": " + std::strerror(errno), "Error"};
    outcome.failed = true;
    return outcome;
  }
  runWorlds(files, hooks, run, header, work, outcome, &log);
  // A stream stays in its failed state, so one test after the run catches a write that failed at
  // an earlier world.
  if (!log) {
    outcome.message = Message{"Cannot write " + outcome.logPath.string(), "Error"};
    outcome.failed = true;
    return outcome;
  }
  outcome.ran = true;
  return outcome;
}

// Works like batchEmbed but writes no worlds. Its log goes into the source folder itself, which is
// why the log is compared with the worlds before it is opened.
BatchOutcome batchDetect(const std::string& source, uint32_t key, double threshold, const BatchHooks& hooks,
                         const BatchRun& run) {
  BatchOutcome outcome;
  if (source.empty()) {
    outcome.message = Message{"Source Directory Not Selected", "Error"};
    return outcome;
  }
  if (auto problem = keyProblem(key)) {
    outcome.message = Message{*problem, "Error"};
    return outcome;
  }
  if (auto problem = folderProblem(source, "source")) {
    outcome.message = problem;
    outcome.failed = true;
    return outcome;
  }
  outcome.logPath = fs::path(source) / "detect_log.txt";
  const std::vector<std::string> files = worldFiles(source);
  for (const std::string& file : files) {
    const std::string input = (fs::path(source) / file).string();
    if (safeio::sameFile(input, outcome.logPath.string())) {
      outcome.message = Message{outcome.logPath.string() + " is the world " + input +
                                    ": writing the log would overwrite it. Nothing was written.",
                                "Error"};
      return outcome;
    }
  }
  if (auto problem = onlyProblem(files, run, source)) {
    outcome.message = problem;
    return outcome;
  }
  cmdline::Record header;
  // The key is stored because the merged log has to open with the same KEY line as a direct run,
  // and so that parts made with different keys are not mixed.
  header.add("kind", kPartKind).add("mode", "detect").add("source", source).add("key", key);
  auto work = [&](const std::string& file) { return detectWorld(source, file, key, threshold); };
  if (!run.partPath.empty()) {
    runWorlds(files, hooks, run, header, work, outcome, nullptr);
    outcome.ran = !outcome.failed;
    return outcome;
  }
  std::ofstream log(outcome.logPath, std::ios::binary | std::ios::trunc);
  if (!log) {
    outcome.message = Message{"Cannot create " + outcome.logPath.string(), "Error"};
    outcome.failed = true;
    return outcome;
  }
  // The key line precedes the worlds and is written only here, not in part mode, where merging
  // adds it once.
  log << detectKeyLine(key) << '\n';
  runWorlds(files, hooks, run, header, work, outcome, &log);
  if (!log) {
    outcome.message = Message{"Cannot write " + outcome.logPath.string(), "Error"};
    outcome.failed = true;
    return outcome;
  }
  outcome.ran = true;
  return outcome;
}

// Reads and checks the parts completely before opening the log, so a wrong, foreign or repeated
// part leaves an existing log as it was.
BatchOutcome mergeBatchParts(const std::vector<std::string>& parts, bool* embedding) {
  BatchOutcome outcome;
  std::vector<cmdline::Record> records;
  cmdline::Record first;
  for (const std::string& path : parts) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The iterators read from the buffer without touching the stream's state, so reaching the end
    // of the file does not make this test fail; a file that could not be opened does.
    auto r = in ? cmdline::Record::parse(text) : std::nullopt;
    if (!r || r->get("kind") != kPartKind || !r->has("name") || !r->has("line")) {
      outcome.message = Message{path + " is not a part written by a lattica batch with --log-part", "Error"};
      outcome.failed = true;
      return outcome;
    }
    if (records.empty()) {
      first = *r;
    } else {
      // The first part sets the values that the others must match. A field that its mode does not
      // record, such as the key when embedding, is missing from both sides and so does not differ.
      for (const char* key : {"mode", "source", "destination", "key"})
        if (r->get(key) != first.get(key)) {
          outcome.message = Message{path + " belongs to another run (its " + key + " differs from " + parts.front() + ")",
                                    "Error"};
          return outcome;
        }
    }
    records.push_back(std::move(*r));
  }
  if (records.empty()) {
    outcome.message = Message{"no part to merge", "Error"};
    return outcome;
  }
  // Parts may be given in any order; sorting by name restores the order worldFiles gives a direct
  // run and places duplicates next to each other for the check below.
  std::stable_sort(records.begin(), records.end(),
                   [](const cmdline::Record& a, const cmdline::Record& b) { return a.get("name") < b.get("name"); });
  for (size_t i = 1; i < records.size(); ++i)
    if (records[i].get("name") == records[i - 1].get("name")) {
      outcome.message = Message{"two parts for " + records[i].get("name"), "Error"};
      return outcome;
    }
  const bool embed = first.get("mode") == "embed";
  // Written only after the checks have passed, so on an earlier return the caller's variable is
  // unchanged. A null pointer means the caller does not need the mode.
  if (embedding != nullptr) *embedding = embed;
  outcome.logPath = embed ? fs::path(first.get("destination")) / "embed_log.txt"
                          : fs::path(first.get("source")) / "detect_log.txt";
  std::ofstream log(outcome.logPath, std::ios::binary | std::ios::trunc);
  if (!log) {
    outcome.message = Message{"Cannot create " + outcome.logPath.string(), "Error"};
    outcome.failed = true;
    return outcome;
  }
  // Gives the same first line as detectKeyLine, taken from the text stored in the part header.
  if (!embed) log << "KEY" << first.get("key") << '\n';
  for (const cmdline::Record& r : records) takeWorld(r, outcome, &log);
  if (!log) {
    outcome.message = Message{"Cannot write " + outcome.logPath.string(), "Error"};
    outcome.failed = true;
    return outcome;
  }
  outcome.ran = true;
  return outcome;
}

}  // namespace lattica::app
