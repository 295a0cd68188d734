// Pinned outputs of every watermark kind: the marked planes, the maps and the
// detection figures are hashed on generated pictures and compared with the
// values this engine has always produced. Any speed work on these paths must
// leave every row unchanged.
#include "testing/digest.h"
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "image_engine/watermark.h"
#include "image_engine/watermark_modes.h"
#include "test_watermark_fixtures.h"

namespace image_engine {
namespace {

// 64-bit FNV-1a over the rows x columns part of each matrix.
uint64_t hashOf(std::initializer_list<const ByteMatrix*> planes) {
  // The running hash is the start value for the next plane, so the order of the planes matters.
  // Null planes are skipped, and a list of nothing but null returns the start value: this is the
  // 14650fb0739d0383 that ends the detection figures of cases without a logo.
  uint64_t h = wmtest::kFnv1aStart;
  for (const ByteMatrix* m : planes)
    if (m != nullptr) h = wmtest::fnv1a(m->data(), m->size() * sizeof(m->data()[0]), h);
  return h;
}

std::string hex(uint64_t h) {
  // Sixteen digits and the terminator fit in 20 bytes. Leading zeros are kept, as in
  // 05cd66341c74fe43, so hashes have a fixed width in the rows.
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

// Size, key and the picture seed in picture() all feed the pinned hashes, so changing one of them
// means producing the expected rows again.
constexpr int kRows = 600;
constexpr int kColumns = 520;
constexpr int32_t kKey = 918273;

// Input planes and the planes the embedder writes, for one case. A grey picture lives in r and
// outR alone; green() and blue() then return null, which is how the library calls are told there
// are no further planes.
struct Picture {
  bool colour;
  ByteMatrixPtr r, g, b;
  ByteMatrixPtr outR, outG, outB;
  const ByteMatrix* green() const { return colour ? g.get() : nullptr; }
  const ByteMatrix* blue() const { return colour ? b.get() : nullptr; }
};

Picture picture(bool colour) {
  Picture p;
  p.colour = colour;
  if (colour) {
    testing::SamplePlanes s = testing::makeSamplePicture(kRows, kColumns, 5);
    p.r = std::move(s.red);
    p.g = std::move(s.green);
    p.b = std::move(s.blue);
  } else {
    // Same seed as the colour branch, so this is the luminance of that very picture. That is why
    // the zero-bit detection figures agree between the colour and grey rows although their marked
    // planes hash differently.
    p.r = testing::sampleGrey(kRows, kColumns, 5);
  }
  // Three output planes are allocated for grey too, because the embedWatermark and embedMultibit
  // cases pass outG and outB without looking at the colour flag.
  p.outR = ByteMatrix::create(kRows, kColumns);
  p.outG = ByteMatrix::create(kRows, kColumns);
  p.outB = ByteMatrix::create(kRows, kColumns);
  return p;
}

// Cells alternate by the parity of their row and column index. With cell 3, pixel (0, 3) is in
// cell (0, 1) and becomes 255, while (3, 3) is in cell (1, 1) and becomes 0. A side that is no
// multiple of the cell ends in a partial cell: side 30 with cell 7 leaves 2 pixels.
ByteMatrixPtr checkerLogo(int side, int cell) {
  auto logo = ByteMatrix::create(side, side);
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) (*logo)[i][j] = ((i / cell + j / cell) % 2) != 0 ? 255 : 0;
  return logo;
}

// Starts a row with the embedder's return code and one hash over its output. For grey only outR is
// hashed, so whatever outG and outB hold cannot affect the row.
std::string marked(int code, const Picture& p) {
  return std::to_string(code) + " " +
         hex(p.colour ? hashOf({p.outR.get(), p.outG.get(), p.outB.get()}) : hashOf({p.outR.get()}));
}

// Detection figures of the marked planes, or of the unmarked input, whose
// statistic is not saturated.
std::string detected(const Picture& p, int usage, int patternType, const ByteMatrix* logo, int logoSide,
                     bool unmarked = false) {
  // The unmarked choice reads the input planes, which the embedding leaves in r, g and b, so both
  // detections can follow one embedding in either order.
  const ByteMatrix* r = unmarked ? p.r.get() : p.outR.get();
  const ByteMatrix* g = !p.colour ? nullptr : unmarked ? p.g.get() : p.outG.get();
  const ByteMatrix* b = !p.colour ? nullptr : unmarked ? p.b.get() : p.outB.get();
  auto tamper = ByteMatrix::create(kRows, kColumns);
  auto region = ByteMatrix::create(kRows, kColumns);
  // Pattern type 1 takes no logo from the caller, so the side of the logo read back comes from the
  // picture size. Otherwise it equals the side of the supplied logo, and side 0 means no output
  // logo at all.
  const int outSide = patternType == 1 ? generatedLogoSide(kRows, kColumns) : logoSide;
  ByteMatrixPtr logoOut = outSide > 0 ? ByteMatrix::create(outSide, outSide) : nullptr;
  double lp = 0;
  float ratio = 0;
  // Level 0 is passed whatever level the embedding used. The trailing arguments keep the geometry
  // search off, so these rows cover plain detection.
  const int result = detectWatermark({kKey, 0}, r, g, b, tamper.get(), kRows, kColumns, p.colour, &lp,
                                     &ratio, usage, region.get(), patternType, logoOut.get(), logo, logoSide, logoSide,
                                     0, 0, 0, 1, 128, 128, 1);
  // 17 significant digits identify a double and 9 a float exactly, so a change in the last bit of
  // either figure already breaks the row. The temporary strings from hex() live until the snprintf
  // call has finished, which keeps their c_str() pointers valid.
  char buf[200];
  std::snprintf(buf, sizeof buf, "%d %.17g %.9g %s %s %s", result, lp, static_cast<double>(ratio),
                hex(hashOf({tamper.get()})).c_str(), hex(hashOf({region.get()})).c_str(),
                hex(hashOf({logoOut.get()})).c_str());
  return buf;
}

// Reads the output planes only; a caller who wants the unmarked picture read must first move it
// there. The return code is 0 in the pinned rows for marked and unmarked pictures alike, so it is
// the score and the message that tell them apart.
std::string multibitRead(const Picture& p, int whole) {
  float score = 0;
  // Zero-filled, with one byte more than the eight message characters that the rows show.
  char message[9] = {};
  uint8_t bits[64] = {};
  const int code = detectMultibit({kKey, 0}, p.outR.get(), p.colour ? p.outG.get() : nullptr,
                                  p.colour ? p.outB.get() : nullptr, kRows, kColumns, p.colour, &score, message, whole,
                                  bits);
  // The same hash as hashOf, run over the bit array with one byte per bit, so it pins the raw bits
  // as well as the message made from them.
  uint64_t h = 1469598103934665603ull;
  for (uint8_t bit : bits) h = (h ^ bit) * 1099511628211ull;
  // The message of an unmarked picture may hold any byte: printed in hex.
  std::string text;
  for (int k = 0; k < kMessageLength; ++k) {
    char byte[4];
    // The cast stops a negative char from being sign-extended: byte 91, the first one of the
    // unmarked reading, would otherwise print as ffffff91 and be cut to fit the buffer. "Gold#42"
    // prints as 476f6c6423343200, its seven characters and a zero.
    std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(message[k]));
    text += byte;
  }
  char buf[120];
  std::snprintf(buf, sizeof buf, "%d %.9g %s %s", code, static_cast<double>(score), text.c_str(), hex(h).c_str());
  return buf;
}

// Paints a rectangle into the marked planes, as a forger would.
void tamper(Picture& p) {
  // Covers 60 rows by 90 columns. The values run from 40 to 89: at (200, 100) the sum 1700 is a
  // multiple of 50 and gives 40.
  for (int i = 200; i < 260; ++i)
    for (int j = 100; j < 190; ++j) {
      (*p.outR)[i][j] = static_cast<uint8_t>(40 + (i * 7 + j * 3) % 50);
      // Green gets 90 to 119 and blue keeps its marked values, so a colour picture is painted over
      // in two planes of three. A grey one loses its single plane there, which is why the tampered
      // figures differ between the colour and grey rows.
      if (p.colour) (*p.outG)[i][j] = static_cast<uint8_t>(90 + (i + j) % 30);
    }
}

// One pinned row: name and colour form its label, run produces the text after it. run takes the
// picture by non-const reference because it fills the output planes and may paint over or swap
// them.
struct Case {
  const char* name;
  bool colour;
  std::function<std::string(Picture&)> run;
};

// Built on the first call and kept for the process. The order is part of the contract: the test
// compares by position, so the colour cases come first, then the same cases in grey, just as in
// kExpected. A new case adds two rows, one in each half.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = [] {
    std::vector<Case> t;
    for (bool colour : {true, false}) {
      // The marked picture is expected to give verdict 1 and the input verdict 0. The marked
      // figure sits at -99 with ratio 1, so small changes in the statistic would hide there; the
      // input's -0.634 and 0.504 expose them.
      t.push_back({"zero-bit", colour, [](Picture& p) {
                     const int code = embedWatermark({kKey, 2}, p.r.get(), p.green(), p.blue(), kRows, kColumns,
                                                     p.colour, p.outR.get(), p.outG.get(), p.outB.get(), 0, 0, nullptr,
                                                     0, 0);
                     return marked(code, p) + " | " + detected(p, 0, 0, nullptr, 0) + " | " +
                            detected(p, 0, 0, nullptr, 0, true);
                   }});
      // Pins the embedding alone, to cover a stronger setting than the level 2 of the case above.
      t.push_back({"zero-bit level 3", colour, [](Picture& p) {
                     const int code = embedWatermark({kKey, 3}, p.r.get(), p.green(), p.blue(), kRows, kColumns,
                                                     p.colour, p.outR.get(), p.outG.get(), p.outB.get(), 0, 0, nullptr,
                                                     0, 0);
                     return marked(code, p);
                   }});
      t.push_back({"multibit", colour, [](Picture& p) {
                     const int code = embedMultibit({kKey, 1}, p.r.get(), p.green(), p.blue(), kRows, kColumns,
                                                    p.colour, p.outR.get(), p.outG.get(), p.outB.get(), "Gold#42");
                     // Both readings of the marked planes are put into the string before the swaps
                     // below, since multibitRead looks at the output planes.
                     std::string out = marked(code, p) + " | " + multibitRead(p, 1) + " | " + multibitRead(p, 0);
                     // The unmarked input reads as noise.
                     std::swap(p.r, p.outR);
                     // In a grey picture g is null and this moves the null into outG, which does
                     // no harm because multibitRead passes no green or blue plane for grey.
                     std::swap(p.g, p.outG);
                     std::swap(p.b, p.outB);
                     return out + " | " + multibitRead(p, 1);
                   }});
      t.push_back({"binary logo", colour, [](Picture& p) {
                     auto logo = checkerLogo(24, 3);
                     const int code = embedWatermark({kKey, 2}, p.r.get(), p.green(), p.blue(), kRows, kColumns,
                                                     p.colour, p.outR.get(), p.outG.get(), p.outB.get(), 0, 2,
                                                     logo.get(), 24, 24);
                     // Detection gets the same logo that was embedded, and the 24 x 24 logo it
                     // writes back is hashed at the end of each group of figures.
                     return marked(code, p) + " | " + detected(p, 0, 2, logo.get(), 24) + " | " +
                            detected(p, 0, 2, logo.get(), 24, true);
                   }});
      t.push_back({"key logo", colour, [](Picture& p) {
                     const int code = embedWatermark({kKey, 1}, p.r.get(), p.green(), p.blue(), kRows, kColumns,
                                                     p.colour, p.outR.get(), p.outG.get(), p.outB.get(), 0, 1, nullptr,
                                                     0, 0);
                     // No logo is handed in on either side. detected() allocates one of the
                     // generated size, so the last hash in each group pins the logo that detection
                     // writes for this key.
                     return marked(code, p) + " | " + detected(p, 0, 1, nullptr, 0) + " | " +
                            detected(p, 0, 1, nullptr, 0, true);
                   }});
      t.push_back({"authentication", colour, [](Picture& p) {
                     const int code = embedWatermark({kKey, 2}, p.r.get(), p.green(), p.blue(), kRows, kColumns,
                                                     p.colour, p.outR.get(), p.outG.get(), p.outB.get(), 1, 0, nullptr,
                                                     0, 0);
                     // Must run before tamper(), which paints over the same output planes; its
                     // result is the untouched reference for the tampered figures.
                     const std::string clean = detected(p, 1, 0, nullptr, 0);
                     tamper(p);
                     // marked() runs after the painting, so the first hash in this row covers the
                     // tampered planes, not the embedder's direct output. The unmarked detection
                     // is unaffected, as tamper() leaves the inputs alone.
                     return marked(code, p) + " | " + clean + " | " + detected(p, 1, 0, nullptr, 0) + " | " +
                            detected(p, 1, 0, nullptr, 0, true);
                   }});
      t.push_back({"authentication logo", colour, [](Picture& p) {
                     auto logo = checkerLogo(16, 4);
                     const int code = embedWatermark({kKey, 0}, p.r.get(), p.green(), p.blue(), kRows, kColumns,
                                                     p.colour, p.outR.get(), p.outG.get(), p.outB.get(), 1, 2,
                                                     logo.get(), 16, 16);
                     // Only the embedding is pinned here, with level 0 and a supplied 16 x 16
                     // logo.
                     return marked(code, p);
                   }});
      t.push_back({"visible centre", colour, [](Picture& p) {
                     auto logo = checkerLogo(40, 5);
                     // Unlike the invisible kinds, the visible calls pass null for the green and
                     // blue outputs of a grey picture.
                     const int code = embedVisible(p.r.get(), p.green(), p.blue(), kRows, kColumns, logo.get(), 40, 40,
                                                   p.outR.get(), p.colour ? p.outG.get() : nullptr,
                                                   p.colour ? p.outB.get() : nullptr, kVisibleCentre, 20, 0.25f);
                     return marked(code, p);
                   }});
      t.push_back({"visible corners", colour, [](Picture& p) {
                     // The side is no multiple of the cell, so the logo ends in narrow cells and
                     // has no symmetry between its edges. Together with the negative amount below,
                     // this covers other paths than the centre case.
                     auto logo = checkerLogo(30, 7);
                     const int code = embedVisible(p.r.get(), p.green(), p.blue(), kRows, kColumns, logo.get(), 30, 30,
                                                   p.outR.get(), p.colour ? p.outG.get() : nullptr,
                                                   p.colour ? p.outB.get() : nullptr, kVisibleCorners, -35, 0.15f);
                     return marked(code, p);
                   }});
      // Corner copies large enough to overlap, so that their changes stack.
      t.push_back({"visible corners overlapping", colour, [](Picture& p) {
                     auto logo = checkerLogo(12, 3);
                     const int code = embedVisible(p.r.get(), p.green(), p.blue(), kRows, kColumns, logo.get(), 12, 12,
                                                   p.outR.get(), p.colour ? p.outG.get() : nullptr,
                                                   p.colour ? p.outB.get() : nullptr, kVisibleCorners, 90, 0.9f);
                     return marked(code, p);
                   }});
      // No coverage: a logo of no pixels still changes each copy's centre.
      t.push_back({"visible empty logo", colour, [](Picture& p) {
                     auto logo = checkerLogo(12, 3);
                     const int code = embedVisible(p.r.get(), p.green(), p.blue(), kRows, kColumns, logo.get(), 12, 12,
                                                   p.outR.get(), p.colour ? p.outG.get() : nullptr,
                                                   p.colour ? p.outB.get() : nullptr, kVisibleCorners, 200, 0.0f);
                     return marked(code, p);
                   }});
      // A position that places no logo: the picture comes back unchanged.
      t.push_back({"visible no position", colour, [](Picture& p) {
                     auto logo = checkerLogo(12, 3);
                     // The hash is taken from the output planes, so the row also pins that the
                     // picture is written there when no logo is placed.
                     const int code = embedVisible(p.r.get(), p.green(), p.blue(), kRows, kColumns, logo.get(), 12, 12,
                                                   p.outR.get(), p.colour ? p.outG.get() : nullptr,
                                                   p.colour ? p.outB.get() : nullptr, 0, 50, 0.3f);
                     return marked(code, p);
                   }});
    }
    return t;
  }();
  return table;
}

