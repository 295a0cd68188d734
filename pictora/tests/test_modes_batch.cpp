// Batch runs (file list, output names, exact logs) and the headless options of
// the logo, multibit and visible kinds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "image_engine/formats.h"
#include "image_engine/sample_image.h"
#include "image_engine/watermark_modes.h"
#include "pictora/batch.h"
#include "pictora_process.h"
#include "testing/files.h"

namespace fs = std::filesystem;

namespace pictora {
namespace {

// Tests batch runs from two sides: most tests call the batch functions in this process and compare
// the complete log text, while ProgramModes goes through command lines of the built program. The
// fixture gives each test a src and a dst folder, and its helpers fill them with sample pictures
// or with text that does not decode. Two tests embed from src into dst and then use dst as the
// source of a detection run, so the second log depends on the names the first run wrote. A picture
// that fails is recorded in error.log and the run still returns 0; -1 is for settings that cannot
// be run.
class Batch : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(m_dir.file("src"));
    fs::create_directories(m_dir.file("dst"));
  }

  std::string src() const { return m_dir.file("src"); }
  std::string dst() const { return m_dir.file("dst"); }

  // The fixed seed gives the same picture for the same size and colour on each run. It returns
  // void because gtest's fatal ASSERT macros can be used just in functions that do.
  void picture(const std::string& path, int rows, int columns, bool colour) {
    image_engine::Image image;
    ASSERT_EQ(image_engine::makeSampleImage(image, rows, columns, colour, 5), 0);
    image_engine::SaveOptions save = image_engine::defaultSaveOptions(colour);
    ASSERT_EQ(image_engine::saveImage(path, image, save), 0) << path;
  }
  static void text(const std::string& path, const std::string& content) { wmtest::writeFile(path, content); }
  static std::string read(const std::string& path) { return wmtest::readFile(path); }

  wmtest::ScratchDir m_dir{"pictora_batch"};
};

TEST_F(Batch, FileListOrderAndPatterns) {
  // Created out of order, with x.jpeg, y.tif.bak and notes.txt as names that must not be listed.
  // The content "x" is no picture, so files are chosen by name and not by what they hold.
  for (const char* name : {"z.gif", "b.jpg", "a.TIF", "c.tga", "d.bmp", "a.jpg", "x.jpeg", "y.tif.bak", "notes.txt"})
    text(src() + "/" + name, "x");
  // A folder must be left out even when its name ends like a picture's.
  fs::create_directories(src() + "/folder.tif");
  // Files are grouped by extension, in the order tif, jpg, bmp, tga, gif, and sorted by name
  // within a group: a.jpg and b.jpg both come before d.bmp. The case of the extension does not
  // matter, as a.TIF shows.
  const std::vector<std::string> expected = {"a.TIF", "a.jpg", "b.jpg", "d.bmp", "c.tga", "z.gif"};
  const std::vector<std::string> files = batchFileList(src());
  ASSERT_EQ(files.size(), expected.size());
  for (size_t k = 0; k < files.size(); ++k) EXPECT_EQ(files[k], src() + "/" + expected[k]);
}

