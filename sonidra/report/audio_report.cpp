// Measures the audio marks for the robustness report: survival of the mark
// under an attack grid (codecs and filters run as the Debian programs a user
// has), its SNR, and the false alarms of the threshold test and of the
// calibrated decision over many wrong keys, by content kind and clip length.
// Writes one CSV row per measured cell; tables, plots and the regression
// bounds are drawn from it by render.py.
//
//   sonidra_audio_report --quick|--full --work DIR --csv OUT [--music FILE.ogg]...
#include "sonidra.h"
#include "sonidra/engine/calibration.h"
#include "sonidra/mpeg/mpeg_audio.h"

#include <testing/run_program.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Clips are held at this rate throughout, and durations in seconds become sample counts by
// multiplying with it. The ffmpeg and sox argument lists spell the same rate as the text 44100, so
// they have to change together with this constant.
constexpr int kRate = 44100;
constexpr int32_t kMarkKey = 4242;
constexpr double kThreshold = 0.6;  // the threshold test's default

// An empty samples vector stands for content that could not be produced, for instance when
// espeak-ng or ffmpeg fails; main skips such a clip and does not measure it.
struct Clip {
  std::string kind;     // music, speech, noise, tone-music
  std::string source;   // where it comes from
  std::vector<int16_t> samples;  // mono, 44.1 kHz
};

// Serves as a path prefix here, while main also makes the same folder the current directory. The
// functions mix both spellings, so g_work + "/a.wav" and plain a.wav must name the same file.
std::string g_work;
// Opened by main before the first call of row. It stays null in tuning mode, where tune writes to
// a file of its own.
FILE* g_csv = nullptr;

// Runs the program inside g_work, which lets callers pass bare file names. A nonzero status is
// reported on stderr and returned as false; the callers turn that into an empty sample vector, so
// one failed tool does not stop the whole report.
bool run(std::vector<std::string> argv) {
  const std::string name = argv[0];
  argv[0] = wmtest::programOnPath(name);
  const wmtest::ProgramResult r = wmtest::runProgram(argv, g_work);
  if (r.status != 0) std::fprintf(stderr, "audio report: %s failed (%d): %s\n", name.c_str(), r.status, r.err.c_str());
  return r.status == 0;
}

// Limits the value before rounding, because converting an out-of-range number to 16 bits would not
// keep its sign or size. The range is symmetric, so -32768 is never produced: 40000.0 becomes
// 32767 and -40000.0 becomes -32767.
int16_t clamp16(double v) { return static_cast<int16_t>(std::lround(std::clamp(v, -32767.0, 32767.0))); }

// Builds the AudioFile by hand for the library's own writer: mono, two bytes per sample, with
// remaining counted in samples, not bytes. Two seconds at the default rate give 88200.
void writeWav(const std::string& path, const std::vector<int16_t>& s, int rate = kRate) {
  AudioFile out;
  // Clears the fields that are not assigned below, which would otherwise hold whatever was on the
  // stack.
  std::memset(&out, 0, sizeof out);
  out.stream = std::fopen(path.c_str(), "wb");
  if (!out.stream) return;
  out.rate = rate;
  out.sampleSize = 2;
  out.encoding = SONIDRA_ENC_SIGNED;
  out.channels = 1;
  out.remaining = static_cast<int32_t>(s.size());
  wavwritehdr(&out);
  rawwrite(&out, s.data(), static_cast<int>(s.size()));
  std::fclose(out.stream);
}

// An empty result means failure: samples already loaded when an error occurs are dropped, so
// callers never measure part of a file.
std::vector<int16_t> readWav(const std::string& path) {
  AudioFile in;
  std::memset(&in, 0, sizeof in);
  std::snprintf(in.path, sizeof in.path, "%s", path.c_str());
  std::vector<int16_t> s;
  int channels = 1;
  if (sonidra::loadSamples(in, s, channels) != 0) s.clear();
  return s;
}

// Any file ffmpeg can read, as mono 44.1 kHz 16-bit samples.
std::vector<int16_t> decodeAny(const std::string& path) {
  // One fixed name is reused by each call. That works because the samples are read into memory
  // before the function returns.
  const std::string wav = g_work + "/decoded.wav";
  // The -y switch is needed since decoded.wav is still there from the previous call. The remaining
  // options fix the channel count, rate and sample format that the rest of the program assumes.
  if (!run({"ffmpeg", "-v", "error", "-y", "-i", path, "-ac", "1", "-ar", "44100", "-c:a", "pcm_s16le", wav})) return {};
  return readWav(wav);
}

