#pragma once
// A small reader of RIFF WAVE files with PCM samples (8 or 16 bits, mono or stereo), for audio
// backends that get no decoder from their platform (the browser's OpenAL).
#include <cstdint>
#include <string>
#include <vector>

namespace zd {

struct WavSound {
  int channels = 0;        // 1 or 2
  int sampleRate = 0;      // frames per second
  int bitsPerSample = 0;   // 8 (unsigned) or 16 (signed, little-endian)
  std::vector<uint8_t> samples;  // interleaved, as stored in the file
};

// Largest file the reader takes (a few minutes of CD-quality stereo).
constexpr size_t kMaxWavBytes = 64u << 20;

// Reads `bytes` (a whole file). On a malformed or unsupported file returns false with a short
// reason in `error` ("no fmt chunk", "compressed (format 85)", ...).
bool readWav(const std::vector<uint8_t>& bytes, WavSound& out, std::string& error);

}  // namespace zd
