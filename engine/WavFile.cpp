/*
 * Checks the RIFF header, then walks the chunks from byte 12 until it meets the data chunk, whose
 * bytes it copies out undecoded. The fmt chunk fills in the layout and has to come before the
 * data; chunks of other kinds are skipped. After a failure `out` may hold layout fields already
 * read, but no samples.
 */
#include "engine/WavFile.h"

#include <cstring>

namespace zd {
namespace {

// Joined by shifts, so the result is the same whatever the host's byte order.
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

bool readWav(const std::vector<uint8_t>& bytes, WavSound& out, std::string& error) {
  out = WavSound();
  const size_t n = bytes.size();
  if (n > kMaxWavBytes) {
    error = "larger than " + std::to_string(kMaxWavBytes) + " bytes";
    return false;
  }
  const uint8_t* b = bytes.data();
  if (n < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0) {
    error = "not a RIFF WAVE file";
    return false;
  }
  bool haveFormat = false;
  size_t pos = 12;
  while (pos + 8 <= n) {
    const uint8_t* chunk = b + pos;
    uint32_t size = le32(chunk + 4);
    size_t body = pos + 8;
    // Compared by subtraction: the loop has made sure that body <= n, while body + size could wrap
    // where size_t has 32 bits.
    if (size > n - body) {
      error = "chunk \"" + std::string(reinterpret_cast<const char*>(chunk), 4) +
              "\" runs past the end of the file";
      return false;
    }
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16) {
        error = "fmt chunk too short";
        return false;
      }
      int format = le16(b + body);
      out.channels = le16(b + body + 2);
      out.sampleRate = static_cast<int>(le32(b + body + 4));
      out.bitsPerSample = le16(b + body + 14);
      if (format != 1) {
        error = "compressed (format " + std::to_string(format) + "), not PCM";
        return false;
      }
      if (out.channels < 1 || out.channels > 2 || (out.bitsPerSample != 8 && out.bitsPerSample != 16) ||
          out.sampleRate < 1000 || out.sampleRate > 192000) {
        error = "unsupported layout (" + std::to_string(out.channels) + " channels, " +
                std::to_string(out.bitsPerSample) + " bits, " + std::to_string(out.sampleRate) + " Hz)";
        return false;
      }
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // Without a format the frame size below would be 0 and the remainder a division by zero.
      if (!haveFormat) {
        error = "data before the fmt chunk";
        return false;
      }
      size_t frame = static_cast<size_t>(out.channels) * (out.bitsPerSample / 8);
      // A trailing partial frame is dropped: 16-bit stereo has 4-byte frames, so 10 bytes of data
      // give 8.
      size_t usable = size - size % frame;
      out.samples.assign(b + body, b + body + usable);
      return true;
    }
    // Chunks are padded to an even size.
    pos = body + size + (size & 1);
  }
  error = haveFormat ? "no data chunk" : "no fmt chunk";
  return false;
}

}  // namespace zd
