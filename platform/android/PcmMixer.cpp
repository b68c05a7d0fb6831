/*
 * Turns WAV files into 16-bit stereo sounds at the output rate and mixes music and effects into
 * the buffers the audio output asks for. Loading and the play calls decode through a cache keyed
 * by file name, then place a voice that shares the decoded sound; render() advances those voices
 * on the output's thread. The mutex guards the voices and music flags, while the cache, the rate
 * and the music's file name are used without it and so belong to the main thread.
 */
#include "platform/android/PcmMixer.h"

#include <algorithm>
#include <cstring>

#include "engine/FileUtils.h"
#include "engine/Log.h"

namespace zd {
namespace android {
namespace {

// The top byte is widened to unsigned first, as shifting a value of 128 or more by 24 would
// overflow a signed int.
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

// `rate` must be positive. A failure leaves `out` without samples and the reason in `error`; a
// data chunk of length zero still succeeds, with no frames.
bool decodeWav(const std::vector<uint8_t>& bytes, int rate, PcmSound& out, std::string& error) {
  out.samples.clear();
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    error = "not a WAV file";
    return false;
  }
  int channels = 0, bits = 0, format = 0;
  uint32_t srcRate = 0;
  const uint8_t* data = nullptr;
  size_t dataSize = 0;
  size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    uint32_t size = le32(&bytes[pos + 4]);
    const uint8_t* body = &bytes[pos + 8];
    size_t avail = bytes.size() - (pos + 8);
    if (std::memcmp(&bytes[pos], "fmt ", 4) == 0) {
      if (size < 16 || avail < 16) break;
      format = le16(body);
      channels = le16(body + 2);
      srcRate = le32(body + 4);
      bits = le16(body + 14);
    } else if (std::memcmp(&bytes[pos], "data", 4) == 0) {
      // The walk ends here, so a format chunk is honoured only when it precedes the data.
      data = body;
      dataSize = std::min<size_t>(size, avail);  // a cut file plays what it has
      break;
    }
    if (size > avail) break;
    // Chunks are padded to an even length: one of 5 bytes advances 8 + 5 + 1 = 14.
    pos += 8 + size + (size & 1);
  }
  if (format != 1 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) ||
      srcRate < 8000 || srcRate > 96000) {
    error = "not 8- or 16-bit PCM in one or two channels at 8 to 96 kHz";
    return false;
  }
  if (!data) {
    error = "no sample data";
    return false;
  }
  const size_t frameBytes = static_cast<size_t>(channels) * (bits / 8);
  const size_t srcFrames = dataSize / frameBytes;
  auto sample = [&](size_t frame, int ch) -> int {
    const uint8_t* p = data + frame * frameBytes + static_cast<size_t>(ch) * (bits / 8);
    // 8-bit samples are unsigned around 128, so 0, 128 and 255 become -32768, 0 and 32512.
    return bits == 8 ? (static_cast<int>(*p) - 128) * 256 : static_cast<int16_t>(le16(p));
  };
  // Linear interpolation to the output rate (the game's sounds are already at it).
  const double step = static_cast<double>(srcRate) / rate;
  // At 22050 Hz in and 44100 out the step is 0.5, so 100 source frames give 200.
  const size_t outFrames = srcFrames == 0 ? 0 : static_cast<size_t>(srcFrames / step);
  out.samples.resize(outFrames * 2);
  for (size_t i = 0; i < outFrames; ++i) {
    double at = i * step;
    size_t a = std::min(static_cast<size_t>(at), srcFrames - 1);
    // The last frame has no successor and blends with itself: with 100 source frames, position
    // 99.5 reads frame 99 twice.
    size_t b = std::min(a + 1, srcFrames - 1);
    double t = at - a;
    for (int ch = 0; ch < 2; ++ch) {
      // A mono source feeds both output channels.
      int c = channels == 1 ? 0 : ch;
      double v = sample(a, c) * (1 - t) + sample(b, c) * t;
      out.samples[i * 2 + ch] = static_cast<int16_t>(v);
    }
  }
  return true;
}

// Failures are remembered too, so a bad file is read and logged once until a rate change clears
// both sets.
std::shared_ptr<const PcmSound> PcmMixer::load(const std::string& file) {
  auto it = sounds_.find(file);
  if (it != sounds_.end()) return it->second;
  if (failed_.count(file)) return nullptr;
  std::vector<uint8_t> bytes;
  auto sound = std::make_shared<PcmSound>();
  std::string error;
  if (!FileUtils::getInstance()->readBytes(file, bytes, kMaxSoundBytes)) {
    failed_.insert(file);  // readBytes logged why
    return nullptr;
  }
  if (!decodeWav(bytes, rate_, *sound, error)) {
    logLine("audio: " + file + ": " + error);
    failed_.insert(file);
    return nullptr;
  }
  sounds_[file] = sound;
  return sound;
}

