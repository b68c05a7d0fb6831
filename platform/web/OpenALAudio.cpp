/*
 * Plays the game's sound through OpenAL in the browser. buffer() turns a file name into an OpenAL
 * buffer, decoding it at first use and remembering success or failure, and the play methods attach
 * that buffer to a source: one for music, a fixed pool for effects. open() has to succeed first;
 * without a context the playback calls do nothing and the game runs silent. suspend() and resume()
 * act on the page's audio contexts as a whole, while pauseMusic() and resumeMusic() touch the
 * music source alone.
 */
#include "platform/web/OpenALAudio.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdlib>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/SoundFile.h"

// Returns the number of samples per channel, or a negative value on failure. The output comes from
// malloc and is the caller's to free.
extern "C" int stb_vorbis_decode_memory(const unsigned char* mem, int len, int* channels,
                                        int* sampleRate, short** output);

namespace zd {
namespace {
// The number of effects that can sound at once; with 16 busy, a 17th is dropped.
constexpr int kEffectSources = 16;

// Samples OpenAL takes: 8 or 16 bits, mono or stereo, interleaved.
struct Pcm {
  int channels = 0, sampleRate = 0, bitsPerSample = 0;
  std::vector<uint8_t> samples;
};

// A WAV file checked by the engine's sound-file check; OpenAL plays integer PCM of 8 or 16 bits
// in one or two channels.
bool readWav(const std::vector<uint8_t>& bytes, Pcm& sound, std::string& error) {
  SoundFileInfo info;
  if (!SoundFileInfo::check(bytes, info, &error)) return false;
  // Format tag 1 is integer PCM in a WAV header.
  if (info.formatTag != 1 || info.channels > 2 ||
      (info.bitsPerSample != 8 && info.bitsPerSample != 16)) {
    error = "a sample layout the browser's audio does not play (format " +
            std::to_string(info.formatTag) + ", " + std::to_string(info.channels) + " channels, " +
            std::to_string(info.bitsPerSample) + " bits)";
    return false;
  }
  sound.channels = info.channels;
  sound.sampleRate = info.sampleRate;
  sound.bitsPerSample = info.bitsPerSample;
  // One frame is a sample for each channel: 16-bit stereo gives 2 * 2 = 4 bytes. A trailing part
  // of a frame is cut off below, so 1003 data bytes become 1000.
  size_t frame = static_cast<size_t>(info.channels) * (info.bitsPerSample / 8);
  const uint8_t* data = bytes.data() + info.dataOffset;
  sound.samples.assign(data, data + (info.dataBytes - info.dataBytes % frame));
  return true;
}

// The page's asset tree holds the music as Ogg Vorbis beside the names the game asks for:
// "raw/x.wav" may be "raw/x.ogg". Decoded to 16-bit samples.
bool readVorbis(const std::string& file, Pcm& sound, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!FileUtils::getInstance()->readBytes(file, bytes, SoundFileInfo::kMaxBytes)) {
    error = "cannot be read";
    return false;
  }
  int channels = 0, rate = 0;
  short* pcm = nullptr;
  int frames = stb_vorbis_decode_memory(bytes.data(), static_cast<int>(bytes.size()), &channels,
                                        &rate, &pcm);
  if (frames <= 0 || !pcm || channels < 1 || channels > 2) {
    std::free(pcm);
    error = "not a usable Ogg Vorbis file";
    return false;
  }
  sound.channels = channels;
  sound.sampleRate = rate;
  sound.bitsPerSample = 16;
  const auto* begin = reinterpret_cast<const uint8_t*>(pcm);
  // Two bytes for each sample: 1000 stereo frames are 1000 * 2 * 2 = 4000 bytes. They are copied,
  // so the decoder's memory can be freed right after.
  sound.samples.assign(begin, begin + static_cast<size_t>(frames) * channels * 2);
  std::free(pcm);
  return true;
}

// Every Web Audio context emscripten's OpenAL made: suspend (0), resume (1).
void setContextsRunning(int running) {
  EM_ASM({
    for (var id in AL.contexts) {
      var ctx = AL.contexts[id].audioCtx;
      if ($0) ctx.resume(); else ctx.suspend();
    }
  }, running);
}
}  // namespace

