// Measures the invisible copyright mark for the robustness report: survival
// of the attack grid, PSNR, and false alarms of the plain test, the geometry
// search and the calibrated decision. Prints tab-separated rows; the report
// section turns them into tables and plots.
//
//   image_report grid  [--quick] [--levels 0,1,2,3] IMAGE...
//   image_report false-alarms --keys N IMAGE...
//   image_report search-alarms --keys N IMAGE...
//
// IMAGE is a file the engine reads, or "sample:ROWSxCOLUMNS:SEED" for the
// engine's generated picture.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "image_engine/calibration.h"
#include "image_engine/formats.h"
#include "image_engine/sample_image.h"
#include "image_engine/watermark.h"

using namespace image_engine;

namespace {

// Marks pictures, damages the marked copies in a fixed list of ways and runs two detectors on the
// results, or tries keys that were never embedded and counts the false hits. The entry point picks
// one of three runs, and each run loads its pictures and prints a flushed row per case. An attack
// is a stored closure that fills an empty image, usually plane by plane, and it carries the search
// range handed to both detectors. The calibrator has to be loaded with a picture before it can
// decide on keys. Random sources use fixed seeds, so repeated runs can be compared.
constexpr int32_t kMarkKey = 1234567;  // the key every grid image is marked with

// Geometry range given to a detector. Angles are whole degrees and scales are in 1/128 units, so
// the defaults describe a single candidate: angle 0 at scale 1. The range only takes effect when
// on is set.
struct Search {
  bool on = false;
  int firstAngle = 0, lastAngle = 0, angleStep = 1;
  int smallestScale = 128, largestScale = 128, scaleStep = 1;
  std::string label() const {
    // The text goes into the search column, so it shows scales as factors: -3..3 with 109..147
    // prints as "-3..3 deg, 0.85-1.15". The steps are not shown.
    if (!on) return "none";
    char b[96];
    std::snprintf(b, sizeof b, "%d..%d deg, %.2f-%.2f", firstAngle, lastAngle, smallestScale / 128.0,
                  largestScale / 128.0);
    return b;
  }
};

bool copyImage(const Image& from, Image& to) {
  if (allocateImage(to, from.rows, from.columns, from.colour) != 0) return false;
  const ByteMatrix* src[3] = {from.red.get(), from.green.get(), from.blue.get()};
  ByteMatrix* dst[3] = {to.red.get(), to.green.get(), to.blue.get()};
  // A grey image holds its samples in red alone, so the loop stops after plane 0 and never
  // dereferences the other two pointers. The same rule governs every plane loop below.
  for (int p = 0; p < (from.colour ? 3 : 1); ++p)
    std::copy(src[p]->data(), src[p]->data() + src[p]->size(), dst[p]->data());
  return true;
}

bool loadContent(const std::string& spec, Image& image) {
  if (spec.rfind("sample:", 0) == 0) {
    int rows = 0, columns = 0;
    unsigned seed = 0;
    // The 7 skips the prefix "sample:". All three numbers must parse: "sample:512x768:9" gives 512
    // rows, 768 columns and seed 9, while a missing seed makes the load fail. Generated pictures
    // are always colour.
    if (std::sscanf(spec.c_str() + 7, "%dx%d:%u", &rows, &columns, &seed) != 3) return false;
    return makeSampleImage(image, rows, columns, true, seed) == 0;
  }
  return loadImage(spec, image) == 0;
}

std::string nameOf(const std::string& spec) {
  if (spec.rfind("sample:", 0) == 0) return spec;
  return std::filesystem::path(spec).stem().string();
}

// --- attacks on every plane -----------------------------------------------------

using PlaneOp = std::function<void(const ByteMatrix& in, ByteMatrix& out, int rows, int columns)>;

// Applies op plane by plane into an image of the given size.
bool perPlane(const Image& in, Image& out, int rows, int columns, const PlaneOp& op) {
  if (allocateImage(out, rows, columns, in.colour) != 0) return false;
  const ByteMatrix* src[3] = {in.red.get(), in.green.get(), in.blue.get()};
  ByteMatrix* dst[3] = {out.red.get(), out.green.get(), out.blue.get()};
  // op receives the size of the input, not of the output. An operation that changes the size, such
  // as resize or crop, must capture the target size itself.
  for (int p = 0; p < (in.colour ? 3 : 1); ++p) op(*src[p], *dst[p], in.rows, in.columns);
  return true;
}

// Rounds to nearest before limiting, so 254.5 becomes 255 and -3.2 becomes 0. The bounds are long
// because std::clamp needs all three arguments of one type and lround returns long.
uint8_t clampByte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

double bilinear(const ByteMatrix& m, int rows, int columns, double y, double x) {
  // -1 marks a position outside the picture. It cannot be confused with a result, because a
  // weighted mean of bytes is never negative.
  if (y < 0 || x < 0 || y > rows - 1 || x > columns - 1) return -1.0;
  const int y0 = std::min(static_cast<int>(y), rows - 1), x0 = std::min(static_cast<int>(x), columns - 1);
  // On the last row or column the second neighbour is clamped onto the first, which keeps the read
  // in range; the fraction is 0 there, so the value is unchanged. Elsewhere y = 1.25 takes 0.75 of
  // row 1 and 0.25 of row 2.
  const int y1 = std::min(y0 + 1, rows - 1), x1 = std::min(x0 + 1, columns - 1);
  const double fy = y - y0, fx = x - x0;
  return (1 - fy) * ((1 - fx) * m[y0][x0] + fx * m[y0][x1]) + fy * ((1 - fx) * m[y1][x0] + fx * m[y1][x1]);
}

bool resize(const Image& in, Image& out, int rows, int columns) {
  return perPlane(in, out, rows, columns, [&](const ByteMatrix& s, ByteMatrix& d, int r, int c) {
    // The step is the ratio of the spans between first and last pixel, not of the sizes: going
    // from 512 rows to 256 gives 511 / 255, about 2.004. A target of one row would divide by zero,
    // so it uses step 0 and reads row 0.
    const double sy = rows > 1 ? static_cast<double>(r - 1) / (rows - 1) : 0.0;
    const double sx = columns > 1 ? static_cast<double>(c - 1) / (columns - 1) : 0.0;
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < columns; ++j) d[i][j] = clampByte(bilinear(s, r, c, i * sy, j * sx));
  });
}

