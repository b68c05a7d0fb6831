#pragma once
// Sound for a platform whose output is a raw sample stream (the Android app's audio stream): one
// looping music track and any number of effects, mixed in software into interleaved 16-bit
// stereo. The game's calls arrive on the main thread; render() runs on the output's thread.
// Sounds are PCM WAV asset files, read through FileUtils (so from the APK on a device), checked
// and converted to the output rate once, and kept.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/AudioEngine.h"

namespace zd {
namespace android {

// A decoded sound: interleaved stereo samples at the mixer's rate.
struct PcmSound {
  std::vector<int16_t> samples;
  size_t frames() const { return samples.size() / 2; }
};

// Decodes a PCM WAV file (8 or 16 bits, mono or stereo, 8 to 96 kHz) into stereo at `rate`.
// False with `error` set when the bytes are not such a file.
bool decodeWav(const std::vector<uint8_t>& bytes, int rate, PcmSound& out, std::string& error);

class PcmMixer : public AudioBackend {
 public:
  static constexpr int kChannels = 2;
  // Largest sound file accepted.
  static constexpr size_t kMaxSoundBytes = 32u << 20;

  explicit PcmMixer(int sampleRate) : rate_(sampleRate) {}
  int sampleRate() const { return rate_; }
  // Changes the output rate (the stream was opened again at another): sounds already loaded are
  // converted again on next use, the music plays on from where it was; effects playing end.
  void setSampleRate(int sampleRate);

  void preloadMusic(const std::string& file) override;
  void playMusic(const std::string& file, bool loop) override;
  void stopMusic() override;
  void pauseMusic() override;
  void resumeMusic() override;
  bool isMusicPlaying() const override;
  void preloadEffect(const std::string& file) override;
  // Pitch is not supported and ignored; pan -1 (left) .. 1 (right); gain 0 .. 1. Returns an id
  // (0 when the sound cannot play).
  unsigned playEffect(const std::string& file, bool loop, float pitch, float pan, float gain) override;
  void stopAllEffects() override;

  // Mixes the next `frames` frames of interleaved stereo into `out` (silence when nothing plays).
  void render(int16_t* out, int frames);
  // Effects playing now (tests).
  size_t activeEffects() const;

 private:
  struct Voice {
    std::shared_ptr<const PcmSound> sound;
    size_t position = 0;  // frames
    bool loop = false;
    float left = 1, right = 1;
    unsigned id = 0;
  };
  std::shared_ptr<const PcmSound> load(const std::string& file);
  static bool mixVoice(Voice& v, int32_t* acc, int frames);

  int rate_;
  // Sounds by file; touched on the main thread only.
  std::map<std::string, std::shared_ptr<const PcmSound>> sounds_;
  std::set<std::string> failed_;
  std::string musicFile_;  // the last music played
  // What the output thread reads, under the lock.
  mutable std::mutex mutex_;
  bool musicOn_ = false;
  bool musicPaused_ = false;
  Voice music_;
  std::vector<Voice> effects_;
  unsigned nextId_ = 1;
  std::vector<int32_t> acc_;
};

}  // namespace android
}  // namespace zd