TEST_F(Batch, OutputNames) {
  // The extension follows the jpeg flag and not the input: b.jpg without the flag becomes a .tif,
  // and photo.bmp with it a .jpg. The "_signed" part is added when source and destination are the
  // same folder, which keeps the output from taking the input's name.
  struct Case {
    bool same;
    const char* name;
    bool jpeg;
    const char* expected;
  } cases[] = {
      {true, "a.tif", false, "a_signed.tif"},
      {true, "b.jpg", false, "b_signed.tif"},
      {false, "a.tif", false, "a.tif"},
      {false, "b.jpg", true, "b.jpg"},
      {true, "photo.bmp", true, "photo_signed.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = c.same ? src() : dst();
    EXPECT_EQ(batchOutputName(src(), folder, c.name, c.jpeg), folder + "/" + c.expected);
  }
  // The same folder written another way still counts as the same.
  EXPECT_EQ(batchOutputName(src(), src() + "/.", "a.tif", false), src() + "/./a_signed.tif");
}

TEST_F(Batch, EmbedThenDetectWithExactLogs) {
  picture(src() + "/a.tif", 300, 320, true);
  picture(src() + "/b.jpg", 280, 300, false);
  text(src() + "/c.bmp", "BMcorrupt");
  text(src() + "/notes.txt", "ignored");
  BatchSettings s;
  s.source = src();
  s.destination = dst();
  s.embed.key = 4242;
  std::vector<std::string> progress;
  // The callback gets a position counted from 1, the number of pictures, the path and the error
  // text. notes.txt is not a picture name, so the total is 3, and the corrupt file counts as a
  // step without making the run fail.
  ASSERT_EQ(runBatch(s, [&](size_t i, size_t n, const std::string& p, const std::string& e) {
              progress.push_back(std::to_string(i) + "/" + std::to_string(n) + " " + fs::path(p).filename().string() +
                                 " " + e);
            }, nullptr),
            0);
  // The recorder puts a space before the error text, so entries for files that worked end in a
  // space. The error text brings a trailing space of its own.
  EXPECT_EQ(progress, (std::vector<std::string>{"1/3 a.tif ", "2/3 b.jpg ", "3/3 c.bmp Error Loading File "}));
  EXPECT_TRUE(fs::exists(dst() + "/a.tif"));
  EXPECT_TRUE(fs::exists(dst() + "/b.tif"));
  // The log of an embedding run is written to the destination, but its header and its lines name
  // the source. Line ends are CR LF, and the comparison covers the whole file.
  EXPECT_EQ(read(dst() + "/error.log"), "Pictora Batch Processing Error Log\r\nFolder " + src() + "\r\n\r\n" + src() +
                                            "/c.bmp \t\t Error Loading File \r\n");
  EXPECT_FALSE(fs::exists(src() + "/error.log"));

  // Detection over the outputs, the corrupt file and an unmarked picture.
  picture(dst() + "/plain.tif", 300, 320, true);
  // Just the six signature bytes of a GIF, with no picture data behind them.
  text(dst() + "/c.gif", "GIF89a");
  BatchSettings d;
  d.embedding = false;
  d.source = dst();
  d.detect.key = 4242;
  // Detection is given no destination: both its logs go into the source folder.
  ASSERT_EQ(runBatch(d, nullptr, nullptr), 0);
  // The corrupt c.gif has no line here; it appears in error.log alone.
  EXPECT_EQ(read(dst() + "/detect.log"), "Pictora batch processing detection log.\r\nFolder: " + dst() +
                                             "\r\n\r\n - a.tif\t\tWATERMARK DETECTED\r\n"
                                             " - b.tif\t\tWATERMARK DETECTED\r\n"
                                             " - plain.tif\t\tWATERMARK NOT DETECTED\r\n");
  // The embedding run left an error.log in this same folder. Its c.bmp line is gone, so a new run
  // replaces the log and does not append to it.
  EXPECT_EQ(read(dst() + "/error.log"), "Pictora Batch Processing Error Log\r\nFolder " + dst() + "\r\n\r\n" + dst() +
                                            "/c.gif \t\t Error Loading File \r\n");
}

TEST_F(Batch, SameFolderSignedNamesAndEmptyDetection) {
  picture(src() + "/a.tif", 260, 260, false);
  BatchSettings s;
  s.source = src();
  // With one folder for both, the output gets its "_signed" name and the original stays beside it.
  s.destination = src();
  s.embed.key = 9;
  ASSERT_EQ(runBatch(s, nullptr, nullptr), 0);
  EXPECT_TRUE(fs::exists(src() + "/a_signed.tif"));
  EXPECT_TRUE(fs::exists(src() + "/a.tif"));
  // No error.log is created when nothing failed.
  EXPECT_FALSE(fs::exists(src() + "/error.log"));

  BatchSettings d;
  d.embedding = false;
  // A folder without pictures is not an error: detect.log is still written, with its header and no
  // lines.
  d.source = dst();  // empty
  ASSERT_EQ(runBatch(d, nullptr, nullptr), 0);
  EXPECT_EQ(read(dst() + "/detect.log"), "Pictora batch processing detection log.\r\nFolder: " + dst() + "\r\n\r\n");
  EXPECT_FALSE(fs::exists(dst() + "/error.log"));

  // Fresh settings ask for embedding and name no folder. The source is checked first, so its
  // message comes up until it is filled in, and then the missing destination is reported.
  BatchSettings empty;
  std::string error;
  EXPECT_EQ(runBatch(empty, nullptr, &error), -1);
  EXPECT_EQ(error, "Empty source folder.");
  empty.source = src();
  EXPECT_EQ(runBatch(empty, nullptr, &error), -1);
  EXPECT_EQ(error, "Empty destination folder.");
}

TEST_F(Batch, MultibitLinesAndEmbeddingErrors) {
  picture(src() + "/big.tif", 512, 512, true);
  picture(src() + "/small.tif", 200, 200, false);
  // Both small pictures are below the size a multibit mark needs, but grey and colour ones are
  // logged with different wording, so the test has one of each.
  picture(src() + "/smallc.jpg", 200, 200, true);
  BatchSettings s;
  s.source = src();
  s.destination = dst();
  s.jpeg = true;
  s.embed.type = WatermarkType::kMultibit;
  s.embed.key = 11;
  // Exactly eight characters, the longest message the program accepts.
  s.embed.message = "Batch8ch";
  ASSERT_EQ(runBatch(s, nullptr, nullptr), 0);
  EXPECT_TRUE(fs::exists(dst() + "/big.jpg"));
  EXPECT_EQ(read(dst() + "/error.log"), "Pictora Batch Processing Error Log\r\nFolder " + src() + "\r\n\r\n" + src() +
                                            "/small.tif \t\t Error at embed_watermark 0\r\n" + src() +
                                            "/smallc.jpg \t\t Error at watermark embedding 0\r\n");
  // Has no mark, and is listed before big.jpg in the log below because tif files come before jpg
  // files.
  picture(dst() + "/plain.tif", 512, 512, true);
  BatchSettings d;
  d.embedding = false;
  d.source = dst();
  d.detect.type = WatermarkType::kMultibit;
  d.detect.key = 11;
  ASSERT_EQ(runBatch(d, nullptr, nullptr), 0);
  EXPECT_EQ(read(dst() + "/detect.log"), "Pictora batch processing detection log.\r\nFolder: " + dst() +
                                             "\r\n\r\n - plain.tif\t\tMULTIBIT WATERMARK NOT DETECTED\r\n"
                                             " - big.jpg\t\tMULTIBIT WATERMARK DETECTED\tMESSAGE: Batch8ch\r\n");
}

TEST_F(Batch, UnwritableDestinationIsAnErrorNotAStop) {
  picture(src() + "/a.tif", 260, 260, true);
  picture(src() + "/b.tif", 260, 260, true);
  // The folder takes the name a.tif would be written to, so that output cannot be created. The run
  // has to leave the folder alone, log the clash and go on to b.tif.
  fs::create_directories(dst() + "/a.tif");  // a folder where the output should go
  BatchSettings s;
  s.source = src();
  s.destination = dst();
  s.embed.key = 3;
  ASSERT_EQ(runBatch(s, nullptr, nullptr), 0);
  EXPECT_TRUE(fs::exists(dst() + "/b.tif"));
  EXPECT_TRUE(fs::is_directory(dst() + "/a.tif"));
  EXPECT_EQ(read(dst() + "/error.log"), "Pictora Batch Processing Error Log\r\nFolder " + src() + "\r\n\r\n" + src() +
                                            "/a.tif \t\t Output file already exists, not overwritten: " + dst() +
                                            "/a.tif\r\n");
}

TEST(OpenLog, NeedsADisplay) {
  // Copied before the variables are removed, because the pointers from getenv may not outlive
  // that. A variable that was not set is not created when the others are restored.
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const std::string savedDisplay = display ? display : "", savedWayland = wayland ? wayland : "";
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  // With neither display variable set the call has to report failure by returning false.
  EXPECT_FALSE(openWithDesktop("/nonexistent/detect.log"));
  if (display) ::setenv("DISPLAY", savedDisplay.c_str(), 1);
  if (wayland) ::setenv("WAYLAND_DISPLAY", savedWayland.c_str(), 1);
}

// --- the program ------------------------------------------------------------------

struct ProgramRun {
  int status = -1;
  std::string out;
};

ProgramRun pictora(const std::string& args) {
  const wmtest::ProgramResult r = pictora_test::runPictoraProcess(args);
  return {r.status, r.out + r.err};
}

TEST_F(Batch, ProgramModes) {
  const std::string d = m_dir.path();
  ASSERT_EQ(pictora("sample --rows 520 --columns 540 " + d + "/in.tif").status, 0);
  ASSERT_EQ(pictora("sample --rows 200 --columns 200 " + d + "/small.tif").status, 0);
  ASSERT_EQ(pictora("sample --logo --rows 16 --columns 16 " + d + "/logo.tif").status, 0);
  // The rows run in order and some depend on earlier ones: m.tif and l.tif are written by one row
  // and read by later ones. The expected bit string has 64 digits, eight for each character of
  // Secret42 with the lowest bit first: "S" is 0x53, or 01010011, and appears as 11001010.
  struct Case {
    std::string args;
    int status;
    std::string contains;
  } cases[] = {
      {"embed --type multibit --message Secret42 " + d + "/in.tif " + d + "/m.tif", 0, ""},
      {"detect --type multibit --json " + d + "/m.tif", 0,
       "\"message\":\"Secret42\",\"bits\":\"1100101010100110110001100100111010100110001011100010110001001100\","
       "\"calibrated\":{\"decision\":\"found\""},
      {"detect --type multibit --partial " + d + "/m.tif", 0, "Encoded Message : Secret42"},
      {"embed --type multibit --message x " + d + "/small.tif " + d + "/o.tif", 3,
       "Image Dimensions should be at least 512x512"},
      {"embed --type multibit --message toolongtext " + d + "/in.tif " + d + "/o.tif", 2, "at most 8"},
      {"embed --type logo " + d + "/in.tif " + d + "/o.tif", 3, "Please select a logo file"},
      {"embed --type logo --logo " + d + "/in.tif " + d + "/in.tif " + d + "/o.tif", 3,
       "Logo must be a binary image."},
      {"embed --type logo --logo " + d + "/logo.tif " + d + "/in.tif " + d + "/l.tif", 0, ""},
      {"detect --type logo --logo " + d + "/logo.tif --extract-logo " + d + "/x.tif " + d + "/l.tif", 0,
       "Watermark detected."},
      {"visible --logo " + d + "/logo.tif --position corners --coverage 10 " + d + "/in.tif " + d + "/v.jpg", 0, ""},
      {"visible --logo " + d + "/logo.tif --coverage 120 " + d + "/in.tif " + d + "/v.jpg", 2, "--coverage"},
      {"batch detect " + d + " --type multibit", 0, "Ready"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ProgramRun r = pictora(c.args);
    EXPECT_EQ(r.status, c.status) << r.out;
    // A row with an empty text checks the status alone, since an empty string is found in any
    // output.
    EXPECT_NE(r.out.find(c.contains), std::string::npos) << r.out;
  }
  // The extracted logo is the embedded one (213 where set).
  image_engine::Image logo, extracted;
  ASSERT_EQ(image_engine::loadImage(d + "/logo.tif", logo), 0);
  ASSERT_EQ(image_engine::loadImage(d + "/x.tif", extracted), 0);
  long same = 0;
  // Compares the 256 pixels as set or not set. In the source logo any value but 0 is set; in the
  // extracted one a value above 127 is, which takes in 213.
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) same += ((*logo.red)[i][j] != 0) == ((*extracted.red)[i][j] > 127);
  // At least 241 of the 256 pixels must agree, which leaves room for 15 that were extracted
  // wrongly.
  EXPECT_GT(same, 240);
  // Written by the last row of the table, the batch detection over this folder, so it has to be
  // read after the loop.
  EXPECT_NE(read(d + "/detect.log").find(" - m.tif\t\tMULTIBIT WATERMARK DETECTED\tMESSAGE: Secret42\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace pictora