// ---- content ---------------------------------------------------------------

// Tonal music: a chord progression of plucked notes with harmonics over a
// bass line and a light beat; the kind of content whose long tones correlate
// with the low-pass key sequences.
std::vector<int16_t> synthMusic(double seconds, unsigned seed) {
  // The seed decides the whole clip. Note choice, beat and noise draw from this one generator in
  // turn, so adding or moving a draw changes everything after it.
  std::mt19937 rng(seed);
  const size_t n = static_cast<size_t>(seconds * kRate);
  std::vector<double> x(n, 0.0);
  const double roots[] = {0, 5, 7, 3, 8, 10, 2};
  const double twoPi = 6.283185307179586;
  // The remainder gives steps of 0.25, 0.5 or 0.75 s. Seed 101 leaves 2, so its notes start 0.75 s
  // apart.
  const double noteLen = 0.25 + 0.25 * (seed % 3);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (double t0 = 0.0; t0 < seconds; t0 += noteLen) {
    // Eight notes share one root. With seed 101 a bar lasts 6 s; bar 0 takes roots[101 % 7] =
    // roots[3], which is 3 semitones, and bar 1 takes roots[4], which is 8.
    const int bar = static_cast<int>(t0 / (noteLen * 8));
    const double root = roots[(bar + seed) % 7];
    const double semis[] = {0, 4, 7, 12, 16};
    // Equal-tempered pitch above 220 Hz: root 3 with chord step 12 gives 220 * 2^(15/12), about
    // 523 Hz.
    const double f = 220.0 * std::pow(2.0, (root + semis[rng() % 5]) / 12.0);
    const size_t a = static_cast<size_t>(t0 * kRate);
    // A note rings for two and a half steps, so up to three overlap. The subtraction is unsigned
    // and relies on a not exceeding n, which holds because t0 stays below seconds; the minimum
    // then stops the last notes at the end of the buffer.
    const size_t len = std::min(n - a, static_cast<size_t>(noteLen * 2.5 * kRate));
    for (size_t i = 0; i < len; ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double env = std::exp(-3.0 * t);
      x[a + i] += 0.18 * env * (std::sin(twoPi * f * t) + 0.5 * std::sin(twoPi * 2 * f * t) + 0.25 * std::sin(twoPi * 3 * f * t));
      // The bass runs two octaves below the note and decays more slowly than the harmonics, so it
      // carries the long tones.
      x[a + i] += 0.12 * std::sin(twoPi * f / 4 * t) * std::exp(-1.0 * t);
    }
    // About half of the notes get a noise burst of at most 4000 samples, roughly 91 ms. Its
    // envelope has fallen to about 0.001 by then, so the cut-off makes no audible click.
    if (u(rng) < 0.5) {
      for (size_t i = 0; i < std::min<size_t>(n - a, 4000); ++i) x[a + i] += 0.15 * (u(rng) * 2 - 1) * std::exp(-static_cast<double>(i) / 600.0);
    }
  }
  std::vector<int16_t> s(n);
  // One note reaches at most 0.18 * 1.75 + 0.12 + 0.15 = 0.585, so three overlapping notes stay
  // below about 21060 after scaling and the limiter is not reached.
  for (size_t i = 0; i < n; ++i) s[i] = clamp16(x[i] * 12000.0);
  return s;
}

// Shapes white Gaussian noise into an approximately pink spectrum by summing three one-pole
// low-pass filters of different speed and a little of the unfiltered input. Gaussian values have
// no upper bound, so the limiter in clamp16 matters here.
std::vector<int16_t> pinkNoise(double seconds, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> g(0.0, 1.0);
  const size_t n = static_cast<size_t>(seconds * kRate);
  std::vector<int16_t> s(n);
  double b0 = 0, b1 = 0, b2 = 0;
  for (size_t i = 0; i < n; ++i) {
    const double w = g(rng);
    // The three states carry over from sample to sample and start at zero. The slowest has a
    // memory of about 1 / (1 - 0.99765) = 425 samples, so the lowest frequencies build up over the
    // first few hundredths of a second.
    b0 = 0.99765 * b0 + w * 0.0990460;
    b1 = 0.96300 * b1 + w * 0.2965164;
    b2 = 0.57000 * b2 + w * 1.0526913;
    s[i] = clamp16((b0 + b1 + b2 + w * 0.1848) * 2500.0);
  }
  return s;
}

