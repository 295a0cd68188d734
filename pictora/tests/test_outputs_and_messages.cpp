// What the program writes: never over one of its inputs, never over a file a
// batch run did not make; the multibit bits and message as shown and in JSON;
// the visible coverage of each position; the search's work limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cmdline/args.h"
#include "cmdline/json.h"
#include "image_engine/formats.h"
#include "image_engine/sample_image.h"
#include "pictora/batch.h"
#include "pictora/watermark_settings.h"
#include "pictora_process.h"
#include "testing/files.h"
#include "testing/run_program.h"

namespace fs = std::filesystem;

namespace pictora {
namespace {

using ProcessRun = wmtest::ProgramResult;

std::string readFile(const std::string& path) { return wmtest::readFile(path); }

void writeFile(const std::string& path, const std::string& content) { wmtest::writeFile(path, content); }

// Gives each test its own scratch folder holding src, dst and run. Child processes start in run,
// while inputs and outputs are named by full path, so a file that the program drops in its working
// directory does not land among the pictures a batch test lists or compares.
class Outputs : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(m_dir.file("src"));
    fs::create_directories(m_dir.file("dst"));
    fs::create_directories(m_dir.file("run"));
  }
  void TearDown() override {
    // A test may take the write permission away; the scratch folder must
    // still be removable.
    std::error_code ec;
    // Adds the owner bits without touching the others. The error_code overload reports a failure
    // through ec, so a test that removed the folder does not make the teardown throw.
    fs::permissions(m_dir.file("dst"), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  std::string path(const std::string& name) const { return m_dir.file(name); }
  std::string src() const { return path("src"); }
  std::string dst() const { return path("dst"); }
  ProcessRun run(const std::string& args) const { return pictora_test::runPictoraProcess(args, path("run")); }
  // Takes the arguments as separate words, with the program put in front. A message holding a
  // quote or a byte that is not UTF-8 then needs no quoting, as it would inside the single string
  // that run() takes.
  ProcessRun runWords(std::vector<std::string> words) const {
    words.insert(words.begin(), PICTORA_EXE);
    return wmtest::runProgram(words, path("run"));
  }

  // Writes a generated picture, and the seed decides its content. The function returns void
  // because the ASSERT macros leave through a plain return; that ends only this helper, so the
  // calling test goes on even when the picture could not be made.
  static void picture(const std::string& file, int rows, int columns, bool colour, uint32_t seed = 5) {
    image_engine::Image image;
    ASSERT_EQ(image_engine::makeSampleImage(image, rows, columns, colour, seed), 0);
    ASSERT_EQ(image_engine::saveImage(file, image, image_engine::defaultSaveOptions(colour)), 0) << file;
  }

  wmtest::ScratchDir m_dir{"pictora_outputs"};
};

// --- an output that is an input -----------------------------------------------

TEST_F(Outputs, AnOutputThatIsAnInputIsRefusedUnderEverySpelling) {
  const std::string in = path("in.tif");
  const std::string logo = path("logo.tif");
  picture(in, 520, 530, true);
  ASSERT_EQ(run("sample --logo --rows 16 --columns 16 " + logo).status, 0);
  ASSERT_EQ(::symlink(in.c_str(), path("link.tif").c_str()), 0);
  // A hard link has a path of its own and shares only the file itself with in.tif. Resolving links
  // and dots in the names cannot reveal it, so this case needs a comparison of file identity.
  ASSERT_EQ(::link(in.c_str(), path("hard.tif").c_str()), 0);
  ASSERT_EQ(::symlink(logo.c_str(), path("logolink.tif").c_str()), 0);
  // Taken before the first command runs, so that every later comparison is against the untouched
  // files.
  const std::string inBytes = readFile(in), logoBytes = readFile(logo);

  const std::string d = m_dir.path();
  // The last component of the scratch path lets a spelling climb out of the folder and come back
  // in: for a folder /tmp/x it gives /tmp/x/../x/in.tif.
  const std::string dirName = fs::path(m_dir.path()).filename().string();
  // Spellings of in.tif and of logo.tif.
  const std::vector<std::string> asIn = {in, d + "/./in.tif", d + "/../" + dirName + "/in.tif", d + "/link.tif",
                                         d + "/hard.tif", d + "//in.tif"};
  const std::vector<std::string> asLogo = {logo, d + "/./logo.tif", d + "/logolink.tif"};
  // Six spellings of the image with nine commands each, and three spellings of the logo with three
  // commands each, make 63 command lines. They cover the marked image, the tamper map and the
  // extracted logo as the output that collides with an input.
  std::vector<std::string> commands;
  for (const std::string& out : asIn) {
    commands.push_back("embed --key 7 " + in + " " + out);
    commands.push_back("embed --key 7 --usage authentication " + in + " " + out);
    commands.push_back("embed --key 7 --type multibit --message abc " + in + " " + out);
    commands.push_back("embed --key 7 --type key-logo " + in + " " + out);
    commands.push_back("embed --key 7 --type logo --logo " + logo + " " + in + " " + out);
    commands.push_back("visible --logo " + logo + " " + in + " " + out);
    commands.push_back("detect --key 7 --usage authentication --tamper-map " + out + " " + in);
    commands.push_back("detect --key 7 --tamper-map " + out + " " + in);
    commands.push_back("detect --key 7 --type key-logo --extract-logo " + out + " " + in);
  }
  for (const std::string& out : asLogo) {
    // Here the output collides with the logo and not with the image, so a check that looked at the
    // image argument alone would let these commands through.
    commands.push_back("embed --key 7 --type logo --logo " + logo + " " + in + " " + out);
    commands.push_back("visible --logo " + logo + " " + in + " " + out);
    commands.push_back("detect --key 7 --type logo --logo " + logo + " --extract-logo " + out + " " + in);
  }
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const ProcessRun r = run(command);
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.err.find("is the same file as"), std::string::npos) << r.err;
    // An ASSERT, because once an input has been changed the remaining commands would run on a
    // damaged file and their results would mean nothing.
    ASSERT_EQ(readFile(in), inBytes);
    ASSERT_EQ(readFile(logo), logoBytes);
    // Replacing the link by a new file would leave the bytes of in.tif as they were, so the
    // comparison above would miss it.
    EXPECT_TRUE(fs::is_symlink(path("link.tif")));
  }
  // Two outputs of one detection that are one file.
  const ProcessRun both = run("detect --key 7 --type key-logo --tamper-map " + path("m.tif") + " --extract-logo " + d +
                       "/./m.tif " + in);
  // Neither name is an input and m.tif does not exist yet, so the two spellings must be recognised
  // as one file before anything has been created.
  EXPECT_EQ(both.status, 3);
  EXPECT_NE(both.err.find("are the same file"), std::string::npos) << both.err;
  EXPECT_FALSE(fs::exists(path("m.tif")));
  // Another name is written as usual.
  EXPECT_EQ(run("embed --key 7 " + in + " " + path("out.tif")).status, 0);
  EXPECT_EQ(readFile(in), inBytes);
}

