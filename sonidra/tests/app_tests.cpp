// The headless program, run as separate processes.
#include "signals.h"
#include "sonidra/mpeg/mpeg_audio.h"

#include <testing/files.h>
#include <testing/run_program.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace sonidra_test;

namespace {

struct Outcome {
  int status;
  std::string out;  ///< standard output, then standard error
};

// Splits a test's argument line into words; single quotes group.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> result;
  std::string word;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '\'') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) result.push_back(word);
      word.clear();
      any = false;
    } else {
      word.push_back(c);
      any = true;
    }
  }
  if (any) result.push_back(word);
  return result;
}

// The samples of a WAV file the program wrote (its plain 44-byte header).
std::vector<int16_t> samplesOf(const std::string& wav) {
  std::vector<int16_t> samples((wav.size() - 44) / 2);
  std::memcpy(samples.data(), wav.data() + 44, samples.size() * 2);
  return samples;
}

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_scratch.path().empty());
    m_dir = m_scratch.path();
    std::filesystem::create_directory(m_dir + "/tmp");
  }
  // Runs the program in the scratch folder (its program directory), with
  // its short links in the scratch folder's tmp/, and without a display so
  // that no window can open.
  Outcome run(const std::string& args) {
    std::vector<std::string> argv = {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                                     "TMPDIR=" + m_dir + "/tmp", SONIDRA_APP};
    for (auto& w : words(args)) argv.push_back(w);
    const wmtest::ProgramResult r = wmtest::runProgram(argv, m_dir);
    return {r.status, r.out + r.err};
  }
  std::string path(const std::string& name) const { return m_dir + "/" + name; }
  wmtest::ScratchDir m_scratch{"sdrapp"};
  std::string m_dir;
};

TEST_F(AppTest, CastThenFindInFreshProcesses) {
  ASSERT_TRUE(writeFile(path("in.wav"), wavBytes(makeSignal(Content::Noise, 12 * 44100, 2, 31), 2, 44100)));
  // Another key cast first must not matter to a later process.
  ASSERT_EQ(run("cast --key 1111 in.wav a.wav").status, 0);
  Outcome cast = run("cast --key 2222 in.wav b.wav");
  ASSERT_EQ(cast.status, 0) << cast.out;
  EXPECT_NE(cast.out.find("Casting Process Completed"), std::string::npos);
  Outcome found = run("find --key 2222 --json b.wav");
  ASSERT_EQ(found.status, 0) << found.out;
  EXPECT_NE(found.out.find("\"result\":1"), std::string::npos) << found.out;
  EXPECT_NE(found.out.find("\"statistic\":"), std::string::npos);
  EXPECT_NE(found.out.find("\"message\":null"), std::string::npos);
  Outcome wrong = run("find --key 1111 b.wav");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.out.find("b.wav is not watermarked!"), std::string::npos) << wrong.out;
  Outcome partial = run("find --key 2222 --level 4 b.wav");
  EXPECT_NE(partial.out.find("b.wav is watermarked!"), std::string::npos) << partial.out;
}

