#pragma once
// The detection report: one line per frame of the range with its
// false-alarm value and whether it counts as detected.
#include <cstdint>
#include <string>
#include <vector>

namespace cinetra::app {

/// Report file name of a processed path: everything from the last "." of
/// the file name on replaced by ".rpt" ("clips/news.mpg" -> "clips/news.rpt");
/// a file name without such a dot gets ".rpt" appended ("out/marked" ->
/// "out/marked.rpt"). Dots in folder names and a dot that starts the file
/// name do not count.
std::string reportName(const std::string& processedPath);

/// The report text for @p results (n = results.size() frames from @p from)
/// under the false-alarm exponent @p threshold.
std::string reportText(const std::string& processedPath, const std::vector<double>& results, int32_t from,
                       int32_t threshold);

/// Number of results strictly below @p threshold.
int32_t countDetected(const std::vector<double>& results, int32_t threshold);

/// Writes the report of @p processedPath to reportName(processedPath) and
/// returns the number of detected frames (also when the file cannot be
/// created; @p written tells whether it was).
int32_t writeReport(const std::string& processedPath, const std::vector<double>& results, int32_t from,
                    int32_t threshold, bool* written = nullptr);

}  // namespace cinetra::app
