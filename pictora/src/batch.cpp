/*
 * Runs embedding or detection over a folder's images and turns the results into logs, counts and
 * an exit code. runBatch lists the folder once, works out the output names and hands the files to
 * cmdline::runOrdered; processFile does one image, possibly in a worker process, and returns
 * everything as a text record. Records are delivered in file order to BatchLogs, which must be
 * opened before the first add and finished after the last. A per-file run stores its record in a
 * part file instead, and mergeBatchParts sorts such records and feeds them through the same
 * BatchLogs, so both routes give the same logs.
 */
#include "pictora/batch.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <system_error>

#include "cmdline/jobs.h"
#include "image_engine/formats.h"
#include "image_engine/watermark_modes.h"
#include "safeio/safeio.h"

// POSIX leaves this declaration to the program. It is passed to posix_spawnp so that the opener
// inherits the display variables.
extern char** environ;

namespace pictora {
namespace fs = std::filesystem;
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string lower(std::string s) {
  // The cast to unsigned char matters: a negative char, as in UTF-8 names, is undefined input for
  // tolower.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Pattern order of the batch: the extension's place in the pattern list,
// then the name without case, then with case.
int patternIndex(const std::string& name) {
  static const char* kPatterns[] = {".tif", ".jpg", ".bmp", ".tga", ".gif"};
  const std::string l = lower(name);
  // The length test asks for at least one character before the extension: "a.TIF" gives 0, while
  // ".tif" alone and "a.tiff" give -1.
  for (int i = 0; i < 5; ++i)
    if (l.size() > 4 && l.compare(l.size() - 4, 4, kPatterns[i]) == 0) return i;
  return -1;
}

// The final comparison with case decides between names such as "A.tif" and "a.tif", so only
// identical names compare equal and the order never depends on the directory. "b.tif" comes before
// "a.jpg", as the pattern counts first.
bool batchNameLess(const std::string& a, const std::string& b) {
  const int pa = patternIndex(a), pb = patternIndex(b);
  if (pa != pb) return pa < pb;
  const std::string la = lower(a), lb = lower(b);
  return la != lb ? la < lb : a < b;
}

std::string folderJoin(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

struct ErrorEntry {
  std::string file, message;
};

// Written beside and renamed onto error.log, so that a log name that is a
// link to some other file replaces the link, not that file.
// @returns whether the whole log reached its place.
bool writeErrorLog(const std::string& path, const std::string& source, const std::vector<ErrorEntry>& errors) {
  safeio::ScratchFile log(path);
  if (!log.ok()) return false;
  std::FILE* f = log.file();
  std::fputs("Pictora Batch Processing Error Log\r\n", f);
  std::fprintf(f, "Folder %s\r\n\r\n", source.c_str());
  for (const ErrorEntry& e : errors) std::fprintf(f, "%s \t\t %s\r\n", e.file.c_str(), e.message.c_str());
  return log.commit();
}

}  // namespace

std::vector<std::string> batchFileList(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code forms do not throw: a folder that cannot be opened yields an empty list, and an
  // error on the way ends the list with the names found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec, so that one entry whose type cannot be read is skipped without ending
    // the loop.
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    std::string name = it->path().filename().string();
    if (patternIndex(name) >= 0) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end(), batchNameLess);
  std::vector<std::string> files;
  for (const std::string& name : names) files.push_back(folderJoin(folder, name));
  return files;
}

std::string batchOutputName(const std::string& source, const std::string& destination, const std::string& fileName,
                            bool jpeg) {
  // Listed names all end in a four-character extension, so "a.tif" and "a.jpg" both give the stem
  // "a" and thus the same output name. runBatch and processFile deal with that clash.
  std::string stem = fileName.size() >= 4 ? fileName.substr(0, fileName.size() - 4) : std::string();
  if (safeio::sameFile(source, destination)) stem += "_signed";
  return folderJoin(destination, stem + (jpeg ? ".jpg" : ".tif"));
}

std::string detectLogPath(const std::string& source) { return folderJoin(source, "detect.log"); }

namespace {

// Appends to text. A read error is told from the end of the file only after the loop, so on false
// the text may hold a partial file.
bool readText(const std::string& path, std::string& text) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return false;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) text.append(buffer, n);
  return std::ferror(f.get()) == 0;
}

