#pragma once
// Checks a sound file before any audio library sees it: the game's sounds are RIFF/WAVE files,
// and a header that lies (no channels, an absurd rate, a data chunk longer than the file) is
// refused here rather than left to a decoder that divides by it or reads past the end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zd {

struct SoundFileInfo {
  // Largest sound file read, in bytes (the longest shipped music is about 3 MB).
  static constexpr size_t kMaxBytes = 32u << 20;

  int formatTag = 0;  // 1 integer PCM, 3 IEEE float, 0xFFFE extensible
  int channels = 0;
  int sampleRate = 0;  // frames per second
  int bitsPerSample = 0;
  size_t dataBytes = 0;  // length of the sample data
  size_t dataOffset = 0;  // where the sample data starts in the file

  // Reads the header of a whole WAV file in `bytes`. False with the reason in *why (one short
  // phrase, e.g. "0 channels") when it is not a WAV file a player can play.
  static bool check(const std::vector<uint8_t>& bytes, SoundFileInfo& out, std::string* why);
};

}  // namespace zd