// Speech with pauses: espeak-ng reads sentences, with silence between them.
std::vector<int16_t> speech(const std::string& text, const std::string& voice, double seconds) {
  const std::string raw = g_work + "/speech.wav";
  if (!run({"espeak-ng", "-v", voice, "-g", "12", "-w", raw, text})) return {};
  // The synthesizer picks its own sample rate, so its file goes through ffmpeg to reach the common
  // one.
  std::vector<int16_t> s = decodeAny(raw);
  // Without this return the loop below would build a clip of nothing but pauses from a failed
  // reading.
  if (s.empty()) return s;
  std::vector<int16_t> out;
  const size_t n = static_cast<size_t>(seconds * kRate);
  // Repeats reading and pause until the length is reached, then cuts off the surplus. A 5 s
  // reading takes 5.8 s a round, so 30 s needs six rounds, 34.8 s, of which the last 4.8 s are
  // dropped.
  while (out.size() < n) {
    out.insert(out.end(), s.begin(), s.end());
    out.insert(out.end(), static_cast<size_t>(0.8 * kRate), 0);  // a pause
  }
  out.resize(n);
  return out;
}

// Both ends are limited to the clip, so a start past the end gives an empty vector and a request
// that runs over the end gives a shorter one; nothing is padded.
std::vector<int16_t> excerpt(const std::vector<int16_t>& s, double start, double seconds) {
  const size_t a = std::min(s.size(), static_cast<size_t>(start * kRate));
  const size_t b = std::min(s.size(), a + static_cast<size_t>(seconds * kRate));
  return std::vector<int16_t>(s.begin() + a, s.begin() + b);
}

// ---- marking and measuring ---------------------------------------------------

void writeParameterFile(int strength) {
  // The stream is a temporary, closed at the end of the statement, so the file is complete on disk
  // before cast goes on to allcast. It keeps the strength of the latest cast until the next one
  // overwrites it.
  std::ofstream(g_work + "/sonidra.par") << strength << " 6 32768\n";
}

std::vector<int16_t> cast(const std::vector<int16_t>& s, int strength) {
  writeParameterFile(strength);
  writeWav(g_work + "/in.wav", s);
  AudioFile in, out;
  std::memset(&in, 0, sizeof in);
  std::memset(&out, 0, sizeof out);
  // Bare names, resolved against the current directory; main must have changed to the work folder
  // before the first cast.
  std::strcpy(in.path, "in.wav");
  std::strcpy(out.path, "marked.wav");
  WatermarkParams p;
  std::memset(&p, 0, sizeof p);
  p.key = kMarkKey;
  p.lowpassMeasure = 1;
  p.strength = strength;
  p.threshold = kThreshold;
  p.message[0] = 2;
  const int rc = allcast(&in, &out, p);
  if (rc != 0) {
    std::fprintf(stderr, "audio report: cast failed (%d)\n", rc);
    return {};
  }
  return readWav(g_work + "/marked.wav");
}

// Treats a as the signal and the difference from it as the noise, over the length both share. An
// amplitude of 1000 with a constant difference of 10 gives 10 * log10(1000000 / 100) = 40 dB.
// Identical input would divide by zero, so 999 stands for no difference.
double snrDb(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  double sig = 0, err = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    sig += double(a[i]) * a[i];
    const double d = double(b[i]) - a[i];
    err += d * d;
  }
  return err > 0 ? 10 * std::log10(sig / err) : 999.0;
}

// Two verdicts on the same samples: statistic and spec belong to the threshold test, cal to the
// calibrated decision.
struct Outcome {
  double statistic = 0;
  bool spec = false;
  sonidra::CalibratedDecision cal;
};

// Scores a single key both ways. The comparison is strict, so a statistic exactly at the threshold
// counts as not found, as it does in main's false-alarm loop. The view only points into s.
Outcome measure(const std::vector<int16_t>& s, int strength, int level, int32_t key) {
  Outcome o;
  sonidra::FindSettings settings;
  settings.strength = strength;
  settings.level = level;
  sonidra::AudioView view{s.data(), static_cast<int64_t>(s.size()), 1};
  o.statistic = sonidra::statisticsForKeys(view, settings, {key}).front();
  o.spec = o.statistic > kThreshold;
  o.cal = sonidra::calibrate(view, settings, key);
  return o;
}

