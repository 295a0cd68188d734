/*
 * Builds the text report of a detection run and saves it beside the processed file. The results
 * hold one log10 false alarm value per frame, starting at frame from, and the same threshold
 * drives both the count and the mark on each line.
 */
#include "cinetra/app/report.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace cinetra::app {

// Only a dot after the first character of the name counts, and never one at index 0 or 1 of the
// path: "clip.avi" gives "clip.rpt", but "a.avi" gives "a.avi.rpt".
std::string reportName(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  const size_t nameStart = sep == std::string::npos ? 0 : sep + 1;
  for (size_t i = path.size(); i-- > nameStart + 1;) {
    if (i < 2) break;
    if (path[i] == '.') return path.substr(0, i) + ".rpt";
  }
  return path + ".rpt";
}

// The comparison is strict: with threshold -3 a value of -3.5 counts and exactly -3 does not.
int32_t countDetected(const std::vector<double>& results, int32_t threshold) {
  int32_t d = 0;
  for (double v : results)
    if (v < threshold) ++d;
  return d;
}

std::string reportText(const std::string& processedPath, const std::vector<double>& results, int32_t from,
                       int32_t threshold) {
  const int32_t n = static_cast<int32_t>(results.size());
  const int32_t detected = countDetected(results, threshold);
  std::string text = "Cinetra ver 1, Detection Report\n";
  text += "Processed file(s) : " + processedPath + "\n";
  char line[160];
  std::snprintf(line, sizeof line, "Frames From %d To %d (Total=%d)\n", from, from + n - 1, n);
  text += line;
  const double ratio = n > 0 ? (100.0 * detected) / n : 0.0;
  std::snprintf(line, sizeof line, "Watermark detected in  : %d frames (Detection ratio %3.1f%%)\n", detected, ratio);
  text += line;
  std::snprintf(line, sizeof line, "Maximum False Alarm Probability = %9.8f\n", std::pow(10.0, threshold));
  text += line;
  text += "Frame No   Log10(FalseAlarm)  Index\n";
  for (int32_t i = 0; i < n; ++i) {
    const double v = results[static_cast<size_t>(i)];
    // With threshold -3, -4 gets D, -1 stays blank and 0 gets a dash. The small margin lets values
    // a hair below zero count as zero.
    const char index = v < threshold ? 'D' : (v > -1e-11 ? '-' : ' ');
    std::snprintf(line, sizeof line, "%6d             %5.2f     %c\n", from + i, v, index);
    text += line;
  }
  return text;
}

// The count is returned even if the file cannot be written; only written tells whether the report
// was saved.
int32_t writeReport(const std::string& processedPath, const std::vector<double>& results, int32_t from,
                    int32_t threshold, bool* written) {
  const int32_t detected = countDetected(results, threshold);
  if (written) *written = false;
  struct Closer {
    void operator()(std::FILE* f) const {
      if (f) std::fclose(f);
    }
  };
  std::unique_ptr<std::FILE, Closer> f(std::fopen(reportName(processedPath).c_str(), "w"));
  if (!f) return detected;
  const std::string text = reportText(processedPath, results, from, threshold);
  const bool ok = std::fwrite(text.data(), 1, text.size(), f.get()) == text.size();
  // Closing flushes buffered data, so a late write error shows up here. release() keeps the
  // deleter from closing the file a second time.
  const bool closed = std::fclose(f.release()) == 0;
  if (written) *written = ok && closed;
  return detected;
}

}  // namespace cinetra::app
