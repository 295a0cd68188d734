// A cast never writes over its own input: an output that names the input,
// however it is spelled, is refused with -6 for every input format, and the
// input keeps every byte.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>

#include "sonidra/mpeg/mpeg_audio.h"
#include "fixture.h"

using namespace sonidra_test;
namespace fs = std::filesystem;

namespace {

constexpr int kKey = 1234;
// Must agree with the 8192 in the parameter line that SetUp writes.
constexpr int kN = 8192;

// Links are listed under their own names and not followed, so the soft, hard and folder links made
// below all show up.
std::set<std::string> listing(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// The extension names the files and also tells WAV from raw when layer is 0. The WAV entry leaves
// the last three fields at 0, as a WAV header already states them.
struct InputFormat {
  const char* ext;
  int layer;  // 0: not MPEG
  int sampleSize, encoding, channels;  // what a caller gives for RAW and MPEG input
};

class OwnInputTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    writeParams("7 6 8192\n");
    // Has to exist, because the system resolves "sub/../a.wav" by walking through the folder.
    fs::create_directory(file("sub"));
  }
  // Writes 10 frames of generated stereo audio as `name` in the format.
  void makeInput(const InputFormat& f, const std::string& name) {
    const auto samples = makeSignal(Content::Noise, 10L * kN, 2, 11);
    if (f.layer == 0) {
      // A failed ASSERT leaves only this helper and not the test, which is why the caller checks
      // for itself that the input is not empty.
      ASSERT_TRUE(writeFile(file(name), std::string(f.ext) == "wav" ? wavBytes(samples, 2, 44100) : rawBytes(samples)));
      return;
    }
    StreamHeader h{};
    h.version = 1;
    h.layer = f.layer;
    // Index 12 is 384 kbit/s in layer I, while 10 and 11 are 192 kbit/s in layers II and III.
    h.bitrateIndex = f.layer == 1 ? 12 : f.layer == 2 ? 10 : 11;
    h.mode = 0;
    ASSERT_TRUE(writeFile(file("src.pcm"), rawBytes(samples)));
    ASSERT_EQ(writempeg(&h, f.layer == 3 ? 2 : 1, -1, file("src.pcm").c_str(), file(name).c_str()), 0);
    fs::remove(file("src.pcm"));
  }
};

TEST_F(OwnInputTest, OutputThatNamesTheInputIsRefusedAndTheInputKeepsEveryByte) {
  const InputFormat formats[] = {
      {"wav", 0, 0, 0, 0},
      {"raw", 0, 2, SONIDRA_ENC_SIGNED, 2},
      {"mp1", 1, 2, SONIDRA_ENC_SIGNED, 2},
      {"mp2", 2, 2, SONIDRA_ENC_SIGNED, 2},
      {"mp3", 3, 2, SONIDRA_ENC_SIGNED, 2},
  };
  for (const InputFormat& f : formats) {
    const std::string name = std::string("a.") + f.ext;
    makeInput(f, name);
    // The target is a bare name, which a symbolic link resolves from its own folder. The hard link
    // below needs the full path.
    ASSERT_EQ(symlink(name.c_str(), file(std::string("soft.") + f.ext).c_str()), 0);
    // Both names are equal entries for one file, so no comparison of paths, even resolved ones,
    // can tell that they match. Only the file's identity can.
    ASSERT_EQ(link(file(name).c_str(), file(std::string("hard.") + f.ext).c_str()), 0);
    ASSERT_EQ(symlink(m_dir.path().c_str(), file("here").c_str()), 0);
    const std::string original = readFile(file(name));
    ASSERT_FALSE(original.empty());
    // Taken after the links are made, so they count as expected entries.
    const auto before = listing(m_dir.path());

    struct Spelling {
      const char* how;
      std::string out;
    };
    const Spelling spellings[] = {
        {"the same path", file(name)},
        {"relative to the program directory", name},
        {"through ./", m_dir.path() + "/./" + name},
        {"through ..", file("sub/../" + name)},
        {"a symbolic link to the file", file(std::string("soft.") + f.ext)},
        {"a symbolic link to its folder", file("here/" + name)},
        {"a hard link", file(std::string("hard.") + f.ext)},
    };
    for (const Spelling& s : spellings) {
      SCOPED_TRACE(std::string(f.ext) + " output " + s.how + ": " + s.out);
      // The path field has a fixed size, and a spelling cut short would name another file and
      // prove nothing. Strictly less leaves room for the terminator.
      ASSERT_LT(s.out.size(), sizeof(AudioFile{}.path));
      AudioFile in = descriptor(file(name), f.sampleSize, f.encoding, f.channels);
      AudioFile out = descriptor(s.out);
      EXPECT_EQ(allcast(&in, &out, params(kKey)), SONIDRA_E_OPEN);
      // A refused call must not leave a stream open in either descriptor.
      EXPECT_EQ(in.stream, nullptr);
      EXPECT_EQ(out.stream, nullptr);
      EXPECT_TRUE(readFile(file(name)) == original) << "the input was changed";
      EXPECT_EQ(listing(m_dir.path()), before) << "nothing is created, not even a temporary";
    }
    // The same input cast to another file still works.
    AudioFile in = descriptor(file(name), f.sampleSize, f.encoding, f.channels);
    // The control for the refusals: it shows that the input and its descriptor were usable and
    // that only the output was at fault.
    AudioFile out = descriptor(file(std::string("marked.") + f.ext));
    EXPECT_EQ(allcast(&in, &out, params(kKey)), 0) << f.ext;
    EXPECT_TRUE(readFile(file(name)) == original);
    // Makes room for the next format, which creates "here" again. The parameter file and "sub"
    // stay, since SetUp runs once for the whole test. Removing a symbolic link deletes the link
    // and not its target, so the test folder survives the removal of "here".
    for (const auto& entry : before)
      if (entry != "sonidra.par" && entry != "sub") fs::remove(file(entry));
    fs::remove(file(std::string("marked.") + f.ext));
  }
}

// init_file, the exported opener, refuses such a pair on its own as well,
// before the output is created (which would truncate the input).
TEST_F(OwnInputTest, InitFileRefusesAnOutputThatIsTheInput) {
  const InputFormat wav{"wav", 0, 0, 0, 0};
  makeInput(wav, "a.wav");
  ASSERT_EQ(link(file("a.wav").c_str(), file("hard.wav").c_str()), 0);
  const std::string original = readFile(file("a.wav"));
  for (const std::string& spelling : {file("a.wav"), file("sub/../a.wav"), file("hard.wav")}) {
    SCOPED_TRACE(spelling);
    // New descriptors for each spelling, so the null checks below cannot be met by what an earlier
    // pass left.
    AudioFile in = descriptor(file("a.wav"));
    AudioFile out = descriptor(spelling);
    EXPECT_EQ(init_file(&in, &out), SONIDRA_E_OPEN);
    EXPECT_EQ(in.stream, nullptr);
    EXPECT_EQ(out.stream, nullptr);
    EXPECT_TRUE(readFile(file("a.wav")) == original);
  }
}

}  // namespace