// --- batch runs never overwrite ---------------------------------------------------

BatchSettings embedding(const std::string& source, const std::string& destination) {
  // Sets the two folders and a key and leaves every other setting at its default. Passing the same
  // folder twice gives a run whose outputs land among its inputs.
  BatchSettings s;
  s.source = source;
  s.destination = destination;
  s.embed.key = 4242;
  return s;
}

// Builds the whole expected log: a title, the source folder and a blank line, then one line per
// failed file, with CRLF endings. Tests compare it for equality, so a surplus entry or a changed
// order fails as well as a missing one.
std::string errorLog(const std::string& source, const std::vector<std::pair<std::string, std::string>>& lines) {
  std::string log = "Pictora Batch Processing Error Log\r\nFolder " + source + "\r\n\r\n";
  for (const auto& [file, message] : lines) log += file + " \t\t " + message + "\r\n";
  return log;
}

TEST_F(Outputs, BatchNeverWritesOverAnInputOfTheRun) {
  picture(src() + "/a.tif", 260, 270, true, 1);
  picture(src() + "/a_signed.tif", 260, 270, true, 2);  // the user's own file
  const std::string userFile = readFile(src() + "/a_signed.tif");
  std::vector<std::string> processed;
  // Source and destination are one folder, so outputs get the suffix _signed, and the output of
  // a.tif would be a_signed.tif, which is itself waiting to be read.
  ASSERT_EQ(runBatch(embedding(src(), src()),
                     [&](size_t, size_t, const std::string& p, const std::string&) {
                       // The callback is expected for a.tif too, although its output is refused,
                       // so the list shows what was attempted and not what succeeded.
                       processed.push_back(fs::path(p).filename().string());
                     },
                     nullptr),
            0);
  EXPECT_EQ(readFile(src() + "/a_signed.tif"), userFile);
  // Both inputs were read once each; the user's file got its own output.
  EXPECT_EQ(processed, (std::vector<std::string>{"a.tif", "a_signed.tif"}));
  EXPECT_TRUE(fs::exists(src() + "/a_signed_signed.tif"));
  EXPECT_EQ(readFile(src() + "/error.log"),
            errorLog(src(), {{src() + "/a.tif",
                              "Output name is an input of the run, not overwritten: " + src() + "/a_signed.tif"}}));
}

