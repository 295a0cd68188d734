// WAV header reader, RAW conversions and WAV writing.
#include "fixture.h"

#include <cstdio>

using namespace sonidra_test;

namespace {

// Global because the diagnostic hook is a plain function with no access to the fixture; its
// context argument is left unused.
std::vector<std::string> g_messages;
// Each message is copied into a string, so the caller's buffer may change or go away after the
// call.
void collect(void*, const char* message) { g_messages.push_back(message); }

// Collects the engine's diagnostics for each test. The hook is set after the base fixture is ready
// and removed before it is torn down, so messages from other tests do not end up in the list.
class IoTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_messages.clear();
    sonidra_setdiag(collect, nullptr);
  }
  void TearDown() override {
    sonidra_setdiag(nullptr, nullptr);
    EngineTest::TearDown();
  }
  // Opens bytes as a WAV file and runs wavstartread on it.
  AudioFile openWav(const std::string& bytes) {
    // Every call writes the same file, so a descriptor from an earlier call should be closed with
    // wavstopread before the next one.
    const std::string path = file("t.wav");
    EXPECT_TRUE(writeFile(path, bytes));
    AudioFile f = descriptor(path);
    // rawstartread opens the stream that wavstartread then parses, so the order matters. Both are
    // expected to return 0 even for a broken header, which shows only in the messages and in
    // remaining. The checks are EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_EQ(rawstartread(&f), 0);
    EXPECT_EQ(wavstartread(&f), 0);
    return f;
  }
  // True if any message since the last clear equals text in full; a partial match does not count.
  bool said(const std::string& text) const {
    for (const auto& m : g_messages)
      if (m == text) return true;
    return false;
  }
};

// Builds one RIFF chunk. The size field holds the body length without the pad byte: a body of
// "abc" is stored with size 3 but takes 4 bytes, and a reader has to skip the extra one to find
// the next chunk.
std::string chunk(const std::string& tag, const std::string& body) {
  std::string s = tag;
  putLe(s, static_cast<uint32_t>(body.size()), 4);
  s += body;
  if (body.size() % 2) s.push_back('\0');
  return s;
}

TEST_F(IoTest, CanonicalStereoHeaderReadsBack) {
  std::vector<int16_t> samples = {1, -2, 300, -400, 32767, -32768};
  AudioFile f = openWav(wavBytes(samples, 2, 44100));
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.rate, 44100);
  EXPECT_EQ(f.sampleSize, 2);
  EXPECT_EQ(f.encoding, SONIDRA_ENC_SIGNED);
  // remaining counts samples over both channels, so three stereo frames give 6.
  EXPECT_EQ(f.remaining, 6);
  int16_t buf[8] = {};
  // A request for more than is left returns what there is, and the next call returns 0 without a
  // diagnostic.
  EXPECT_EQ(wavread(&f, buf, 8), 6);
  EXPECT_EQ(std::vector<int16_t>(buf, buf + 6), samples);
  EXPECT_EQ(wavread(&f, buf, 8), 0);
  EXPECT_TRUE(g_messages.empty());
  wavstopread(&f);
  EXPECT_EQ(f.stream, nullptr);
}

TEST_F(IoTest, MetadataChunksBeforeAndAfterFmtAreSkipped) {
  std::vector<int16_t> samples = {5, 6, 7};
  // LIST with an odd length (pad byte) between fmt and data, as editors write.
  std::string bytes = wavBytes(samples, 1, 8000, chunk("LIST", "INFOISFT\x05\0\0\0Lavf5"));
  AudioFile f = openWav(bytes);
  EXPECT_EQ(f.remaining, 3);
  int16_t buf[3] = {};
  EXPECT_EQ(wavread(&f, buf, 3), 3);
  EXPECT_EQ(buf[2], 7);
  EXPECT_TRUE(g_messages.empty());
  wavstopread(&f);
  // A chunk before "fmt ".
  std::string early = "RIFF";
  // The RIFF length is left at 0 and the samples are still found, so the reader does not take this
  // field as a limit.
  putLe(early, 0, 4);
  early += "WAVE" + chunk("junk", "abc");
  // Dropping the first 12 bytes removes "RIFF", the length and "WAVE", which leaves the fmt and
  // data chunks to follow the junk chunk.
  early += wavBytes(samples, 1, 8000).substr(12);
  f = openWav(early);
  EXPECT_EQ(f.remaining, 3);
  wavstopread(&f);
}