// One row per case: the embedding's code and hash, then each detection's
// verdict, log10 probability, ratio and the hashes of its maps and logo.
const std::vector<std::string> kExpected = {
    "zero-bit colour: 0 4c656f99b8b19d57 | 1 -99 1 79e3b858d158c8ac 296a8e6e9f066483 14650fb0739d0383 | 0 -0.6344583936287308 0.504253983 a88eb32816fb3bac 296a8e6e9f066483 14650fb0739d0383",
    "zero-bit level 3 colour: 0 cfd28ecfb4ef3830",
    "multibit colour: 0 05cd66341c74fe43 | 0 0.994824827 476f6c6423343200 759bcd850dc10613 | 0 1 476f6c6423343200 759bcd850dc10613 | 0 0.537105143 91312656aa87c3e2 0ea0bd04d01e48d6",
    "binary logo colour: 0 3a2b0a94a26ef1f0 | 1 -99 1 db1f3a1fc3cb9347 296a8e6e9f066483 974af1aea6820783 | 0 -1.0034270787658839 0.505099833 dd6207afdee2fcc7 296a8e6e9f066483 3a6b9499fe488a58",
    "key logo colour: 0 5651cb802797712c | 1 -99 1 95d54bca6b33a7a7 296a8e6e9f066483 e9349b2f22c6570d | 0 -0.30589348318690457 0.494454503 8947a3fe9a575627 296a8e6e9f066483 91fe9f019bd57f42",
    "authentication colour: 0 3425436ee09fb418 | 1 -99 1 296a8e6e9f066483 296a8e6e9f066483 14650fb0739d0383 | 1 -99 0.994628847 0d0940ce9cedffe2 5f1b269dcdb512e7 14650fb0739d0383 | 0 -0.48042327371234039 0.498608679 a2e98dc187088567 ac7901d01d54038e 14650fb0739d0383",
    "authentication logo colour: 0 a4491d5b38ebc639",
    "visible centre colour: 0 6135f057c2430069",
    "visible corners colour: 0 dd8199f673313e38",
    "visible corners overlapping colour: 0 e14bab3cfe8e0548",
    "visible empty logo colour: 0 5201befeacc2d97d",
    "visible no position colour: 0 8f214353f297515c",
    "zero-bit grey: 0 9dcc78d9c47ac8fc | 1 -99 1 79e3b858d158c8ac 296a8e6e9f066483 14650fb0739d0383 | 0 -0.6344583936287308 0.504253983 a88eb32816fb3bac 296a8e6e9f066483 14650fb0739d0383",
    "zero-bit level 3 grey: 0 66312a80aa0cf28d",
    "multibit grey: 0 bac80fadc3fee03e | 0 0.994824827 476f6c6423343200 759bcd850dc10613 | 0 1 476f6c6423343200 759bcd850dc10613 | 0 0.537105143 91312656aa87c3e2 0ea0bd04d01e48d6",
    "binary logo grey: 0 a7b03f601da34d5d | 1 -99 1 db1f3a1fc3cb9347 296a8e6e9f066483 974af1aea6820783 | 0 -1.0034270787658839 0.505099833 dd6207afdee2fcc7 296a8e6e9f066483 3a6b9499fe488a58",
    "key logo grey: 0 19d20b20b3b0a653 | 1 -99 1 95d54bca6b33a7a7 296a8e6e9f066483 e9349b2f22c6570d | 0 -0.30589348318690457 0.494454503 8947a3fe9a575627 296a8e6e9f066483 91fe9f019bd57f42",
    "authentication grey: 0 e28d66d4898779eb | 1 -99 1 296a8e6e9f066483 296a8e6e9f066483 14650fb0739d0383 | 1 -99 0.989646018 238f59c57d87a767 d671d071144e31a4 14650fb0739d0383 | 0 -0.48042327371234039 0.498608679 a2e98dc187088567 ac7901d01d54038e 14650fb0739d0383",
    "authentication logo grey: 0 599c2f9e78896346",
    "visible centre grey: 0 0d2b44cd9a516679",
    "visible corners grey: 0 dbd0d065b29fa143",
    "visible corners overlapping grey: 0 bad4e81ece0e4bac",
    "visible empty logo grey: 0 b1fe3a80c1e5ac3d",
    "visible no position grey: 0 530d2b001213b3fd",
};

TEST(WatermarkGolden, EveryKindKeepsItsOutputs) {
  const std::vector<Case>& table = cases();
  std::vector<std::string> got;
  for (const Case& c : table) {
    // A fresh picture for each case, since run may leave the planes painted or swapped; sharing
    // one would make a row depend on the cases before it.
    Picture p = picture(c.colour);
    got.push_back(std::string(c.name) + (c.colour ? " colour: " : " grey: ") + c.run(p));
  }
  // A differing row count means the table was extended or cut. The run's rows are then printed as
  // ready string literals for kExpected, and FAIL leaves the test, so the loop below never indexes
  // past the shorter list.
  if (kExpected.size() != got.size()) {
    for (const std::string& line : got) std::printf("    \"%s\",\n", line.c_str());
    FAIL() << "the table of pinned outputs has " << kExpected.size() << " rows, the run " << got.size();
  }
  // EXPECT rather than ASSERT, so one run lists every row that changed. Which rows differ helps to
  // place the cause: an embedding change shows in the first hash, a change in detection alone
  // leaves that hash intact.
  for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(kExpected[k], got[k]);
}

}  // namespace
}  // namespace image_engine