TEST_F(Outputs, BatchNeverWritesOverAFileItDidNotCreate) {
  picture(src() + "/a.tif", 260, 270, true, 1);
  picture(src() + "/b.tif", 260, 270, false, 2);
  // The log expected below blames b.jpg, so b.tif has to be handled first even though b.jpg comes
  // before it by name. The different seeds give the two pictures different content, which the
  // pixel comparison at the end relies on.
  picture(src() + "/b.jpg", 260, 270, false, 3);  // same output name as b.tif
  writeFile(dst() + "/a.tif", "a file that was there");
  // The result is 0 although two of the three files are refused, because b.tif gets through. The
  // command line program is stricter and exits with 3 when some files fail.
  ASSERT_EQ(runBatch(embedding(src(), dst()), nullptr, nullptr), 0);
  EXPECT_EQ(readFile(dst() + "/a.tif"), "a file that was there");
  EXPECT_TRUE(fs::exists(dst() + "/b.tif"));
  EXPECT_EQ(readFile(dst() + "/error.log"),
            errorLog(src(), {{src() + "/a.tif", "Output file already exists, not overwritten: " + dst() + "/a.tif"},
                             {src() + "/b.jpg",
                              "Output name already written for another file, not overwritten: " + dst() + "/b.tif"}}));
  // The output is b.tif marked, not b.jpg marked over it.
  image_engine::Image marked, fromTif, fromJpg;
  ASSERT_EQ(image_engine::loadImage(dst() + "/b.tif", marked), 0);
  ASSERT_EQ(image_engine::loadImage(src() + "/b.tif", fromTif), 0);
  ASSERT_EQ(image_engine::loadImage(src() + "/b.jpg", fromJpg), 0);
  // Sums of absolute differences over the red plane, which is compared for these grey pictures
  // too. All three pictures have the same size, so index k is the same pixel in each.
  long toTif = 0, toJpg = 0;
  for (size_t k = 0; k < marked.red->size(); ++k) {
    toTif += std::abs(marked.red->data()[k] - fromTif.red->data()[k]);
    toJpg += std::abs(marked.red->data()[k] - fromJpg.red->data()[k]);
  }
  // The mark alters pixels slightly, so equality with b.tif cannot be asked for. The factor
  // demands a clear gap: a distance of 1000 to b.tif needs more than 4000 to b.jpg.
  EXPECT_LT(toTif * 4, toJpg);
}

TEST_F(Outputs, BatchNeverMarksItsOwnOutputs) {
  for (const char* name : {"a.tif", "b.tif", "c.jpg"}) picture(src() + "/" + name, 200, 210, false);
  size_t count = 0;
  ASSERT_EQ(runBatch(embedding(src(), src()), [&](size_t, size_t n, const std::string&, const std::string& e) {
              // The second argument is the number of files in the run. If the outputs written to
              // the same folder were picked up as inputs, it would exceed 3 and names such as
              // a_signed_signed.tif would appear in the listing below.
              count = n;
              EXPECT_EQ(e, "");
            }, nullptr),
            0);
  EXPECT_EQ(count, 3u);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(src())) names.push_back(entry.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.tif", "a_signed.tif", "b.tif", "b_signed.tif", "c.jpg",
                                             "c_signed.tif"}));
}

