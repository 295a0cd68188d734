// Refusals and damaged input: documented codes, nothing written where it must
// not be, no crash.
#include <gtest/gtest.h>

#include "test_support.h"

using namespace mpegtest;

namespace {

// Options not set here stay zero, so a test changes only the one it is about. snprintf cuts a path
// that is too long and still terminates it.
DecoderRequest request(const std::string& in, const std::string& out) {
  DecoderRequest r{};
  std::snprintf(r.inputPath, sizeof r.inputPath, "%s", in.c_str());
  std::snprintf(r.outputPath, sizeof r.outputPath, "%s", out.c_str());
  return r;
}

// A short stereo stream of the given layer made by the project's encoders.
std::string encodedStream(const ScratchDir& dir, int layer, int mode = 0, double seconds = 1.0) {
  // Index 12 is 384 kbit/s in layer I. Index 10 means 192 in layer II and 160 in layer III.
  const StreamHeader h = makeHeader(layer, layer == 1 ? 12 : 10, mode);
  const int channels = sonidra::mpeg::headerChannels(h);
  const std::string raw = dir.file("src.raw");
  writeRaw(raw, lowpassNoise(channels, 44100, seconds, 5000.0, 3));
  const std::string out = dir.file("stream.mp" + std::to_string(layer));
  // Only an EXPECT is possible in a function that returns a value, so after a failure the test
  // goes on with the path of a stream that may be unusable.
  EXPECT_EQ(writempeg(&h, layer == 3 ? 2 : 1, -1, raw.c_str(), out.c_str()), 0);
  return out;
}

}  // namespace