TEST_F(IoTest, BrokenHeadersGiveTheirDiagnosticsAndNoSamples) {
  const std::string good = wavBytes({1, 2, 3, 4}, 1, 8000);
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  // In the 44-byte header the first chunk starts at byte 12 and the 16-byte fmt chunk ends at byte
  // 36. Cutting at 36 keeps a valid format and replaces only what comes after it.
  std::string noData = good.substr(0, 36) + chunk("LIST", "xxxx");
  std::string lyingChunk = good.substr(0, 36) + "LIST";
  putLe(lyingChunk, 0x7ffffff0u, 4);
  std::string noFmt = good.substr(0, 12) + chunk("LIST", "abcd");
  std::string lyingBeforeFmt = good.substr(0, 12) + "junk";
  // Read as a signed 32-bit number this size is -16, so it also covers a length that could send a
  // careless skip backwards. The size in lyingChunk is still positive when signed, but far past
  // the end of the file.
  putLe(lyingBeforeFmt, 0xfffffff0u, 4);
  const Case cases[] = {
      {"empty", "", "Sorry, not a RIFF file"},
      {"not riff", "RIFX" + good.substr(4), "Sorry, not a RIFF file"},
      {"not wave", good.substr(0, 8) + "AVI " + good.substr(12), "Sorry, not a WAVE file"},
      {"truncated after RIFF", good.substr(0, 10), "Sorry, not a WAVE file"},
      {"no fmt", noFmt, "Sorry, missing fmt spec"},
      {"chunk past end before fmt", lyingBeforeFmt, "Sorry, missing fmt spec"},
      {"truncated fmt", good.substr(0, 30), "Sorry, missing fmt spec"},
      {"no data chunk", noData, "Sorry, missing data portion"},
      {"chunk past end before data", lyingChunk, "Sorry, missing data portion"},
      {"header only", good.substr(0, 36), "Sorry, missing data portion"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Several cases share a message, so the list has to be emptied first; otherwise one case could
    // pass on the message of the case before it.
    g_messages.clear();
    AudioFile f = openWav(c.bytes);
    EXPECT_TRUE(said(c.message)) << (g_messages.empty() ? "(none)" : g_messages.front());
    // After any of these failures the descriptor must offer no samples, and a read must return 0
    // rather than take header bytes for audio.
    EXPECT_EQ(f.remaining, 0);
    int16_t buf[4];
    EXPECT_EQ(wavread(&f, buf, 4), 0);
    wavstopread(&f);
  }
}

TEST_F(IoTest, DataChunkLongerThanTheFileCountsOnlyPresentSamples) {
  std::string bytes = wavBytes({1, 2, 3, 4, 5}, 1, 8000);
  // Bytes 40 to 43 hold the data length. Setting the low two to 0xff claims 65535 bytes where only
  // 10 are present, so the count has to come from the file: 10 / 2 = 5 samples. The shortfall is
  // reported, but the samples stay readable.
  bytes[40] = static_cast<char>(0xff);  // data length 0x...ff bytes
  bytes[41] = static_cast<char>(0xff);
  AudioFile f = openWav(bytes);
  EXPECT_EQ(f.remaining, 5);
  EXPECT_TRUE(said("Premature EOF on .wav input file"));
  wavstopread(&f);
}

TEST_F(IoTest, FormatTagsAndSampleSizesAreReported) {
  struct Case {
    unsigned tag, bits;
    const char* message;
    int size, encoding;
  };
  // A format tag other than 1 only raises a message; size and encoding are still set from the bits
  // field. A width of 12 bits is the one case that leaves both at 0.
  const Case cases[] = {
      {0, 16, "Sorry, this WAV file is in Microsoft Official Unknown format.", 2, 2},
      {2, 16, "Sorry, this WAV file is in Microsoft ADPCM format.", 2, 2},
      {6, 16, "Sorry, this WAV file is in Microsoft A-law format.", 2, 2},
      {7, 16, "Sorry, this WAV file is in Microsoft U-law format.", 2, 2},
      {16, 16, "Sorry, this WAV file is in OKI ADPCM format.", 2, 2},
      {21, 16, "Sorry, this WAV file is in Digistd format.", 2, 2},
      {22, 16, "Sorry, this WAV file is in Digifix format.", 2, 2},
      {257, 16, "Sorry, this WAV file is in IBM U-law format.", 2, 2},
      {258, 16, "Sorry, this WAV file is in IBM A-law format.", 2, 2},
      {259, 16, "Sorry, this WAV file is in IBM ADPCM format.", 2, 2},
      {85, 16, "Sorry, don't understand format", 2, 2},
      {1, 8, nullptr, 1, 1},
      {1, 32, nullptr, 4, 2},
      {1, 12, "Sorry, don't understand size", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag * 100 + c.bits);
    g_messages.clear();
    std::string bytes = wavBytes({0, 0}, 1, 8000);
    bytes[20] = static_cast<char>(c.tag & 0xff);
    // The tag takes two bytes. For 257 the low byte alone is 1, which would pass as ordinary PCM,
    // so the reader has to use the high byte as well.
    bytes[21] = static_cast<char>(c.tag >> 8);
    // Byte 34 is the low byte of the bits-per-sample field; its high byte is already 0, which is
    // enough for widths up to 255.
    bytes[34] = static_cast<char>(c.bits);
    AudioFile f = openWav(bytes);
    if (c.message) {
      EXPECT_TRUE(said(c.message));
    } else {
      EXPECT_TRUE(g_messages.empty());
    }
    EXPECT_EQ(f.sampleSize, c.size);
    EXPECT_EQ(f.encoding, c.encoding);
    wavstopread(&f);
  }
}

TEST_F(IoTest, ThirtyTwoBitSamplesAreNotConverted) {
  std::string bytes = wavBytes({0, 0, 0, 0}, 1, 8000);
  bytes[34] = 32;
  AudioFile f = openWav(bytes);
  // The header is accepted and the width reported as 4 bytes. The refusal comes only with the
  // first read, which returns no samples and leaves a message.
  EXPECT_EQ(f.sampleSize, 4);
  int16_t buf[4];
  EXPECT_EQ(wavread(&f, buf, 2), 0);
  EXPECT_TRUE(said("Drop through in rawread!"));
  wavstopread(&f);
}

TEST_F(IoTest, EightBitConversionsRoundTrip) {
  struct Case {
    int encoding;
    unsigned char byte;
    int16_t value;
  };
  // Linear bytes become the high byte of the sample. Unsigned 0xFF gives (255 - 128) * 256 = 32512
  // and 0x00 gives -128 * 256 = -32768; signed 0x01 gives 256. Mu-law goes through its own curve,
  // whose largest magnitude is 32124.
  const Case cases[] = {
      {SONIDRA_ENC_UNSIGNED, 0x80, 0},      {SONIDRA_ENC_UNSIGNED, 0xFF, 32512}, {SONIDRA_ENC_UNSIGNED, 0x00, -32768},
      {SONIDRA_ENC_SIGNED, 0x7F, 32512},    {SONIDRA_ENC_SIGNED, 0x80, -32768},  {SONIDRA_ENC_SIGNED, 0x01, 256},
      {SONIDRA_ENC_ULAW, 0xFF, 0},          {SONIDRA_ENC_ULAW, 0x80, 32124},     {SONIDRA_ENC_ULAW, 0x00, -32124},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.encoding) + "/" + std::to_string(c.byte));
    const std::string path = file("b.raw");
    ASSERT_TRUE(writeFile(path, std::string(1, static_cast<char>(c.byte))));
    AudioFile f = descriptor(path, 1, c.encoding, 1);
    ASSERT_EQ(rawstartread(&f), 0);
    // The start value is not the expected result of any case, so a read that stores nothing is
    // noticed.
    int16_t v = 12345;
    EXPECT_EQ(rawread(&f, &v, 4), 1);
    EXPECT_EQ(v, c.value);
    rawstopread(&f);
    AudioFile w = descriptor(file("w.raw"), 1, c.encoding, 1);
    // rawwrite uses a stream that is already open, so the test opens and closes it itself.
    w.stream = std::fopen(w.path, "wb");
    rawwrite(&w, &v, 1);
    // Closing flushes the buffered byte; reading the file back before this could find it empty.
    std::fclose(w.stream);
    EXPECT_EQ(readFile(file("w.raw")), std::string(1, static_cast<char>(c.byte)));
  }
}