TEST_F(Outputs, BatchWhoseOutputsAllFailSaysWhyEvenWithoutItsErrorLog) {
  picture(src() + "/a.tif", 200, 210, true);
  picture(src() + "/b.jpg", 200, 210, false);
  // Nothing can be written in the destination: every output name and the
  // error log are taken by folders.
  for (const char* name : {"a.tif", "b.tif", "error.log"}) fs::create_directories(dst() + "/" + name);
  std::string error;
  // With no log to refer to, the error text itself has to carry the count, the reason the log
  // failed and the message of each file.
  EXPECT_EQ(runBatch(embedding(src(), dst()), nullptr, &error), 1);
  EXPECT_NE(error.find("no file was processed: all 2 files failed"), std::string::npos) << error;
  EXPECT_NE(error.find("cannot write the error log " + dst() + "/error.log"), std::string::npos) << error;
  EXPECT_NE(error.find(src() + "/b.jpg \t\t Output file already exists"), std::string::npos) << error;

  const ProcessRun r = run("batch embed --key 5 " + src() + " " + dst());
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("pictora batch: no file was processed: all 2 files failed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("cannot write the error log"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Ready"), std::string::npos) << r.out;

  // With a writable log the run still fails, and names the log.
  fs::remove(dst() + "/error.log");
  const ProcessRun logged = run("batch embed --key 5 " + src() + " " + dst());
  EXPECT_EQ(logged.status, 3);
  EXPECT_NE(logged.err.find("all 2 files failed (see " + dst() + "/error.log)"), std::string::npos) << logged.err;
  EXPECT_TRUE(fs::is_regular_file(dst() + "/error.log"));

  // One file through: its output is kept, the other's error is in the log,
  // and the run still fails, with the count.
  fs::remove(dst() + "/a.tif");
  const ProcessRun partial = run("batch embed --key 5 " + src() + " " + dst());
  EXPECT_EQ(partial.status, 3) << partial.err;
  // The earlier run logged two failures and this one expects a single entry, so the log is written
  // anew for each run and not appended to.
  EXPECT_EQ(readFile(dst() + "/error.log"),
            errorLog(src(), {{src() + "/b.jpg", "Output file already exists, not overwritten: " + dst() + "/b.tif"}}));
}

TEST_F(Outputs, BatchIntoAReadOnlyFolderFails) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes into read-only folders";
  picture(src() + "/a.tif", 200, 210, true);
  // Read and execute without write lets the folder be listed and entered, but no file can be
  // created in it. That stops the error log as well, so the reason for the failure is looked for
  // on the error stream.
  fs::permissions(dst(), fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  const ProcessRun r = run("batch embed --key 5 " + src() + " " + dst());
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("no file was processed: all 1 file failed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Error at saving to tiff 1"), std::string::npos) << r.err;
}

// --- multibit bits and message ----------------------------------------------------

