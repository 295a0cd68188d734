#include "pictora/batch.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

#include "image_engine/formats.h"
#include "image_engine/watermark_modes.h"
#include "safeio/safeio.h"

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
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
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
  static const char* kPatterns[] = {".tif", ".jpg", ".bmp", ".tga", ".gif"};
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string la = lower(a), lb = lower(b);
    return la != lb ? la < lb : a < b;
  });
  std::vector<std::string> files;
  for (const char* pattern : kPatterns)
    for (const std::string& name : names) {
      const std::string l = lower(name);
      if (l.size() > 4 && l.compare(l.size() - 4, 4, pattern) == 0) files.push_back(folderJoin(folder, name));
    }
  return files;
}

std::string batchOutputName(const std::string& source, const std::string& destination, const std::string& fileName,
                            bool jpeg) {
  std::string stem = fileName.size() >= 4 ? fileName.substr(0, fileName.size() - 4) : std::string();
  if (safeio::sameFile(source, destination)) stem += "_signed";
  return folderJoin(destination, stem + (jpeg ? ".jpg" : ".tif"));
}

std::string detectLogPath(const std::string& source) { return folderJoin(source, "detect.log"); }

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
  count.files = files.size();
  bool stopped = false;
  std::vector<ErrorEntry> errors;
  std::set<std::string> written;  // outputs of this run
  File log;
  if (!s.embedding) {
    log.reset(std::fopen(detectLogPath(s.source).c_str(), "wb"));
    if (!log) {
      if (error) *error = "cannot create " + detectLogPath(s.source);
      return -1;
    }
    std::fprintf(log.get(), "Pictora batch processing detection log.\r\nFolder: %s\r\n\r\n", s.source.c_str());
  }
  for (size_t index = 0; index < files.size(); ++index) {
    // Only between files, so that no output is left half written.
    if (s.stop != nullptr && s.stop->load()) {
      stopped = true;
      break;
    }
    const std::string& path = files[index];
    const std::string name = fs::path(path).filename().string();
    std::string failure;
    image_engine::Image image;
    if (image_engine::loadImage(path, image) != 0) {
      failure = "Error Loading File ";
    } else if (s.embedding) {
      image_engine::Image marked;
      std::string refusal;
      if (embedImage(s.embed, image, marked, &refusal) != 0) {
        failure = image.colour ? "Error at watermark embedding 0" : "Error at embed_watermark 0";
        if (!refusal.empty() && progress) progress(index + 1, files.size(), path, refusal);
      } else {
        image_engine::SaveOptions save = image_engine::defaultSaveOptions(image.colour);
        save.jpeg.quality = s.quality;
        save.jpeg.chromaSubsampling = false;
        const std::string out = batchOutputName(s.source, s.destination, name, s.jpeg);
        // An output never replaces anything: not an input of the run (a.tif
        // would otherwise overwrite a user's a_signed.tif), not a file that
        // was there before, not the output of another file of this run.
        if (safeio::exists(out)) {
          const bool isInput = std::any_of(files.begin(), files.end(),
                                           [&](const std::string& f) { return safeio::sameFile(out, f); });
          if (isInput) failure = "Output name is an input of the run, not overwritten: " + out;
          else if (written.count(fs::path(out).lexically_normal().string()) != 0)
            failure = "Output name already written for another file, not overwritten: " + out;
          else failure = "Output file already exists, not overwritten: " + out;
        } else if (image_engine::saveImage(out, marked, save) != 0) {
          failure = s.jpeg ? "Error at saving to jpeg 1" : "Error at saving to tiff 1";
        } else {
          written.insert(fs::path(out).lexically_normal().string());
        }
      }
    } else if (std::string refusal = searchLimitRefusal(s.detect, image.rows, image.columns); !refusal.empty()) {
      failure = refusal;
    } else {
      DetectOutcome outcome;
      detectImage(s.detect, image, outcome);
      if (s.detect.type == WatermarkType::kMultibit) {
        if (outcome.verdict < 0 ||
            image_engine::multibitDecision(outcome.score) == image_engine::MultibitDecision::kNotFound)
          std::fprintf(log.get(), " - %s\t\t%s\r\n", name.c_str(), "MULTIBIT WATERMARK NOT DETECTED");
        else if (image_engine::multibitDecision(outcome.score) == image_engine::MultibitDecision::kPossible)
          std::fprintf(log.get(), " - %s\t\t%s\r\n", name.c_str(), "POSSIBLE MULTIBIT WATERMARK EXISTANCE");
        else
          std::fprintf(log.get(), " - %s\t\t%s\tMESSAGE: %s\r\n", name.c_str(), "MULTIBIT WATERMARK DETECTED",
                       outcome.message);
        if (outcome.verdict == 1) ++count.detected;
      } else {
        std::fprintf(log.get(), " - %s\t\t%s\r\n", name.c_str(),
                     outcome.verdict == 1 ? "WATERMARK DETECTED" : "WATERMARK NOT DETECTED");
        if (outcome.verdict == 1) ++count.detected;
      }
      std::fflush(log.get());
    }
    if (!failure.empty()) errors.push_back({path, failure});
    ++count.done;
    count.failed = errors.size();
    if (progress) progress(index + 1, files.size(), path, failure);
  }
  log.reset();
  if (errors.empty()) return stopped ? kBatchStopped : 0;
  const std::string errorLog = folderJoin(s.embedding ? s.destination : s.source, "error.log");
  const bool logged = writeErrorLog(errorLog, s.source, errors);
  const bool allFailed = errors.size() == files.size();
  if (logged && stopped) return kBatchStopped;
  if (logged && !allFailed) return 0;
  // Nothing came of the run, or its errors would be lost: say so here.
  if (error != nullptr) {
    *error = allFailed ? "no file was processed: all " + std::to_string(files.size()) +
                             (files.size() == 1 ? " file failed" : " files failed")
                       : std::to_string(errors.size()) + " of " + std::to_string(files.size()) + " files failed";
    if (logged) {
      *error += " (see " + errorLog + ")";
    } else {
      *error += "; cannot write the error log " + errorLog + ":";
      for (const ErrorEntry& e : errors) *error += "\n  " + e.file + " \t\t " + e.message;
    }
  }
  return 1;
}

bool openWithDesktop(const std::string& path) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((display == nullptr || *display == 0) && (wayland == nullptr || *wayland == 0)) return false;
  std::string program = "xdg-open";
  // An absolute path cannot be taken for an option of the opener.
  std::error_code ec;
  std::string argument = fs::absolute(path, ec).string();
  if (ec || argument.empty()) return false;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return true;
}

}  // namespace pictora
