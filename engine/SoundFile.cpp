/*
 * Walks the chunks of a RIFF/WAVE file held in memory and accepts it when a plausible format chunk
 * comes before a non-empty data chunk that fits in the buffer. Chunks with other tags are skipped
 * by their length, and the walk stops at the first data chunk. Each refusal goes through refuse,
 * which stores the reason if the caller wants one.
 */
#include "engine/SoundFile.h"

#include <cstring>

namespace zd {
namespace {
uint32_t u32(const uint8_t* p) {
  // The top byte is made unsigned first, since shifting it as an int could reach the sign bit.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool refuse(std::string* why, const std::string& reason) {
  if (why) *why = reason;
  return false;
}
}  // namespace

bool SoundFileInfo::check(const std::vector<uint8_t>& bytes, SoundFileInfo& out,
                          std::string* why) {
  // Cleared first, so nothing from an earlier check remains; after a refusal it may hold the
  // format fields read so far.
  out = SoundFileInfo();
  const size_t n = bytes.size();
  const uint8_t* b = bytes.data();
  if (n < 12 || std::memcmp(b, "RIFF", 4) || std::memcmp(b + 8, "WAVE", 4))
    return refuse(why, "not a RIFF/WAVE file");
  bool haveFormat = false, haveData = false;
  // Chunks: a 4-byte tag, a 4-byte length, the body, padded to an even length.
  for (size_t at = 12; at + 8 <= n && !haveData;) {
    const uint8_t* tag = b + at;
    // Kept in 64 bits so that body + length cannot wrap when it is compared with n.
    uint64_t length = u32(b + at + 4);
    size_t body = at + 8;
    if (!std::memcmp(tag, "fmt ", 4)) {
      if (length < 16 || body + length > n) return refuse(why, "a short format chunk");
      const uint8_t* f = b + body;
      out.formatTag = u16(f);
      out.channels = u16(f + 2);
      // A rate too large for int becomes 0, which the range check below then refuses.
      out.sampleRate = static_cast<int>(u32(f + 4) > 0x7fffffffu ? 0 : u32(f + 4));
      uint32_t byteRate = u32(f + 8);
      int blockAlign = u16(f + 12);
      out.bitsPerSample = u16(f + 14);
      if (out.formatTag != 1 && out.formatTag != 3 && out.formatTag != 0xFFFE)
        return refuse(why, "unsupported sample format " + std::to_string(out.formatTag));
      if (out.channels < 1 || out.channels > 8)
        return refuse(why, std::to_string(out.channels) + " channels");
      if (out.sampleRate < 1000 || out.sampleRate > 384000)
        return refuse(why, "a sample rate of " + std::to_string(out.sampleRate));
      int bits = out.bitsPerSample;
      if (!(bits == 8 || bits == 16 || bits == 24 || bits == 32 || (bits == 64 && out.formatTag != 1)))
        return refuse(why, std::to_string(bits) + " bits per sample");
      // Both derived fields must agree with the others: 2 channels of 16 bits at 44100 need a
      // blockAlign of 4 and a byteRate of 176400.
      if (blockAlign != out.channels * bits / 8 ||
          byteRate != static_cast<uint64_t>(out.sampleRate) * static_cast<uint64_t>(blockAlign))
        return refuse(why, "a block size that does not match its channels and rate");
      haveFormat = true;
    } else if (!std::memcmp(tag, "data", 4)) {
      if (!haveFormat) return refuse(why, "sample data before the format");
      if (length == 0) return refuse(why, "no sample data");
      if (body + length > n) return refuse(why, "a data chunk longer than the file");
      out.dataBytes = static_cast<size_t>(length);
      out.dataOffset = body;
      haveData = true;
    }
    // An odd length has one pad byte after it: a body of 3 bytes moves on by 4.
    at = body + length + (length & 1);
  }
  if (!haveFormat) return refuse(why, "no format chunk");
  if (!haveData) return refuse(why, "no sample data");
  return true;
}

}  // namespace zd
