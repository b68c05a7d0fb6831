// libFuzzer target: any text handed to the input-script reader must give events or one error line,
// never a crash, leak or undefined behaviour; the events it accepts are in frame order, at frames
// and places a run can have.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/common/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<zd::ScriptEvent> events;
  std::string error;
  bool ok = zd::parseInputScript(std::string(reinterpret_cast<const char*>(data), size),
                                 "fuzz.input", events, error);
  if (ok != error.empty()) __builtin_trap();
  if (!ok) {
    // One short line: no line break, nothing unprintable echoed from the input.
    if (error.find('\n') != std::string::npos || error.size() > 200) __builtin_trap();
    for (unsigned char c : error)
      if (c < 0x20 || c >= 0x7f) __builtin_trap();
    return 0;
  }
  long long last = -1;
  for (const zd::ScriptEvent& e : events) {
    if (e.frame < 0 || e.frame < last) __builtin_trap();
    last = e.frame;
    for (float v : {e.event.location.x, e.event.location.y})
      if (!std::isfinite(v) || std::fabs(v) > zd::kMaxTouchCoordinate) __builtin_trap();
    // What the reader accepts, the recorder writes back as the same events.
    std::vector<zd::ScriptEvent> again;
    std::string error2;
    if (!zd::parseInputScript(zd::formatScriptEvent(e), "again", again, error2) ||
        again.size() != 1 || again[0].frame != e.frame || again[0].kind != e.kind ||
        again[0].event.kind != e.event.kind)
      __builtin_trap();
  }
  return 0;
}