// Rotation about the centre by `degrees` (the sense of the engine's pattern
// rotation), same size, uncovered corners black.
bool rotate(const Image& in, Image& out, double degrees) {
  const double t = degrees * M_PI / 180.0, c = std::cos(t), s = std::sin(t);
  return perPlane(in, out, in.rows, in.columns, [&](const ByteMatrix& src, ByteMatrix& d, int r, int cols) {
    // Integer division puts the centre on a whole pixel, for example 256 for 512 rows and also for
    // 513.
    const double ci = r / 2, cj = cols / 2;
    for (int i = 0; i < r; ++i)
      for (int j = 0; j < cols; ++j) {
        // inverse of (di c - dj s, di s + dj c)
        const double di = i - ci, dj = j - cj;
        // Each output pixel looks up its source position, so the result has no holes, as it could
        // if source pixels were pushed forward. At 90 degrees the output pixel one column right of
        // the centre reads the source pixel one row below it.
        const double y = di * c + dj * s + ci, x = -di * s + dj * c + cj;
        const double v = bilinear(src, r, cols, y, x);
        // The negative marker has to be tested before clamping because it stands for an uncovered
        // position, which is painted black.
        d[i][j] = v < 0 ? 0 : clampByte(v);
      }
  });
}

bool crop(const Image& in, Image& out, double keep, bool centred) {
  // Sizes are truncated and kept at 1 or more. Keeping 0.7 of 512 rows gives 358, and a centred
  // crop then starts at row (512 - 358) / 2 = 77. A top-left crop leaves the pixel origin where it
  // was.
  const int rows = std::max(1, static_cast<int>(in.rows * keep)), columns = std::max(1, static_cast<int>(in.columns * keep));
  const int r0 = centred ? (in.rows - rows) / 2 : 0, c0 = centred ? (in.columns - columns) / 2 : 0;
  return perPlane(in, out, rows, columns, [&](const ByteMatrix& s, ByteMatrix& d, int, int) {
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < columns; ++j) d[i][j] = s[r0 + i][c0 + j];
  });
}