// Every record starts with these two fields: the name is the sort key when parts are merged, the
// path is what the error log and progress reports show.
cmdline::Record fileRecord(const std::string& path) {
  return cmdline::Record().add("name", fs::path(path).filename().string()).add("path", path);
}

// One file of the run, in whichever process does it. `writtenByRun`: the
// output name was written by an earlier file of this run.
cmdline::Record processFile(const BatchSettings& s, const std::vector<std::string>& files, size_t index,
                            const std::string& out, bool writtenByRun) {
  const std::string& path = files[index];
  const std::string name = fs::path(path).filename().string();
  cmdline::Record r = fileRecord(path);
  // Stays empty on success. Otherwise it becomes the "failure" field, the one BatchLogs counts and
  // writes to the error log.
  std::string failure;
  image_engine::Image image;
  if (image_engine::loadImage(path, image) != 0) {
    failure = "Error Loading File ";
  } else if (s.embedding) {
    image_engine::Image marked;
    std::string refusal;
    if (embedImage(s.embed, image, marked, &refusal) != 0) {
      failure = image.colour ? "Error at watermark embedding 0" : "Error at embed_watermark 0";
      // Kept apart from the failure text: the refusal goes only to the progress callback, the
      // general text to the error log.
      if (!refusal.empty()) r.add("refusal", refusal);
    } else {
      image_engine::SaveOptions save = image_engine::defaultSaveOptions(image.colour);
      save.jpeg.quality = s.quality;
      save.jpeg.chromaSubsampling = false;
      // An output never replaces anything: not an input of the run (a.tif
      // would otherwise overwrite a user's a_signed.tif), not a file that
      // was there before, not the output of another file of this run.
      const std::string key = fs::path(out).lexically_normal().string();
      if (safeio::exists(out)) {
        // Existence alone already blocks the save; these tests only choose the reason given.
        // Inputs are compared as files rather than by spelling, so another path to the same image
        // is recognised.
        const bool isInput =
            std::any_of(files.begin(), files.end(), [&](const std::string& f) { return safeio::sameFile(out, f); });
        if (isInput) failure = "Output name is an input of the run, not overwritten: " + out;
        else if (writtenByRun) failure = "Output name already written for another file, not overwritten: " + out;
        else failure = "Output file already exists, not overwritten: " + out;
      } else if (image_engine::saveImage(out, marked, save) != 0) {
        failure = s.jpeg ? "Error at saving to jpeg 1" : "Error at saving to tiff 1";
      } else {
        // Stored in normalised form because runBatch looks outputs up in that form. It is added
        // only after a successful save, so a failed one does not count as written.
        r.add("output", key);
      }
    }
  } else if (std::string refusal = searchLimitRefusal(s.detect, image.rows, image.columns); !refusal.empty()) {
    failure = refusal;
  } else {
    DetectOutcome outcome;
    detectImage(s.detect, image, outcome);
    std::string line = " - " + name + "\t\t";
    // The multibit wording has three grades taken from the score, and a negative verdict counts as
    // not detected. The other types have only the verdict, where 1 means detected.
    if (s.detect.type == WatermarkType::kMultibit) {
      if (outcome.verdict < 0 ||
          image_engine::multibitDecision(outcome.score) == image_engine::MultibitDecision::kNotFound)
        line += "MULTIBIT WATERMARK NOT DETECTED";
      else if (image_engine::multibitDecision(outcome.score) == image_engine::MultibitDecision::kPossible)
        line += "POSSIBLE MULTIBIT WATERMARK EXISTANCE";
      else
        line += std::string("MULTIBIT WATERMARK DETECTED") + "\tMESSAGE: " + outcome.message;
    } else {
      line += outcome.verdict == 1 ? "WATERMARK DETECTED" : "WATERMARK NOT DETECTED";
    }
    r.add("line", line);
    r.add("detected", outcome.verdict == 1 ? 1 : 0);
  }
  if (!failure.empty()) r.add("failure", failure);
  return r;
}