TEST_F(IoTest, MuLawEncodesEveryValueToTheNearestCode) {
  // Decoding every code and encoding it again gives the same code.
  std::string codes;
  for (int code = 0; code < 256; ++code) codes.push_back(static_cast<char>(code));
  ASSERT_TRUE(writeFile(file("u.raw"), codes));
  AudioFile f = descriptor(file("u.raw"), 1, SONIDRA_ENC_ULAW, 1);
  ASSERT_EQ(rawstartread(&f), 0);
  int16_t values[256];
  // Asserted rather than expected, because a short read would leave part of values uninitialised
  // for the encoding below.
  ASSERT_EQ(rawread(&f, values, 256), 256);
  rawstopread(&f);
  AudioFile w = descriptor(file("uw.raw"), 1, SONIDRA_ENC_ULAW, 1);
  w.stream = std::fopen(w.path, "wb");
  rawwrite(&w, values, 256);
  std::fclose(w.stream);
  const std::string back = readFile(file("uw.raw"));
  ASSERT_EQ(back.size(), 256u);
  for (int code = 0; code < 256; ++code) {
    // 0x7F and 0xFF both decode to 0; the encoder picks 0xFF.
    if (code == 0x7F) continue;
    EXPECT_EQ(static_cast<unsigned char>(back[code]), code) << code;
  }
}