bool median(const Image& in, Image& out, int size) {
  const int h = size / 2;
  return perPlane(in, out, in.rows, in.columns, [&](const ByteMatrix& s, ByteMatrix& d, int r, int c) {
    std::vector<uint8_t> w;
    for (int i = 0; i < r; ++i)
      for (int j = 0; j < c; ++j) {
        // The window is refilled for every pixel because nth_element reorders it; clearing keeps
        // the allocated storage.
        w.clear();
        // The window shrinks at the borders instead of inventing samples, so a 3 x 3 filter sees
        // only 4 values in a corner. With an even count, index size / 2 picks the upper of the two
        // middle values: 10, 20, 30, 40 gives 30.
        for (int u = std::max(0, i - h); u <= std::min(r - 1, i + h); ++u)
          for (int v = std::max(0, j - h); v <= std::min(c - 1, j + h); ++v) w.push_back(s[u][v]);
        std::nth_element(w.begin(), w.begin() + w.size() / 2, w.end());
        d[i][j] = w[w.size() / 2];
      }
  });
}

// Calls f once per sample, row by row and plane after plane. That order matters to callers whose f
// keeps state, such as the noise generator.
bool pointOp(const Image& in, Image& out, const std::function<double(int)>& f) {
  return perPlane(in, out, in.rows, in.columns, [&](const ByteMatrix& s, ByteMatrix& d, int r, int c) {
    for (int i = 0; i < r; ++i)
      for (int j = 0; j < c; ++j) d[i][j] = clampByte(f(s[i][j]));
  });
}

bool noise(const Image& in, Image& out, double sigma) {
  // The generator restarts from the same seed on each call, so every level and picture of equal
  // size meets the same noise sequence. Within one call it runs on across the planes, so the
  // colour channels get different noise.
  std::mt19937 rng(12345);
  std::normal_distribution<double> g(0.0, sigma);
  return pointOp(in, out, [&](int v) { return v + g(rng); });
}

bool jpeg(const Image& in, Image& out, int quality) {
  // The process id in the name keeps reports running at the same time from overwriting each
  // other's temporary file.
  const std::string path = "/tmp/image_report_" + std::to_string(getpid()) + ".jpg";
  SaveOptions options = defaultSaveOptions(in.colour);
  options.jpeg.quality = quality;
  options.jpeg.chromaSubsampling = true;
  // Loading is attempted only after a successful save. The outcome is stored first so that the
  // file is removed on both paths.
  const bool ok = saveImage(path, in, options) == 0 && loadImage(path, out) == 0;
  std::filesystem::remove(path);
  return ok;
}

// Pools the squared error of all planes into one mean. The second image must have at least the
// planes and sizes of the first, whose dimensions drive the loops. If every sample differs by 2,
// the mean is 4 and the result is 10 log10(65025 / 4), about 42.11 dB.
double psnr(const Image& a, const Image& b) {
  double se = 0.0;
  long n = 0;
  const ByteMatrix* pa[3] = {a.red.get(), a.green.get(), a.blue.get()};
  const ByteMatrix* pb[3] = {b.red.get(), b.green.get(), b.blue.get()};
  for (int p = 0; p < (a.colour ? 3 : 1); ++p)
    for (size_t k = 0; k < pa[p]->size(); ++k) {
      const double d = static_cast<double>(pa[p]->data()[k]) - pb[p]->data()[k];
      se += d * d;
      ++n;
    }
  // Identical images would divide by zero, so 99 stands in for an infinite ratio.
  if (se == 0.0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(n) / se);
}

// --- detections ---------------------------------------------------------------------

int specified(const Image& im, int32_t key, const Search& s, double* log10p = nullptr) {
  double lp = 0.0;
  float ratio = 0.0f;
  const int v = detectWatermark({key, 0}, im.red.get(), im.green.get(), im.blue.get(), nullptr, im.rows, im.columns,
                                im.colour, &lp, &ratio, 0, nullptr, 0, nullptr, nullptr, 0, 0, s.on ? 1 : 0,
                                s.firstAngle, s.lastAngle, s.angleStep, s.smallestScale, s.largestScale, s.scaleStep);
  if (log10p != nullptr) *log10p = lp;
  return v;
}