// The logs of a run, written from the files' records in the order of the
// files: by the batch itself, or by merge-logs from per-file parts.
class BatchLogs {
public:
  // The progress callback and the counts are held by reference, so both must outlive this object.
  // The counts must start at zero, since add() numbers the files from them.
  BatchLogs(bool embedding, std::string source, std::string destination, const BatchProgress& progress,
            BatchCounts& count)
      : m_embedding(embedding), m_source(std::move(source)), m_destination(std::move(destination)),
        m_progress(progress), m_count(count) {}

  // An embedding run has no detection log, so there is nothing to open. For detection an existing
  // log is emptied here, before the first file, and a folder that cannot be written ends the run
  // before any work.
  bool open(std::string* error) {
    if (m_embedding) return true;
    m_log.reset(std::fopen(detectLogPath(m_source).c_str(), "wb"));
    if (!m_log) {
      if (error) *error = "cannot create " + detectLogPath(m_source);
      return false;
    }
    std::fprintf(m_log.get(), "Pictora batch processing detection log.\r\nFolder: %s\r\n\r\n", m_source.c_str());
    return true;
  }

  void add(const cmdline::Record& r, size_t total) {
    const size_t index = m_count.done + 1;
    const std::string path = r.get("path");
    // A refused file is reported twice under the same index: here with the refusal, and at the end
    // with the failure text.
    if (r.has("refusal") && m_progress) m_progress(index, total, path, r.get("refusal"));
    if (r.has("line") && m_log) {
      std::fprintf(m_log.get(), "%s\r\n", r.get("line").c_str());
      // Flushed after each line, so the results so far are in the file even if the process is
      // killed.
      std::fflush(m_log.get());
    }
    if (r.get("detected") == "1") ++m_count.detected;
    const std::string failure = r.get("failure");
    if (!failure.empty()) m_errors.push_back({path, failure});
    ++m_count.done;
    m_count.failed = m_errors.size();
    if (m_progress) m_progress(index, total, path, failure);
  }

  // Without errors no error log is written and an empty folder also returns 0. With 3 files, one
  // logged failure still gives 0, while three give 1. A log that cannot be written gives 1 even
  // for a single failure.
  int finish(size_t total, bool stopped, std::string* error) {
    m_log.reset();
    if (m_errors.empty()) return stopped ? kBatchStopped : 0;
    const std::string errorLog = folderJoin(m_embedding ? m_destination : m_source, "error.log");
    const bool logged = writeErrorLog(errorLog, m_source, m_errors);
    const bool allFailed = m_errors.size() == total;
    if (logged && stopped) return kBatchStopped;
    if (logged && !allFailed) return 0;
    // Nothing came of the run, or its errors would be lost: say so here.
    if (error != nullptr) {
      *error = allFailed ? "no file was processed: all " + std::to_string(total) +
                               (total == 1 ? " file failed" : " files failed")
                         : std::to_string(m_errors.size()) + " of " + std::to_string(total) + " files failed";
      if (logged) {
        *error += " (see " + errorLog + ")";
      } else {
        *error += "; cannot write the error log " + errorLog + ":";
        // With no log to point to, the message itself carries each failed file and its reason.
        for (const ErrorEntry& e : m_errors) *error += "\n  " + e.file + " \t\t " + e.message;
      }
    }
    return 1;
  }

private:
  bool m_embedding;
  std::string m_source, m_destination;
  const BatchProgress& m_progress;
  BatchCounts& m_count;
  File m_log;
  std::vector<ErrorEntry> m_errors;
};

// Written at the head of each part and demanded by mergeBatchParts. Changing the text makes parts
// written earlier unreadable to the merge.
constexpr const char* kPartKind = "pictora batch part 1";

}  // namespace

