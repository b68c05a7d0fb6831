#pragma once
// Shared by the data-file readers: a fault stops reading, and the reader logs it once as
// "engine: <file>: <fault>" and hands back an empty result.
#include <string>
#include <utility>

#include "engine/Log.h"

namespace zd {
namespace data {

struct Fault {
  std::string message;
};

[[noreturn]] inline void fail(std::string message) { throw Fault{std::move(message)}; }

// A text from the file, quoted for a log line: control characters masked, length capped.
inline std::string shown(const std::string& s) {
  std::string r = "'";
  for (size_t i = 0; i < s.size() && i < 80; ++i)
    r += static_cast<unsigned char>(s[i]) < 0x20 ? '?' : s[i];
  return r + (s.size() > 80 ? "...'" : "'");
}

// Runs `read` (which returns the result or calls fail) into `out`; on a fault logs one line
// naming `sourceName` and leaves `out` empty.
template <typename T, typename Read>
bool readLogged(const std::string& sourceName, T& out, Read&& read) {
  out = T();
  try {
    out = read();
    return true;
  } catch (const Fault& f) {
    engineLog("%s: %s", sourceName.c_str(), f.message.c_str());
    return false;
  }
}

}  // namespace data
}  // namespace zd