TEST_F(IoTest, SixteenBitWordsSwapAndSign) {
  struct Case {
    int encoding, swap;
    int16_t value;
  };
  // The bytes 12 34 are read as 0x3412, or as 0x1234 when swapped. Unsigned words then lose 32768,
  // so 0x1234 becomes 4660 - 32768 = -28108. The swap has to come before the subtraction, or the
  // offset would land in the wrong byte.
  const Case cases[] = {
      {SONIDRA_ENC_SIGNED, 0, 0x3412}, {SONIDRA_ENC_SIGNED, 1, 0x1234},
      {SONIDRA_ENC_UNSIGNED, 0, 0x3412 - 32768}, {SONIDRA_ENC_UNSIGNED, 1, 0x1234 - 32768}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding * 10 + c.swap);
    const std::string path = file("w.raw");
    ASSERT_TRUE(writeFile(path, std::string("\x12\x34\x56", 3)));  // odd byte count
    AudioFile f = descriptor(path, 2, c.encoding, 1, c.swap);
    ASSERT_EQ(rawstartread(&f), 0);
    int16_t v[2] = {0, 0};
    EXPECT_EQ(rawread(&f, v, 2), 1);  // the lone last byte is no sample
    EXPECT_EQ(v[0], c.value);
    rawstopread(&f);
    AudioFile w = descriptor(file("o.raw"), 2, c.encoding, 1, c.swap);
    w.stream = std::fopen(w.path, "wb");
    // Writing uses the same encoding and swap flag, so both steps must be undone in the opposite
    // order to give back the original two bytes.
    rawwrite(&w, v, 1);
    std::fclose(w.stream);
    EXPECT_EQ(readFile(file("o.raw")), std::string("\x12\x34", 2));
  }
}