// Carries the same range over to the calibrated decision, so that both verdicts in a row rest on
// the same candidates.
CalibrationSearch toCalibration(const Search& s) {
  CalibrationSearch c;
  c.search = s.on ? 1 : 0;
  c.firstAngle = s.firstAngle;
  c.lastAngle = s.lastAngle;
  c.angleStep = s.angleStep;
  c.smallestScale = s.smallestScale;
  c.largestScale = s.largestScale;
  c.scaleStep = s.scaleStep;
  return c;
}

// One row type of the grid. apply reads the marked image, fills the second one and returns false
// on failure; search is the range both detectors use afterwards.
struct Attack {
  std::string family;
  std::string parameter;
  std::function<bool(const Image&, Image&)> apply;
  Search search;
};

Search angleSearch(double degrees) {
  Search s;
  s.on = true;
  // The engine searches whole degrees, so the angle is rounded and widened by 2 on each side. An
  // attack of 0.5 rounds to 1 and searches -1..3, which still encloses the true angle.
  const int centre = static_cast<int>(std::lround(degrees));
  s.firstAngle = centre - 2;
  s.lastAngle = centre + 2;
  return s;
}

Search scaleSearch(double factor) {
  // The search rescales the image by s/128: the inverse of the attack's factor.
  Search s;
  s.on = true;
  // A factor of 0.75 gives 128 / 0.75 = 170.67, rounded to 171, so scales 168..174 are searched.
  // The lower bound is held at 1 because a scale of 0 would leave no image.
  const int inverse = static_cast<int>(std::lround(128.0 / factor));
  s.smallestScale = std::max(1, inverse - 3);
  s.largestScale = inverse + 3;
  return s;
}

