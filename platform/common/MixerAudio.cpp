/*
 * Plays music and effects through SDL2_mixer, loading each file on first use and keeping it by
 * name. Play and preload calls go through music() or chunk(), which look in their map, then in the
 * set of failed files, and only then read, check and decode. Until open() has succeeded, every
 * call is a harmless no-op.
 */
#include "platform/common/MixerAudio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/SoundFile.h"

namespace zd {
namespace {
constexpr int kChannels = 16;

// Leaves the audio subsystem shut down on failure, so that a second call initialises it afresh and
// picks its driver again.
bool openDevice() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) == 0) return true;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return false;
}
}  // namespace

MixerAudio::~MixerAudio() {
  // Playback stops before the chunks and music it uses are freed, and both are freed before the
  // mixer closes. The music bytes are members, so they outlive this body.
  if (!open_) return;
  Mix_HaltChannel(-1);
  Mix_HaltMusic();
  for (auto& kv : chunks_) Mix_FreeChunk(kv.second);
  for (auto& kv : music_) Mix_FreeMusic(kv.second);
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool MixerAudio::open() {
  if (open_) return true;
  if (!openDevice()) {
    // Copied now, because later SDL calls may overwrite the error text.
    std::string why = SDL_GetError();
    logLine("audio: no audio device (" + why + "); using the silent dummy driver");
    // SDL reads this variable when audio is initialised, so it must be set before the second try.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (!openDevice()) {
      logLine(std::string("audio: the dummy driver does not start either (") + SDL_GetError() +
              "); no sound");
      return false;
    }
  }
  Mix_AllocateChannels(kChannels);
  open_ = true;
  return true;
}

void MixerAudio::reportOnce(const std::string& file, const std::string& what) {
  // The set also serves music() and chunk() as the list of files not to try again.
  if (!reported_.insert(file).second) return;
  logLine("audio: " + file + ": " + what);
}

bool MixerAudio::readChecked(const std::string& file, std::vector<uint8_t>& bytes) {
  // Through the same checks as every asset (a regular file inside the root, a size limit), then
  // the header: the mixer only ever sees a file that is whole and makes sense, from memory.
  std::string why;
  SoundFileInfo info;
  if (!FileUtils::getInstance()->readBytes(file, bytes, SoundFileInfo::kMaxBytes, &why) ||
      !SoundFileInfo::check(bytes, info, &why)) {
    reportOnce(file, "cannot be played: " + why + "; it stays silent");
    bytes.clear();
    return false;
  }
  return true;
}

Mix_Music* MixerAudio::music(const std::string& file) {
  if (!open_) return nullptr;
  auto it = music_.find(file);
  if (it != music_.end()) return it->second;
  if (reported_.count(file)) return nullptr;
  // Music streams from its bytes while it plays, so they are kept with it.
  auto bytes = std::make_unique<std::vector<uint8_t>>();
  if (!readChecked(file, *bytes)) return nullptr;
  // The final 1 makes the mixer free the SDL_RWops; the bytes stay ours.
  Mix_Music* m = Mix_LoadMUS_RW(SDL_RWFromConstMem(bytes->data(), static_cast<int>(bytes->size())), 1);
  if (!m) {
    reportOnce(file, std::string("music cannot be loaded (") + Mix_GetError() + ")");
    return nullptr;
  }
  // Moving the pointer leaves the vector where it is, so the address the mixer holds stays valid.
  musicBytes_[file] = std::move(bytes);
  music_[file] = m;
  return m;
}

Mix_Chunk* MixerAudio::chunk(const std::string& file) {
  if (!open_) return nullptr;
  auto it = chunks_.find(file);
  if (it != chunks_.end()) return it->second;
  if (reported_.count(file)) return nullptr;
  std::vector<uint8_t> bytes;
  if (!readChecked(file, bytes)) return nullptr;
  // The chunk keeps a decoded copy of its own.
  Mix_Chunk* c = Mix_LoadWAV_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1);
  if (!c) {
    reportOnce(file, std::string("sound cannot be loaded (") + Mix_GetError() + ")");
    return nullptr;
  }
  chunks_[file] = c;
  return c;
}

void MixerAudio::preloadMusic(const std::string& file) { music(file); }

void MixerAudio::playMusic(const std::string& file, bool loop) {
  Mix_Music* m = music(file);
  if (!m) return;
  Mix_PlayMusic(m, loop ? -1 : 1);
}

void MixerAudio::stopMusic() {
  if (open_) Mix_HaltMusic();
}

void MixerAudio::pauseMusic() {
  if (open_) Mix_PauseMusic();
}

void MixerAudio::resumeMusic() {
  if (open_) Mix_ResumeMusic();
}

bool MixerAudio::isMusicPlaying() const {
  // A paused track still counts as playing to the mixer, hence the second test.
  return open_ && Mix_PlayingMusic() && !Mix_PausedMusic();
}

void MixerAudio::preloadEffect(const std::string& file) { chunk(file); }

unsigned MixerAudio::playEffect(const std::string& file, bool loop, float, float pan, float gain) {
  Mix_Chunk* c = chunk(file);
  if (!c) return 0;
  // With all channels busy this gives -1, and the effect is dropped.
  int channel = Mix_PlayChannel(-1, c, loop ? -1 : 0);
  if (channel < 0) return 0;
  Mix_Volume(channel, static_cast<int>(std::lround(std::clamp(gain, 0.f, 1.f) * MIX_MAX_VOLUME)));
  float p = std::clamp(pan, -1.f, 1.f);
  // Panning only lowers the far side: pan 0 gives 255 and 255, pan 0.5 gives 128 and 255.
  auto left = static_cast<Uint8>(std::lround(255 * std::min(1.f, 1.f - p)));
  auto right = static_cast<Uint8>(std::lround(255 * std::min(1.f, 1.f + p)));
  Mix_SetPanning(channel, left, right);
  return static_cast<unsigned>(channel) + 1;
}

void MixerAudio::stopAllEffects() {
  if (open_) Mix_HaltChannel(-1);
}

}  // namespace zd
