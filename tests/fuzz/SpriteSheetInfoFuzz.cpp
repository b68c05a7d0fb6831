// libFuzzer target: any text handed to the plist reader must give a sheet or one log line, never
// a crash, leak or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/Log.h"
#include "engine/SpriteSheetInfo.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zd::setLogToStdout(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zd::SpriteSheetInfo sheet;
  bool ok = zd::SpriteSheetInfo::parseText(std::string(reinterpret_cast<const char*>(data), size),
                                           "sheets/fuzz.plist", sheet);
  if (!ok && (!sheet.frames.empty() || !sheet.textureFile.empty())) __builtin_trap();
  if (ok && sheet.textureFile.empty()) __builtin_trap();
  return 0;
}