std::vector<Attack> attacks(bool quick) {
  std::vector<Attack> out;
  // Takes its arguments by value and moves them into the list. Labels passed as char arrays become
  // strings of their own, so the loops below can reuse one buffer for several labels.
  const auto add = [&](std::string family, std::string parameter, std::function<bool(const Image&, Image&)> f,
                       Search s = {}) { out.push_back({std::move(family), std::move(parameter), std::move(f), s}); };
  add("none", "-", [](const Image& a, Image& b) { return copyImage(a, b); });
  const std::vector<int> qualities = quick ? std::vector<int>{30, 75} : std::vector<int>{15, 20, 25, 30, 40, 50, 60, 75, 90, 100};
  for (int q : qualities) add("jpeg", std::to_string(q), [q](const Image& a, Image& b) { return jpeg(a, b, q); });
  const std::vector<double> keeps = quick ? std::vector<double>{0.7, 0.5} : std::vector<double>{0.9, 0.7, 0.5, 0.3};
  for (double k : keeps) {
    char p[32];
    std::snprintf(p, sizeof p, "%.0f%% top-left", k * 100);
    // The fraction is captured by value because the closure runs in the grid, long after this loop
    // variable is gone. The same holds for the other loops here.
    add("crop", p, [k](const Image& a, Image& b) { return crop(a, b, k, false); });
    if (!quick) {
      std::snprintf(p, sizeof p, "%.0f%% centre", k * 100);
      add("crop", p, [k](const Image& a, Image& b) { return crop(a, b, k, true); });
      std::snprintf(p, sizeof p, "%.0f%% centre, search", k * 100);
      // Only the switch is set, so the search keeps angle 0 and scale 1. The range adds no
      // rotation or rescaling to a crop that moved the pixel origin.
      Search s;
      s.on = true;
      add("crop", p, [k](const Image& a, Image& b) { return crop(a, b, k, true); }, s);
    }
  }
  const std::vector<double> factors = quick ? std::vector<double>{0.75} : std::vector<double>{0.5, 0.75, 0.9, 1.1, 1.5, 2.0};
  for (double f : factors) {
    char p[48];
    std::snprintf(p, sizeof p, "%.0f%% and back", f * 100);
    add("rescale", p, [f](const Image& a, Image& b) {
      Image mid;
      // Sides are rounded to nearest and kept at 2 or more. The second resize returns to the
      // original size, so this case measures the loss from resampling alone, whereas the next one
      // leaves the image at its new size.
      return resize(a, mid, std::max(2, static_cast<int>(a.rows * f + 0.5)), std::max(2, static_cast<int>(a.columns * f + 0.5))) &&
             resize(mid, b, a.rows, a.columns);
    });
    const auto only = [f](const Image& a, Image& b) {
      return resize(a, b, std::max(2, static_cast<int>(a.rows * f + 0.5)), std::max(2, static_cast<int>(a.columns * f + 0.5)));
    };
    std::snprintf(p, sizeof p, "%.0f%%", f * 100);
    add("rescale", p, only);
    if (!quick || f == 0.75) {
      std::snprintf(p, sizeof p, "%.0f%%, search", f * 100);
      add("rescale", p, only, scaleSearch(f));
    }
  }
  const std::vector<double> angles = quick ? std::vector<double>{0.5, 2.0} : std::vector<double>{0.25, -0.25, 0.5, 1.0, -1.0, 2.0, 5.0, -5.0, 15.0, 45.0, 90.0};
  for (double a : angles) {
    char p[48];
    std::snprintf(p, sizeof p, "%g deg", a);
    const auto f = [a](const Image& x, Image& y) { return rotate(x, y, a); };
    add("rotation", p, f);
    std::snprintf(p, sizeof p, "%g deg, search", a);
    add("rotation", p, f, angleSearch(a));
  }
  const std::vector<int> medians = quick ? std::vector<int>{3} : std::vector<int>{3, 5, 7, 9};
  for (int m : medians) add("median", std::to_string(m) + "x" + std::to_string(m), [m](const Image& a, Image& b) { return median(a, b, m); });
  const std::vector<double> sigmas = quick ? std::vector<double>{5} : std::vector<double>{2, 5, 10, 20};
  for (double s : sigmas) {
    char p[32];
    std::snprintf(p, sizeof p, "sigma %g", s);
    add("noise", p, [s](const Image& a, Image& b) { return noise(a, b, s); });
  }
  if (!quick) {
    add("brightness", "+20", [](const Image& a, Image& b) { return pointOp(a, b, [](int v) { return v + 20.0; }); });
    add("brightness", "-20", [](const Image& a, Image& b) { return pointOp(a, b, [](int v) { return v - 20.0; }); });
    add("contrast", "x0.8", [](const Image& a, Image& b) { return pointOp(a, b, [](int v) { return 128 + (v - 128) * 0.8; }); });
  }
  add("contrast", "x1.2", [](const Image& a, Image& b) { return pointOp(a, b, [](int v) { return 128 + (v - 128) * 1.2; }); });
  return out;
}

std::vector<int> parseList(const std::string& text) {
  std::vector<int> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t comma = text.find(',', at);
    // After the last comma, find returns npos and the huge length is cut at the end of the text.
    // "0,2" yields 0 then 2; an empty item between commas reads as 0, while a trailing comma adds
    // nothing.
    out.push_back(std::atoi(text.substr(at, comma - at).c_str()));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return out;
}

