// Measures the video mark for the robustness report: survival of the mark
// test and of the calibrated decision under an attack grid (re-encodings and
// filters run as the Debian ffmpeg program a user has), the PSNR of the mark,
// and the false alarms of both decisions over many wrong keys on marked and
// unmarked clips, per clip and per frame. Content is made by ffmpeg (lavfi
// sources, and a crop window moving over real photographs) or by the
// program's own sample generator, the content the calibrated decision's
// constants were set on, which is kept apart as "tuning". Writes two
// tab-separated tables; scripts/report.d/video draws the section from them.
//
//   cinetra_video_report --quick|--full --work DIR --survival OUT --alarms OUT
//                        [--keys N] [--photos DIR]
#include <testing/run_program.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "cinetra/app/sample.h"
#include "cinetra/engine/frame_volume.h"
#include "cinetra/run/cast_range.h"
#include "cinetra/run/detect_range.h"
#include "cinetra/run/frame_sink.h"
#include "cinetra/run/frame_source.h"

namespace {

using Frame = std::vector<uint8_t>;
// The key every clip is marked with; wrongKeys() leaves it out.
constexpr int32_t kMarkKey = 246813579;
constexpr int32_t kLevel = 3;
constexpr int32_t kThreshold = -6;  // the default certainty
// Frames per chunk, set by both the memory source and the memory sink so that reading and writing
// keep step.
constexpr int32_t kChunk = 12;

// The directory for all intermediate files. ffmpeg is given bare names such as in.y, and
// readGray() and writeGray() open the same names below this path. The names are reused by each
// step, so two reports must not share a directory.
std::string g_work;

// A test clip in memory. Each frame holds exactly rows x cols luminance bytes without padding,
// which the copies into and out of a volume rely on.
struct Clip {
  std::string name;
  std::string origin;  // "tuning" or "measured"
  std::string source;  // where the content comes from
  int32_t rows = 0, cols = 0;
  std::vector<Frame> frames;
};

// Hands out frames held in memory (luminance only: the mark lives there).
class MemorySource : public cinetra::FrameSource {
public:
  // The frames are borrowed, not copied, so the vector must outlive the source.
  explicit MemorySource(const std::vector<Frame>* frames) : m_frames(frames) {}
  int32_t readInfo(const std::string&, cinetra::FileInfo&) override { return 0; }
  // The path is ignored. Chroma format 0 tells the run that there are no chroma planes to handle.
  int32_t open(const std::string&, cinetra::RunState& state) override {
    state.chunkLength = kChunk;
    state.chromaFormat = 0;
    return 0;
  }
  int32_t read(cinetra::FrameVolume& v, int32_t first, int32_t count, bool) override {
    for (int32_t j = 0; j < count; ++j) {
      // A negative frame number turns into a huge size_t and is refused by the same test as one
      // past the end.
      const size_t n = size_t(first + j);
      if (n >= m_frames->size()) return -300;
      std::copy((*m_frames)[n].begin(), (*m_frames)[n].end(), v.frame(cinetra::FrameVolume::kY, j));
    }
    return 0;
  }
  int32_t lastFrame() const override { return int32_t(m_frames->size()) - 1; }
  void close() override {}

private:
  const std::vector<Frame>* m_frames;
};

// Writes marked frames over those already in the vector. It never grows the vector or a frame, so
// the caller has to size both beforehand.
class MemorySink : public cinetra::FrameSink {
public:
  explicit MemorySink(std::vector<Frame>* frames) : m_frames(frames) {}
  int32_t open(const std::string&, cinetra::RunState& state) override {
    state.chunkLength = kChunk;
    return 0;
  }
  int32_t write(const cinetra::FrameVolume& v, const cinetra::RunState& state) override {
    for (int32_t j = 0; j < state.chunkLength; ++j) {
      const size_t n = size_t(state.start + j);
      // A last chunk may reach past the end of the clip; its surplus frames are dropped.
      if (n >= m_frames->size()) break;
      const uint8_t* y = v.frame(cinetra::FrameVolume::kY, j);
      std::copy(y, y + v.frameBytes(), (*m_frames)[n].begin());
    }
    return 0;
  }
  void close() override {}

private:
  std::vector<Frame>* m_frames;
};

// Runs ffmpeg on the given arguments and prints its error text if it fails. The output name must
// come last, as the message quotes it.
bool ffmpeg(std::vector<std::string> args) {
  // -y is needed because the same file names are written again and again, and -nostdin keeps
  // ffmpeg from waiting for the terminal.
  args.insert(args.begin(), {wmtest::programOnPath("ffmpeg"), "-nostdin", "-hide_banner", "-loglevel", "error", "-y"});
  const wmtest::ProgramResult r = wmtest::runProgram(args, g_work);
  if (r.status != 0) std::fprintf(stderr, "video report: ffmpeg %s failed (%d): %s\n", args.back().c_str(), r.status,
                                  r.err.c_str());
  return r.status == 0;
}

// Splits a headerless file into frames by size alone: 144 x 176 makes 25344 bytes a frame. An
// incomplete frame at the end is dropped, and a file that cannot be opened gives an empty list.
std::vector<Frame> readGray(const std::string& name, int32_t rows, int32_t cols) {
  std::ifstream in(g_work + "/" + name, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t size = size_t(rows) * size_t(cols);
  std::vector<Frame> frames;
  for (size_t at = 0; at + size <= bytes.size(); at += size) frames.emplace_back(bytes.begin() + long(at), bytes.begin() + long(at + size));
  return frames;
}

void writeGray(const std::string& name, const std::vector<Frame>& frames) {
  std::ofstream out(g_work + "/" + name, std::ios::binary);
  for (const Frame& f : frames) out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
}

// Raw video has no header, so format, size and rate are stated, and they stand before -i because
// they describe the input. The size is width first. The file in.y is the one attack() writes.
std::vector<std::string> rawInput(const Clip& c) {
  return {"-f", "rawvideo", "-pix_fmt", "gray", "-s", std::to_string(c.cols) + "x" + std::to_string(c.rows), "-r", "25",
          "-i", "in.y"};
}

// Content made by an ffmpeg filter graph of lavfi (or a photograph read by
// ffmpeg), as luminance frames.
bool makeClip(Clip& c, int32_t frames, const std::vector<std::string>& input, const std::string& filter) {
  std::vector<std::string> args = input;
  if (!filter.empty()) args.insert(args.end(), {"-vf", filter});
  // Some inputs never end, such as a looped photograph or a generated pattern, so the frame count
  // is what stops ffmpeg.
  args.insert(args.end(), {"-frames:v", std::to_string(frames), "-f", "rawvideo", "-pix_fmt", "gray", "clip.y"});
  if (!ffmpeg(args)) return false;
  c.frames = readGray("clip.y", c.rows, c.cols);
  // A clip with too few frames is refused, so all clips in a run have the same length.
  return int32_t(c.frames.size()) == frames;
}

// Builds the list of test clips: generated patterns, moving windows over photographs and the
// tuning sample. A clip that ffmpeg cannot make is left out and the others are still used.
std::vector<Clip> makeClips(bool full, int32_t rows, int32_t cols, int32_t frames, const std::string& photos) {
  std::vector<Clip> clips;
  const std::string size = std::to_string(cols) + "x" + std::to_string(rows);
  auto lavfi = [&](const std::string& name, const std::string& graph, const std::string& source) {
    Clip c{name, "measured", source, rows, cols, {}};
    if (makeClip(c, frames, {"-f", "lavfi", "-i", graph}, "")) clips.push_back(std::move(c));
  };
  // A window of the clip's size moving over a photograph: real texture with
  // camera motion of 2 pixels right and 1 down a frame.
  auto pan = [&](const std::string& photo) {
    Clip c{"pan " + photo, "measured", "crop window moving over skimage's " + photo + ".png (python3-skimage)", rows, cols, {}};
    // n is ffmpeg's frame number, so the window starts at 16,8 and frame 10 is cut at 36,18.
    const std::string crop = "crop=" + std::to_string(cols) + ":" + std::to_string(rows) + ":'16+2*n':'8+n'";
    if (makeClip(c, frames, {"-loop", "1", "-i", photos + "/" + photo + ".png"}, crop)) clips.push_back(std::move(c));
  };
  lavfi("testsrc2", "testsrc2=size=" + size + ":rate=25", "ffmpeg lavfi testsrc2");
  lavfi("mandelbrot", "mandelbrot=size=" + size + ":rate=25", "ffmpeg lavfi mandelbrot (zooming)");
  if (full) lavfi("life", "life=size=" + size + ":rate=25:mold=10:ratio=0.5:seed=3:life_color=#e0e0e0:death_color=#202020,gblur=sigma=0.7", "ffmpeg lavfi life (softened)");
  pan("astronaut");
  if (full) {
    pan("coffee");
    pan("chelsea");
  }
  // The content the calibrated decision's constants were chosen on.
  Clip tune{"sample (tuning)", "tuning", "cinetra sample: generated moving texture", rows, cols, {}};
  tune.frames = cinetra::app::sampleFrames(rows, cols, frames, 1, 2, 7);
  clips.push_back(std::move(tune));
  return clips;
}

// Pools the squared error over all samples of all frames, so it is one figure for the clip and not
// a mean of frame values. If every sample differs by 1 the result is 48.13 dB. Equal clips would
// divide by zero and get 99 instead. b must have at least the frames and samples of a.
double psnr(const std::vector<Frame>& a, const std::vector<Frame>& b) {
  double se = 0.0, n = 0.0;
  for (size_t f = 0; f < a.size(); ++f)
    for (size_t i = 0; i < a[f].size(); ++i) {
      const double d = double(a[f][i]) - double(b[f][i]);
      se += d * d;
      n += 1.0;
    }
  return se > 0.0 ? 10.0 * std::log10(255.0 * 255.0 * n / se) : 99.0;
}

// The result of one detection run. When ok is false the other fields keep their defaults and say
// nothing about the clip.
struct Detection {
  bool ok = false;
  int32_t framesScored = 0, framesDetected = 0;
  double minScore = 0.0;
  cinetra::CalibratedDecision calibrated;
};

// Runs the detector over all frames with one key and returns both decisions from that single run:
// the count of frames past the fixed threshold, and the calibrated one.
Detection detect(const std::vector<Frame>& frames, int32_t rows, int32_t cols, int32_t key) {
  Detection d;
  MemorySource source(&frames);
  cinetra::DetectOptions options;
  options.threshold = kThreshold;
  options.threads = 1;
  options.calibrate = true;
  const cinetra::DetectOutcome o =
      cinetra::detectRange(source, "clip", cols, rows, 0, int32_t(frames.size()) - 1, key, options);
  if (o.code != 0) return d;
  d.ok = true;
  d.framesDetected = o.framesDetected;
  for (double v : o.results)
    if (v != 0.0) {
      ++d.framesScored;
      d.minScore = std::min(d.minScore, v);
    }
  d.calibrated = o.calibrated;
  return d;
}

// An attack: a name, its family and parameter, and what it does to frames.
struct Attack {
  // The family "none" passes frames on unchanged. Otherwise a dropEvery above 0 is used first,
  // then encode together with ext, and last filter.
  std::string family, value;
  // ffmpeg arguments after the raw input: a re-encoding to "coded.<ext>"
  // (decoded back afterwards), or a filter run straight to raw frames.
  std::vector<std::string> encode;
  // Forms the name of the coded file, from which ffmpeg picks the output format.
  std::string ext;
  // May contain the word SIZE, which attack() replaces by the clip's width and height.
  std::string filter;
  int32_t dropEvery = 0;  // frame drops: every n-th frame removed
};

// Builds the attack grid: 20 entries for the full report, and for the quick one a subset of 6 that
// has no blur.
std::vector<Attack> attacks(bool full) {
  std::vector<Attack> list;
  list.push_back({"none", "-", {}, "", "", 0});
  // Rates in Mbit/s. Peak rate and buffer follow the same number, so the buffer holds one second
  // of video at that rate.
  const std::vector<int> rates = full ? std::vector<int>{1, 2, 4, 8} : std::vector<int>{2};
  for (int mb : rates)
    list.push_back({"MPEG-2", std::to_string(mb) + " Mbit/s",
                    {"-c:v", "mpeg2video", "-b:v", std::to_string(mb) + "M", "-maxrate", std::to_string(mb) + "M",
                     "-bufsize", std::to_string(mb) + "M", "-g", "12", "-bf", "2"},
                    "m2v", "", 0});
  const std::vector<int> crfs = full ? std::vector<int>{18, 23, 28, 33} : std::vector<int>{23};
  for (int crf : crfs)
    list.push_back({"H.264", "CRF " + std::to_string(crf),
                    {"-c:v", "libx264", "-preset", "veryfast", "-crf", std::to_string(crf), "-pix_fmt", "yuv420p"},
                    "264", "", 0});
  // Percentages of the picture side. Dividing by 200 and doubling after trunc gives an even size:
  // 352 at 90 % is 158.4, cut to 158, so 316 pixels. A second scale step returns to the clip's
  // size, which the detector needs.
  const std::vector<int> scales = full ? std::vector<int>{50, 75, 90} : std::vector<int>{75};
  for (int s : scales)
    list.push_back({"scaling", std::to_string(s) + " % and back", {}, "",
                    "scale=trunc(iw*" + std::to_string(s) + "/200)*2:trunc(ih*" + std::to_string(s) +
                        "/200)*2:flags=bicubic,scale=SIZE:flags=bicubic",
                    0});
  const std::vector<std::string> lights = full ? std::vector<std::string>{"-0.15", "0.08", "0.15"} : std::vector<std::string>{"0.08"};
  for (const std::string& b : lights) list.push_back({"brightness", b, {}, "", "eq=brightness=" + b, 0});
  const std::vector<std::string> blurs = full ? std::vector<std::string>{"0.5", "1.0", "1.5"} : std::vector<std::string>{};
  for (const std::string& s : blurs) list.push_back({"blur", "sigma " + s, {}, "", "gblur=sigma=" + s, 0});
  const std::vector<int> drops = full ? std::vector<int>{10, 4} : std::vector<int>{10};
  for (int n : drops) list.push_back({"frame drops", "every " + std::to_string(n) + "th", {}, "", "", n});
  return list;
}

// Applies one attack to the marked frames and leaves the result in out. Returns false when ffmpeg
// fails or gives back no complete frame.
bool attack(const Clip& c, const std::vector<Frame>& marked, const Attack& a, std::vector<Frame>& out) {
  if (a.family == "none") {
    out = marked;
    return true;
  }
  if (a.dropEvery > 0) {
    out.clear();
    for (size_t i = 0; i < marked.size(); ++i)
      if ((i + 1) % size_t(a.dropEvery) != 0) out.push_back(marked[i]);
    return true;
  }
  writeGray("in.y", marked);
  std::vector<std::string> args = rawInput(c);
  if (!a.encode.empty()) {
    args.insert(args.end(), a.encode.begin(), a.encode.end());
    args.push_back("coded." + a.ext);
    if (!ffmpeg(args)) return false;
    // The coded file becomes the input of a second ffmpeg run, which decodes it to gray frames.
    args = {"-i", "coded." + a.ext};
  } else {
    std::string filter = a.filter;
    const size_t at = filter.find("SIZE");
    if (at != std::string::npos) filter.replace(at, 4, std::to_string(c.cols) + ":" + std::to_string(c.rows));
    args.insert(args.end(), {"-vf", filter});
  }
  args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "gray", "out.y"});
  if (!ffmpeg(args)) return false;
  out = readGray("out.y", c.rows, c.cols);
  // The frame count may differ from the input here, which is why the survival table prints the
  // size of the attacked clip.
  return !out.empty();
}