TEST(WriteMpeg, RefusesLayer3JointStereoAndModel1BeforeCreatingTheOutput) {
  ScratchDir dir;
  const std::string raw = dir.file("in.raw");
  writeRaw(raw, tones(44100, 0.5, {{440.0}, {660.0}}, 0.3));
  struct Case {
    const char* name;
    StreamHeader h;
    int model;
  };
  // Starts from a valid layer II header and spoils one field, so a refusal can have only one
  // cause. The headers below follow the same plan with index 0, index 15, sampling code 3 and
  // version 0.
  StreamHeader layer4 = makeHeader(2, 10, 0);
  layer4.layer = 4;
  StreamHeader freeFormat = makeHeader(2, 0, 0);
  StreamHeader reservedRate = makeHeader(3, 15, 0);
  StreamHeader reservedFrequency = makeHeader(1, 10, 0, 3);
  StreamHeader mpeg2 = makeHeader(2, 10, 0);
  mpeg2.version = 0;
  // Each bad header comes with a model that suits its layer, 2 for layer III and 1 for the others,
  // so the header alone causes the refusal. The second and last entries turn this round: a good
  // header with a wrong model.
  const Case cases[] = {
      {"layer III joint stereo", makeHeader(3, 11, 1), 2},
      {"layer III model 1", makeHeader(3, 11, 0), 1},
      {"layer 4", layer4, 1},
      {"free format", freeFormat, 1},
      {"reserved bit rate", reservedRate, 2},
      {"reserved sampling frequency", reservedFrequency, 1},
      {"MPEG-2", mpeg2, 1},
      {"layer II unknown model", makeHeader(2, 10, 0), 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The loop variable is a reference into the array, so the subtraction gives the index of the
    // case. A name of its own for each case keeps one output from hiding another.
    const std::string out = dir.file(std::string("refused_") + std::to_string(&c - cases) + ".mp");
    EXPECT_EQ(writempeg(&c.h, c.model, -1, raw.c_str(), out.c_str()), -1);
    // For the unknown model only the return code is checked, and whether an output exists is left
    // open.
    if (std::string(c.name) != "layer II unknown model") {
      EXPECT_FALSE(fs::exists(out));
    }
  }
  // Valid with model 2, so in each of the three calls the null pointer is the only thing wrong.
  StreamHeader ok = makeHeader(3, 11, 0);
  EXPECT_EQ(writempeg(nullptr, 2, -1, raw.c_str(), dir.file("x.mp3").c_str()), -1);
  EXPECT_EQ(writempeg(&ok, 2, -1, nullptr, dir.file("x.mp3").c_str()), -1);
  EXPECT_EQ(writempeg(&ok, 2, -1, raw.c_str(), nullptr), -1);
}

TEST(WriteMpeg, OpeningFailuresGiveMinus6AndLeaveTheInputAlone) {
  ScratchDir dir;
  const std::string raw = dir.file("in.raw");
  const auto pcm = tones(44100, 0.5, {{440.0}, {660.0}}, 0.3);
  writeRaw(raw, pcm);
  const std::string blocker = dir.file("plain_file");
  // A plain file used as a folder further down, which makes opening fail whatever the user's
  // permissions.
  writeBytes(blocker, {1, 2, 3});
  for (int layer : {1, 2, 3}) {
    SCOPED_TRACE(layer);
    // Index 10 is a valid bit rate in all three layers, so the header cannot be what fails.
    const StreamHeader h = makeHeader(layer, 10, 0);
    const int model = layer == 3 ? 2 : 1;
    EXPECT_EQ(writempeg(&h, model, -1, dir.file("missing.raw").c_str(), dir.file("o.mp").c_str()), -6);
    EXPECT_EQ(writempeg(&h, model, -1, raw.c_str(), dir.file("no_such_dir/o.mp").c_str()), -6);
    EXPECT_EQ(writempeg(&h, model, -1, raw.c_str(), (blocker + "/o.mp").c_str()), -6);
    // Writing over the raw input would destroy it before it is read.
    EXPECT_EQ(writempeg(&h, model, -1, raw.c_str(), raw.c_str()), -6);
    // Run for every layer, since each is a separate chance to truncate the input.
    EXPECT_EQ(readRaw(raw), pcm);
  }
}

TEST(WriteMpeg, OddAndEmptyInputStillGiveValidStreams) {
  ScratchDir dir;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // 4003 bytes hold 1000 whole stereo frames of 16-bit samples, with one more sample and a single
  // byte left over.
  std::vector<uint8_t> odd(4 * 1000 + 3, 0x10);  // a stereo frame and a byte short
  const Case cases[] = {{"empty", {}}, {"odd length", odd}};
  for (const Case& c : cases)
    for (int layer : {1, 2, 3}) {
      SCOPED_TRACE(::testing::Message() << c.name << " layer " << layer);
      const std::string raw = dir.file("in.raw"), out = dir.file("out.mp"), dec = dir.file("dec.raw");
      writeBytes(raw, c.bytes);
      const StreamHeader h = makeHeader(layer, 10, 0);
      ASSERT_EQ(writempeg(&h, layer == 3 ? 2 : 1, -1, raw.c_str(), out.c_str()), 0);
      sonidra::mpeg::DecodeReport report;
      ASSERT_EQ(sonidra::mpeg::decodeToPcm(out, dec, &report), 0);
      EXPECT_EQ(report.samplesWritten % 2, 0);
      // Integer division drops the odd byte: 4003 / 2 is 2001. As the count must also be even, at
      // least 2002 samples are needed, so the incomplete last frame is not lost. For empty input
      // the bound is 0.
      EXPECT_GE(report.samplesWritten, int64_t(c.bytes.size() / 2));
    }
}

TEST(ReadMpeg, OpeningFailuresAndOptions) {
  ScratchDir dir;
  const std::string stream = encodedStream(dir, 2);
  // Kept to show, after the attempt to decode the stream onto itself, that its bytes are
  // unchanged.
  const auto before = readBytes(stream);
  const std::string blocker = dir.file("plain_file");
  writeBytes(blocker, {1});
  DecoderRequest r = request(dir.file("missing.mp2"), dir.file("o.raw"));
  EXPECT_EQ(readmpeg(&r), -6);
  r = request(stream, dir.file("no_such_dir/o.raw"));
  EXPECT_EQ(readmpeg(&r), -6);
  r = request(stream, blocker + "/o.raw");
  EXPECT_EQ(readmpeg(&r), -6);
  r = request(stream, stream);
  EXPECT_EQ(readmpeg(&r), -6);
  EXPECT_EQ(readBytes(stream), before);
  r = request(stream, dir.file("o.raw"));
  // From here on the paths are good and one option at a time is wrong. Each is set back to 0
  // before the next, so that every -1 has a single cause.
  r.writeAiff = 1;
  EXPECT_EQ(readmpeg(&r), -1);
  r.writeAiff = 0;
  r.subbandLimit = 4;
  EXPECT_EQ(readmpeg(&r), -1);
  r.subbandLimit = 0;
  // Fills the field to its last byte, so reading it as a C string would run past its end. The
  // request has to be refused before the path is used.
  std::memset(r.outputPath, 'a', sizeof r.outputPath);  // no terminator
  EXPECT_EQ(readmpeg(&r), -1);
  EXPECT_EQ(readmpeg(nullptr), -1);
}

TEST(ReadMpeg, StreamsWithoutFramesGiveAnEmptyOutput) {
  ScratchDir dir;
  // The sync bits and the version are valid and only the layer bits are 0, so a search for sync
  // alone would accept this header.
  std::vector<uint8_t> layer4 = {0xFF, 0xF9, 0x90, 0x00};  // reserved layer code
  layer4.resize(2000, 0x00);
  // An empty file, 70000 bytes without any 0xFF and so without a sync word, and the header with
  // the reserved layer.
  const std::vector<std::vector<uint8_t>> inputs = {{}, std::vector<uint8_t>(70000, 0x5A), layer4};
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    writeBytes(dir.file("junk.mp3"), inputs[i]);
    sonidra::mpeg::DecodeReport report;
    // The decoder treats a stream without frames as a success with no samples. A caller that must
    // tell this from real audio has to look at framesDecoded.
    EXPECT_EQ(sonidra::mpeg::decodeToPcm(dir.file("junk.mp3"), dir.file("o.raw"), &report), 0);
    EXPECT_TRUE(fs::exists(dir.file("o.raw")));
    EXPECT_EQ(fs::file_size(dir.file("o.raw")), 0u);
    EXPECT_EQ(report.framesDecoded, 0);
  }
}

