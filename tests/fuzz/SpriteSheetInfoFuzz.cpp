// libFuzzer target: any text handed to the plist reader must give a sheet or one log line, never
// a crash, leak or undefined behaviour; a sheet it accepts holds only finite numbers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/Log.h"
#include "engine/SpriteSheetInfo.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zd::setLogToStdout(false);
  return 0;
}

namespace {
bool finite(float a, float b) { return std::isfinite(a) && std::isfinite(b); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zd::SpriteSheetInfo sheet;
  bool ok = zd::SpriteSheetInfo::parseText(std::string(reinterpret_cast<const char*>(data), size),
                                           "sheets/fuzz.plist", sheet);
  if (!ok && (!sheet.frames.empty() || !sheet.textureFile.empty())) __builtin_trap();
  if (ok && sheet.textureFile.empty()) __builtin_trap();
  if (!finite(sheet.textureSize.width, sheet.textureSize.height)) __builtin_trap();
  for (const zd::SpriteFrameInfo& f : sheet.frames) {
    if (!finite(f.rect.origin.x, f.rect.origin.y) || !finite(f.rect.size.width, f.rect.size.height) ||
        !finite(f.offset.x, f.offset.y) || !finite(f.sourceSize.width, f.sourceSize.height))
      __builtin_trap();
  }
  return 0;
}
