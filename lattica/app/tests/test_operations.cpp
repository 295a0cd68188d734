/*
 * Exercises the operations layer from outside: exact log line layouts, reading of key and
 * threshold fields, and embedding and detection on a model list and on whole folders. Tests that
 * touch files build small worlds in their own TempDir, call the app functions, then compare
 * returned results, messages and the text of files on disk. In the list tests openModel must come
 * first, because embedModel and detectModel address models by index. A successful embedding
 * appends a model, so the indices used later depend on the order of the calls before them. The
 * batch tests take folder paths and use no list.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app_test_support.h"
#include "lattica/app/operations.h"

namespace {

namespace app = lattica::app;
namespace bridge = lattica::bridge;
using lattica::apptest::operator/;
using lattica::apptest::TempDir;
using lattica::apptest::readFile;
using lattica::apptest::writeFile;
namespace fs = std::filesystem;

// Builds detection results by hand, so the log layouts can be checked without a scene. Callers
// pass one error number for each ratio.
bridge::DetectionResults results(std::vector<double> ratios, std::vector<int32_t> errors) {
  bridge::DetectionResults r;
  // The count is read before the vector is moved from; its size could not be relied on afterwards.
  r.faceSetCount = static_cast<uint32_t>(ratios.size());
  r.ratios = std::move(ratios);
  r.errors = std::move(errors);
  return r;
}

// Runs a test body with the working directory set to `dir`.
class WorkingDirectory {
public:
  // The old path is saved in the initializer, before the body changes folder. If the change
  // throws, the destructor does not run, and the process has not moved.
  explicit WorkingDirectory(const fs::path& dir) : m_saved(fs::current_path()) { fs::current_path(dir); }
  // Runs on early returns too, so a failed ASSERT does not leave later tests in a scratch folder.
  ~WorkingDirectory() { fs::current_path(m_saved); }

private:
  fs::path m_saved;
};

}  // namespace

TEST(LatticaLogs, LineLayouts) {
  // Status 0 gives the OK text; another status is appended straight to the error text, with no
  // space between.
  EXPECT_EQ(app::embedLogLine("a b.wrl", 0), "Modela b.wrl Parced OKEmbed OK");
  EXPECT_EQ(app::embedLogLine("x.wrl", 1), "Modelx.wrl Parced OKError at Watermark Embedding1");
  EXPECT_EQ(app::embedParseErrorLine("x.wrl", 12, "point [ 1 2"), "Modelx.wrl Error at Parsing Time12point [ 1 2");
  EXPECT_EQ(app::detectParseErrorLine("x.wrl", 3, "oops"), "Modelx.wrl Error At Parsing Time3oops");
  EXPECT_EQ(app::detectKeyLine(2147483647), "KEY2147483647");
  // Against 0.7, face set 0 (0.9) is found and face set 2 (exactly 0.7) is not, since the ratio
  // must exceed the threshold. Face set 1 carries error 1 with ratio 0.0 and gets two lines, the
  // error and then NOT Found.
  EXPECT_EQ(app::detectModelText("m.wrl", results({0.9, 0.0, 0.7}, {0, 1, 0}), 0.7),
            "Modelm.wrl Parced OK IndexFaceSet0 Watermark Found\n"
            " IndexFaceSet1 Error At Detection Time1\n"
            " IndexFaceSet1 Watermark NOT Found\n"
            " IndexFaceSet2 Watermark NOT Found\n");
  // Without face sets only the heading remains, and it has no line end of its own.
  EXPECT_EQ(app::detectModelText("none.wrl", results({}, {}), 0.7), "Modelnone.wrl Parced OK");
  // The same results as above, but here a face set with an error gets the error line alone, and
  // there is no model heading.
  EXPECT_EQ(app::singleDetectLog(results({0.9, 0.0, 0.7}, {0, 1, 0}), 0.7),
            " IndexFaceSet0 Watermark Found\n"
            " IndexFaceSet1 Error At Detection Time1\n"
            " IndexFaceSet2 Watermark NOT Found\n");
  EXPECT_EQ(app::errorNumberText(1), "ERROR NUMBER :1");
}

TEST(LatticaSettings, KeyAndThresholdFields) {
  // The field reader is lenient: leading spaces are skipped and reading stops at the first
  // character that is no digit, so "  42xyz" gives 42. Text without a number and negative numbers
  // give 0, and too large a number stops at 4294967295. Both of these end values lie outside the
  // range keyProblem accepts.
  struct Case {
    const char* text;
    uint32_t key;
  } keys[] = {{"123456", 123456}, {"  42xyz", 42}, {"abc", 0}, {"", 0}, {"-5", 0}, {"99999999999", 4294967295u}};
  for (const auto& c : keys) EXPECT_EQ(app::readKeyField(c.text), c.key) << c.text;
  EXPECT_EQ(app::readThresholdField("0.75"), 0.75);
  EXPECT_EQ(app::readThresholdField("x"), 0.0);
  // NaN has to become a number here, because a comparison of a ratio with NaN is false whatever
  // the ratio.
  EXPECT_EQ(app::readThresholdField("nan"), 0.0);
  // Usable keys run from 1 to 2147483647, the positive range of the int32_t the bridge takes;
  // 2147483648 is the first value past it.
  EXPECT_TRUE(app::keyProblem(0).has_value());
  EXPECT_TRUE(app::keyProblem(2147483648u).has_value());
  EXPECT_FALSE(app::keyProblem(1).has_value());
  EXPECT_FALSE(app::keyProblem(2147483647).has_value());
  // Unlike the field reader, this parser wants the whole text to be a key in range: "12a", " 5"
  // and "+5" are refused rather than read in part.
  for (const char* bad : {"0", "-1", "12a", "2147483648", "", "+5", " 5", "99999999999"}) {
    EXPECT_FALSE(app::parseKeyArgument(bad).has_value()) << bad;
  }
  EXPECT_EQ(*app::parseKeyArgument("2147483647"), 2147483647u);
}

TEST(LatticaModels, SingleEmbeddingAddsAWatermarkedVersion) {
  TempDir dir;
  writeFile(dir / "ell.wrl", lattica::apptest::ellipsoidWorld());
  // The working directory holds files named like the old scratch files.
  writeFile(dir / "temp.wrl", "user data 1");
  writeFile(dir / "temp1.wrl", "user data 2");
  // Declared after the TempDir, so it is destroyed first and the process has left the folder
  // before the TempDir's destructor runs.
  WorkingDirectory cwd(dir.path());
  app::ModelList models;
  ASSERT_TRUE(app::openModel(models, (dir / "ell.wrl").string()).ok);
  // Baseline taken with the same key before embedding. The source model must give exactly these
  // ratios again afterwards.
  const auto original = bridge::detectScene(*models.at(0).scene, 123456, app::kFraction);
  app::Settings settings;
  settings.embeddingKey = 123456;
  const auto first = app::embedModel(models, 0, settings);
  ASSERT_EQ(first.status, 0);
  EXPECT_FALSE(first.message.has_value());
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(first.newModel, 1);
  EXPECT_EQ(models.current, 1);
  EXPECT_EQ(models.at(1).fileName, "NOFILE");
  EXPECT_EQ(models.at(1).sourceModel, 0);
  // With fewer than eleven models the index is printed without a leading zero.
  EXPECT_EQ(models.line(1), "1                   Watermarked Version of Model 0");
  EXPECT_EQ(models.line(0), "0                   " + (dir / "ell.wrl").string());
  // The source was reloaded: it still reads as unmarked.
  EXPECT_EQ(bridge::detectScene(*models.at(0).scene, 123456, app::kFraction).ratios, original.ratios);
  EXPECT_GT(bridge::detectScene(*models.at(1).scene, 123456, app::kFraction).ratios[0], 0.8);

  // Embedding the unsaved version goes through a scratch copy of it.
  settings.embeddingKey = 777;
  // Model 1 has no file of its own to be read back from, only the name "NOFILE", and it must keep
  // that name after serving as a source.
  const auto second = app::embedModel(models, 1, settings);
  ASSERT_EQ(second.status, 0);
  EXPECT_EQ(models.at(2).sourceModel, 1);
  EXPECT_GT(bridge::detectScene(*models.at(2).scene, 777, app::kFraction).ratios[0], 0.7);
  EXPECT_EQ(models.at(1).fileName, "NOFILE");

  EXPECT_EQ(readFile(dir / "temp.wrl"), "user data 1");
  EXPECT_EQ(readFile(dir / "temp1.wrl"), "user data 2");
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) entries += e.is_regular_file() ? 1 : 0;
  // The three are ell.wrl, temp.wrl and temp1.wrl; a scratch file left in the working directory
  // would make four.
  EXPECT_EQ(entries, 3u);  // nothing left behind
}

TEST(LatticaModels, FailedEmbeddingLeavesTheListAlone) {
  TempDir dir;
  writeFile(dir / "small.wrl", lattica::apptest::smallWorld());
  app::ModelList models;
  ASSERT_TRUE(app::openModel(models, (dir / "small.wrl").string()).ok);
  app::Settings settings;
  // The default settings already hold an accepted key, so this call gets as far as status 1
  // instead of being refused with -1.
  const auto done = app::embedModel(models, 0, settings);
  EXPECT_EQ(done.status, 1);
  ASSERT_TRUE(done.message.has_value());
  EXPECT_EQ(done.message->text, "ERROR NUMBER :1");
  EXPECT_EQ(done.message->title, "Error at Watermark Embedding");
  EXPECT_EQ(models.size(), 1u);
  // An index past the end of the list is answered with a message.
  const auto none = app::embedModel(models, 5, settings);
  ASSERT_TRUE(none.message.has_value());
  EXPECT_EQ(none.message->text, "There is no Model in Memory");
  settings.embeddingKey = 0;  // a key typed with letters
  const auto refused = app::embedModel(models, 0, settings);
  // The key is checked before any embedding: this same world gave status 1 with a good key, and -1
  // marks the refusal.
  EXPECT_EQ(refused.status, -1);
  ASSERT_TRUE(refused.message.has_value());
}

TEST(LatticaModels, LoadErrorsAndListLines) {
  TempDir dir;
  writeFile(dir / "broken.wrl", lattica::apptest::brokenWorld());
  app::ModelList models;
  const auto failed = app::openModel(models, (dir / "broken.wrl").string());
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.lineNumber, 3);
  // The message holds the line number and the text of the offending line. That line starts with a
  // space itself, hence the two spaces after the colon.
  EXPECT_EQ(failed.message, "Loading Error (3) :  coord Coordinate { point [ 0 0 0, 1 1 } } }");
  EXPECT_EQ(models.size(), 0u);
  writeFile(dir / "t.wrl", "#VRML V2.0 utf8\nGroup {}\n");
  // Eleven models make 10 the highest index, so the list switches to two digits and index 0
  // becomes "00".
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(app::openModel(models, (dir / "t.wrl").string()).ok);
  EXPECT_EQ(models.line(0), "00                   " + (dir / "t.wrl").string());
  EXPECT_EQ(models.line(9).substr(0, 2), "09");
  EXPECT_EQ(models.line(10).substr(0, 3), "10 ");
  while (!models.full()) ASSERT_TRUE(app::openModel(models, (dir / "t.wrl").string()).ok);
  // A full list refuses a further model with a message, even though the file itself loads.
  const auto full = app::openModel(models, (dir / "t.wrl").string());
  EXPECT_FALSE(full.ok);
  EXPECT_FALSE(full.message.empty());
}

TEST(LatticaModels, SingleDetectionMessagesAndLog) {
  TempDir dir;
  writeFile(dir / "ell.wrl", lattica::apptest::ellipsoidWorld());
  writeFile(dir / "pair.wrl", lattica::apptest::pairWorld());
  writeFile(dir / "small.wrl", lattica::apptest::smallWorld());
  writeFile(dir / "empty.wrl", "#VRML V2.0 utf8\nGroup {}\n");
  app::ModelList models;
  // The order fixes the indices used below: 0 ellipsoid, 1 pair, 2 small, 3 empty.
  for (const char* f : {"ell.wrl", "pair.wrl", "small.wrl", "empty.wrl"}) {
    ASSERT_TRUE(app::openModel(models, (dir / f).string()).ok);
  }
  app::Settings settings;
  settings.embeddingKey = settings.detectionKey = 4242;
  ASSERT_EQ(app::embedModel(models, 0, settings).status, 0);  // model 4
  const fs::path logs = dir / "logs";
  fs::create_directory(logs);

  auto found = app::detectModel(models, 4, settings, logs);
  EXPECT_EQ(found.message.text, "     Watermark   Found");
  EXPECT_EQ(found.message.title, "Watermark Detection Results");
  // A ratio equal to the threshold is not found.
  settings.threshold = found.results.ratios[0];
  auto equal = app::detectModel(models, 4, settings, logs);
  EXPECT_EQ(equal.message.text, "   Watermark  NOT  Found");
  settings.threshold = 0.7;
  // For a world with one face set, an error number replaces the found or not found text, and the
  // title changes with it.
  auto small = app::detectModel(models, 2, settings, logs);
  EXPECT_EQ(small.message.text, "ERROR NUMBER :1");
  EXPECT_EQ(small.message.title, "Error at Watermark Detection");
  // The three detections so far each covered a world with one face set, whose answer goes into the
  // message alone. The log is written for the pair and for the empty world below.
  EXPECT_FALSE(fs::exists(logs / "detect_log.txt"));

  auto two = app::detectModel(models, 1, settings, logs);
  EXPECT_EQ(two.message.text, "Open detection_log.txt for details");
  EXPECT_EQ(two.message.title, "Watermark Detection");
  EXPECT_EQ(readFile(logs / "detect_log.txt"),
            " IndexFaceSet0 Watermark NOT Found\n IndexFaceSet1 Watermark NOT Found\n");
  // No face sets means no lines, yet the file is still replaced, so the text of the pair's run
  // does not linger.
  auto none = app::detectModel(models, 3, settings, logs);
  EXPECT_EQ(none.message.text, "Open detection_log.txt for details");
  EXPECT_EQ(readFile(logs / "detect_log.txt"), "");  // created anew
  // The log cannot be created in a folder that does not exist, so the message must not send the
  // user to it.
  auto unwritable = app::detectModel(models, 1, settings, dir / "missing");
  EXPECT_NE(unwritable.message.text, "Open detection_log.txt for details");
}

TEST(LatticaBatch, MixedFolderGivesTheExactLogs) {
  TempDir dir;
  const fs::path src = dir / "src", dst = dir / "dst";
  fs::create_directories(src);
  fs::create_directories(dst);
  writeFile(src / "a ellipsoid.wrl", lattica::apptest::ellipsoidWorld());
  writeFile(src / "b_pair.wrl", lattica::apptest::pairWorld());
  writeFile(src / "c_small.wrl", lattica::apptest::smallWorld());
  writeFile(src / "d_broken.wrl", lattica::apptest::brokenWorld());
  writeFile(src / "e_upper.WRL", lattica::apptest::ellipsoidWorld());
  writeFile(src / "notes.txt", "not a world");
  fs::create_directory(src / "folder.wrl");
  const fs::path before = fs::current_path();

  const auto embedded = app::batchEmbed(src.string(), dst.string(), 123456, 0.003);
  ASSERT_TRUE(embedded.ran);
  // The five are the worlds a to e, the upper-case extension included; notes.txt and the directory
  // folder.wrl do not count. The small and the broken world fail, which leaves three.
  EXPECT_EQ(embedded.files, 5u);
  EXPECT_EQ(embedded.succeeded, 3u);
  EXPECT_EQ(fs::current_path(), before);
  // Entries follow the order of the file names, and a failing file gets its line without stopping
  // the run.
  EXPECT_EQ(readFile(dst / "embed_log.txt"),
            "Modela ellipsoid.wrl Parced OKEmbed OK\n"
            "Modelb_pair.wrl Parced OKEmbed OK\n"
            "Modelc_small.wrl Parced OKError at Watermark Embedding1\n"
            "Modeld_broken.wrl Error at Parsing Time3 coord Coordinate { point [ 0 0 0, 1 1 } } }\n"
            "Modele_upper.WRL Parced OKEmbed OK\n");
  EXPECT_FALSE(fs::exists(dst / "c_small.wrl"));
  EXPECT_FALSE(fs::exists(dst / "d_broken.wrl"));
  // The originals are untouched.
  EXPECT_EQ(readFile(src / "a ellipsoid.wrl"), lattica::apptest::ellipsoidWorld());

  // Detection over the marked folder; a broken world is added there.
  writeFile(dst / "d_broken.wrl", lattica::apptest::brokenWorld());
  const auto detected = app::batchDetect(dst.string(), 123456, 0.7);
  ASSERT_TRUE(detected.ran);
  // The key line comes first, once per log. In the pair only face set 0 is found, in keeping with
  // embedScene, which marks just the face set with the most triangles. No line appears for
  // embed_log.txt, which lies in the same folder.
  EXPECT_EQ(readFile(dst / "detect_log.txt"),
            "KEY123456\n"
            "Modela ellipsoid.wrl Parced OK IndexFaceSet0 Watermark Found\n"
            "Modelb_pair.wrl Parced OK IndexFaceSet0 Watermark Found\n"
            " IndexFaceSet1 Watermark NOT Found\n"
            "Modeld_broken.wrl Error At Parsing Time3 coord Coordinate { point [ 0 0 0, 1 1 } } }\n"
            "Modele_upper.WRL Parced OK IndexFaceSet0 Watermark Found\n");
  // The original small world in a detection run: an error line and a NOT Found line.
  const auto original = app::batchDetect(src.string(), 99, 0.7);
  ASSERT_TRUE(original.ran);
  const std::string log = readFile(src / "detect_log.txt");
  EXPECT_NE(log.find("Modelc_small.wrl Parced OK IndexFaceSet0 Error At Detection Time1\n IndexFaceSet0 Watermark NOT Found\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.substr(0, 5), "KEY99");
}

TEST(LatticaBatch, RefusalsAndEmptyFolders) {
  TempDir dir;
  const fs::path src = dir / "src";
  fs::create_directories(src / "sub");
  // An empty source is reported before the destination is looked at. The path through "sub/.." is
  // spelled differently but leads back to the source, so comparing the texts of the paths would
  // not be enough.
  struct Case {
    std::string source, destination, text;
  } cases[] = {
      {"", "x", "Source Directory Not Selected"},
      {src.string(), "", "Destination Directory Not Selected"},
      {src.string(), src.string(), "The destination folder is the source folder"},
      {src.string(), (src / "sub" / "..").string(), "The destination folder is the source folder"},
      {(dir / "missing").string(), src.string(), "is not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source + " -> " + c.destination);
    const auto done = app::batchEmbed(c.source, c.destination, 5, 0.003);
    EXPECT_FALSE(done.ran);
    ASSERT_TRUE(done.message.has_value());
    EXPECT_NE(done.message->text.find(c.text), std::string::npos) << done.message->text;
  }
  // A refused run must not write its log, not even where the destination named was an existing
  // folder.
  EXPECT_FALSE(fs::exists(src / "embed_log.txt"));
  const auto noSource = app::batchDetect("", 5, 0.7);
  ASSERT_TRUE(noSource.message.has_value());
  EXPECT_EQ(noSource.message->text, "Source Directory Not Selected");
  EXPECT_EQ(noSource.message->title, "Error");
  // Folders without worlds: logs without model lines.
  ASSERT_TRUE(app::batchEmbed(src.string(), (src / "sub").string(), 5, 0.003).ran);
  // A destination inside the source folder is accepted; only the source folder itself is refused.
  EXPECT_EQ(readFile(src / "sub" / "embed_log.txt"), "");
  ASSERT_TRUE(app::batchDetect(src.string(), 5, 0.7).ran);
  EXPECT_EQ(readFile(src / "detect_log.txt"), "KEY5\n");
}