TEST(ReadMpeg, TruncatedStreamsDecodeTheWholeFramesThatRemain) {
  ScratchDir dir;
  for (int layer : {1, 2, 3}) {
    SCOPED_TRACE(layer);
    const std::string stream = encodedStream(dir, layer);
    const auto bytes = readBytes(stream);
    sonidra::mpeg::DecodeReport full;
    ASSERT_EQ(sonidra::mpeg::decodeToPcm(stream, dir.file("full.raw"), &full), 0);
    for (double keep : {0.5, 0.77}) {
      // The cut falls at a share of the byte count, with no regard to frame borders, so the last
      // frame is usually incomplete.
      std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(double(bytes.size()) * keep));
      writeBytes(dir.file("cut.mp"), cut);
      sonidra::mpeg::DecodeReport part;
      ASSERT_EQ(sonidra::mpeg::decodeToPcm(dir.file("cut.mp"), dir.file("cut.raw"), &part), 0);
      EXPECT_GT(part.samplesWritten, 0);
      // Together with the check above, this shows that the cut cost some frames but not all of
      // them.
      EXPECT_LT(part.samplesWritten, full.samplesWritten);
      EXPECT_EQ(part.samplesWritten % 2, 0);
      // What was decoded matches the start of the full decode.
      const auto a = readRaw(dir.file("full.raw"));
      const auto b = readRaw(dir.file("cut.raw"));
      // Must hold before the loop, which indexes the full decode with positions from the shorter
      // one.
      ASSERT_LE(b.size(), a.size());
      size_t differing = 0;
      // Each unequal pair adds 1, as the comparison converts to 0 or 1.
      for (size_t i = 0; i < b.size(); ++i) differing += a[i] != b[i];
      // Allows differences in under 2 percent of the samples: out of 100000, at most 1999 may
      // differ.
      EXPECT_LT(differing, b.size() / 50);
    }
  }
}

TEST(ReadMpeg, Layer3FramesWithoutTheirMainDataAreDiscarded) {
  ScratchDir dir;
  // Two seconds give about 76 frames of 1152 sample frames, enough to drop the first 20 and still
  // have a long stream.
  const std::string stream = encodedStream(dir, 3, 0, 2.0);
  const auto bytes = readBytes(stream);
  // Start the stream in the middle: find the frame headers and keep the
  // stream from the 20th frame on. That frame's main data begins in frames
  // that are gone.
  std::vector<size_t> starts;
  // The same two bytes can turn up inside audio data. A frame here is at least 522 bytes long, 144
  // * 160000 / 44100, so ignoring matches within 400 bytes of the last header skips most false
  // ones and cannot skip the next real header.
  for (size_t i = 0; i + 1 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && (bytes[i + 1] & 0xFE) == 0xFA && (starts.empty() || i >= starts.back() + 400))
      starts.push_back(i);
  ASSERT_GT(starts.size(), 30u);
  size_t from = 0;
  int discardedExpected = 0;
  // Stops at the first suitable frame. Zero can mean "none yet" because the 20th header never lies
  // at offset 0.
  for (size_t k = 20; k < starts.size() && !from; ++k) {
    // A protection bit of 1 means that no CRC follows the header. Otherwise its two bytes push the
    // side information back.
    const size_t crc = (bytes[starts[k] + 1] & 1) ? 0 : 2;
    // The side information opens with a 9-bit count of how far back the frame's main data starts:
    // the first byte and the top bit of the second. Bytes 0x01 and 0x80 give 3.
    const int mainDataBegin = (bytes[starts[k] + 4 + crc] << 1) | (bytes[starts[k] + 5 + crc] >> 7);
    if (mainDataBegin > 0) {
      from = starts[k];
      discardedExpected = 1;
    }
  }
  // If every frame held its own data, nothing would be discarded and the test would prove nothing,
  // so that case fails here.
  ASSERT_GT(from, 0u) << "the encoder used no bit reservoir";
  writeBytes(dir.file("cut.mp3"), std::vector<uint8_t>(bytes.begin() + long(from), bytes.end()));
  sonidra::mpeg::DecodeReport report;
  ASSERT_EQ(sonidra::mpeg::decodeToPcm(dir.file("cut.mp3"), dir.file("cut.raw"), &report), 0);
  // A lower bound, since later frames may also reach back into data that was cut away.
  EXPECT_GE(report.framesDiscarded, discardedExpected);
  EXPECT_GT(report.framesDecoded, 0);
  // Only whole frames of 1152 sample frames were written.
  EXPECT_EQ(report.samplesWritten, report.framesDecoded * 1152 * 2);
}

