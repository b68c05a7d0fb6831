// SDL_mixer on its dummy driver, fed from a real asset folder with sound files that lie: each is
// refused before the mixer sees it (one line, silence), none crashes or blocks the game.
#include "platform/common/MixerAudio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/FileUtils.h"
#include "engine/Log.h"

namespace {
namespace fs = std::filesystem;

// A 16-bit PCM WAV of silence; `channels` is written as given, the rest follows from it.
std::string wav(unsigned channels, size_t frames = 4410) {
  // Two bytes per sample and channel. With 0 channels the block, the byte rate and the data are
  // all 0, yet the header stays well formed, so the channel count is the only thing to refuse.
  unsigned block = channels * 2;
  std::string data(frames * block, '\0');
  std::string b = "RIFF" + std::string(4, '\0') + "WAVEfmt ";
  // Both helpers append low byte first, as WAV wants, whatever the byte order of the machine.
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xff); };
  auto u16 = [&](unsigned v) { b += static_cast<char>(v & 0xff); b += static_cast<char>((v >> 8) & 0xff); };
  u32(16); u16(1); u16(channels); u32(44100); u32(44100 * block); u16(block); u16(16);
  b += "data";
  u32(static_cast<uint32_t>(data.size()));
  b += data;
  // The RIFF size leaves out its own first 8 bytes and is known only now, so it is patched in at
  // offset 4. For wav(1) that is 44 + 8820 - 8 = 8856.
  uint32_t riff = static_cast<uint32_t>(b.size() - 8);
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<char>((riff >> (8 * i)) & 0xff);
  return b;
}

class MixerAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be set before the test opens the audio; the 1 replaces a value already in the
    // environment.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    char tmpl[] = "/tmp/zd-mixer-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    fs::create_directory(root_ + "/raw");
    std::ofstream(root_ + "/raw/good.wav", std::ios::binary) << wav(1);
    std::ofstream(root_ + "/raw/no_channels.wav", std::ios::binary) << wav(0);
    std::ofstream(root_ + "/raw/text.wav") << "not a sound";
    // Reading this one to its end would never finish.
    ASSERT_EQ(symlink("/dev/zero", (root_ + "/raw/zero.wav").c_str()), 0);
    // With no writer, a plain open for reading would wait here forever.
    ASSERT_EQ(mkfifo((root_ + "/raw/fifo.wav").c_str(), 0644), 0);
    // The FileUtils instance is shared by the whole process, so TearDown puts this root back.
    previousRoot_ = zd::FileUtils::getInstance()->getAssetRoot();
    zd::FileUtils::getInstance()->setAssetRoot(root_);
    zd::setLogSink([this](const std::string& line) { lines_.push_back(line); });
  }
  void TearDown() override {
    // The sink captures this fixture and must be gone before the fixture is.
    zd::setLogSink(nullptr);
    zd::FileUtils::getInstance()->setAssetRoot(previousRoot_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  int linesAbout(const std::string& file) const {
    int n = 0;
    // A match at position 0 adds 1, so a file merely mentioned later in a line does not count.
    for (const std::string& l : lines_) n += l.rfind("audio: " + file + ": ", 0) == 0;
    return n;
  }
  std::string root_, previousRoot_;
  std::vector<std::string> lines_;
};

TEST_F(MixerAudioTest, BadSoundFilesAreOneLineAndSilence) {
  zd::MixerAudio audio;
  ASSERT_TRUE(audio.open());
  struct Case {
    const char* file;
    const char* line;
  };
  const Case cases[] = {
      {"raw/no_channels.wav", "audio: raw/no_channels.wav: cannot be played: 0 channels; it stays silent"},
      {"raw/text.wav", "audio: raw/text.wav: cannot be played: not a RIFF/WAVE file; it stays silent"},
      {"raw/zero.wav", "audio: raw/zero.wav: cannot be played: outside the asset root (reached through a link); it stays silent"},
      {"raw/fifo.wav", "audio: raw/fifo.wav: cannot be played: unreadable (not a regular file); it stays silent"},
      {"raw/none.wav", "audio: raw/none.wav: cannot be played: missing; it stays silent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    lines_.clear();
    // Four requests for the same file follow, as effect and as music, and together they may log
    // only one line.
    audio.preloadEffect(c.file);
    EXPECT_EQ(audio.playEffect(c.file, false, 1, 0, 1), 0u);
    audio.preloadMusic(c.file);
    audio.playMusic(c.file, true);
    EXPECT_FALSE(audio.isMusicPlaying());
    ASSERT_EQ(lines_.size(), 1u);  // once per file, however often it is asked for
    EXPECT_EQ(lines_[0], c.line);
  }
  lines_.clear();
  // The same audio object must still play a good file after all the refusals.
  EXPECT_NE(audio.playEffect("raw/good.wav", false, 1, 0, 1), 0u);
  audio.playMusic("raw/good.wav", true);
  EXPECT_TRUE(audio.isMusicPlaying());
  EXPECT_EQ(linesAbout("raw/good.wav"), 0);
}

}  // namespace
