// The software mixer behind AudioEngine on Android: WAV files checked and converted, effects and
// looping music mixed into the output stream, pause and stop.
#include "platform/android/PcmMixer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/FileUtils.h"
#include "engine/Log.h"

namespace zd {
namespace test {
namespace {

namespace fs = std::filesystem;
using android::PcmMixer;
using android::PcmSound;

// Low byte first, as WAV requires. Negative samples come out in two's complement: -2000 is 0xF830
// and is stored as 30 F8.
void put16(std::vector<uint8_t>& b, int v) {
  b.push_back(static_cast<uint8_t>(v & 0xff));
  b.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xff));
}
// Copies exactly four characters and leaves out the terminating null, so `t` must have at least
// four.
void tag(std::vector<uint8_t>& b, const char* t) { b.insert(b.end(), t, t + 4); }

// A WAV file with the given header fields and sample bytes.
std::vector<uint8_t> wav(int format, int channels, uint32_t rate, int bits,
                         const std::vector<uint8_t>& data) {
  std::vector<uint8_t> b;
  tag(b, "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the fmt chunk and 8 for
  // the data chunk's header make 36, plus the samples.
  put32(b, static_cast<uint32_t>(36 + data.size()));
  tag(b, "WAVE");
  tag(b, "fmt ");
  put32(b, 16);
  put16(b, format);
  put16(b, channels);
  put32(b, rate);
  // Bytes per second, then bytes per frame below: mono 16-bit at 44100 gives 88200 and 2.
  put32(b, rate * channels * bits / 8);
  put16(b, channels * bits / 8);
  put16(b, bits);
  tag(b, "data");
  put32(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// 16-bit samples as little-endian bytes.
std::vector<uint8_t> samples16(const std::vector<int>& v) {
  std::vector<uint8_t> b;
  for (int s : v) put16(b, s);
  return b;
}

TEST(PcmMixerWav, DecodesPcmToStereoAtTheOutputRateAndRefusesTheRest) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool ok;
    std::vector<int16_t> expected;  // interleaved stereo
  };
  // Unsigned 8-bit samples are centred on 128, so 255 becomes 127 << 8 and 0 becomes -32768.
  // Doubling the rate of {0, 100} puts 50 halfway between the two and holds the last value, giving
  // 0, 50, 100, 100 in both channels.
  std::vector<Case> cases = {
      {"mono16", wav(1, 1, 44100, 16, samples16({1000, -2000})), true, {1000, 1000, -2000, -2000}},
      {"stereo16", wav(1, 2, 44100, 16, samples16({1, 2, 3, 4})), true, {1, 2, 3, 4}},
      {"mono8", wav(1, 1, 44100, 8, {128, 255, 0}), true, {0, 0, 127 << 8, 127 << 8, -32768, -32768}},
      {"half rate doubles", wav(1, 1, 22050, 16, samples16({0, 100})), true, {0, 0, 50, 50, 100, 100, 100, 100}},
      {"cut data plays what it has", [] {
         auto b = wav(1, 1, 44100, 16, samples16({7, 8}));
         // Drops the last sample while the header still announces 4 bytes, so only the 7 is left
         // to decode.
         b.resize(b.size() - 2);
         return b;
       }(), true, {7, 7}},
      {"zero channels", wav(1, 0, 44100, 16, samples16({1})), false, {}},
      {"three channels", wav(1, 3, 44100, 16, samples16({1, 2, 3})), false, {}},
      {"float format", wav(3, 1, 44100, 32, {0, 0, 0, 0}), false, {}},
      {"24 bits", wav(1, 1, 44100, 24, {0, 0, 0}), false, {}},
      {"rate zero", wav(1, 1, 0, 16, samples16({1})), false, {}},
      {"not riff", std::vector<uint8_t>{'O', 'g', 'g', 'S', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, false, {}},
      {"empty", {}, false, {}},
      {"header only", [] {
         auto b = wav(1, 1, 44100, 16, {});
         // Keeps the 12-byte RIFF header and the 24-byte fmt chunk but cuts off the data chunk's
         // 8-byte header, so there is no data chunk to find.
         b.resize(36);
         return b;
       }(), false, {}},
  };
  for (const Case& c : cases) {
    PcmSound out;
    std::string error;
    // Non-fatal checks let the remaining cases run after a failure; the case name tells which one
    // it was. A refused file must also give an error text.
    EXPECT_EQ(android::decodeWav(c.bytes, 44100, out, error), c.ok) << c.name << ": " << error;
    if (c.ok) EXPECT_EQ(out.samples, c.expected) << c.name;
    else EXPECT_FALSE(error.empty()) << c.name;
  }
}

// Gives each test a new 44.1 kHz mixer and a temporary asset folder with its own sound files. The
// asset root and the log sink are process-wide, so TearDown puts them back for the tests that
// follow.
class PcmMixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zd-mixer-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ + "/raw");
    FileUtils::getInstance()->setAssetRoot(root_);
    setLogToStdout(false);
    // The sink captures the fixture, so it has to be removed before the fixture is destroyed.
    setLogSink([this](const std::string& line) { lines_.push_back(line); });
    // An effect of 4 frames at full scale, music of 3 frames.
    write("raw/fx.wav", wav(1, 1, 44100, 16, samples16({10000, 10000, 10000, 10000})));
    // Small, distinct values let a mixed sum show which music frame was used: 10003 is the effect
    // over the third frame.
    write("raw/music.wav", wav(1, 1, 44100, 16, samples16({1, 2, 3})));
    write("raw/broken.wav", wav(1, 0, 44100, 16, samples16({1})));
  }
  void TearDown() override {
    setLogSink(nullptr);
    setLogToStdout(true);
    FileUtils::getInstance()->setAssetRoot(".");
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  void write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(root_ + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // The left channel of the next `frames` frames.
  std::vector<int> left(int frames) {
    // Two samples per frame, prefilled with -1 so that a sample the mixer leaves unwritten does
    // not pass for silence. Each call moves the playing sounds on by `frames`.
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2, -1);
    mixer_.render(out.data(), frames);
    std::vector<int> l;
    for (int i = 0; i < frames; ++i) l.push_back(out[static_cast<size_t>(i) * 2]);
    return l;
  }

  std::string root_;
  std::vector<std::string> lines_;
  PcmMixer mixer_{44100};
};

TEST_F(PcmMixerTest, EffectsMixOverLoopingMusicAndEndOnTheirOwn) {
  mixer_.playMusic("raw/music.wav", true);
  EXPECT_TRUE(mixer_.isMusicPlaying());
  EXPECT_NE(mixer_.playEffect("raw/fx.wav", false, 1, 0, 1), 0u);
  // The effect covers four frames while the music runs 1, 2, 3, 1; the effect then ends and the
  // music goes on alone with 2, 3. Six frames are two full loops, so the next music frame is 1
  // again.
  EXPECT_EQ(left(6), (std::vector<int>{10001, 10002, 10003, 10001, 2, 3}));
  EXPECT_EQ(mixer_.activeEffects(), 0u);
  // Two effects at once are clipped, not wrapped.
  for (int i = 0; i < 4; ++i) mixer_.playEffect("raw/fx.wav", false, 1, 0, 1);
  // Four effects and the music's 1 add up to 40001, which would wrap to -25535 in 16 bits. This
  // frame also moves the music on to its 2.
  EXPECT_EQ(left(1)[0], 32767);
  // The four effects still have three frames each to play, which would spoil the silence expected
  // below.
  mixer_.stopAllEffects();
  mixer_.pauseMusic();
  EXPECT_FALSE(mixer_.isMusicPlaying());
  EXPECT_EQ(left(2), (std::vector<int>{0, 0}));
  mixer_.resumeMusic();
  // The two silent frames rendered during the pause did not advance the music, so it continues
  // with 2.
  EXPECT_EQ(left(1), (std::vector<int>{2}));  // goes on where it paused
  mixer_.stopMusic();
  EXPECT_EQ(left(2), (std::vector<int>{0, 0}));
  EXPECT_TRUE(lines_.empty());
}

TEST_F(PcmMixerTest, MusicWithoutLoopEndsAndPanAndGainShapeTheChannels) {
  mixer_.playMusic("raw/music.wav", false);
  // Renders past the music's three frames so that it reaches its end; the samples themselves do
  // not matter here.
  left(5);
  EXPECT_FALSE(mixer_.isMusicPlaying());
  mixer_.playEffect("raw/fx.wav", false, 1, 1.0f, 0.5f);  // all right, half loud
  std::vector<int16_t> out(2);
  mixer_.render(out.data(), 1);
  EXPECT_EQ(out[0], 0);
  // 10000 at half gain, with nothing added by the music, which has already ended.
  EXPECT_EQ(out[1], 5000);
}

TEST_F(PcmMixerTest, ANewOutputRateConvertsSoundsAgain) {
  // Loads the sound at 44.1 kHz first, so the rate change meets one that is already converted. If
  // that copy were kept, the third frame below would be 10000 instead of 0.
  mixer_.preloadEffect("raw/fx.wav");
  mixer_.setSampleRate(22050);
  mixer_.playEffect("raw/fx.wav", false, 1, 0, 1);
  // Four frames at 44.1 kHz are two at 22.05 kHz.
  EXPECT_EQ(left(3), (std::vector<int>{10000, 10000, 0}));
}

TEST_F(PcmMixerTest, ABadOrMissingSoundIsOneLineAndSilence) {
  EXPECT_EQ(mixer_.playEffect("raw/broken.wav", false, 1, 0, 1), 0u);
  // The second request for the same broken file fails again but must not log again: three failed
  // requests leave two lines, one per file.
  EXPECT_EQ(mixer_.playEffect("raw/broken.wav", false, 1, 0, 1), 0u);
  mixer_.playMusic("raw/none.wav", true);
  EXPECT_FALSE(mixer_.isMusicPlaying());
  EXPECT_EQ(left(2), (std::vector<int>{0, 0}));
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_NE(lines_[0].find("raw/broken.wav"), std::string::npos) << lines_[0];
  EXPECT_NE(lines_[1].find("raw/none.wav"), std::string::npos) << lines_[1];
}

}  // namespace
}  // namespace test
}  // namespace zd
