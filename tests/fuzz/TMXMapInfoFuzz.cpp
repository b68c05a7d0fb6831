// libFuzzer target: any text handed to the TMX reader must give a map or one log line, never a
// crash, leak or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/TMXMapInfo.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zd::setLogToStdout(false);
  // External tilesets named by an input resolve inside the fixture tree only.
  zd::FileUtils::getInstance()->setAssetRoot(ZD_FUZZ_ASSET_ROOT);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zd::TMXMapInfo map;
  bool ok = zd::TMXMapInfo::parseText(std::string(reinterpret_cast<const char*>(data), size),
                                      "maps/fuzz.tmx", map);
  if (!ok && (!map.layers.empty() || !map.tilesets.empty() || !map.objectGroups.empty()))
    __builtin_trap();
  for (const zd::TMXLayerInfo& layer : map.layers)
    if (layer.gids.size() != static_cast<size_t>(layer.width) * layer.height) __builtin_trap();
  return 0;
}
