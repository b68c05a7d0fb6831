#pragma once
// Sound through SDL2_mixer: one music stream and effects on mixing channels. Files are asset
// paths, read through FileUtils and checked (SoundFileInfo) on first use (or preload), then
// handed to the mixer from memory and kept; a file that fails is one line and silence. Without a sound card SDL picks ALSA and
// fails to open; the audio then starts again on SDL's dummy driver (logged once), so the game
// runs the same with or without a device.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/AudioEngine.h"

typedef struct _Mix_Music Mix_Music;
struct Mix_Chunk;

namespace zd {

class MixerAudio : public AudioBackend {
 public:
  MixerAudio() = default;
  ~MixerAudio() override;
  MixerAudio(const MixerAudio&) = delete;
  MixerAudio& operator=(const MixerAudio&) = delete;

  // Opens the audio device (or the dummy driver). False (logged) when no audio can run at all.
  bool open();

  void preloadMusic(const std::string& file) override;
  void playMusic(const std::string& file, bool loop) override;
  void stopMusic() override;
  void pauseMusic() override;
  void resumeMusic() override;
  bool isMusicPlaying() const override;
  void preloadEffect(const std::string& file) override;
  // Plays on a free channel; returns the channel + 1 (0 when it cannot play). Pitch is not
  // supported by the mixer and is ignored; pan -1 (left) .. 1 (right); gain 0 .. 1.
  unsigned playEffect(const std::string& file, bool loop, float pitch, float pan, float gain) override;
  void stopAllEffects() override;

 private:
  Mix_Music* music(const std::string& file);
  Mix_Chunk* chunk(const std::string& file);
  void reportOnce(const std::string& file, const std::string& what);
  // Reads and checks a sound file into `bytes`; false (reported once) when it cannot be played.
  bool readChecked(const std::string& file, std::vector<uint8_t>& bytes);

  bool open_ = false;
  std::map<std::string, Mix_Music*> music_;
  std::map<std::string, std::unique_ptr<std::vector<uint8_t>>> musicBytes_;
  std::map<std::string, Mix_Chunk*> chunks_;
  std::set<std::string> reported_;
};

}  // namespace zd