void PcmMixer::setSampleRate(int sampleRate) {
  if (sampleRate <= 0 || sampleRate == rate_) return;
  const int oldRate = rate_;
  rate_ = sampleRate;
  // Cached sounds were converted to the old rate. Voices still playing hold their own references,
  // so their samples outlive the clearing.
  sounds_.clear();
  failed_.clear();
  // The music goes on from the same moment, converted to the new rate; effects are short and
  // end here.
  bool musicOn = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    musicOn = musicOn_;
  }
  // Decoding happens outside the lock, so that render() isn't held up by it.
  std::shared_ptr<const PcmSound> music = musicOn ? load(musicFile_) : nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  effects_.clear();
  // The flag is checked again because render() may have reached the end of the music while the
  // lock was free.
  if (!music || !musicOn_) {
    musicOn_ = false;
    music_ = Voice();
    return;
  }
  // Frame 44100 at 44100 Hz becomes frame 48000 at 48000 Hz, the same second of the music.
  const size_t at = static_cast<size_t>(static_cast<double>(music_.position) * sampleRate / oldRate);
  music_.sound = music;
  music_.position = std::min(at, music->frames());
}

void PcmMixer::preloadMusic(const std::string& file) { load(file); }
void PcmMixer::preloadEffect(const std::string& file) { load(file); }

// Restarts from the first frame even for the same file. If loading fails, the previous music stops
// as well.
void PcmMixer::playMusic(const std::string& file, bool loop) {
  auto sound = load(file);
  musicFile_ = file;
  std::lock_guard<std::mutex> lock(mutex_);
  music_ = Voice();
  music_.sound = sound;
  music_.loop = loop;
  musicOn_ = sound != nullptr;
  musicPaused_ = false;
}

void PcmMixer::stopMusic() {
  std::lock_guard<std::mutex> lock(mutex_);
  musicOn_ = false;
  musicPaused_ = false;
  music_ = Voice();
}

void PcmMixer::pauseMusic() {
  std::lock_guard<std::mutex> lock(mutex_);
  // render() skips paused music without moving its position, so resuming continues from the same
  // frame.
  if (musicOn_) musicPaused_ = true;
}

void PcmMixer::resumeMusic() {
  std::lock_guard<std::mutex> lock(mutex_);
  musicPaused_ = false;
}

bool PcmMixer::isMusicPlaying() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return musicOn_ && !musicPaused_;
}

// Returns 0 when the sound can't be loaded. The unnamed float has no effect here.
unsigned PcmMixer::playEffect(const std::string& file, bool loop, float, float pan, float gain) {
  auto sound = load(file);
  if (!sound) return 0;
  gain = std::clamp(gain, 0.f, 1.f);
  pan = std::clamp(pan, -1.f, 1.f);
  Voice v;
  v.sound = sound;
  v.loop = loop;
  // Panning only lowers the opposite side: pan 0.5 at gain 1 gives left 0.5 and right 1.
  v.left = gain * (pan > 0 ? 1 - pan : 1);
  v.right = gain * (pan < 0 ? 1 + pan : 1);
  std::lock_guard<std::mutex> lock(mutex_);
  v.id = nextId_++;
  // Skips 0 when the counter wraps, since 0 means failure.
  if (nextId_ == 0) nextId_ = 1;
  effects_.push_back(v);
  return v.id;
}

void PcmMixer::stopAllEffects() {
  std::lock_guard<std::mutex> lock(mutex_);
  effects_.clear();
}

size_t PcmMixer::activeEffects() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return effects_.size();
}

// Adds the voice's next frames to `acc`; false when it has ended.
bool PcmMixer::mixVoice(Voice& v, int32_t* acc, int frames) {
  // An empty sound must end here, or a looping one would read past its samples after the rewind.
  if (!v.sound || v.sound->frames() == 0) return false;
  const int16_t* s = v.sound->samples.data();
  const size_t n = v.sound->frames();
  for (int i = 0; i < frames; ++i) {
    if (v.position >= n) {
      // Frames already added stay in the mix. A sound whose last frame exactly fills the buffer is
      // reported as ended on the next call.
      if (!v.loop) return false;
      v.position = 0;
    }
    acc[i * 2] += static_cast<int32_t>(s[v.position * 2] * v.left);
    acc[i * 2 + 1] += static_cast<int32_t>(s[v.position * 2 + 1] * v.right);
    ++v.position;
  }
  return true;
}

void PcmMixer::render(int16_t* out, int frames) {
  if (frames <= 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  acc_.assign(static_cast<size_t>(frames) * 2, 0);
  if (musicOn_ && !musicPaused_ && !mixVoice(music_, acc_.data(), frames)) musicOn_ = false;
  // A finished effect therefore counts in activeEffects() until a render drops it.
  effects_.erase(std::remove_if(effects_.begin(), effects_.end(),
                                [&](Voice& v) { return !mixVoice(v, acc_.data(), frames); }),
                 effects_.end());
  // Voices are summed in 32 bits and limited once at the end: 30000 + 10000 comes out as 32767
  // instead of wrapping to a negative sample.
  for (size_t i = 0; i < acc_.size(); ++i)
    out[i] = static_cast<int16_t>(std::clamp<int32_t>(acc_[i], -32768, 32767));
}

}  // namespace android
}  // namespace zd