TEST(MultibitText, BitsAreSixtyFourDigitsWithoutSeparators) {
  struct Case {
    const char* message;
    const char* bits;
  } cases[] = {
      {"", "0000000000000000000000000000000000000000000000000000000000000000"},
      {"A", "1000001000000000000000000000000000000000000000000000000000000000"},
      {"Secret42", "1100101010100110110001100100111010100110001011100010110001001100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    uint8_t bits[64] = {};
    // Each character fills eight places with its lowest bit first: A is 65, binary 01000001, and
    // appears as 10000010. The array holds eight characters, which Secret42 fills exactly, and
    // shorter messages leave zeros behind them.
    for (int k = 0; c.message[k] != 0; ++k)
      for (int b = 0; b < 8; ++b) bits[8 * k + b] = (static_cast<unsigned char>(c.message[k]) >> b) & 1;
    EXPECT_EQ(bitsText(bits), c.bits);
  }
}

TEST(MultibitText, JsonKeepsUtf8AndEscapesOnlyWhatItMust) {
  struct Case {
    const char* name;
    // A literal is split before a following 5 because a hex escape takes in every hex digit after
    // it, and \xac5 would be read as one character.
    std::string in;
    std::string out;
  } cases[] = {
      {"ascii", "Secret42", "Secret42"},
      {"two-byte", "h\xc3\xa9llo", "h\xc3\xa9llo"},
      {"three-byte", "\xe2\x82\xac" "5", "\xe2\x82\xac" "5"},
      {"four-byte", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"delete is no control", "a\x7f", "a\x7f"},
      {"quote and backslash", "a\"b\\c", "a\\\"b\\\\c"},
      {"controls", std::string("\x01\t\n\x1f", 4), "\\u0001\\t\\n\\u001f"},
      {"stray Latin-1 byte", "caf\xe9", "caf\\ufffd"},
      {"lone continuation", "\x80x", "\\ufffdx"},
      {"cut sequence", "ab\xc3", "ab\\ufffd"},
      {"cut three-byte", "\xe2\x82", "\\ufffd\\ufffd"},
      {"overlong", "\xc0\x80", "\\ufffd\\ufffd"},
      {"surrogate", "\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},
      {"not a lead byte", "\xff", "\\ufffd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cmdline::jsonString(c.in), "\"" + c.out + "\"");
  }
}

TEST_F(Outputs, MultibitDetectionPrintsTheMessageAndBits) {
  const std::string in = path("in.tif");
  picture(in, 512, 512, true);
  struct Case {
    const char* name;
    std::string word;  // the message as the program receives it
    std::string json;  // "message" in the JSON line
  } cases[] = {
      {"utf-8", "h\xc3\xa9llo", "h\xc3\xa9llo"},
      {"quote", "say\"hi", "say\\\"hi"},
      {"stray byte", "caf\351", "caf\\ufffd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = path("m.tif");
    // Every case starts again from the unmarked picture and writes over the m.tif of the case
    // before, which a batch run would refuse to do.
    ASSERT_EQ(runWords({"embed", "--key", "77", "--type", "multibit", "--message", c.word, in, out}).status, 0);
    const ProcessRun json = run("detect --key 77 --type multibit --json " + out);
    ASSERT_EQ(json.status, 0);
    // The bits have to follow the message directly, so this fixes the order of the two fields as
    // well as the escaping.
    EXPECT_NE(json.out.find("\"message\":\"" + c.json + "\",\"bits\":\""), std::string::npos) << json.out;
    const ProcessRun text = run("detect --key 77 --type multibit " + out);
    // The plain text output is expected in the same escaped form as the JSON, so say"hi is shown
    // with a backslash before the quote.
    EXPECT_NE(text.out.find("Encoded Message : " + c.json + "\n"), std::string::npos) << text.out;
  }
  // The bits of "Secret42", as the result dialog shows them.
  ASSERT_EQ(run("embed --key 77 --type multibit --message Secret42 " + in + " " + path("s.tif")).status, 0);
  const ProcessRun r = run("detect --key 77 --type multibit --json " + path("s.tif"));
  EXPECT_NE(r.out.find("\"bits\":\"1100101010100110110001100100111010100110001011100010110001001100\","
                       "\"calibrated\":{\"decision\":\"found\""),
            std::string::npos)
      << r.out;
  const ProcessRun t = run("detect --key 77 --type multibit " + path("s.tif"));
  EXPECT_NE(t.out.find("Message in binary format : 1100101010100110110001100100111010100110001011100010110001001100\n"),
            std::string::npos)
      << t.out;
}

// --- visible coverage -------------------------------------------------------------

TEST_F(Outputs, VisibleCoverageDefaultsToThePositionsValue) {
  const std::string logo = path("logo.tif");
  ASSERT_EQ(run("sample --logo --rows 16 --columns 16 " + logo).status, 0);
  struct Case {
    std::vector<std::string> args;
    int position;
    // A fraction, whereas the option is given in percent: --coverage 40 becomes 0.40.
    float coverage;
  } cases[] = {
      {{}, 1, 0.25f},
      {{"--position", "center"}, 1, 0.25f},
      {{"--position", "centre"}, 1, 0.25f},
      {{"--position", "corners"}, 2, 0.15f},
      {{"--position", "corners", "--coverage", "40"}, 2, 0.40f},
      {{"--position", "center", "--coverage", "0"}, 1, 0.0f},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    // Each case is parsed in two ways: as the visible command, which implies the type, and as a
    // batch run, which has to name it with --type visible. Both must give the same settings.
    for (bool batch : {false, true}) {
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {"--logo", logo});
      if (batch) args.insert(args.end(), {"--type", "visible"});
      cmdline::Args cl({"type", "key", "level", "usage", "message", "logo", "position", "strength", "coverage"}, {});
      ASSERT_EQ(cl.parse(args), "");
      EmbedSettings s;
      bool usageError = false;
      // The last argument is true in both rounds, directly for the visible command and through the
      // value of --type for the batch.
      ASSERT_EQ(parseEmbedSettings(cl, s, usageError, !batch || cl.value("type") == "visible"), "");
      EXPECT_EQ(s.type, WatermarkType::kVisible);
      EXPECT_EQ(s.position, c.position);
      // An explicit --coverage 0 has to stay 0 and must not be taken for a missing option, which
      // would give 0.25 in the centre.
      EXPECT_FLOAT_EQ(s.coverage, c.coverage);
    }
  }
  // The program: corners without --coverage is corners at 15 %.
  const std::string in = path("in.tif");
  picture(in, 200, 240, true);
  ASSERT_EQ(run("visible --logo " + logo + " --position corners " + in + " " + path("v.tif")).status, 0);
  ASSERT_EQ(run("visible --logo " + logo + " --position corners --coverage 15 " + in + " " + path("v15.tif")).status, 0);
  ASSERT_EQ(run("visible --logo " + logo + " --position corners --coverage 20 " + in + " " + path("v20.tif")).status, 0);
  EXPECT_EQ(readFile(path("v.tif")), readFile(path("v15.tif")));
  // Shows that the coverage does change the output, without which the equality above would prove
  // nothing.
  EXPECT_NE(readFile(path("v.tif")), readFile(path("v20.tif")));
}

// --- the search's work limit ------------------------------------------------------

TEST_F(Outputs, ScalesAboveTheSearchLimitAreRefusedWithTheLimitNamed) {
  const std::string in = path("wide.tif");
  // The longer side sets the limit: 8192 / 1024 gives 8.00, while the 300 rows alone would permit
  // a larger scale. At 8.01 the side would be about 8202 pixels, just over.
  picture(in, 300, 1024, false);
  struct Case {
    std::string scaleMax;
    const char* message;
  } cases[] = {
      {"10", "--scale-max 10.00 is too large for this 1024x300 image: the search works on images of at most 8192 "
             "pixels a side, so the largest scale here is 8.00"},
      {"50", "--scale-max 50.00 is too large for this 1024x300 image"},
      {"8.01", "the largest scale here is 8.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scaleMax);
    const ProcessRun r = run("detect --key 3 --geometry-search --scale-max " + c.scaleMax + " --json " + in);
    EXPECT_EQ(r.status, 3);
    // The refusal is the one JSON object, before any search work.
    EXPECT_EQ(r.out.rfind("{\"found\":false,\"error\":0,\"message\":\"--scale-max ", 0), 0u) << r.out;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // Without the search (or in authentication usage) the scale range is not used.
  EXPECT_EQ(run("detect --key 3 --scale-max 50 --json " + in).status, 1);
  EXPECT_EQ(run("detect --key 3 --usage authentication --geometry-search --scale-max 50 " + in).status, 1);

  // The same settings in a batch: the file is an error, the others go on.
  fs::copy_file(in, src() + "/wide.tif");
  picture(src() + "/small.tif", 12, 12, false);  // no window at any scale: no search work
  BatchSettings d;
  d.embedding = false;
  d.source = src();
  d.detect.key = 3;
  d.detect.geometrySearch = 1;
  // Scales are counted in units of 1/128, so this is 10.00, the value the message in the log
  // shows.
  d.detect.largestScale = 10 * 128;
  d.detect.scaleStep = 2;
  // No destination is set, and both logs are read from the source folder below. The run returns 0
  // because small.tif was processed, even though wide.tif was refused.
  ASSERT_EQ(runBatch(d, nullptr, nullptr), 0);
  const std::string log = readFile(src() + "/error.log");
  EXPECT_NE(log.find(src() + "/wide.tif \t\t --scale-max 10.00 is too large for this 1024x300 image"), std::string::npos)
      << log;
  // Finding no watermark is a result and goes to detect.log, whereas the refused scale is an error
  // and goes to error.log.
  EXPECT_NE(readFile(src() + "/detect.log").find(" - small.tif\t\tWATERMARK NOT DETECTED\r\n"), std::string::npos);
}

}  // namespace
}  // namespace pictora
