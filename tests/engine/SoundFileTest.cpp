// The sound-file check against headers that lie, and against every shipped sound.
#include "engine/SoundFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace zd {
namespace {

// Overwrites two bytes in place, low byte first as WAV stores them; the buffer must already reach
// at + 1.
void put16(std::vector<uint8_t>& b, size_t at, unsigned v) {
  b[at] = v & 0xff;
  b[at + 1] = (v >> 8) & 0xff;
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xff;
}

// A 16-bit mono PCM WAV at 44.1 kHz with `samples` samples of silence.
std::vector<uint8_t> wav(size_t samples = 100) {
  // A 44-byte header followed by two bytes per sample. The default 100 samples make 244 bytes,
  // with a RIFF size of 236 and a data size of 200. The offsets below are fixed, and the cases in
  // the tests rely on them to spoil a chosen field.
  std::vector<uint8_t> b(44 + samples * 2, 0);
  auto tag = [&](size_t at, const char* t) { std::copy(t, t + 4, b.begin() + at); };
  tag(0, "RIFF");
  put32(b, 4, static_cast<uint32_t>(b.size() - 8));
  tag(8, "WAVE");
  tag(12, "fmt ");
  put32(b, 16, 16);
  put16(b, 20, 1);
  put16(b, 22, 1);
  put32(b, 24, 44100);
  // The byte rate is 44100 samples times the 2-byte block written at offset 32; the three have to
  // agree or the file is refused.
  put32(b, 28, 88200);
  put16(b, 32, 2);
  put16(b, 34, 16);
  tag(36, "data");
  put32(b, 40, static_cast<uint32_t>(samples * 2));
  return b;
}

TEST(SoundFile, HeadersThatLieAreRefused) {
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> spoil;
    const char* why;
  };
  // Most cases change one header field of a valid file: offset 22 holds the channels, 24 the rate,
  // 34 the bits and 40 the data size. The resize cases cut the file instead: 30 bytes leave only
  // 10 of the 16 format bytes that start at offset 20, and 12 bytes end right after "WAVE", before
  // any chunk. Format 0x55 is reported in decimal, as 85.
  const std::vector<Case> cases = {
      {"zero channels", [](auto& b) { put16(b, 22, 0); }, "0 channels"},
      {"200 channels", [](auto& b) { put16(b, 22, 200); }, "200 channels"},
      {"zero rate", [](auto& b) { put32(b, 24, 0); }, "a sample rate of 0"},
      {"absurd rate", [](auto& b) { put32(b, 24, 0xffffffffu); }, "a sample rate of 0"},
      {"zero bits", [](auto& b) { put16(b, 34, 0); }, "0 bits per sample"},
      {"block align", [](auto& b) { put16(b, 32, 0); }, "a block size that does not match its channels and rate"},
      {"byte rate", [](auto& b) { put32(b, 28, 1); }, "a block size that does not match its channels and rate"},
      {"compressed", [](auto& b) { put16(b, 20, 0x55); }, "unsupported sample format 85"},
      {"data too long", [](auto& b) { put32(b, 40, 1u << 30); }, "a data chunk longer than the file"},
      {"no data", [](auto& b) { put32(b, 40, 0); }, "no sample data"},
      {"short format", [](auto& b) { put32(b, 16, 8); }, "a short format chunk"},
      {"format too long", [](auto& b) { put32(b, 16, 0xfffffff0u); }, "a short format chunk"},
      {"not RIFF", [](auto& b) { b[0] = 'X'; }, "not a RIFF/WAVE file"},
      {"truncated", [](auto& b) { b.resize(30); }, "a short format chunk"},
      {"only the RIFF header", [](auto& b) { b.resize(12); }, "no format chunk"},
      {"empty", [](auto& b) { b.clear(); }, "not a RIFF/WAVE file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh valid file for each case, so the reason reported can come only from this case's
    // change.
    std::vector<uint8_t> b = wav();
    c.spoil(b);
    SoundFileInfo info;
    std::string why;
    EXPECT_FALSE(SoundFileInfo::check(b, info, &why));
    EXPECT_EQ(why, c.why);
  }
  SoundFileInfo info;
  std::string why;
  // The unspoiled file must pass, otherwise the refusals above would prove nothing; 100 samples of
  // 2 bytes give the 200 data bytes.
  ASSERT_TRUE(SoundFileInfo::check(wav(), info, &why)) << why;
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.sampleRate, 44100);
  EXPECT_EQ(info.dataBytes, 200u);
}

TEST(SoundFile, EveryShippedSoundPassesAndFitsTheLimit) {
  // Without the variable or its raw folder there is nothing to check, so the test is skipped
  // rather than failed.
  const char* assets = std::getenv("ZD_ASSETS");
  if (!assets || !std::filesystem::exists(std::filesystem::path(assets) / "raw"))
    GTEST_SKIP() << "no built sounds";
  int checked = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(assets) / "raw")) {
    SCOPED_TRACE(e.path().string());
    std::ifstream in(e.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_LE(bytes.size() * 10, SoundFileInfo::kMaxBytes);  // the limit keeps a tenfold margin
    SoundFileInfo info;
    std::string why;
    EXPECT_TRUE(SoundFileInfo::check(bytes, info, &why)) << why;
    ++checked;
  }
  // An empty folder would otherwise pass without a single file having been looked at.
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace zd

namespace {

// Players that take the samples themselves (the browser's OpenAL) start at dataOffset.
TEST(SoundFileData, OffsetPointsAtTheSamplesOfAShippedSound) {
  // Unlike the test above, this one fails when the variable is not set.
  const char* assets = std::getenv("ZD_ASSETS");
  ASSERT_NE(assets, nullptr);
  std::ifstream f(std::string(assets) + "/raw/187025_jump1.wav", std::ios::binary);
  ASSERT_TRUE(f);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  zd::SoundFileInfo info;
  std::string why;
  ASSERT_TRUE(zd::SoundFileInfo::check(bytes, info, &why)) << why;
  // A chunk's samples follow its 4-byte id and 4-byte size, so the id starts 8 bytes before
  // dataOffset. This check keeps the iterators below from going before the start of the buffer. In
  // the plain 44-byte header above, the id would sit at 36 to 39.
  ASSERT_GE(info.dataOffset, 8u);
  EXPECT_EQ(std::string(bytes.begin() + info.dataOffset - 8, bytes.begin() + info.dataOffset - 4), "data");
  EXPECT_LE(info.dataOffset + info.dataBytes, bytes.size());
}

}  // namespace