// CSV: section,content,strength,level,attack,value,tests,spec_found,cal_found,cal_short,mean_statistic,extra
void row(const std::string& section, const std::string& content, int strength, int level, const std::string& attack,
         const std::string& value, int tests, int spec, int cal, int tooShort, double meanS, double extra) {
  // The argument order follows the header line written in main; change both together. What extra
  // means depends on the section: the SNR in dB for snr, the decision's false-alarm estimate for
  // survival, and the smallest such estimate for the false-alarm sections.
  std::fprintf(g_csv, "%s,%s,%d,%d,%s,%s,%d,%d,%d,%d,%.6g,%.6g\n", section.c_str(), content.c_str(), strength, level,
               attack.c_str(), value.c_str(), tests, spec, cal, tooShort, meanS, extra);
  // Flushing after each row keeps the finished cells of a long run when a later step ends it
  // early.
  std::fflush(g_csv);
}

// ---- attacks -----------------------------------------------------------------

std::vector<int16_t> through(const std::vector<int16_t>& s, const std::vector<std::string>& encode,
                             const std::string& encoded) {
  // The name a.wav is an agreement with the callers, whose encoder commands read it; encoded must
  // be the name the same command writes.
  writeWav(g_work + "/a.wav", s);
  if (!run(encode)) return {};
  return decodeAny(g_work + "/" + encoded);
}

// Effects follow the output name, as sox expects. The result is read without conversion, so an
// effect chain that changes the rate has to end by returning to 44100.
std::vector<int16_t> sox(const std::vector<int16_t>& s, std::vector<std::string> effect) {
  writeWav(g_work + "/a.wav", s);
  std::vector<std::string> argv = {"sox", "a.wav", "-b", "16", "b.wav"};
  argv.insert(argv.end(), effect.begin(), effect.end());
  if (!run(argv)) return {};
  return readWav(g_work + "/b.wav");
}

// Derives the noise level from the mean square of the whole clip: an RMS of 3000 at 20 dB gives a
// standard deviation of 3000 / 10 = 300. Quiet passages therefore have a lower local SNR than the
// one asked for.
std::vector<int16_t> addNoise(const std::vector<int16_t>& s, double snr, unsigned seed) {
  double power = 0;
  for (int16_t v : s) power += double(v) * v;
  // The lower limit of 1 avoids a division by zero for an empty clip.
  power /= static_cast<double>(std::max<size_t>(1, s.size()));
  const double sd = std::sqrt(power / std::pow(10.0, snr / 10.0));
  std::mt19937 rng(seed);
  std::normal_distribution<double> g(0.0, sd);
  std::vector<int16_t> out(s.size());
  for (size_t i = 0; i < s.size(); ++i) out[i] = clamp16(s[i] + g(rng));
  return out;
}

// One cell of the grid. The value stays text because it goes both into the CSV and into a tool's
// argument list; functions that need a number convert it themselves. An empty result from apply
// means the attack could not be carried out.
struct Attack {
  std::string name, value;
  std::vector<int16_t> (*apply)(const std::vector<int16_t>&, const std::string&);
};

std::vector<int16_t> mp3(const std::vector<int16_t>& s, const std::string& kbps) {
  return through(s, {"lame", "--silent", "-b", kbps, "a.wav", "a.mp3"}, "a.mp3");
}
std::vector<int16_t> mp2(const std::vector<int16_t>& s, const std::string& kbps) {
  return through(s, {"twolame", "--quiet", "-b", kbps, "a.wav", "a.mp2"}, "a.mp2");
}
std::vector<int16_t> aac(const std::vector<int16_t>& s, const std::string& kbps) {
  // ffmpeg takes this rate in bits per second, hence the added k, whereas lame and twolame take
  // kilobits directly.
  return through(s, {"ffmpeg", "-v", "error", "-y", "-i", "a.wav", "-c:a", "aac", "-b:a", kbps + "k", "a.m4a"}, "a.m4a");
}
std::vector<int16_t> resample(const std::vector<int16_t>& s, const std::string& rate) {
  // Converts to the other rate and back. Going through 22050 removes what lies above about 11 kHz,
  // while 48000 leaves the band intact and only adds two interpolations.
  return sox(s, {"rate", rate, "rate", "44100"});
}
std::vector<int16_t> lowpass(const std::vector<int16_t>& s, const std::string& hz) { return sox(s, {"lowpass", hz}); }
std::vector<int16_t> highpass(const std::vector<int16_t>& s, const std::string& hz) { return sox(s, {"highpass", hz}); }
// The fixed seed gives repeated runs the same noise, and the SNR steps differ in its scale, not
// its pattern.
std::vector<int16_t> noise(const std::vector<int16_t>& s, const std::string& snr) { return addNoise(s, std::stod(snr), 7); }
// Speed shifts pitch and duration together, so 30 s at 1.05 last about 28.6 s; the tempo attack
// below changes the duration but keeps the pitch.
std::vector<int16_t> speed(const std::vector<int16_t>& s, const std::string& f) { return sox(s, {"speed", f, "rate", "44100"}); }
std::vector<int16_t> tempo(const std::vector<int16_t>& s, const std::string& f) { return sox(s, {"tempo", f}); }
// Starts 1.3 s in, so the detector does not get the clip's beginning. The 30 s cut of a 30 s clip
// is therefore only 28.7 s long.
std::vector<int16_t> cutTo(const std::vector<int16_t>& s, const std::string& secs) { return excerpt(s, 1.3, std::stod(secs)); }
std::vector<int16_t> none(const std::vector<int16_t>& s, const std::string&) { return s; }

