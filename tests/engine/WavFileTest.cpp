// The WAV reader the browser's audio uses: the game's real sounds, and files broken in each way
// the reader must refuse without reading past the end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/WavFile.h"

namespace {

// Builds small WAV files in memory and checks what readWav makes of them, next to two real sounds
// read from the folder in ZD_ASSETS. A Layout describes a file, wav() turns it into bytes through
// the put and tag helpers, and readWav either fills a WavSound or gives a reason in `error`. The
// default Layout is a readable file, so each case changes what it is about and leaves the rest
// valid.
void put32(std::vector<uint8_t>& b, uint32_t v) {
  // Lowest byte first, as RIFF stores its numbers: 44100 is 0xAC44 and becomes 44 AC 00 00.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Copies exactly four characters without the closing zero, so `t` must hold at least four.
void tag(std::vector<uint8_t>& b, const char* t) { b.insert(b.end(), t, t + 4); }

struct Layout {
  uint16_t format = 1, channels = 1, bits = 16;
  uint32_t rate = 44100;
  // Two whole frames of the default mono 16-bit format.
  std::vector<uint8_t> data = std::vector<uint8_t>(4, 7);
  bool extraChunkFirst = false;  // a LIST chunk of odd size before fmt
  bool dataFirst = false;
  bool noData = false;
  // 0 means that the real size is written.
  uint32_t dataSizeOverride = 0;  // claims more data than the file holds
};

std::vector<uint8_t> wav(const Layout& l) {
  std::vector<uint8_t> b;
  tag(b, "RIFF");
  // The RIFF size stays 0 in every built file, and the supported layouts must still be read, so
  // the reader cannot depend on it.
  put32(b, 0);
  tag(b, "WAVE");
  auto fmt = [&] {
    tag(b, "fmt ");
    put32(b, 16);
    put16(b, l.format);
    put16(b, l.channels);
    put32(b, l.rate);
    // Bytes per second, then bytes per frame: 44100 * 1 * 16 / 8 = 88200 and 1 * 16 / 8 = 2 for
    // the defaults.
    put32(b, l.rate * l.channels * l.bits / 8);
    put16(b, static_cast<uint16_t>(l.channels * l.bits / 8));
    put16(b, l.bits);
  };
  auto data = [&] {
    tag(b, "data");
    put32(b, l.dataSizeOverride ? l.dataSizeOverride : static_cast<uint32_t>(l.data.size()));
    b.insert(b.end(), l.data.begin(), l.data.end());
  };
  if (l.extraChunkFirst) {
    tag(b, "LIST");
    // The size says 3 although 4 bytes follow: RIFF does not count the padding byte. A reader that
    // skipped only 3 would look for "fmt " one byte too early.
    put32(b, 3);
    b.insert(b.end(), {'a', 'b', 'c', 0});  // padded to an even size
  }
  if (l.dataFirst) data();
  fmt();
  // `noData` counts only while `dataFirst` is off.
  if (!l.dataFirst && !l.noData) data();
  return b;
}

TEST(WavFile, ReadsTheGamesSounds) {
  const char* assets = std::getenv("ZD_ASSETS");
  ASSERT_NE(assets, nullptr);
  for (const char* name : {"raw/187025_jump1.wav", "raw/335361_bgmusic3.wav"}) {
    std::ifstream f(std::string(assets) + "/" + name, std::ios::binary);
    ASSERT_TRUE(f) << name;
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    zd::WavSound s;
    std::string error;
    ASSERT_TRUE(zd::readWav(bytes, s, error)) << name << ": " << error;
    EXPECT_EQ(s.sampleRate, 44100) << name;
    EXPECT_EQ(s.bitsPerSample, 16) << name;
    EXPECT_GT(s.samples.size(), 1000u) << name;
    // The samples are counted in bytes, and the headers take at least 44: 12 for RIFF, 24 for fmt
    // and 8 for the data chunk's own header.
    EXPECT_LE(s.samples.size(), bytes.size() - 44) << name;
  }
}

TEST(WavFile, ReadsLayoutsItSupports) {
  Layout stereo8;
  stereo8.channels = 2;
  stereo8.bits = 8;
  // A frame of two 8-bit channels is 2 bytes, so 5 bytes hold two frames and 4 are kept.
  stereo8.data = std::vector<uint8_t>(5, 7);  // a half frame at the end is dropped
  Layout listFirst;
  listFirst.extraChunkFirst = true;
  struct Case {
    const char* name;
    Layout layout;
    int channels, bits;
    size_t bytes;
  } cases[] = {
      {"mono 16", Layout(), 1, 16, 4},
      {"stereo 8 with a partial frame", stereo8, 2, 8, 4},
      {"odd-sized chunk before fmt", listFirst, 1, 16, 4},
  };
  for (const Case& c : cases) {
    zd::WavSound s;
    std::string error;
    ASSERT_TRUE(zd::readWav(wav(c.layout), s, error)) << c.name << ": " << error;
    EXPECT_EQ(s.channels, c.channels) << c.name;
    EXPECT_EQ(s.bitsPerSample, c.bits) << c.name;
    EXPECT_EQ(s.samples.size(), c.bytes) << c.name;
  }
}

TEST(WavFile, RefusesBrokenAndUnsupportedFiles) {
  Layout compressed;
  compressed.format = 85;
  Layout surround;
  surround.channels = 6;
  Layout bits24;
  bits24.bits = 24;
  Layout slowRate;
  slowRate.rate = 10;
  Layout dataFirst;
  dataFirst.dataFirst = true;
  Layout noData;
  noData.noData = true;
  Layout overlong;
  // Claims 1 GiB where 4 bytes follow.
  overlong.dataSizeOverride = 1u << 30;
  std::vector<uint8_t> notRiff = wav(Layout());
  std::memcpy(notRiff.data(), "RIFX", 4);
  std::vector<uint8_t> truncated = wav(Layout());
  // The fmt contents start at byte 20, after 12 bytes of RIFF header and 8 of chunk header, so
  // only 10 of their 16 bytes remain.
  truncated.resize(30);  // inside the fmt chunk
  // `reason` is a part of the expected error. The "too large" bytes are all zero and no RIFF file
  // either, so that row also requires the size to be checked before the header.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"empty", {}, "not a RIFF WAVE file"},
      {"not RIFF", notRiff, "not a RIFF WAVE file"},
      {"compressed", wav(compressed), "compressed (format 85), not PCM"},
      {"six channels", wav(surround), "unsupported layout"},
      {"24 bits", wav(bits24), "unsupported layout"},
      {"10 Hz", wav(slowRate), "unsupported layout"},
      {"data before fmt", wav(dataFirst), "data before the fmt chunk"},
      {"no data", wav(noData), "no data chunk"},
      {"data size past the end", wav(overlong), "runs past the end"},
      {"cut inside fmt", truncated, "runs past the end"},
      {"too large", std::vector<uint8_t>(zd::kMaxWavBytes + 1), "larger than"},
  };
  for (const Case& c : cases) {
    zd::WavSound s;
    std::string error;
    EXPECT_FALSE(zd::readWav(c.bytes, s, error)) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
  }
}

}  // namespace