// Embeds once per picture and level, then applies every attack to that same marked image, so the
// rows of one level share a single PSNR. Any failure ends the whole run with 3, leaving the rows
// already printed.
int grid(const std::vector<std::string>& contents, bool quick, const std::vector<int>& levels) {
  std::printf("content\trows\tcolumns\tlevel\tpsnr\tfamily\tattack\tsearch\tspecified\tlog10p\tcalibrated\tfalse_alarm\n");
  const std::vector<Attack> grid = attacks(quick);
  for (const std::string& spec : contents) {
    Image original;
    if (!loadContent(spec, original)) {
      std::fprintf(stderr, "image_report: cannot read %s\n", spec.c_str());
      return 3;
    }
    for (int level : levels) {
      Image marked;
      if (allocateImage(marked, original.rows, original.columns, original.colour) != 0) return 3;
      if (embedWatermark({kMarkKey, level}, original.red.get(), original.green.get(), original.blue.get(), original.rows,
                         original.columns, original.colour, marked.red.get(), marked.green.get(), marked.blue.get(), 0,
                         0, nullptr, 0, 0) != 0) {
        std::fprintf(stderr, "image_report: embedding failed on %s\n", spec.c_str());
        return 3;
      }
      const double quality = psnr(original, marked);
      for (const Attack& a : grid) {
        Image attacked;
        if (!a.apply(marked, attacked)) {
          std::fprintf(stderr, "image_report: attack %s %s failed\n", a.family.c_str(), a.parameter.c_str());
          return 3;
        }
        double lp = 0.0;
        // Both detectors are skipped when the attack leaves a side below 128, as when a side of
        // 240 is halved to 120. The row then shows 0 found, a log10 probability of 0 and the
        // too-short text.
        const int spec1 = attacked.rows >= 128 && attacked.columns >= 128 ? specified(attacked, kMarkKey, a.search, &lp) : -1;
        CalibratedDecision d;
        std::string calibrated = "too short to decide";
        if (attacked.rows >= 128 && attacked.columns >= 128 &&
            calibrateCopyright(kMarkKey, attacked.red.get(), attacked.green.get(), attacked.blue.get(), attacked.rows,
                               attacked.columns, attacked.colour, toCalibration(a.search), d) == 0)
          calibrated = calibratedVerdictText(d.verdict);
        std::printf("%s\t%d\t%d\t%d\t%.2f\t%s\t%s\t%s\t%d\t%.2f\t%s\t%.3g\n", nameOf(spec).c_str(), original.rows,
                    original.columns, level, quality, a.family.c_str(), a.parameter.c_str(), a.search.label().c_str(),
                    spec1 == 1 ? 1 : 0, lp, calibrated.c_str(), d.falseAlarm);
        // Redirected output is normally buffered in blocks; flushing keeps finished rows if a long
        // run is stopped.
        std::fflush(stdout);
      }
    }
  }
  return 0;
}

// Keys of the false-alarm runs: far from the mark key and from one another.
std::vector<int32_t> testKeys(int count) {
  std::vector<int32_t> keys;
  std::mt19937 rng(20261215);
  std::uniform_int_distribution<int32_t> pick(1, 2147483646);
  while (static_cast<int>(keys.size()) < count) {
    const int32_t k = pick(rng);
    // Drops keys that share the mark key's remainder. That remainder is 1234567 - 4 x 259200 =
    // 197767, so 456967 (197767 + 259200) is rejected too.
    if (k % 259200 != kMarkKey % 259200) keys.push_back(k);
  }
  return keys;
}

int falseAlarms(const std::vector<std::string>& contents, int keyCount) {
  std::printf("content\trows\tcolumns\tstate\tkeys\tspecified_found\tcalibrated_found\ttoo_short\tmin_log10p\tmax_score\n");
  const std::vector<int32_t> keys = testKeys(keyCount);
  for (const std::string& spec : contents) {
    Image original;
    if (!loadContent(spec, original)) {
      std::fprintf(stderr, "image_report: cannot read %s\n", spec.c_str());
      return 3;
    }
    // State 0 tests the picture as loaded and state 1 a copy marked with the mark key at level 2.
    // The test keys differ from that key, so a hit in either state is a false alarm.
    for (int state = 0; state < 2; ++state) {
      Image marked;
      const Image* im = &original;
      if (state == 1) {
        if (allocateImage(marked, original.rows, original.columns, original.colour) != 0) return 3;
        if (embedWatermark({kMarkKey, 2}, original.red.get(), original.green.get(), original.blue.get(), original.rows,
                           original.columns, original.colour, marked.red.get(), marked.green.get(), marked.blue.get(),
                           0, 0, nullptr, 0, 0) != 0)
          return 3;
        im = &marked;
      }
      CopyrightCalibrator calibrator;
      // The picture is loaded once and then serves every key. The marked image is declared before
      // the calibrator, so its planes outlive it.
      if (calibrator.load(im->red.get(), im->green.get(), im->blue.get(), im->rows, im->columns, im->colour) != 0) return 3;
      long specFound = 0, calFound = 0, tooShort = 0;
      // Log10 probabilities are at most 0, so 0 is a neutral start for the minimum; the maximum
      // starts far below so that the first ordinary score replaces it.
      double minLog = 0.0, maxScore = -1e9;
      for (int32_t key : keys) {
        double lp = 0.0;
        if (specified(*im, key, Search{}, &lp) == 1) ++specFound;
        minLog = std::min(minLog, lp);
        CalibratedDecision d;
        // A failing calibrated decision aborts the run, whereas a failing plain detection above
        // simply adds no hit.
        if (calibrator.decide(key, {}, d) != 0) return 3;
        if (d.verdict == CalibratedVerdict::kFound) ++calFound;
        if (d.verdict == CalibratedVerdict::kTooShort) ++tooShort;
        maxScore = std::max(maxScore, d.score);
      }
      std::printf("%s\t%d\t%d\t%s\t%d\t%ld\t%ld\t%ld\t%.2f\t%.2f\n", nameOf(spec).c_str(), im->rows, im->columns,
                  state == 0 ? "unmarked" : "marked", keyCount, specFound, calFound, tooShort, minLog, maxScore);
      std::fflush(stdout);
    }
  }
  return 0;
}

