/*
 * Turns cast and find requests into the engine's descriptor and parameter structs, runs allcast or
 * allfind on them, and shapes the outcome into report text and file names. Both requests take the
 * same route: paths go into zeroed descriptors, the raw format is applied where the input is not
 * WAV, and baseParams supplies the settings to which the caller adds the message mode. A negative
 * result is an error code throughout, and 1 means a mark was found.
 */
#include "sonidra/app/shell.h"

#include <cstdio>
#include <cstring>

#include "cmdline/calibrated.h"
#include "sonidra.h"
#include "sonidra/engine/calibration.h"

#include <vector>

namespace sonidra::shell {

bool asksMode(int level) { return level != 4; }
bool writesResults(int level) { return level == 2 || level == 3; }

DescriptorFormat descriptorFormat(const RawFormat& f) {
  DescriptorFormat d;
  d.sampleSize = f.eightBits ? 1 : 2;
  d.encoding = f.isUnsigned ? SONIDRA_ENC_UNSIGNED : SONIDRA_ENC_SIGNED;
  d.channels = f.stereo ? 2 : 1;
  d.byteSwap = f.byteSwap ? 1 : 0;
  return d;
}

// Yields exactly eight characters without a terminator: "Hi" becomes H, i and six spaces, and
// longer text is cut after the eighth.
std::array<char, 8> castMessage(const std::string& edit) {
  std::array<char, 8> m;
  for (size_t i = 0; i < m.size(); ++i) {
    const char c = i < edit.size() ? edit[i] : ' ';
    m[i] = c == 0 ? ' ' : c;
  }
  return m;
}

// Expects 64 elements, one bit in each, highest bit of a character first; 0,1,0,0,0,0,0,1 gives
// 65, the letter A. Any nonzero element counts as a set bit.
std::string decodeMessage(const unsigned char* bits) {
  std::string text;
  for (int c = 0; c < 8; ++c) {
    unsigned value = 0;
    for (int b = 0; b < 8; ++b) value = (value << 1) | (bits[8 * c + b] ? 1u : 0u);
    text.push_back(static_cast<char>(value));
  }
  return text;
}

std::string reportLines(const std::string& path, int result, int level, bool multibit, const std::string& message,
                        bool batch) {
  std::string lines;
  if (result < 0)
    lines = (batch ? std::string(" ") : std::string()) + text::kErrorInDetecting + path;
  else
    lines = path + (result == 1 ? text::kWatermarked : text::kNotWatermarked);
  lines += "\n";
  // Level 4 never prints a string, matching findFile, which does not ask for decoding at that
  // level.
  if (result == 1 && multibit && asksMode(level)) lines += std::string(text::kStringDetected) + message + "\n";
  return lines;
}

std::string reportCaption(int level) {
  if (level == 1) return text::kThorough;
  if (level == 4) return text::kPartial;
  return text::kEnd;
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Drops the last four characters, whatever they are: "song.wav" in "out" gives "out/song". A name
// of four characters or fewer leaves only the folder with its slash.
std::string batchResultsBase(const std::string& folder, const std::string& name) {
  return joinPath(folder, name.size() > 4 ? name.substr(0, name.size() - 4) : std::string());
}

std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int fileType(const std::string& path, std::string& type) {
  char buffer[4] = {0};
  const int rc = detectype(path.c_str(), buffer);
  type = rc == 0 ? std::string(buffer) : std::string();
  return rc;
}

std::string errorText(int code) {
  const char* t = sonidra_errtext(code);
  // Building a std::string from a null pointer is undefined, hence the fallback.
  return t != nullptr ? t : "";
}

namespace {

// A zero-filled descriptor; false when the path does not fit it.
bool descriptor(AudioFile& f, const std::string& path) {
  std::memset(&f, 0, sizeof f);
  // The comparison includes equality because the terminator needs one byte of the array too.
  if (path.size() >= sizeof f.path) return false;
  std::memcpy(f.path, path.c_str(), path.size() + 1);
  return true;
}

void applyFormat(AudioFile& in, AudioFile& out, const std::string& path, const RawFormat& format) {
  char type[4] = {0};
  // A WAV header says what its samples are.
  if (detectype(path.c_str(), type) == 0 && std::strcmp(type, "wav") == 0) return;
  const DescriptorFormat d = descriptorFormat(format);
  in.sampleSize = d.sampleSize;
  in.encoding = d.encoding;
  in.channels = d.channels;
  in.byteSwap = d.byteSwap;
  // The output takes over only the byte order; its other format fields stay zero.
  out.byteSwap = d.byteSwap;
}

WatermarkParams baseParams(int32_t key) {
  WatermarkParams p;
  std::memset(&p, 0, sizeof p);
  p.key = key;
  p.lowpassMeasure = 1;
  p.strength = 7;
  p.threshold = 0.6;
  return p;
}

}  // namespace

int castFile(const CastRequest& r) {
  AudioFile in, out;
  if (!descriptor(in, r.input) || !descriptor(out, r.output)) return SONIDRA_E_OPEN;
  applyFormat(in, out, r.input, r.format);
  WatermarkParams p = baseParams(r.key);
  // A first byte of 2 asks for a single-bit mark; otherwise the message bytes themselves fill the
  // field.
  if (r.multibit)
    std::memcpy(p.message, r.message.data(), r.message.size());
  else
    p.message[0] = 2;
  return allcast(&in, &out, p);
}

FindOutcome findFile(const FindRequest& r) {
  FindOutcome outcome;
  AudioFile in, results;
  if (!descriptor(in, r.input) || !descriptor(results, r.resultsBase)) {
    outcome.result = SONIDRA_E_OPEN;
    return outcome;
  }
  applyFormat(in, results, r.input, r.format);
  // Undoes the byte order that applyFormat may just have copied from a raw input.
  results.byteSwap = 0;
  const bool decode = r.multibit && asksMode(r.level);
  WatermarkParams p = baseParams(r.key);
  p.message[0] = decode ? 1 : 2;
  outcome.result = allfind(&in, &results, p, r.level, r.reserved);
  if (outcome.result < 0) return outcome;
  // The statistic is fetched without naming a search, so read it before another allfind runs.
  outcome.statistic = sonidra_statistic();
  if (outcome.result == 1 && decode) {
    WatermarkParams after;
    getprm(&after);
    outcome.message = decodeMessage(after.message);
  }
  return outcome;
}

std::string calibratedLine(const FindRequest& r) {
  AudioFile in, unused;
  if (!descriptor(in, r.input) || !descriptor(unused, r.resultsBase)) return std::string();
  applyFormat(in, unused, r.input, r.format);
  sonidra::CalibratedDecision d;
  d.method = "not computed for this input";
  std::vector<int16_t> samples;
  int channels = 1;
  if (sonidra::loadSamples(in, samples, channels) == 0) {
    const sonidra::FindSettings settings = sonidra::settingsFromParameterFile(r.level);
    // The view refers to the vector's buffer, so samples must stay alive and unresized until
    // calibrate returns.
    const sonidra::AudioView view{samples.data(), static_cast<int64_t>(samples.size()), channels};
    d = sonidra::calibrate(view, settings, r.key);
  }
  return cmdline::calibratedLine(d.decision(), d.falseAlarm);
}

}  // namespace sonidra::shell
