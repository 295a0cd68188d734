#include "batch.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "image_engine/formats.h"
#include "image_engine/watermark_modes.h"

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

bool sameFolder(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
}

struct ErrorEntry {
  std::string file, message;
};

void writeErrorLog(const std::string& folder, const std::string& source, const std::vector<ErrorEntry>& errors) {
  File f(std::fopen(folderJoin(folder, "error.log").c_str(), "wb"));
  if (!f) return;
  std::fputs("Pictora Batch Processing Error Log\r\n", f.get());
  std::fprintf(f.get(), "Folder %s\r\n\r\n", source.c_str());
  for (const ErrorEntry& e : errors) std::fprintf(f.get(), "%s \t\t %s\r\n", e.file.c_str(), e.message.c_str());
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
  if (sameFolder(source, destination)) stem += "_signed";
  return folderJoin(destination, stem + (jpeg ? ".jpg" : ".tif"));
}

std::string detectLogPath(const std::string& source) { return folderJoin(source, "detect.log"); }

int runBatch(const BatchSettings& s, const BatchProgress& progress, std::string* error) {
  if (s.source.empty()) {
    if (error) *error = "Empty source folder.";
    return -1;
  }
  if (s.embedding && s.destination.empty()) {
    if (error) *error = "Empty destination folder.";
    return -1;
  }
  const std::vector<std::string> files = batchFileList(s.source);
  std::vector<ErrorEntry> errors;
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
        std::error_code ec;
        // Never write over a file of the run's own input.
        const bool isInput = fs::equivalent(out, path, ec);
        if (isInput || image_engine::saveImage(out, marked, save) != 0)
          failure = s.jpeg ? "Error at saving to jpeg 1" : "Error at saving to tiff 1";
      }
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
      } else {
        std::fprintf(log.get(), " - %s\t\t%s\r\n", name.c_str(),
                     outcome.verdict == 1 ? "WATERMARK DETECTED" : "WATERMARK NOT DETECTED");
      }
      std::fflush(log.get());
    }
    if (!failure.empty()) errors.push_back({path, failure});
    if (progress) progress(index + 1, files.size(), path, failure);
  }
  log.reset();
  if (!errors.empty()) writeErrorLog(s.embedding ? s.destination : s.source, s.source, errors);
  return 0;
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