int searchAlarms(const std::vector<std::string>& contents, int keyCount) {
  std::printf("content\trows\tcolumns\trange\tkeys\tspecified_found\tcalibrated_found\n");
  // The first range is narrow but fine: 7 angles and 39 scales. The second is wide and coarse: 72
  // angles from 0 to 355 and 17 scales from 64 to 128. Nothing is embedded here, so hits on
  // unmarked pictures are false alarms.
  std::vector<Search> ranges(2);
  ranges[0].on = true;
  ranges[0].firstAngle = -3;
  ranges[0].lastAngle = 3;
  ranges[0].smallestScale = 109;  // 0.85
  ranges[0].largestScale = 147;   // 1.15
  ranges[1].on = true;
  ranges[1].firstAngle = 0;
  ranges[1].lastAngle = 359;
  ranges[1].angleStep = 5;
  ranges[1].smallestScale = 64;  // 0.5
  ranges[1].largestScale = 128;
  ranges[1].scaleStep = 4;
  const std::vector<int32_t> keys = testKeys(keyCount);
  for (const std::string& spec : contents) {
    Image im;
    if (!loadContent(spec, im)) return 3;
    CopyrightCalibrator calibrator;
    if (calibrator.load(im.red.get(), im.green.get(), im.blue.get(), im.rows, im.columns, im.colour) != 0) return 3;
    // Both ranges reuse the one loaded calibrator; only the key and the range change between
    // decisions.
    for (const Search& s : ranges) {
      long specFound = 0, calFound = 0;
      for (int32_t key : keys) {
        if (specified(im, key, s) == 1) ++specFound;
        CalibratedDecision d;
        if (calibrator.decide(key, toCalibration(s), d) != 0) return 3;
        if (d.verdict == CalibratedVerdict::kFound) ++calFound;
      }
      std::printf("%s\t%d\t%d\t%s\t%d\t%ld\t%ld\n", nameOf(spec).c_str(), im.rows, im.columns, s.label().c_str(),
                  keyCount, specFound, calFound);
      std::fflush(stdout);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: image_report grid|false-alarms|search-alarms [options] IMAGE...\n");
    return 2;
  }
  const std::string mode = argv[1];
  bool quick = false;
  int keys = 1000;
  std::vector<int> levels{0, 1, 2, 3};
  std::vector<std::string> contents;
  // Options may stand anywhere after the mode. The bound check keeps the read of the following
  // value inside argv; an option without a value is treated as an image name.
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick") quick = true;
    else if (a == "--keys" && i + 1 < argc) keys = std::atoi(argv[++i]);
    else if (a == "--levels" && i + 1 < argc) levels = parseList(argv[++i]);
    else contents.push_back(a);
  }
  if (contents.empty()) {
    std::fprintf(stderr, "image_report: no image given\n");
    return 2;
  }
  // Exit codes separate the causes: 2 for wrong usage, 3 for a failure while measuring, 0 for a
  // complete run.
  if (mode == "grid") return grid(contents, quick, levels);
  if (mode == "false-alarms") return falseAlarms(contents, keys);
  if (mode == "search-alarms") return searchAlarms(contents, keys);
  std::fprintf(stderr, "image_report: unknown mode %s\n", mode.c_str());
  return 2;
}
