// libFuzzer target: any text handed to the plist reader must give a sheet or one log line, never
// a crash, leak or undefined behaviour; a sheet it accepts holds only finite numbers in range.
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
// Finite and within the sheet's range.
bool inRange(float a, float b) {
  constexpr double kMax = zd::SpriteSheetInfo::kMaxPixels;
  return std::isfinite(a) && std::isfinite(b) && std::fabs(a) <= kMax && std::fabs(b) <= kMax;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zd::SpriteSheetInfo sheet;
  bool ok = zd::SpriteSheetInfo::parseText(std::string(reinterpret_cast<const char*>(data), size),
                                           "sheets/fuzz.plist", sheet);
  if (!ok && (!sheet.frames.empty() || !sheet.textureFile.empty())) __builtin_trap();
  if (ok && sheet.textureFile.empty()) __builtin_trap();
  if (!inRange(sheet.textureSize.width, sheet.textureSize.height)) __builtin_trap();
  for (const zd::SpriteFrameInfo& f : sheet.frames) {
    if (!inRange(f.rect.origin.x, f.rect.origin.y) || !inRange(f.rect.size.width, f.rect.size.height) ||
        !inRange(f.offset.x, f.offset.y) || !inRange(f.sourceSize.width, f.sourceSize.height))
      __builtin_trap();
  }
  return 0;
}