TEST_F(AppTest, FindReportsTheCalibratedDecisionBesideTheVerdict) {
  ASSERT_TRUE(writeFile(path("in.wav"), wavBytes(makeSignal(Content::Music, 12 * 44100, 1, 51), 1, 44100)));
  ASSERT_EQ(run("cast --key 2222 in.wav m.wav").status, 0);
  // A 1.3-second excerpt holds no whole window of the correlator (two
  // periods): too little to tell a mark from chance. A 2-second one holds
  // one, which the reference keys are scored on too.
  const std::vector<int16_t> marked = samplesOf(readFile(path("m.wav")));
  ASSERT_TRUE(writeFile(path("short.wav"),
                        wavBytes(std::vector<int16_t>(marked.begin(), marked.begin() + 13 * 4410), 1, 44100)));
  ASSERT_TRUE(writeFile(path("two.wav"),
                        wavBytes(std::vector<int16_t>(marked.begin(), marked.begin() + 2 * 44100), 1, 44100)));
  struct Case {
    const char* args;
    int status;
    const char* has;
    bool warns;
  } cases[] = {
      {"find --key 2222 --json m.wav", 0, "\"calibrated\":{\"decision\":\"found\",\"false_alarm\":", false},
      {"find --key 2222 m.wav", 0, "Calibrated decision: found (false-alarm probability ", false},
      {"find --key 2222 --level 4 --json m.wav", 0, "\"decision\":\"found\"", false},
      // On this tonal content the threshold test also accepts the unmarked
      // original and a wrong key; the calibrated decision does not.
      {"find --key 2222 --json in.wav", 0, "\"method\":\"whitened correlation against 32 reference keys", true},
      {"find --key 2222 in.wav", 0, "Calibrated decision: not found (false-alarm probability ", true},
      {"find --key 2223 --json m.wav", 0, "\"calibrated\":{\"decision\":\"not found\"", true},
      {"find --key 2222 --json short.wav", 1, "\"decision\":\"too short to decide\"", false},
      {"find --key 2222 --json two.wav", 0, "\"decision\":\"found\"", false},
      // On 2 s the threshold test fires for any key; the calibrated decision does not.
      {"find --key 2223 --json two.wav", 0, "\"decision\":\"not found\"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.has), std::string::npos) << r.out;
    const bool warned = r.out.find("warning: the mark test says found, but the calibrated decision is") != std::string::npos;
    EXPECT_EQ(warned, c.warns) << r.out;
  }
}

// MPEG input is decided on the samples its find decodes: a marked stream is
// found with its key only, the unmarked stream is not, and an excerpt of
// 1.3 s is too short. The text line, the JSON object and the warning are
// those of WAV input.
TEST_F(AppTest, FindDecidesMpegInputOnTheDecodedSamples) {
  struct Stream {
    const char* ext;
    int layer, bitrateIndex, mode;
  } streams[] = {
      {"mp2", 2, 10, 0},  // stereo, 192 kbit/s
      {"mp3", 3, 9, 3},   // single channel, 128 kbit/s
  };
  for (const Stream& st : streams) {
    SCOPED_TRACE(st.ext);
    const int channels = st.mode == 3 ? 1 : 2;
    StreamHeader h{};
    h.version = 1;
    h.layer = st.layer;
    h.bitrateIndex = st.bitrateIndex;
    h.mode = st.mode;
    const std::string ext = std::string(".") + st.ext;
    auto encode = [&](const std::vector<int16_t>& samples, const std::string& name) {
      ASSERT_TRUE(writeFile(path("src.pcm"), rawBytes(samples)));
      ASSERT_EQ(writempeg(&h, st.layer == 3 ? 2 : 1, -1, path("src.pcm").c_str(), path(name).c_str()), 0);
    };
    encode(makeSignal(Content::Music, 12 * 44100, channels, 52), "in" + ext);
    ASSERT_EQ(run("cast --key 2222 in" + ext + " m" + ext).status, 0);
    // The excerpt: the first 1.3 seconds of the marked stream, encoded
    // again; with the codec's delay and padding still short of two periods.
    DecoderRequest request{};
    std::snprintf(request.inputPath, sizeof request.inputPath, "%s", path("m" + ext).c_str());
    std::snprintf(request.outputPath, sizeof request.outputPath, "%s", path("m.pcm").c_str());
    ASSERT_EQ(readmpeg(&request), 0);
    const std::string pcm = readFile(path("m.pcm"));
    std::vector<int16_t> excerpt(std::min<size_t>(pcm.size() / 2, 13u * 4410 * channels));
    std::memcpy(excerpt.data(), pcm.data(), excerpt.size() * 2);
    encode(excerpt, "short" + ext);
    struct Case {
      std::string args;
      const char* has;
      bool found;  // the calibrated decision
    } cases[] = {
        {"find --key 2222 --json m" + ext, "\"calibrated\":{\"decision\":\"found\",\"false_alarm\":", true},
        {"find --key 2222 m" + ext, "Calibrated decision: found (false-alarm probability ", true},
        {"find --key 2223 --json m" + ext, "\"calibrated\":{\"decision\":\"not found\"", false},
        {"find --key 2222 --json in" + ext, "\"decision\":\"not found\"", false},
        {"find --key 2222 --json short" + ext, "\"decision\":\"too short to decide\"", false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.args);
      const Outcome r = run(c.args);
      ASSERT_TRUE(r.status == 0 || r.status == 1) << r.out;
      EXPECT_NE(r.out.find(c.has), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("not computed"), std::string::npos) << r.out;
      // The warning follows the mark test's verdict, never replaces it.
      const bool warned = r.out.find("warning: the mark test says found, but the calibrated decision is") != std::string::npos;
      EXPECT_EQ(warned, r.status == 0 && !c.found) << r.out;
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(path("tmp")));
  // The decoded samples' scratch files are gone too.
  for (const auto& entry : std::filesystem::directory_iterator(m_dir))
    EXPECT_NE(entry.path().filename().string().rfind("sonidra-", 0), 0u) << entry.path();
}

TEST_F(AppTest, MessageRoundTripThroughLongPaths) {
  const std::string sub = std::string(90, 'd');
  std::filesystem::create_directory(path(sub));
  const std::string in = sub + "/input-with-a-rather-long-name.wav";
  ASSERT_GT((m_dir + "/" + in).size(), 80u);
  ASSERT_TRUE(writeFile(path(in), wavBytes(makeSignal(Content::Noise, 67L * 32768, 2, 32), 2, 44100)));
  const std::string out = sub + "/output-with-a-rather-long-name.wav";
  Outcome cast = run("cast --key 77 --multibit 'Hi there' " + in + " " + out);
  ASSERT_EQ(cast.status, 0) << cast.out;
  Outcome found = run("find --key 77 --multibit --json " + out);
  ASSERT_EQ(found.status, 0) << found.out;
  EXPECT_NE(found.out.find("\"message\":\"Hi there\""), std::string::npos) << found.out;
  Outcome text = run("find --key 77 --multibit " + m_dir + "/" + out);
  EXPECT_NE(text.out.find("String detected: Hi there"), std::string::npos) << text.out;
  // Result files under a long prefix.
  Outcome stored = run("find --key 77 --level 2 --results " + sub + "/r_ " + out);
  EXPECT_EQ(stored.status, 0) << stored.out;
  EXPECT_TRUE(std::filesystem::exists(path(sub + "/r_mean.txt")));
  EXPECT_TRUE(std::filesystem::exists(path(sub + "/r_peaks1.txt")));
  // No scratch links are left behind.
  EXPECT_TRUE(std::filesystem::is_empty(path("tmp")));
}

TEST_F(AppTest, RawFormatOptions) {
  const auto samples = makeSignal(Content::Noise, 12 * 44100, 2, 33);
  std::string bytes;
  for (int16_t v : samples) bytes.push_back(static_cast<char>((v >> 8) ^ 0x80));
  ASSERT_TRUE(writeFile(path("in.raw"), bytes));
  ASSERT_EQ(run("cast --key 5 --bits 8 --unsigned --stereo in.raw out.raw").status, 0);
  EXPECT_EQ(readFile(path("out.raw")).size(), bytes.size());
  Outcome found = run("find --key 5 --bits 8 --unsigned --stereo --json out.raw");
  EXPECT_NE(found.out.find("\"result\":1"), std::string::npos) << found.out;
  Outcome unmarked = run("find --key 5 --bits 8 --unsigned --stereo --json in.raw");
  EXPECT_NE(unmarked.out.find("\"result\":0"), std::string::npos) << unmarked.out;
}

TEST_F(AppTest, ErrorsPrintTheirTextAndFail) {
  ASSERT_TRUE(writeFile(path("in.wav"), wavBytes(makeSignal(Content::Noise, 44100, 1, 34), 1, 44100)));
  struct Case {
    const char* args;
    const char* text;
  };
  const Case cases[] = {
      {"cast --key 0 in.wav out.wav", "Key is negative or zero!"},
      {"find --key -3 in.wav", "Key is negative or zero!"},
      {"find --key 3 missing.wav", "Cannot open file!"},
      {"find --key 3 in.ogg", "File format detection error"},
      {"cast --key 3 --multibit abcdefgh in.wav out.wav", "Audio Length too short to embed the requested string!"},
      {"cast --key 3 in.wav in.wav", "Cannot open file!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome r = run(c.args);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
  }
  Outcome json = run("find --key 3 --json missing.wav");
  EXPECT_NE(json.out.find("\"result\":-6"), std::string::npos) << json.out;
  ASSERT_TRUE(writeFile(path("sonidra.par"), "7 6 1000"));
  Outcome par = run("find --key 3 in.wav");
  EXPECT_NE(par.out.find("Invalid period size. Value should be a power-of-2 integer (Sonidra.par)"), std::string::npos);
  // Usage errors.
  EXPECT_EQ(run("find in.wav").status, 2);
  EXPECT_EQ(run("cast --key 1 in.wav").status, 2);
  EXPECT_EQ(run("find --key 1 --level 5 in.wav").status, 2);
  EXPECT_EQ(run("--help").status, 0);
}

// A cast whose output names its input, in any spelling the shell accepts,
// fails with "Cannot open file!" (-6) for every format, and the input keeps
// every byte.
TEST_F(AppTest, OutputThatNamesTheInputIsRefusedForEveryFormat) {
  ASSERT_TRUE(writeFile(path("sonidra.par"), "7 6 8192\n"));
  std::filesystem::create_directory(path("sub"));
  const std::string longDir = std::string(90, 'l');
  std::filesystem::create_directory(path(longDir));
  ASSERT_EQ(symlink(".", path("here").c_str()), 0);
  const auto samples = makeSignal(Content::Noise, 10L * 8192, 2, 35);
  struct Format {
    const char* ext;
    int layer;
    const char* options;
  };
  const Format formats[] = {
      {"wav", 0, ""}, {"raw", 0, "--stereo "}, {"mp1", 1, ""}, {"mp2", 2, ""}, {"mp3", 3, ""},
  };
  for (const Format& f : formats) {
    const std::string name = std::string("a.") + f.ext;
    if (f.layer == 0) {
      ASSERT_TRUE(writeFile(path(name), std::string(f.ext) == "wav" ? wavBytes(samples, 2, 44100) : rawBytes(samples)));
    } else {
      StreamHeader h{};
      h.version = 1;
      h.layer = f.layer;
      h.bitrateIndex = f.layer == 1 ? 12 : f.layer == 2 ? 10 : 11;
      ASSERT_TRUE(writeFile(path("src.pcm"), rawBytes(samples)));
      ASSERT_EQ(writempeg(&h, f.layer == 3 ? 2 : 1, -1, path("src.pcm").c_str(), path(name).c_str()), 0);
      std::filesystem::remove(path("src.pcm"));
    }
    const std::string soft = std::string("soft.") + f.ext, hard = std::string("hard.") + f.ext;
    ASSERT_EQ(symlink(name.c_str(), path(soft).c_str()), 0);
    ASSERT_EQ(link(path(name).c_str(), path(hard).c_str()), 0);
    const std::string original = readFile(path(name));
    const std::string spellings[] = {
        name, "./" + name, "sub/../" + name, path(name), soft, hard, "here/" + name,
        longDir + "/../" + name,  // longer than a descriptor holds: goes through a short link
    };
    for (const std::string& out : spellings) {
      SCOPED_TRACE(std::string(f.ext) + " -> " + out);
      Outcome r = run(std::string("cast --key 5 --json ") + f.options + name + " " + out);
      EXPECT_EQ(r.status, 3) << r.out;
      EXPECT_NE(r.out.find("\"result\":-6"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("Cannot open file!"), std::string::npos) << r.out;
      EXPECT_TRUE(readFile(path(name)) == original) << "the input was changed";
    }
    Outcome other = run(std::string("cast --key 5 ") + f.options + name + " marked." + f.ext);
    EXPECT_EQ(other.status, 0) << other.out;
    EXPECT_TRUE(readFile(path(name)) == original);
  }
  EXPECT_TRUE(std::filesystem::is_empty(path("tmp")));
}

// WAV input is described by its header alone: the RAW options (and their
// defaults) never make the program read a layout its reader cannot convert.
// Plain 8- and 16-bit PCM is cast and found; every other layout fails with
// the format error (-4), for cast and find.
TEST_F(AppTest, WavLayoutsTheReaderCannotConvertAreRefused) {
  ASSERT_TRUE(writeFile(path("sonidra.par"), "7 6 4096\n"));
  const auto samples = makeSignal(Content::Noise, 16L * 4096, 2, 36);

  for (const WavLayoutCase& c : kWavLayoutCases) {
    for (const char* options : {"", "--bits 16 --stereo "}) {
      SCOPED_TRACE(std::string(c.name) + " " + options);
      const std::string bytes = wavLayoutBytes(samples, 2, 44100, c.layout);
      ASSERT_TRUE(writeFile(path("in.wav"), bytes));
      std::filesystem::remove(path("out.wav"));
      Outcome cast = run(std::string("cast --key 9 --json ") + options + "in.wav out.wav");
      Outcome find = run(std::string("find --key 9 --json ") + options + "in.wav");
      EXPECT_TRUE(readFile(path("in.wav")) == bytes);
      if (!c.supported) {
        EXPECT_EQ(cast.status, 3) << cast.out;
        EXPECT_NE(cast.out.find("\"result\":-4"), std::string::npos) << cast.out;
        EXPECT_NE(cast.out.find("File format detection error"), std::string::npos) << cast.out;
        EXPECT_EQ(find.status, 3) << find.out;
        EXPECT_NE(find.out.find("\"result\":-4"), std::string::npos) << find.out;
        continue;
      }
      ASSERT_EQ(cast.status, 0) << cast.out;
      EXPECT_NE(find.out.find("\"result\":0"), std::string::npos) << find.out;
      const std::string out = readFile(path("out.wav"));
      ASSERT_EQ(out.size(), bytes.size());
      EXPECT_EQ(out.compare(20, 16, bytes, 20, 16), 0) << "the output keeps the input's format";
      Outcome marked = run(std::string("find --key 9 --json ") + options + "out.wav");
      EXPECT_NE(marked.out.find("\"result\":1"), std::string::npos) << marked.out;
    }
  }
}

// The exit statuses and outputs every subcommand shares: help and version,
// usage errors, unreadable input, a mark found and no mark found.
TEST_F(AppTest, SubcommandsFollowTheSharedExitStatuses) {
  ASSERT_TRUE(writeFile(path("sonidra.par"), "7 6 4096\n"));
  ASSERT_TRUE(writeFile(path("in.wav"), wavBytes(makeSignal(Content::Noise, 16L * 4096, 2, 37), 2, 44100)));
  ASSERT_EQ(run("cast --key 21 in.wav marked.wav").status, 0);
  ASSERT_TRUE(writeFile(path("garbage.wav"), "not a RIFF file at all"));
  struct Case {
    const char* args;
    int status;
    const char* stdoutHas;  // also the only thing on stdout when it ends in "}"
    const char* stderrHas;
  };
  const Case cases[] = {
      {"--help", 0, "usage:", ""},
      {"cast --help", 0, "usage:", ""},
      {"find --help", 0, "usage:", ""},
      {"sample --help", 0, "usage:", ""},
      {"--version", 0, "sonidra " SONIDRA_VERSION "\n", ""},
      {"find --version", 0, "sonidra " SONIDRA_VERSION "\n", ""},
#ifdef SONIDRA_HAS_WINDOW
      {"", 2, "", "sonidra: no display to open the window on; use a subcommand: cast, find, sample"},
#else
      {"", 2, "", "missing command"},
#endif
      {"mark --key 1 in.wav", 2, "", "unknown command"},
      {"find --key 1 --frobnicate in.wav", 2, "", "frobnicate"},
      {"find --key", 2, "", "key"},
      {"find --key 12x in.wav", 2, "", "--key needs an integer"},
      {"find --key 1 --level 0 in.wav", 2, "", "--level"},
      {"cast --key 1 --bits 12 in.wav o.wav", 2, "", "--bits"},
      {"sample --seconds abc s.wav", 2, "", "--seconds"},
      {"find --key 0 in.wav", 2, "", "Key is negative or zero! (code -13)"},
      {"find --key 21 missing.wav", 3, "", "Cannot open file! (code -6)"},
      {"find --key 21 garbage.wav", 3, "", "(code -4)"},
      {"cast --key 21 --json missing.wav o.wav", 3, "\"error\":-6", "Cannot open file! (code -6)"},
      {"find --key 21 --json missing.wav", 3, "\"found\":false", "(code -6)"},
      {"find --key 21 marked.wav", 0, "marked.wav is watermarked!", ""},
      {"find --key 21 --json marked.wav", 0, "\"found\":true", ""},
      {"find --key 22 marked.wav", 1, "marked.wav is not watermarked!", ""},
      {"find --key 21 --json in.wav", 1, "\"found\":false", ""},
      {"find --key 21 -q in.wav", 1, "", ""},
      {"cast --key 21 --quiet in.wav quiet.wav", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::vector<std::string> argv = {SONIDRA_APP};
    for (auto& w : words(c.args)) argv.push_back(w);
    const wmtest::ProgramResult r = wmtest::runProgram(argv, m_dir);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find(c.stdoutHas), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << r.err;
    if (c.status == 2 || c.status == 3) {
      // One line on stderr.
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    const std::string args = c.args;
    if (args.find("--json") != std::string::npos) {
      // Exactly one object on stdout, with the shared keys.
      ASSERT_EQ(r.out.rfind('{', 0), 0u) << r.out;
      EXPECT_EQ(r.out.substr(r.out.size() - 2), "}\n") << r.out;
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
      EXPECT_NE(r.out.find("\"error\":"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("\"text\":"), std::string::npos) << r.out;
    }
    if (args.find("-q") != std::string::npos) {
      EXPECT_EQ(r.out, "");
    }
  }
  // The quiet cast wrote its output all the same.
  EXPECT_EQ(readFile(path("quiet.wav")).size(), readFile(path("in.wav")).size());
}


// ---- batch runs ---------------------------------------------------------

class BatchTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // A short period keeps multibit tracks short (70 periods of 1024); a
    // stronger mark lets such short tracks carry their message reliably.
    ASSERT_TRUE(writeFile(path("sonidra.par"), "30 6 1024\n"));
    std::filesystem::create_directory(path("in"));
  }
  void track(const std::string& name, Content content, int channels, long frames, uint32_t seed) {
    ASSERT_TRUE(writeFile(path("in/" + name), wavBytes(makeSignal(content, frames, channels, seed), channels, 44100)));
  }
  static std::string list(const std::vector<std::string>& names) {
    std::string s;
    for (const auto& n : names) s += " in/" + n;
    return s;
  }
};

// Several jobs give the bytes of one job: every cast, every result file,
// the report and the error lines, with a file the engine refuses in the
// middle (too short: -11) and a non-WAV file ending the batch.
TEST_F(BatchTest, JobsGiveTheOutputsAndReportOfOneJob) {
  track("a.wav", Content::Music, 2, 70 * 1024 + 17, 1);
  track("b.wav", Content::Speech, 1, 72 * 1024, 2);
  track("c.wav", Content::Noise, 2, 500, 3);  // shorter than one period
  track("d.wav", Content::Choral, 2, 71 * 1024, 4);
  ASSERT_TRUE(writeFile(path("in/e.raw"), std::string(8192, '\0')));
  track("f.wav", Content::Music, 1, 70 * 1024, 5);
  const std::string files = list({"a.wav", "b.wav", "c.wav", "d.wav", "e.raw", "f.wav"});
  std::map<int, Outcome> casts, finds;
  for (int jobs : {1, 3}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    const std::string dest = "out" + std::to_string(jobs);
    std::filesystem::create_directory(path(dest));
    casts[jobs] = run("batch-cast --key 4711 --multibit Batch!! --jobs " + std::to_string(jobs) + " " + dest + files);
    EXPECT_EQ(casts[jobs].status, 3) << casts[jobs].out;
    for (const char* name : {"a.wav", "b.wav", "d.wav"}) EXPECT_TRUE(std::filesystem::exists(path(dest + "/" + name)));
    EXPECT_FALSE(std::filesystem::exists(path(dest + "/f.wav"))) << "the RAW file ends the batch";
  }
  EXPECT_EQ(casts[1].out, casts[3].out);
  for (const auto& entry : std::filesystem::directory_iterator(path("out1"))) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(readFile(entry.path().string()), readFile(path("out3/" + name))) << name;
    // The marked files take the inputs' places for the detection below.
    std::filesystem::copy_file(entry.path(), path("in/" + name), std::filesystem::copy_options::overwrite_existing);
  }
  for (int jobs : {1, 3}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    const std::string results = "res" + std::to_string(jobs);
    std::filesystem::create_directory(path(results));
    finds[jobs] = run("batch-find --key 4711 --level 3 --multibit --results " + results + " --jobs " +
                      std::to_string(jobs) + files);
    EXPECT_EQ(finds[jobs].status, 3) << finds[jobs].out;
  }
  EXPECT_EQ(finds[1].out, finds[3].out);
  size_t resultFiles = 0;
  for (const auto& entry : std::filesystem::directory_iterator(path("res1"))) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(readFile(entry.path().string()), readFile(path("res3/" + name))) << name;
    ++resultFiles;
  }
  EXPECT_GE(resultFiles, 15u) << "mean, peaks and spreading of stereo a and d and mono b";
  // The window's report: one line per file in order, the message of the
  // marked ones, the failure in the middle, nothing after the RAW file.
  const Outcome& f = finds[1];
  EXPECT_EQ(f.out.substr(0, f.out.find("sonidra:")),
            "END\n"
            "in/a.wav is watermarked!\nString detected: Batch!! \n"
            "in/b.wav is watermarked!\nString detected: Batch!! \n"
            " Error in detecting in/c.wav\n"
            "in/d.wav is watermarked!\nString detected: Batch!! \n")
      << f.out;
  EXPECT_NE(f.out.find("sonidra: Error in detecting in/c.wav: "), std::string::npos) << f.out;
}

TEST_F(BatchTest, OptionsFollowTheConvention) {
  track("a.wav", Content::Music, 1, 70 * 1024, 1);
  const struct {
    const char* args;
    int status;
  } cases[] = {
      {"batch-cast --key 4711 --jobs 0 out in/a.wav", 2},
      {"batch-cast --key 4711 out", 2},
      {"batch-find --key 0 in/a.wav", 2},
      {"batch-find --key 4711 --level 2 in/a.wav", 2},  // results need a folder
      {"merge-logs", 2},
      {"merge-logs missing.json", 3},
      {"batch-find --key 4711 --jobs 2 in/a.wav", 0},  // not marked: a report, no failure
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome o = run(c.args);
    EXPECT_EQ(o.status, c.status) << o.out;
  }
  const Outcome json = run("batch-find --key 4711 --json -q in/a.wav");
  EXPECT_EQ(json.out.rfind("{\"caption\":\"THOROUGH DETECTION\",\"files\":1,\"failed\":0,\"results\":[{\"file\":"
                           "\"in/a.wav\",\"result\":",
                           0),
            0u)
      << json.out;
}

// Single-file runs on any number of machines, merged: the report of the
// batch, including a failure, and the stop at the first non-WAV file.
TEST_F(BatchTest, MergedSingleRunsEqualTheBatchReport) {
  track("a.wav", Content::Music, 2, 70 * 1024 + 17, 1);
  track("b.wav", Content::Noise, 2, 500, 3);
  track("c.wav", Content::Speech, 1, 72 * 1024, 2);
  ASSERT_TRUE(writeFile(path("in/d.raw"), std::string(8192, '\0')));
  track("e.wav", Content::Choral, 1, 70 * 1024, 4);
  std::filesystem::create_directory(path("out"));
  ASSERT_EQ(run("batch-cast --key 4711 --multibit merge --jobs 2 out in/a.wav in/c.wav").status, 0);
  std::filesystem::copy_file(path("out/a.wav"), path("in/a.wav"), std::filesystem::copy_options::overwrite_existing);
  const std::vector<std::string> names = {"a.wav", "b.wav", "c.wav", "d.raw", "e.wav"};
  const Outcome batch = run("batch-find --key 4711 --multibit" + list(names));
  EXPECT_EQ(batch.status, 3);
  std::string logs;
  for (const auto& n : names) {
    const Outcome one = run("find --key 4711 --multibit --json -q in/" + n);
    const std::string log = n + ".json";
    ASSERT_TRUE(writeFile(path(log), one.out.substr(0, one.out.find('\n') + 1)));
    logs += " " + log;
  }
  const Outcome merged = run("merge-logs" + logs);
  EXPECT_EQ(merged.status, batch.status);
  EXPECT_EQ(merged.out, batch.out);
  EXPECT_NE(batch.out.find("in/a.wav is watermarked!\nString detected: merge   \n Error in detecting in/b.wav"), std::string::npos)
      << batch.out;

  // The same through GNU parallel, when it is installed: one job per file,
  // outputs kept in input order, merged from one log.
  if (!std::filesystem::exists("/usr/bin/parallel")) GTEST_SKIP() << "GNU parallel is not installed";
  std::vector<std::string> argv = {"/usr/bin/parallel", "--will-cite", "-k", SONIDRA_APP, "find", "--key", "4711",
                                   "--multibit", "--json", "-q", "{}", ":::"};
  for (const auto& n : names) argv.push_back("in/" + n);
  const wmtest::ProgramResult p = wmtest::runProgram(argv, m_dir);
  ASSERT_TRUE(writeFile(path("all.json"), p.out));
  const Outcome fromParallel = run("merge-logs all.json");
  EXPECT_EQ(fromParallel.out, batch.out) << p.err;
}

}  // namespace
