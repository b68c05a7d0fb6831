/*
 * Passes sound requests to an installed backend and keeps its own record of what was asked for.
 * The name and the two flags are updated whether or not a backend exists, so a silent run can
 * still be queried. The flags follow the calls, not the sound: nothing here clears them when a
 * track ends by itself.
 */
#include "engine/AudioEngine.h"

#include "engine/Log.h"

namespace zd {

AudioEngine* AudioEngine::getInstance() {
  static AudioEngine engine;
  return &engine;
}

void AudioEngine::preloadBackgroundMusic(const std::string& file) {
  traceLine("audio: preload " + file);
  if (backend_) backend_->preloadMusic(file);
}

void AudioEngine::playBackgroundMusic(const std::string& file, bool loop) {
  traceLine("audio: play-music " + file);
  music_ = file;
  playing_ = true;
  paused_ = false;
  if (backend_) backend_->playMusic(file, loop);
}

void AudioEngine::stopBackgroundMusic(bool) {
  traceLine("audio: stop-music");
  playing_ = false;
  paused_ = false;
  if (backend_) backend_->stopMusic();
}

void AudioEngine::pauseBackgroundMusic() {
  traceLine("audio: pause-music");
  // A pause with no music on leaves the flag unset, so paused_ implies playing_.
  if (playing_) paused_ = true;
  if (backend_) backend_->pauseMusic();
}

void AudioEngine::resumeBackgroundMusic() {
  traceLine("audio: resume-music");
  paused_ = false;
  if (backend_) backend_->resumeMusic();
}

bool AudioEngine::isBackgroundMusicPlaying() const {
  // Without a backend the flags answer: play then pause gives false, resume gives true again.
  return backend_ ? backend_->isMusicPlaying() : (playing_ && !paused_);
}

void AudioEngine::preloadEffect(const std::string& file) {
  traceLine("audio: preload " + file);
  if (backend_) backend_->preloadEffect(file);
}

unsigned AudioEngine::playEffect(const std::string& file, bool loop, float pitch, float pan, float gain) {
  traceLine("audio: play-effect " + file);
  return backend_ ? backend_->playEffect(file, loop, pitch, pan, gain) : 0;
}

void AudioEngine::stopAllEffects() {
  traceLine("audio: stop-effects");
  if (backend_) backend_->stopAllEffects();
}

}  // namespace zd