// MPEG input as `sonidra find` reads it: encoded by the library's own MPEG
// writer (TwoLAME for layer II, LAME for layer III, mono) and decoded by the
// same decoder the find uses.
std::vector<int16_t> mpegInput(const std::vector<int16_t>& s, int layer, const std::string& kbps) {
  // Bit-rate indexes of MPEG-1 layers II and III.
  const int index = layer == 2 ? (kbps == "128" ? 8 : kbps == "192" ? 10 : 12) : (kbps == "128" ? 9 : kbps == "192" ? 11 : 13);
  // Mode 3 is single channel, matching the mono samples written below.
  StreamHeader h{};
  h.version = 1;
  h.layer = layer;
  h.bitrateIndex = index;
  h.mode = 3;
  {
    // The inner block closes the stream before writempeg opens the file; otherwise the last
    // buffered samples could still be missing from it.
    std::ofstream pcm(g_work + "/mpeg-in.pcm", std::ios::binary);
    pcm.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size() * sizeof(int16_t)));
  }
  const std::string name = layer == 2 ? "input.mp2" : "input.mp3";
  if (writempeg(&h, layer == 3 ? 2 : 1, -1, "mpeg-in.pcm", name.c_str()) != 0) {
    std::fprintf(stderr, "audio report: encoding %s failed\n", name.c_str());
    return {};
  }
  AudioFile in;
  std::memset(&in, 0, sizeof in);
  std::snprintf(in.path, sizeof in.path, "%s", name.c_str());
  std::vector<int16_t> out;
  int channels = 1;
  // The samples are later viewed as mono, so any other channel count is treated as a failed
  // decode.
  if (sonidra::loadSamples(in, out, channels) != 0 || channels != 1) out.clear();
  return out;
}
std::vector<int16_t> mp2Input(const std::vector<int16_t>& s, const std::string& kbps) { return mpegInput(s, 2, kbps); }
std::vector<int16_t> mp3Input(const std::vector<int16_t>& s, const std::string& kbps) { return mpegInput(s, 3, kbps); }