// Sources go before buffers, because OpenAL does not delete a buffer that is still attached to a
// source. The context is then released, destroyed, and its device closed last.
OpenALAudio::~OpenALAudio() {
  if (!context_) return;
  alSourceStop(musicSource_);
  alDeleteSources(1, &musicSource_);
  for (unsigned s : effectSources_) alSourceStop(s);
  alDeleteSources(static_cast<ALsizei>(effectSources_.size()), effectSources_.data());
  for (auto& kv : buffers_) alDeleteBuffers(1, &kv.second);
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(static_cast<ALCcontext*>(context_));
  alcCloseDevice(static_cast<ALCdevice*>(device_));
}

bool OpenALAudio::open() {
  ALCdevice* device = alcOpenDevice(nullptr);
  ALCcontext* context = device ? alcCreateContext(device, nullptr) : nullptr;
  if (!context) {
    logLine("audio: the browser gives no audio device; no sound");
    if (device) alcCloseDevice(device);
    return false;
  }
  alcMakeContextCurrent(context);
  // Stored only once both exist, so a non-null context_ tells the other methods that the device is
  // open.
  device_ = device;
  context_ = context;
  alGenSources(1, &musicSource_);
  effectSources_.resize(kEffectSources);
  alGenSources(kEffectSources, effectSources_.data());
  // Until a gesture unlocks it, the context stays suspended (emscripten's own unlock on touch
  // start would not be honoured on phones anyway). Tests read the contexts' states here.
  setContextsRunning(0);
  EM_ASM({
    Module.zdAudioStates = function() {
      var states = [];
      for (var id in AL.contexts) states.push(AL.contexts[id].audioCtx.state);
      return states;
    };
  });
  return true;
}

void OpenALAudio::unlock() {
  // A gesture that comes before open() does not count: unlocked_ stays false and a later one can
  // still unlock the sound.
  if (!context_ || unlocked_) return;
  unlocked_ = true;
  setContextsRunning(1);
}

void OpenALAudio::suspend() {
  if (context_) setContextsRunning(0);
}

void OpenALAudio::resume() {
  // Showing the page again before any gesture leaves the contexts suspended; suspend() does not
  // change unlocked_, so after the first gesture this works each time.
  if (context_ && unlocked_) setContextsRunning(1);
}

unsigned OpenALAudio::buffer(const std::string& file) {
  if (!context_) return 0;
  auto it = buffers_.find(file);
  if (it != buffers_.end()) return it->second;
  if (failed_.count(file)) return 0;
  std::vector<uint8_t> bytes;
  Pcm sound;
  std::string error;
  const std::string wav = ".wav";
  // "raw/jump.wav" has 12 characters, so the last 4 are compared from position 8 and the result is
  // "raw/jump.ogg". Names without the ending give an empty string and go straight to the WAV
  // reader.
  std::string vorbis = file.size() > wav.size() && file.compare(file.size() - wav.size(), wav.size(), wav) == 0
                           ? file.substr(0, file.size() - wav.size()) + ".ogg"
                           : std::string();
  if (!vorbis.empty() && FileUtils::getInstance()->isFileExist(vorbis)) {
    if (!readVorbis(vorbis, sound, error)) {
      logLine("audio: " + vorbis + ": " + error + "; it stays silent");
      failed_.insert(file);
      return 0;
    }
  } else if (!FileUtils::getInstance()->readBytes(file, bytes, SoundFileInfo::kMaxBytes)) {
    failed_.insert(file);  // readBytes logged why
    return 0;
  } else if (!readWav(bytes, sound, error)) {
    logLine("audio: " + file + ": " + error + "; it stays silent");
    failed_.insert(file);
    return 0;
  }
  ALenum format = sound.channels == 1 ? (sound.bitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16)
                                      : (sound.bitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16);
  ALuint b = 0;
  alGenBuffers(1, &b);
  alBufferData(b, format, sound.samples.data(), static_cast<ALsizei>(sound.samples.size()),
               sound.sampleRate);
  if (alGetError() != AL_NO_ERROR) {
    logLine("audio: " + file + ": OpenAL refuses its samples; it stays silent");
    alDeleteBuffers(1, &b);
    failed_.insert(file);
    return 0;
  }
  buffers_[file] = b;
  return b;
}

