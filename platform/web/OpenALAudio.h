#pragma once
// Sound and music in the page through emscripten's OpenAL (Web Audio underneath), from WAV files
// read by the engine's reader. Phones start audio only from a user gesture that the autoplay
// policy honours (a touch end or a key, not a touch start): until unlock() the context stays
// suspended and plays nothing.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/AudioEngine.h"

namespace zd {

class OpenALAudio : public AudioBackend {
 public:
  OpenALAudio() = default;
  ~OpenALAudio() override;
  OpenALAudio(const OpenALAudio&) = delete;
  OpenALAudio& operator=(const OpenALAudio&) = delete;
  // Opens the default device; false (with one line) when the browser gives none.
  bool open();
  // Resumes the audio context after a gesture; later calls do nothing more.
  void unlock();
  // The page was hidden or shown: the audio context is suspended and resumed (once unlocked).
  void suspend();
  void resume();

  void preloadMusic(const std::string& file) override;
  void playMusic(const std::string& file, bool loop) override;
  void stopMusic() override;
  void pauseMusic() override;
  void resumeMusic() override;
  bool isMusicPlaying() const override;
  void preloadEffect(const std::string& file) override;
  unsigned playEffect(const std::string& file, bool loop, float pitch, float pan, float gain) override;
  void stopAllEffects() override;

 private:
  // The buffer holding the file's sound, or 0 (logged once per file).
  unsigned buffer(const std::string& file);

  void* device_ = nullptr;
  void* context_ = nullptr;
  bool unlocked_ = false;
  unsigned musicSource_ = 0;
  std::vector<unsigned> effectSources_;
  std::map<std::string, unsigned> buffers_;
  std::set<std::string> failed_;
};

}  // namespace zd