TEST(ReadMpeg, DecodedSampleCountIsChannelsTimesSampleFrames) {
  ScratchDir dir;
  for (int layer : {1, 2, 3})
    for (int mode : {0, 3}) {
      SCOPED_TRACE(::testing::Message() << "layer " << layer << " mode " << mode);
      const std::string stream = encodedStream(dir, layer, mode);
      sonidra::mpeg::DecodeReport report;
      ASSERT_EQ(sonidra::mpeg::decodeToPcm(stream, dir.file("d.raw"), &report), 0);
      const int channels = mode == 3 ? 1 : 2;
      EXPECT_EQ(report.channels, channels);
      // samplesWritten counts the samples of all channels together, each taking two bytes in the
      // file.
      EXPECT_EQ(int64_t(fs::file_size(dir.file("d.raw"))), report.samplesWritten * 2);
      EXPECT_EQ(report.samplesWritten % channels, 0);
      if (layer != 3) {  // the layer III decoder drops the encoder delay
        EXPECT_EQ(report.samplesWritten, report.framesDecoded * (layer == 1 ? 384 : 1152) * channels);
      }
    }
}

TEST(Diagnostics, CodecMessagesGoOnlyToTheChosenStream) {
  ScratchDir dir;
  const std::string raw = dir.file("in.raw");
  writeRaw(raw, tones(44100, 0.2, {{440.0}, {660.0}}, 0.3));
  char* text = nullptr;
  size_t length = 0;
  // Collects the messages in memory. The text and length variables are reliable only after the
  // stream is flushed or closed, so they are read after fclose.
  std::FILE* sink = open_memstream(&text, &length);
  ASSERT_NE(sink, nullptr);
  sonidra::mpeg::setDiagnosticStream(sink);
  // Three requests that fail for different reasons, each with a message of its own: a refused
  // mode, a refused model and an output that cannot be created.
  const StreamHeader joint = makeHeader(3, 11, 1);
  const StreamHeader model1 = makeHeader(3, 11, 0);
  EXPECT_EQ(writempeg(&joint, 2, -1, raw.c_str(), dir.file("a.mp3").c_str()), -1);
  EXPECT_EQ(writempeg(&model1, 1, -1, raw.c_str(), dir.file("b.mp3").c_str()), -1);
  EXPECT_EQ(writempeg(&model1, 2, -1, raw.c_str(), dir.file("no_dir/c.mp3").c_str()), -6);
  // Detached before it is closed, so that no later message goes to a closed stream.
  sonidra::mpeg::setDiagnosticStream(nullptr);
  std::fclose(sink);
  const std::string messages(text, length);
  // The buffer belongs to the caller once the stream is closed. It is freed only after its text
  // has been copied into the string above.
  std::free(text);
  // The wording is part of what is tested, down to the final newline, so rewording a message in
  // the codec means changing it here too.
  EXPECT_NE(messages.find("Sorry, joint stereo not yet available for layer3\n"), std::string::npos);
  EXPECT_NE(messages.find("Sorry, psycho model 1 not available for layer3\n"), std::string::npos);
  EXPECT_NE(messages.find("Could not create \"" + dir.file("no_dir/c.mp3") + "\".\n"), std::string::npos);
}