void OpenALAudio::preloadMusic(const std::string& file) { buffer(file); }

void OpenALAudio::playMusic(const std::string& file, bool loop) {
  ALuint b = buffer(file);
  // A file that cannot be played leaves the current music running, since nothing has been stopped
  // yet.
  if (!b) return;
  // OpenAL refuses a new buffer on a source that is playing or paused, so the stop has to come
  // first.
  alSourceStop(musicSource_);
  alSourcei(musicSource_, AL_BUFFER, static_cast<ALint>(b));
  alSourcei(musicSource_, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
  alSourcePlay(musicSource_);
}

void OpenALAudio::stopMusic() {
  if (context_) alSourceStop(musicSource_);
}

void OpenALAudio::pauseMusic() {
  if (!context_) return;
  ALint state = 0;
  alGetSourcei(musicSource_, AL_SOURCE_STATE, &state);
  if (state == AL_PLAYING) alSourcePause(musicSource_);
}

void OpenALAudio::resumeMusic() {
  if (!context_) return;
  ALint state = 0;
  alGetSourcei(musicSource_, AL_SOURCE_STATE, &state);
  // Only paused music goes on. alSourcePlay() on a stopped source would start it again from the
  // beginning.
  if (state == AL_PAUSED) alSourcePlay(musicSource_);
}

bool OpenALAudio::isMusicPlaying() const {
  if (!context_) return false;
  ALint state = 0;
  alGetSourcei(musicSource_, AL_SOURCE_STATE, &state);
  return state == AL_PLAYING;
}

void OpenALAudio::preloadEffect(const std::string& file) { buffer(file); }

// Takes the first free source and returns its index plus one, so 1 to 16 name a channel and 0
// means nothing was played. A looping effect holds its channel until stopAllEffects().
unsigned OpenALAudio::playEffect(const std::string& file, bool loop, float pitch, float pan, float gain) {
  ALuint b = buffer(file);
  if (!b) return 0;
  for (size_t i = 0; i < effectSources_.size(); ++i) {
    ALuint s = effectSources_[i];
    ALint state = 0;
    alGetSourcei(s, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING || state == AL_PAUSED) continue;
    alSourcei(s, AL_BUFFER, static_cast<ALint>(b));
    alSourcei(s, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    alSourcef(s, AL_PITCH, std::clamp(pitch, 0.5f, 2.f));
    alSourcef(s, AL_GAIN, std::clamp(gain, 0.f, 1.f));
    // Pan becomes a position left or right of the listener, who is at the origin by default, so a
    // pan of 3 is held at 1, fully right. OpenAL places only mono sounds this way; stereo ones
    // ignore the position.
    alSource3f(s, AL_POSITION, std::clamp(pan, -1.f, 1.f), 0.f, 0.f);
    alSourcePlay(s);
    return static_cast<unsigned>(i) + 1;
  }
  return 0;  // every channel busy: the effect is dropped, as the mixer does
}

void OpenALAudio::stopAllEffects() {
  // A stopped source counts as free, so playEffect() can use the whole pool again.
  for (unsigned s : effectSources_) alSourceStop(s);
}

}  // namespace zd