// Tuning data for the decision's constants, on content the report does not
// measure: every wrong key's and the right key's S and the false-alarm
// estimates without and with the spread margin, per clip, length and level.
int tune(const std::string& csv) {
  // Returns 3 when the output cannot be opened and 0 at the end; main passes this on as the exit
  // status.
  FILE* f = std::fopen(csv.c_str(), "w");
  if (!f) return 3;
  std::fprintf(f, "content,length,level,attack,key,statistic,windows,p0,p1,p2\n");
  std::vector<Clip> clips = {{"music", "tune chords 1", synthMusic(30, 1)},
                             {"music", "tune chords 2", synthMusic(30, 2)},
                             {"music", "tune chords 3", synthMusic(30, 3)},
                             {"noise", "tune noise 11", pinkNoise(30, 11)},
                             {"speech", "tune speech", speech("Every morning the train leaves at seven. "
                                                              "Nobody knows where the blue box went.", "en-us", 30)}};
  // The rules differ only in spreadMargin, and their order gives the columns p0, p1 and p2.
  sonidra::DecisionRule margins[3];
  margins[0].spreadMargin = 0.0;
  margins[1].spreadMargin = 1.0;
  margins[2].spreadMargin = 2.0;
  for (const Clip& clip : clips) {
    const std::vector<int16_t> marked = cast(clip.samples, 7);
    const std::vector<std::pair<std::string, std::vector<int16_t>>> versions = {
        {"unmarked", clip.samples}, {"none", marked}, {"mp3-128", mp3(marked, "128")}, {"noise-20", addNoise(marked, 20, 3)}};
    for (double len : {3.0, 5.0, 10.0, 20.0}) {
      for (int level : {1, 4}) {
        for (const auto& [name, audio] : versions) {
          const std::vector<int16_t> part = excerpt(audio, 2.0, len);
          // The order of this list matters: reference keys first, then the mark's key, then 100
          // wrong ones. The scores come back in the same order, and the code below separates them
          // by position.
          std::vector<int32_t> keys = sonidra::referenceKeys(sonidra::kReferenceKeys, kMarkKey);
          keys.push_back(kMarkKey);
          for (int k = 0; k < 100; ++k) keys.push_back(static_cast<int32_t>(5000011 + 104729 * k));
          sonidra::FindSettings settings;
          settings.level = level;
          settings.whiten = true;
          int windows = 0;
          sonidra::AudioView view{part.data(), static_cast<int64_t>(part.size()), 1};
          const std::vector<double> scores = sonidra::statisticsForKeys(view, settings, keys, &windows);
          const std::vector<double> reference(scores.begin(), scores.begin() + sonidra::kReferenceKeys);
          for (size_t k = sonidra::kReferenceKeys; k < scores.size(); ++k) {
            const bool right = keys[k] == kMarkKey;
            // Wrong keys are recorded only for the unmarked clip and the unattacked marked one;
            // the other two versions add just the right key. Each length and level thus gives 101
            // + 101 + 1 + 1 = 204 rows per clip.
            if (!right && name != "unmarked" && name != "none") continue;
            double p[3];
            // The decision gets a fixed 99 here in place of the measured window count, which is
            // logged in its own column; only the false-alarm estimate is taken from the result.
            for (int m = 0; m < 3; ++m) p[m] = sonidra::decide(scores[k], reference, 99, margins[m]).falseAlarm;
            std::fprintf(f, "%s,%g,%d,%s,%s,%.6f,%d,%.4g,%.4g,%.4g\n", clip.source.c_str(), len, level, name.c_str(),
                         right ? "right" : "wrong", scores[k], windows, p[0], p[1], p[2]);
          }
        }
      }
    }
    std::fflush(f);
  }
  std::fclose(f);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Without a mode switch the run is quick, and the later of --quick and --full wins. Exit status
  // 2 means wrong usage, 3 a run that could not be carried out.
  bool full = false, tuning = false;
  std::string csv;
  std::vector<std::string> music;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--full") full = true;
    else if (a == "--quick") full = false;
    else if (a == "--tune") tuning = true;
    else if (a == "--work" && i + 1 < argc) g_work = argv[++i];
    else if (a == "--csv" && i + 1 < argc) csv = argv[++i];
    else if (a == "--music" && i + 1 < argc) music.push_back(argv[++i]);
    else {
      // An option that lacks its value also ends up here, since the branches above require a
      // following argument.
      std::fprintf(stderr, "usage: sonidra_audio_report --quick|--full --work DIR --csv OUT [--music FILE]...\n");
      return 2;
    }
  }
  if (g_work.empty() || csv.empty()) return 2;
  if (tuning) {
    if (chdir(g_work.c_str()) != 0) return 3;
    Init_dll(nullptr, nullptr, g_work.c_str(), nullptr);
    return tune(csv);
  }
  // Opened before the change of directory, so a relative path is taken from the caller's folder.
  // In tuning mode the file is opened after the change.
  g_csv = std::fopen(csv.c_str(), "w");
  if (!g_csv) return 3;
  std::fprintf(g_csv, "section,content,strength,level,attack,value,tests,spec_found,cal_found,cal_short,mean_statistic,extra\n");
  if (chdir(g_work.c_str()) != 0) return 3;
  Init_dll(nullptr, nullptr, g_work.c_str(), nullptr);

  // Measurement content. The decision's constants were tuned on other seeds
  // (music 1..3, noise 11..13) and another text; none of these was used.
  const double length = full ? 30.0 : 12.0;
  std::vector<Clip> clips;
  clips.push_back({"music", "generated chords (seed 101)", synthMusic(length, 101)});
  if (full) {
    clips.push_back({"noise", "generated pink noise (seed 111)", pinkNoise(length, 111)});
    clips.push_back({"speech", "espeak-ng en with pauses",
                     speech("The quick brown fox jumps over the lazy dog. Measure twice, cut once. "
                            "A watermark should survive what a listener does to the sound.",
                            "en", length)});
    for (const std::string& m : music) {
      // The excerpt begins 20 s in, so a recording must be longer than length + 20 = 50 s. Shorter
      // or undecodable files are left out without ending the run.
      std::vector<int16_t> s = decodeAny(m);
      if (s.size() > static_cast<size_t>((length + 20) * kRate))
        clips.push_back({"music", m.substr(m.find_last_of('/') + 1), excerpt(s, 20.0, length)});
    }
  }

  const std::vector<int> strengths = full ? std::vector<int>{3, 7, 15} : std::vector<int>{7};
  const std::vector<int> levels = {1, 4};
  std::vector<Attack> attacks = {{"none", "-", none}, {"mp3", "128", mp3}, {"noise", "20", noise}, {"cut", "2", cutTo}, {"cut", "5", cutTo},
                                 {"mp2-input", "192", mp2Input}, {"mp3-input", "128", mp3Input}};
  if (full) {
    // Replaces the quick list instead of extending it, so an attack wanted in both modes must
    // appear in both places.
    attacks = {{"none", "-", none}};
    for (const char* b : {"64", "96", "128", "192", "320"}) attacks.push_back({"mp3", b, mp3});
    // Layer II's mono bit rates stop at 192 kbit/s.
    for (const char* b : {"96", "128", "192"}) attacks.push_back({"mp2", b, mp2});
    // mpegInput knows the bit rates 128 and 192 by name and maps any other text to one further
    // index. A new rate here needs its index there first.
    for (const char* b : {"128", "192"}) attacks.push_back({"mp2-input", b, mp2Input});
    for (const char* b : {"128", "192"}) attacks.push_back({"mp3-input", b, mp3Input});
    for (const char* b : {"64", "128", "192"}) attacks.push_back({"aac", b, aac});
    for (const char* r : {"22050", "32000", "48000"}) attacks.push_back({"resample", r, resample});
    for (const char* f : {"2000", "4000", "8000"}) attacks.push_back({"lowpass", f, lowpass});
    for (const char* f : {"100", "300", "1000"}) attacks.push_back({"highpass", f, highpass});
    for (const char* d : {"40", "30", "20", "10"}) attacks.push_back({"noise", d, noise});
    // The strength filter in the loop below compares these texts, so renaming "10" here, or "128"
    // and "20" in their lists, would silently drop that attack for strengths 3 and 15.
    for (const char* c : {"2", "3", "5", "10", "30"}) attacks.push_back({"cut", c, cutTo});
    for (const char* f : {"0.99", "1.01", "1.05"}) attacks.push_back({"speed", f, speed});
    for (const char* f : {"0.98", "1.02"}) attacks.push_back({"tempo", f, tempo});
  }

  std::fprintf(stderr, "audio report: %zu clips, %zu attacks\n", clips.size(), attacks.size());
  for (const Clip& clip : clips) {
    if (clip.samples.empty()) continue;
    for (int strength : strengths) {
      // Attacks may fail and are recorded as such, but without a marked clip there is nothing to
      // attack, so a failed cast ends the run.
      const std::vector<int16_t> marked = cast(clip.samples, strength);
      if (marked.empty()) return 3;
      row("snr", clip.kind + ": " + clip.source, strength, 0, "-", "-", 1, 0, 0, 0, 0, snrDb(clip.samples, marked));
      for (const Attack& a : attacks) {
        // Other strengths than the default: the main attacks only.
        if (strength != 7 && !(a.name == "none" || (a.name == "mp3" && a.value == "128") ||
                               (a.name == "noise" && a.value == "20") || (a.name == "cut" && a.value == "10")))
          continue;
        // Applied once per strength, so both levels are measured on identical samples.
        const std::vector<int16_t> attacked = a.apply(marked, a.value);
        for (int level : levels) {
          if (attacked.empty()) {
            // Zero tests mark a cell that could not be measured, which keeps it apart from a mark
            // that was tested and not found.
            row("survival", clip.kind + ": " + clip.source, strength, level, a.name, a.value, 0, 0, 0, 0, 0, 0);
            continue;
          }
          const Outcome o = measure(attacked, strength, level, kMarkKey);
          row("survival", clip.kind + ": " + clip.source, strength, level, a.name, a.value, 1, o.spec ? 1 : 0,
              o.cal.kind == sonidra::CalibratedDecision::Kind::Found ? 1 : 0,
              o.cal.kind == sonidra::CalibratedDecision::Kind::TooShort ? 1 : 0, o.statistic, o.cal.falseAlarm);
        }
      }
    }
  }

  // False alarms: many wrong keys on unmarked and marked content, by length.
  const int wrongKeys = full ? 1000 : 200;
  const std::vector<double> lengths = full ? std::vector<double>{2, 3, 5, 10, 30} : std::vector<double>{2, 10};
  for (const Clip& clip : clips) {
    if (clip.samples.empty()) continue;
    const std::vector<int16_t> marked = cast(clip.samples, 7);
    for (int markedCase = 0; markedCase < 2; ++markedCase) {
      const std::vector<int16_t>& base = markedCase ? marked : clip.samples;
      for (double len : lengths) {
        // Also keeps length - len from going negative in the start position below.
        if (len > length) continue;
        // Starts at 1.3 s where there is room and earlier where there is not: 10 s out of 12 start
        // at 1.3, 30 s out of 30 start at 0.
        const std::vector<int16_t> plainPart = excerpt(base, std::min(1.3, length - len), len);
        // MPEG input: the excerpt as `sonidra find` reads an MP2 (192 kbit/s)
        // or MP3 (128 kbit/s) file; at one length of each grid.
        std::vector<std::pair<std::string, std::vector<int16_t>>> inputs = {{"", plainPart}};
        if (len == 10) {
          inputs.push_back({" (MP2 192 input)", mp2Input(plainPart, "192")});
          inputs.push_back({" (MP3 128 input)", mp3Input(plainPart, "128")});
        }
        for (const auto& [inputLabel, part] : inputs) {
          for (int level : levels) {
            if (part.empty()) return 3;
            std::vector<int32_t> keys = sonidra::referenceKeys(sonidra::kReferenceKeys, kMarkKey);
            // Wrong keys: a spread distinct from the reference keys and the mark's key.
            std::vector<int32_t> wrong;
            // Counts accepted keys rather than steps, so skipping the mark's key would not lower
            // the number of tests. The last of 1000 keys is 1000003 + 7919 * 999 = 8911084, well
            // inside 32 bits.
            for (int k = 0; static_cast<int>(wrong.size()) < wrongKeys; ++k) {
              const int32_t key = static_cast<int32_t>(1000003 + 7919 * k);
              if (key != kMarkKey) wrong.push_back(key);
            }
            keys.insert(keys.end(), wrong.begin(), wrong.end());
            sonidra::FindSettings settings;
            settings.level = level;
            int windows = 0;
            sonidra::AudioView view{part.data(), static_cast<int64_t>(part.size()), 1};
            // The threshold test's S (plain) and the calibrated decision's (whitened).
            const std::vector<double> plain = sonidra::statisticsForKeys(view, settings, wrong);
            // Switched on only after the plain scores are taken; moved further up, it would whiten
            // the threshold test's scores too.
            settings.whiten = true;
            const std::vector<double> scores = sonidra::statisticsForKeys(view, settings, keys, &windows);
            const std::vector<double> reference(scores.begin(), scores.begin() + sonidra::kReferenceKeys);
            int spec = 0, cal = 0, tooShort = 0;
            // worst starts at the highest possible probability and keeps the smallest estimate any
            // wrong key received, which is the one closest to a false acceptance.
            double sum = 0, worst = 1.0;
            for (size_t k = sonidra::kReferenceKeys; k < scores.size(); ++k) {
              // plain holds only the wrong keys while scores begins with the reference keys, so
              // the same key sits kReferenceKeys places earlier here.
              const double s = plain[k - sonidra::kReferenceKeys];
              sum += s;
              if (s > kThreshold) ++spec;
              const sonidra::CalibratedDecision d = sonidra::decide(scores[k], reference, windows);
              if (d.kind == sonidra::CalibratedDecision::Kind::Found) ++cal;
              if (d.kind == sonidra::CalibratedDecision::Kind::TooShort) ++tooShort;
              worst = std::min(worst, d.falseAlarm);
            }
            char value[32];
            std::snprintf(value, sizeof value, "%g", len);
            // The sum covers exactly wrongKeys entries, which makes the quotient the mean of the
            // plain statistic. Strength is reported as 7 for unmarked rows as well, so both cases
            // line up in the table.
            row(markedCase ? "falsealarm-marked" : "falsealarm-unmarked", clip.kind + ": " + clip.source + inputLabel, 7, level,
                "length", value, wrongKeys, spec, cal, tooShort, sum / wrongKeys, worst);
          }
        }
      }
    }
  }
  std::fclose(g_csv);
  return 0;
}
