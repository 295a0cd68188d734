#pragma once
// Shared test fixture: a private scratch folder used as the program
// directory, and helpers to run casts and finds through the exported API.

#include "signals.h"
#include "sonidra.h"

#include <testing/files.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace sonidra_test {

/// Zero-filled descriptor on a path (path must fit).
inline AudioFile descriptor(const std::string& path, int sampleSize = 0, int encoding = 0, int channels = 0,
                            int byteSwap = 0) {
  AudioFile f;
  std::memset(&f, 0, sizeof f);
  EXPECT_LT(path.size(), sizeof f.path) << path;
  std::strncpy(f.path, path.c_str(), sizeof f.path - 1);
  f.sampleSize = sampleSize;
  f.encoding = encoding;
  f.channels = channels;
  f.byteSwap = static_cast<unsigned char>(byteSwap);
  return f;
}

inline WatermarkParams params(int key, const char* message = nullptr) {
  WatermarkParams p;
  std::memset(&p, 0, sizeof p);
  p.key = key;
  p.lowpassMeasure = 1;
  p.strength = 7;
  p.threshold = 0.6;
  if (message) {
    std::memcpy(p.message, message, strnlen(message, sizeof p.message));
  } else {
    p.message[0] = 2;
  }
  return p;
}

/// Base fixture: a scratch program directory entered through Init_dll.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_dir.path().empty());
    ASSERT_LT(m_dir.path().size(), 40u) << "scratch paths must leave room in AudioFile.path";
    Init_dll(nullptr, nullptr, m_dir.path().c_str(), nullptr);
  }
  void TearDown() override {
    Init_dll(nullptr, nullptr, nullptr, nullptr);
    std::filesystem::current_path(std::filesystem::temp_directory_path());
  }
  void writeParams(const std::string& text) { ASSERT_TRUE(writeFile(m_dir.file("sonidra.par"), text)); }
  std::string file(const std::string& name) const { return m_dir.file(name); }

  int cast(const std::string& in, const std::string& out, const WatermarkParams& p, int sampleSize = 0,
           int encoding = 0, int channels = 0, int byteSwap = 0) {
    AudioFile i = descriptor(in, sampleSize, encoding, channels, byteSwap);
    AudioFile o = descriptor(out);
    return allcast(&i, &o, p);
  }
  int find(const std::string& in, int key, int level = 1, bool decode = false, int sampleSize = 0,
           int encoding = 0, int channels = 0, int byteSwap = 0, const std::string& results = "") {
    AudioFile i = descriptor(in, sampleSize, encoding, channels, byteSwap);
    AudioFile r = descriptor(results);
    WatermarkParams p = params(key);
    p.message[0] = decode ? 1 : 2;
    return allfind(&i, &r, p, level, 1);
  }
  /// The 8 characters rebuilt from decoded bits 0..63.
  static std::string decodedText() {
    WatermarkParams p;
    getprm(&p);
    std::string s;
    for (int c = 0; c < 8; ++c) {
      unsigned v = 0;
      for (int b = 0; b < 8; ++b) v = (v << 1) | (p.message[8 * c + b] ? 1u : 0u);
      s.push_back(static_cast<char>(v));
    }
    return s;
  }

  // A short prefix leaves room for file names in AudioFile.path.
  wmtest::ScratchDir m_dir{"sdrtest"};
};

}  // namespace sonidra_test