int runBatch(const BatchSettings& s, const BatchProgress& progress, std::string* error, BatchCounts* counts) {
  BatchCounts local;
  BatchCounts& count = counts != nullptr ? *counts : local;
  count = BatchCounts{};
  if (s.source.empty()) {
    if (error) *error = "Empty source folder.";
    return -1;
  }
  if (s.embedding && s.destination.empty()) {
    if (error) *error = "Empty destination folder.";
    return -1;
  }
  // The list is taken once, before anything is written: the run never reads
  // back its own outputs.
  const std::vector<std::string> files = batchFileList(s.source);
  // A per-file run does one file of the list, checked against all of them.
  std::vector<size_t> chosen;
  // chosen holds positions in files. Below, k counts within chosen, so a path is always
  // files[chosen[k]].
  for (size_t i = 0; i < files.size(); ++i)
    if (s.only.empty() || fs::path(files[i]).filename().string() == s.only) chosen.push_back(i);
  if (!s.only.empty() && chosen.empty()) {
    if (error) *error = s.only + " is not an image of " + s.source;
    return -1;
  }
  count.files = chosen.size();
  // An output name follows from its file's name alone: a later file with
  // the same output starts once the earlier one is delivered, and so sees
  // what that one wrote, as when the files run one after the other.
  std::vector<std::string> outputs(files.size());
  std::vector<size_t> sameOutputBefore(chosen.size(), cmdline::kNoWait);
  if (s.embedding) {
    // Maps each output to the latest file that uses it, which chains the waits. With a.tif, a.jpg
    // and a.bmp all going to out/a.tif, the first waits for none, the second for 0 and the third
    // for 1.
    std::map<std::string, size_t> lastWith;
    for (size_t k = 0; k < chosen.size(); ++k) {
      outputs[chosen[k]] =
          batchOutputName(s.source, s.destination, fs::path(files[chosen[k]]).filename().string(), s.jpeg);
      auto [it, fresh] = lastWith.try_emplace(fs::path(outputs[chosen[k]]).lexically_normal().string(), k);
      if (!fresh) sameOutputBefore[k] = std::exchange(it->second, k);
    }
  }
  const bool part = !s.partPath.empty();
  BatchLogs logs(s.embedding, s.source, s.destination, progress, count);
  // A per-file run leaves both logs alone, but still passes its record through BatchLogs for the
  // counts and the progress report.
  if (!part && !logs.open(error)) return -1;
  std::set<std::string> written;  // outputs of this run
  cmdline::Record partRecord;
  cmdline::OrderedJobs run;
  run.count = chosen.size();
  run.jobs = std::max(1u, s.jobs);
  // Only between files, so that no output is left half written.
  run.mayStart = [&](size_t) { return s.stop == nullptr || !s.stop->load(); };
  run.waitFor = [&](size_t k) { return sameOutputBefore[k]; };
  // The set of written outputs lives in this process, and a worker process would not see later
  // additions. The one fact it needs therefore travels as a short text, which is up to date
  // because of waitFor.
  run.brief = [&](size_t k) {
    return written.count(fs::path(outputs[chosen[k]]).lexically_normal().string()) != 0 ? "written" : "";
  };
  run.work = [&](size_t k, const std::string& brief) {
    return processFile(s, files, chosen[k], outputs[chosen[k]], brief == "written");
  };
  // A file whose worker gave no result still gets a record, so it is logged and counted like any
  // other failure.
  run.lost = [&](size_t k, const std::string& why) {
    return fileRecord(files[chosen[k]]).add("failure", "Error at processing the file: " + why);
  };
  // The output is noted before a file waiting for the same name starts. Only the last record is
  // kept for the part file, so a run with partPath has to select a single file through `only`.
  run.deliver = [&](size_t, const cmdline::Record& r) {
    if (r.has("output")) written.insert(r.get("output"));
    if (part) partRecord = r;
    logs.add(r, chosen.size());
  };
  // Fewer results than files means mayStart refused one. A stop request that arrives during the
  // last file does not count as a stop.
  const bool stopped = cmdline::runOrdered(run) < chosen.size();
  if (!part) return logs.finish(chosen.size(), stopped, error);
  // A stopped run leaves no part file, so the merge cannot mistake it for a finished one.
  if (stopped) return kBatchStopped;
  cmdline::Record header;
  header.add("kind", kPartKind).add("mode", s.embedding ? "embed" : "detect").add("source", s.source);
  if (s.embedding) header.add("destination", s.destination);
  // The two texts joined read back as one record, which is why the merge finds the mode and the
  // file's fields together.
  std::string text = header.text() + partRecord.text();
  safeio::ScratchFile file(s.partPath);
  if (!file.ok() || std::fputs(text.c_str(), file.file()) < 0 || !file.commit()) {
    if (error) *error = "cannot write " + s.partPath;
    return -1;
  }
  // Also returned when the image itself failed: the failure is in the part and affects the result
  // only at the merge.
  return 0;
}

