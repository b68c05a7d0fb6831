#pragma once
// The simple audio engine: one looping background music and fire-and-forget effects. It traces
// every call ("audio: play-music raw/x.wav") when tracing is on and forwards it to the backend's
// AudioBackend; without a backend it is silent.
#include <string>

namespace zd {

// What a backend provides to play sound. File names are asset paths.
class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual void preloadMusic(const std::string& file) = 0;
  virtual void playMusic(const std::string& file, bool loop) = 0;
  virtual void stopMusic() = 0;
  virtual void pauseMusic() = 0;
  virtual void resumeMusic() = 0;
  virtual bool isMusicPlaying() const = 0;
  virtual void preloadEffect(const std::string& file) = 0;
  virtual unsigned playEffect(const std::string& file, bool loop, float pitch, float pan, float gain) = 0;
  virtual void stopAllEffects() = 0;
};

class AudioEngine {
 public:
  static AudioEngine* getInstance();
  // Installs the backend (not owned); null makes the engine silent.
  void setBackend(AudioBackend* backend) { backend_ = backend; }
  AudioBackend* getBackend() const { return backend_; }

  void preloadBackgroundMusic(const std::string& file);
  void playBackgroundMusic(const std::string& file, bool loop = true);
  // Stops the music; `releaseData` is accepted for callers that free it (kept loaded here).
  void stopBackgroundMusic(bool releaseData = false);
  void pauseBackgroundMusic();
  void resumeBackgroundMusic();
  bool isBackgroundMusicPlaying() const;
  void preloadEffect(const std::string& file);
  // Plays an effect once (or looped); returns an id (0 when silent).
  unsigned playEffect(const std::string& file, bool loop = false, float pitch = 1.f,
                      float pan = 0.f, float gain = 1.f);
  void stopAllEffects();

  // What has been asked of it, for tests of silent runs.
  const std::string& getCurrentMusic() const { return music_; }
  bool isMusicPaused() const { return paused_; }
  bool isMusicOn() const { return playing_; }

 private:
  AudioBackend* backend_ = nullptr;
  std::string music_;
  bool playing_ = false;
  bool paused_ = false;
};

}  // namespace zd