// Wrong keys: a fixed walk over nine-digit keys that never meets the mark's key.
std::vector<int32_t> wrongKeys(int count) {
  std::vector<int32_t> keys;
  // A fixed start value makes every run test the same keys, so tables from two runs can be
  // compared.
  uint32_t k = 123456791u;
  while (int(keys.size()) < count) {
    // The product may wrap around in 32 bits, which is defined for unsigned numbers and merely
    // part of the walk. The remainder keeps k between 100000000 and 999999999, which also fits an
    // int32_t.
    k = 100000000u + (k * 7919u + 104729u) % 900000000u;
    if (int32_t(k) != kMarkKey) keys.push_back(int32_t(k));
  }
  return keys;
}

}  // namespace

// Marks each clip, writes one survival row per attack using the right key, and then one alarm row
// each for the unmarked and marked clip using the wrong keys. Returns 2 for bad arguments, 3 when
// a table cannot be opened or a step failed, and 0 otherwise.
int main(int argc, char** argv) {
  bool full = false;
  int keys = -1;
  std::string survivalPath, alarmsPath, photos = "/usr/lib/python3/dist-packages/skimage/data";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--full") full = true;
    else if (a == "--quick") full = false;
    else if (a == "--work" && i + 1 < argc) g_work = argv[++i];
    else if (a == "--survival" && i + 1 < argc) survivalPath = argv[++i];
    else if (a == "--alarms" && i + 1 < argc) alarmsPath = argv[++i];
    else if (a == "--keys" && i + 1 < argc) keys = std::atoi(argv[++i]);
    else if (a == "--photos" && i + 1 < argc) photos = argv[++i];
    else {
      std::fprintf(stderr,
                   "usage: cinetra_video_report --quick|--full --work DIR --survival OUT --alarms OUT [--keys N] "
                   "[--photos DIR]\n");
      return 2;
    }
  }
  if (g_work.empty() || survivalPath.empty() || alarmsPath.empty()) return 2;
  // -1 stands for "not given", so an explicit --keys 0 is kept.
  if (keys < 0) keys = full ? 1000 : 50;
  // Both clip lengths are whole numbers of chunks: 36 frames are 3 chunks of 12 and 48 are 4.
  const int32_t rows = full ? 288 : 144, cols = full ? 352 : 176, frames = full ? 48 : 36;

  // Both tables are opened before the long work begins, so a wrong path shows at once.
  FILE* survival = std::fopen(survivalPath.c_str(), "w");
  FILE* alarms = std::fopen(alarmsPath.c_str(), "w");
  if (!survival || !alarms) return 3;
  std::fprintf(survival,
               "clip\torigin\tsource\tsize\tfamily\tattack\tpsnr\tframes\tframes_scored\tframes_detected\tspecified\t"
               "calibrated\tfalse_alarm\tmin_score\n");
  std::fprintf(alarms,
               "clip\torigin\tstate\tkeys\tframes\tspecified_found\tframes_scored\tframes_detected\tcalibrated_found\t"
               "calibrated_short\tmin_false_alarm\n");

  const std::vector<Clip> clips = makeClips(full, rows, cols, frames, photos);
  const std::vector<Attack> grid = attacks(full);
  const std::vector<int32_t> wrong = wrongKeys(keys);
  int failures = 0;
  for (const Clip& c : clips) {
    // The copy gives the sink frames of the right number and size to write over.
    std::vector<Frame> marked = c.frames;
    {
      MemorySource source(&c.frames);
      MemorySink sink(&marked);
      const cinetra::CastOutcome o =
          cinetra::castRange(source, sink, "clip", "marked", cols, rows, 0, int32_t(c.frames.size()) - 1, kMarkKey, kLevel);
      // Without a marked version there is nothing to compare, so the clip gets no rows, but the
      // run goes on and ends with exit code 3.
      if (o.code != 0) {
        std::fprintf(stderr, "video report: casting %s failed (%d)\n", c.name.c_str(), o.code);
        ++failures;
        continue;
      }
    }
    // Measured once, before any attack. It is the visibility of the mark alone, and the same value
    // stands in all survival rows of the clip.
    const double markPsnr = psnr(c.frames, marked);
    for (const Attack& a : grid) {
      std::vector<Frame> attacked;
      if (!attack(c, marked, a, attacked)) {
        ++failures;
        continue;
      }
      const Detection d = detect(attacked, rows, cols, kMarkKey);
      std::fprintf(survival, "%s\t%s\t%s\t%dx%d\t%s\t%s\t%.2f\t%zu\t%d\t%d\t%d\t%s\t%.3g\t%.2f\n", c.name.c_str(),
                   c.origin.c_str(), c.source.c_str(), cols, rows, a.family.c_str(), a.value.c_str(), markPsnr,
                   attacked.size(), d.framesScored, d.framesDetected, d.framesDetected > 0 ? 1 : 0,
                   d.ok ? d.calibrated.decision() : "error", d.calibrated.falseAlarm, d.minScore);
      // Flushed after each row, so finished rows are on disk if a later step breaks off the run.
      std::fflush(survival);
    }
    // No key tried here is the one in the clip, so every detection counted below is a false alarm,
    // in the marked clip as well as in the unmarked one.
    for (const bool isMarked : {false, true}) {
      const std::vector<Frame>& content = isMarked ? marked : c.frames;
      int specified = 0, calibrated = 0, tooShort = 0;
      long scored = 0, detected = 0;
      // Starts at 1 and can only fall, so the row shows the lowest false alarm value any of the
      // wrong keys reached.
      double minAlarm = 1.0;
      for (int32_t key : wrong) {
        const Detection d = detect(content, rows, cols, key);
        if (!d.ok) {
          ++failures;
          continue;
        }
        // Counts a key once, however many of its frames were detected; the two sums below count
        // the frames themselves.
        specified += d.framesDetected > 0;
        scored += d.framesScored;
        detected += d.framesDetected;
        calibrated += d.calibrated.kind == cinetra::CalibratedDecision::Kind::Found;
        tooShort += d.calibrated.kind == cinetra::CalibratedDecision::Kind::TooShort;
        minAlarm = std::min(minAlarm, d.calibrated.falseAlarm);
      }
      std::fprintf(alarms, "%s\t%s\t%s\t%zu\t%zu\t%d\t%ld\t%ld\t%d\t%d\t%.3g\n", c.name.c_str(), c.origin.c_str(),
                   isMarked ? "marked" : "unmarked", wrong.size(), content.size(), specified, scored, detected,
                   calibrated, tooShort, minAlarm);
      std::fflush(alarms);
    }
  }
  std::fclose(survival);
  std::fclose(alarms);
  return failures ? 3 : 0;
}