TEST_F(IoTest, UnsupportedEncodingsAreRefusedWithTheirMessages) {
  struct Case {
    int size, encoding;
    const char* message;
  };
  const Case cases[] = {{1, SONIDRA_ENC_ALAW, "No A-Law support"},
                        {2, SONIDRA_ENC_ULAW, "No U-Law support for shorts"},
                        {2, SONIDRA_ENC_ALAW, "No A-Law support"},
                        {3, SONIDRA_ENC_SIGNED, "Drop through in rawread!"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    g_messages.clear();
    const std::string path = file("x.raw");
    ASSERT_TRUE(writeFile(path, "abcdef"));
    AudioFile f = descriptor(path, c.size, c.encoding, 1);
    // Opening succeeds for every combination, since the encoding is checked only when samples are
    // read. A refused read returns 0 and says why.
    ASSERT_EQ(rawstartread(&f), 0);
    int16_t v[3];
    EXPECT_EQ(rawread(&f, v, 3), 0);
    EXPECT_TRUE(said(c.message));
    rawstopread(&f);
  }
  // The write path has its own message for an unknown sample size, so the list is cleared before
  // it is tried.
  g_messages.clear();
  AudioFile w = descriptor(file("y.raw"), 3, SONIDRA_ENC_SIGNED, 1);
  w.stream = std::fopen(w.path, "wb");
  int16_t v = 1;
  rawwrite(&w, &v, 1);
  std::fclose(w.stream);
  EXPECT_TRUE(said("Drop through in rawwrite!"));
}

TEST_F(IoTest, WavWriterHeaderLayoutAndRewrite) {
  // The header of wavstartwrite counts the engine's current sample count;
  // wavstopwrite rewrites it with the samples written.
  init_other_dll(1, 1, 7, 6, 0, 0, 0, 0);
  AudioFile w = descriptor(file("out.wav"), 2, SONIDRA_ENC_SIGNED, 2);
  w.rate = 22050;
  w.seekable = 1;
  w.stream = std::fopen(w.path, "wb");
  wavstartwrite(&w);
  const int16_t samples[4] = {1, 2, 3, 4};
  wavwrite(&w, samples, 4);
  // While writing, remaining counts up the samples written; it does not count down as it does in
  // reading.
  EXPECT_EQ(w.remaining, 4);
  // Has to run while the stream is still open, as it goes back to the start of the file to replace
  // the header.
  wavstopwrite(&w);
  std::fclose(w.stream);
  const std::string bytes = readFile(file("out.wav"));
  ASSERT_EQ(bytes.size(), 44u + 8u);
  std::string expected = "RIFF";
  // The RIFF length leaves out its own 8 bytes: 36 more header bytes plus 4 samples of 2 bytes.
  putLe(expected, 36 + 8, 4);
  expected += "WAVEfmt ";
  putLe(expected, 16, 4);
  putLe(expected, 1, 2);
  putLe(expected, 2, 2);
  putLe(expected, 22050, 4);
  // Bytes per second is the rate times the 4 bytes of a frame, which are 2 channels of 2 bytes
  // each. The frame size itself follows in the next field.
  putLe(expected, 22050 * 4, 4);
  putLe(expected, 4, 2);
  putLe(expected, 16, 2);
  expected += "data";
  putLe(expected, 8, 4);
  EXPECT_EQ(bytes.substr(0, 44), expected);

  // Closed without wavstopwrite: the header of wavstartwrite stays (6
  // samples counted, 4 written).
  AudioFile v = descriptor(file("open.wav"), 2, SONIDRA_ENC_SIGNED, 1);
  v.rate = 8000;
  v.seekable = 1;
  v.stream = std::fopen(v.path, "wb");
  wavstartwrite(&v);
  wavwrite(&v, samples, 4);
  std::fclose(v.stream);
  const std::string open = readFile(file("open.wav"));
  ASSERT_EQ(open.size(), 52u);
  // Six samples of 2 bytes make 12, or 0x0c. The length is passed to the string because the
  // literal contains zero bytes and would otherwise end at the first one.
  EXPECT_EQ(open.substr(40, 4), std::string("\x0c\0\0\0", 4));

  // An 8-bit header forces unsigned; other sizes become 32-bit.
  AudioFile b = descriptor(file("b.wav"), 1, SONIDRA_ENC_SIGNED, 1);
  b.stream = std::fopen(b.path, "wb");
  // Writing the header can change the descriptor itself, so the samples that follow are encoded to
  // match what the header says.
  wavwritehdr(&b);
  std::fclose(b.stream);
  EXPECT_EQ(b.encoding, SONIDRA_ENC_UNSIGNED);
  EXPECT_EQ(readFile(file("b.wav"))[34], 8);
  // A width of 3 bytes is turned into 4 with signed encoding, in the descriptor as well as in the
  // file.
  AudioFile q = descriptor(file("q.wav"), 3, SONIDRA_ENC_UNSIGNED, 1);
  q.stream = std::fopen(q.path, "wb");
  wavwritehdr(&q);
  std::fclose(q.stream);
  EXPECT_EQ(q.sampleSize, 4);
  EXPECT_EQ(q.encoding, SONIDRA_ENC_SIGNED);

  AudioFile pipe = descriptor(file("p.wav"), 2, SONIDRA_ENC_SIGNED, 1);
  pipe.stream = std::fopen(pipe.path, "wb");
  g_messages.clear();
  // The output is an ordinary file, but seekable is not set to 1 as it was for the writers above.
  // The refusal follows that flag, because the header could not be rewritten later.
  wavstartwrite(&pipe);
  std::fclose(pipe.stream);
  EXPECT_TRUE(said("Sorry, output .wav file must be a file, not a pipe"));
}

TEST_F(IoTest, FailedWritesAreReported) {
  AudioFile f = descriptor("/dev/full", 2, SONIDRA_ENC_SIGNED, 1);
  f.stream = std::fopen(f.path, "wb");
  if (!f.stream) GTEST_SKIP() << "no /dev/full";
  // Without buffering the write fails inside rawwrite. With it, the two bytes would wait in the
  // buffer and the error would appear only in fclose, too late for the diagnostic. The mode must
  // be set before any other operation on the stream.
  std::setvbuf(f.stream, nullptr, _IONBF, 0);
  int16_t v = 1;
  rawwrite(&f, &v, 1);
  std::fclose(f.stream);
  EXPECT_TRUE(said("Error writing sample file.  You are probably out of disk space."));
}

TEST_F(IoTest, OpeningFailuresAndOverlongPaths) {
  AudioFile f = descriptor(file("missing.raw"));
  EXPECT_EQ(rawstartread(&f), SONIDRA_E_OPEN);
  // A path that fills all 81 bytes without a terminator is refused, not cut.
  AudioFile g;
  std::memset(&g, 0, sizeof g);
  // Fills the array to its last byte, so a string function would run on past its end. Both
  // functions have to notice the missing terminator before they use the path.
  std::memset(g.path, 'a', sizeof g.path);
  EXPECT_EQ(rawstartread(&g), SONIDRA_E_OPEN);
  EXPECT_EQ(init_file_d(&g), SONIDRA_E_OPEN);
}

}  // namespace

namespace {

TEST(InitOtherDll, OverwritesTheParameterFields) {
  const double threshold = 0.8;
  int32_t halves[2];
  // The interface takes only 32-bit integers, so the double is passed as two halves in memory
  // order. memcpy copies the bits without breaking the aliasing rules.
  std::memcpy(halves, &threshold, sizeof halves);
  int32_t words[2];
  std::memcpy(words, "ABCDEFGH", sizeof words);
  init_other_dll(42, 1, 33, 1000, halves[0], halves[1], words[0], words[1]);
  WatermarkParams p;
  getprm(&p);
  EXPECT_EQ(p.key, 42);
  EXPECT_EQ(p.strength, 33);
  EXPECT_EQ(p.sampleCount, 1000);
  // The exact comparison is right here: the bits are only split and joined again, with no
  // arithmetic in between.
  EXPECT_EQ(p.threshold, 0.8);
  // The length is given because the eight characters fill both words and leave no room in them for
  // a terminator.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.message), 8), "ABCDEFGH");
  // Pins the size of the structure, so an added field or a change in padding that alters it is
  // noticed here.
  EXPECT_EQ(sizeof(WatermarkParams), 96u);
}

}  // namespace
