/*
 * Holds the window's decisions as plain functions and one small class, without any Qt. nextStep()
 * is the core: from the step just done and the answers so far it names the next dialog, and
 * dialogOrder() walks it from firstStep() to Run. An answer that a step depends on must be filled
 * in before the next step is asked for. The rest checks the key, builds names and help texts, and
 * turns engine notifications into a bar position.
 */
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "sonidra.h"
#include "sonidra/gui/shell_logic.h"

#ifndef SONIDRA_DEFAULT_KEY
// A build can define its own value; it has to lie in 1 to 2147483647 for parseKey() to accept the
// key offered by the dialog.
#define SONIDRA_DEFAULT_KEY 1234
#endif

namespace sonidra::gui {

int32_t defaultKey() { return SONIDRA_DEFAULT_KEY; }

Step firstStep(Command command) {
  return command == Command::Cast || command == Command::Detect ? Step::OpenFile : Step::OpenFiles;
}


// A single multibit cast of a RAW file goes OpenFile, Format, Seed, OutputFile, Multibit, String,
// Run. A multibit batch cast goes OpenFiles, Seed, Multibit, String, Folder, Run.
Step nextStep(Command command, Step done, const Answers& a) {
  const bool single = command == Command::Cast || command == Command::Detect;
  const bool cast = command == Command::Cast || command == Command::BatchCast;
  switch (done) {
    case Step::OpenFile:
      // WAV files describe themselves; everything else needs the format.
      return a.type != "wav" ? Step::Format : Step::Seed;
    case Step::OpenFiles:
    case Step::Format:
      return Step::Seed;
    case Step::Seed:
      if (cast) return single ? Step::OutputFile : Step::Multibit;
      return Step::Level;
    case Step::OutputFile:
      return Step::Multibit;
    case Step::Level:
      // Only a batch asks for a folder. A single detection goes on without one even when its level
      // writes result files.
      if (!single && writesResults(a.level)) return Step::Folder;
      return asksMode(a.level) ? Step::Multibit : Step::Run;
    case Step::Multibit:
      // Only a cast needs the text typed in; a detection goes to Run in either mode.
      if (cast && a.multibit) return Step::String;
      return cast && !single ? Step::Folder : Step::Run;
    case Step::String:
      return single ? Step::Run : Step::Folder;
    case Step::Folder:
      if (cast) return Step::Run;
      // The same choice as after Level, because for a detection the folder step is only slipped in
      // between Level and Multibit.
      return asksMode(a.level) ? Step::Multibit : Step::Run;
    case Step::Run:
      break;
  }
  return Step::Run;
}

// The loop ends because nextStep() never leads back to an earlier step. A new transition that
// formed a circle would make the vector grow without end.
std::vector<Step> dialogOrder(Command command, const Answers& answers) {
  std::vector<Step> order;
  for (Step s = firstStep(command); s != Step::Run; s = nextStep(command, s, answers)) order.push_back(s);
  return order;
}

// These names equal the window titles set in dialogs.cpp, so change both together.
std::string stepName(Step step) {
  switch (step) {
    case Step::Format: return "Audio File Format";
    case Step::Seed: return "SEED CHOICE";
    case Step::Level: return "Detection Level";
    case Step::Multibit: return "Multibit enable/disable";
    case Step::String: return "STRING CHOICE";
    case Step::OpenFile:
    case Step::OpenFiles:
    case Step::OutputFile:
    case Step::Folder:
    case Step::Run: break;
  }
  return "";
}

std::optional<int32_t> parseKey(const std::string& edit) {
  // The edit holds an unsigned number; zero, nothing, or a value the
  // engine's signed key cannot hold are all "negative or zero".
  std::string digits;
  // Spaces are dropped wherever they stand: "12 34" reads as 1234.
  for (char c : edit)
    if (c != ' ') digits.push_back(c);
  // Twelve digits always fit a long long, so strtoll cannot overflow. Leading zeros count towards
  // the limit.
  if (digits.empty() || digits.size() > 12) return std::nullopt;
  // strtoll alone would take a sign and stop at the first letter; here "+5" and "12a" give
  // nothing.
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  const long long value = std::strtoll(digits.c_str(), nullptr, 10);
  if (value <= 0 || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::string resultsLine(const std::string& folder) { return std::string(text::kResultsIn) + folder + "\n"; }

std::string markedName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // The suffix goes at the end when there is no dot, when the last dot belongs to a folder
  // ("/a.b/song"), or when it starts the name ("/a/.song"). Without a slash, npos + 1 wraps to 0,
  // so ".song" is covered too. Otherwise "song.v2.mp3" becomes "song.v2_marked.mp3".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
    return path + "_marked";
  return path.substr(0, dot) + "_marked" + path.substr(dot);
}

const char* outputFilter(const std::string& type) {
  if (type == "wav") return text::kWaveFilter;
  if (type == "raw") return text::kRawFilter;
  // Any other type, an unknown one included, gets the MPEG filter.
  return text::kMpegFilter;
}

void ProgressModel::apply(int kind, int value) {
  switch (kind) {
    case SONIDRA_PROGRESS_RANGE:
      // A negative range becomes 0, because std::clamp in position() needs an upper bound that is
      // not below the lower one. A new range restarts the position but keeps the step size.
      m_range = std::max(value, 0);
      m_position = 0;
      break;
    case SONIDRA_PROGRESS_STEPSIZE: m_step = value; break;
    // The sum may run past the range and is limited only when read: with range 200 and step size
    // 50, five steps store 250 and position() gives 200.
    case SONIDRA_PROGRESS_STEP: m_position += m_step; break;
    case SONIDRA_PROGRESS_POSITION: m_position = value; break;
    default: break;
  }
}

int ProgressModel::position() const {
  return static_cast<int>(std::clamp<long long>(m_position, 0, m_range));
}

// These texts serve the dialogs' popups and are also pasted unescaped into the HTML of
// helpContents(), so they must not contain < or &.
std::string contextHelp(HelpTopic topic) {
  switch (topic) {
    case HelpTopic::Key:
      // The limits named here are the ones parseKey() enforces.
      return "The watermark key is a whole number from 1 to 2147483647. It selects the pseudo-random "
             "sequence that is cast into the audio; the same key is needed to find the mark again. "
             "Keep it secret: anyone who knows it can look for the mark.";
    case HelpTopic::Level:
      return "Thorough Detection looks at the whole file. Detect and Store Results also writes the "
             "correlation means and peaks (mean.txt, peaks.txt). Detect and Process Results writes the "
             "spreading of the peaks as well (spreading.txt). Partial Detection looks at the first 15 "
             "periods only and gives a quick decision without a message.";
    case HelpTopic::Contents: break;
  }
  return "Sonidra casts and finds key-dependent watermarks in audio files.";
}

// Each name returned here must exist as an anchor in helpContents(), or HelpWindow::showTopic()
// has nothing to scroll to.
std::string helpAnchor(HelpTopic topic) {
  switch (topic) {
    case HelpTopic::Key: return "key";
    case HelpTopic::Level: return "level";
    case HelpTopic::Contents: break;
  }
  return "contents";
}

std::string helpContents() {
  std::string h;
  h += "<h2><a name=\"contents\"></a>Sonidra</h2>";
  h += "<p>Sonidra casts an inaudible, key-dependent watermark into audio files and finds it again from the "
       "audio and the key alone. It reads WAV files (8 or 16 bits), headerless RAW PCM files and MPEG-1 "
       "audio files (.mp1, .mp2, .mp3).</p>";
  // Every link needs an anchor of the same spelling further down.
  h += "<ul><li><a href=\"#cast\">Casting a watermark</a></li><li><a href=\"#detect\">Finding a "
       "watermark</a></li><li><a href=\"#batch\">Many files at once</a></li><li><a href=\"#key\">The "
       "key</a></li><li><a href=\"#level\">Detection levels</a></li><li><a href=\"#format\">RAW "
       "files</a></li><li><a href=\"#par\">Strength, threshold and period</a></li><li><a "
       "href=\"#play\">Listening</a></li></ul>";
  h += "<h3><a name=\"cast\"></a>Casting a watermark</h3><p>Watermark &gt; Cast asks for the input file, "
       "the key, the output file and whether a message of up to 8 characters is to be carried "
       "(multibit). Shorter messages are padded with spaces. For an MPEG input the output is proposed "
       "as the input's name with <i>_marked</i> before the extension. The output is written in the "
       "input's format.</p>";
  h += "<h3><a name=\"detect\"></a>Finding a watermark</h3><p>Watermark &gt; Detect asks for the file, "
       "the key and the detection level, and for the thorough levels whether a message is to be read. "
       "The report says whether the file is watermarked and, for a multibit mark, shows the 8 "
       "characters found.</p>";
  h += "<h3><a name=\"batch\"></a>Many files at once</h3><p>Batch &gt; Cast and Batch &gt; Detect work "
       "on several WAV files selected together. Casts are written under the same names into a "
       "destination folder. A file that is not a WAV file ends the batch; a file the engine cannot "
       "process is reported and the batch goes on. Batch detection shows one report for all files.</p>";
  // Taken from contextHelp(), so popup and help window show the same wording.
  h += "<h3><a name=\"key\"></a>The key</h3><p>" + contextHelp(HelpTopic::Key) + "</p>";
  h += "<h3><a name=\"level\"></a>Detection levels</h3><p>" + contextHelp(HelpTopic::Level) +
       " The result files go into the program's folder (the folder Sonidra was started in); when that "
       "folder cannot be written they go into Sonidra's data folder, and the report names it. Batch "
       "detection asks for a destination folder and names the files after each input.</p>";
  h += "<h3><a name=\"format\"></a>RAW files</h3><p>A RAW file has no header, so Sonidra asks for its "
       "sample size (16 or 8 bits), whether the samples are signed, the number of channels and "
       "whether the bytes of each sample are swapped. The output of a cast keeps that format.</p>";
  // The ranges and defaults are plain text here, not read from the engine, so a change there has
  // to be repeated by hand.
  h += "<h3><a name=\"par\"></a>Strength, threshold and period</h3><p>The file <i>sonidra.par</i> in "
       "the program's folder holds three whole numbers: the strength (1 to 100, default 7), ten times "
       "the detection threshold (1 to 10, default 6) and the period size, a power of two (default "
       "32768). A multibit mark needs at least 67 periods of audio.</p>";
  h += "<h3><a name=\"play\"></a>Listening</h3><p>File &gt; Play plays a WAV file in a small player "
       "window; File &gt; Stop closes it.</p>";
  return h;
}

}  // namespace sonidra::gui