int mergeBatchParts(const std::vector<std::string>& parts, const BatchProgress& progress, std::string* error,
                    BatchCounts* counts, MergedBatch* merged) {
  BatchCounts local;
  BatchCounts& count = counts != nullptr ? *counts : local;
  count = BatchCounts{};
  std::vector<cmdline::Record> records;
  MergedBatch what;
  for (const std::string& path : parts) {
    std::string text;
    std::optional<cmdline::Record> r;
    // The order of these tests matters: the fields may be looked at only once the text has been
    // read and parsed.
    if (!readText(path, text) || !(r = cmdline::Record::parse(text)) || r->get("kind") != kPartKind ||
        !r->has("name") || !r->has("path")) {
      if (error) *error = path + " is not a part written by pictora batch --log-part";
      return -1;
    }
    const bool embedding = r->get("mode") == "embed";
    // The first part sets mode, source and destination, and later ones must match it exactly.
    // Folder spellings are compared as text, so "in" and "in/" count as different runs.
    if (records.empty()) {
      what = {embedding, r->get("source"), r->get("destination")};
    } else if (embedding != what.embedding || r->get("source") != what.source ||
               r->get("destination") != what.destination) {
      if (error) *error = path + " belongs to another run (mode, SRC or DST differ from " + parts.front() + ")";
      return -1;
    }
    records.push_back(std::move(*r));
  }
  if (records.empty()) {
    if (error) *error = "no part to merge";
    return -1;
  }
  // The comparison that batchFileList uses, so the merged lines stand in the order of a
  // whole-folder run however the parts were given.
  std::stable_sort(records.begin(), records.end(), [](const cmdline::Record& a, const cmdline::Record& b) {
    return batchNameLess(a.get("name"), b.get("name"));
  });
  // Sorting puts equal names next to each other, so comparing neighbours finds every duplicate
  // before any log is opened.
  for (size_t i = 1; i < records.size(); ++i)
    if (records[i].get("name") == records[i - 1].get("name")) {
      if (error) *error = "two parts for " + records[i].get("name");
      return -1;
    }
  if (merged != nullptr) *merged = what;
  count.files = records.size();
  BatchLogs logs(what.embedding, what.source, what.destination, progress, count);
  if (!logs.open(error)) return -1;
  for (const cmdline::Record& r : records) logs.add(r, records.size());
  return logs.finish(records.size(), false, error);
}

bool openWithDesktop(const std::string& path) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // One display variable with a value is enough; set but empty counts as absent.
  if ((display == nullptr || *display == 0) && (wayland == nullptr || *wayland == 0)) return false;
  std::string program = "xdg-open";
  // An absolute path cannot be taken for an option of the opener.
  std::error_code ec;
  std::string argument = fs::absolute(path, ec).string();
  if (ec || argument.empty()) return false;
  // The array points into the two strings, which must stay alive and unchanged until the spawn
  // call returns.
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  // Blocks until the opener exits, which also keeps it from staying behind as a zombie. Its exit
  // status is not evaluated, so true only means that it was started.
  waitpid(pid, &status, 0);
  return true;
}

}  // namespace pictora
