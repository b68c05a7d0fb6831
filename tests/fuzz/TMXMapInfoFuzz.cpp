// libFuzzer target: any text handed to the TMX reader must give a map or one log line, never a
// crash, leak or undefined behaviour; a map it accepts stays within the per-map limits (objects,
// tiles, pixels drawn at the grid's and at the tiles' own sizes, smallest tile of the grid and of
// every tileset) and every number in it (entries the game reads as numbers included) is finite
// and in range.
#include <charconv>
#include <cmath>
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

namespace {
// Every entry whose text reads as a number must read as a finite one in range, as float too.
// An object's "y" is computed from up to four numbers in range (the map's height, the object's y
// and height, the group's offset).
constexpr double kMaxEntry = 4 * zd::TMXMapInfo::kMaxNumber;
void checkEntries(const zd::ValueMap& m) {
  for (const auto& [key, value] : m) {
    if (key == "name") continue;  // a text the game never reads as a number
    const std::string& s = value.asString();
    double d = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), d);
    if (r.ptr == s.data() + s.size() && r.ec == std::errc::result_out_of_range) __builtin_trap();
    if (r.ec == std::errc() && r.ptr == s.data() + s.size() &&
        (!std::isfinite(d) || std::fabs(d) > kMaxEntry))
      __builtin_trap();
    if (!std::isfinite(value.asFloat()) || !std::isfinite(value.asDouble())) __builtin_trap();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zd::TMXMapInfo map;
  bool ok = zd::TMXMapInfo::parseText(std::string(reinterpret_cast<const char*>(data), size),
                                      "maps/fuzz.tmx", map);
  if (!ok && (!map.layers.empty() || !map.tilesets.empty() || !map.objectGroups.empty()))
    __builtin_trap();
  checkEntries(map.properties);
  long long tiles = 0, objects = 0;
  for (const zd::TMXLayerInfo& layer : map.layers) {
    if (layer.gids.size() != static_cast<size_t>(layer.width) * layer.height) __builtin_trap();
    if (!std::isfinite(layer.opacity) || !std::isfinite(layer.offset.x) ||
        !std::isfinite(layer.offset.y))
      __builtin_trap();
    checkEntries(layer.properties);
    tiles += static_cast<long long>(layer.width) * layer.height;
  }
  for (const zd::TMXObjectGroupInfo& g : map.objectGroups) {
    if (!std::isfinite(g.offset.x) || !std::isfinite(g.offset.y)) __builtin_trap();
    checkEntries(g.properties);
    for (const zd::ValueMap& o : g.objects) checkEntries(o);
    objects += static_cast<long long>(g.objects.size());
  }
  if (tiles > zd::TMXMapInfo::kMaxTilesPerMap || objects > zd::TMXMapInfo::kMaxObjectsPerMap)
    __builtin_trap();
  if (ok && (map.tileWidth < zd::TMXMapInfo::kMinTilePixels ||
             map.tileHeight < zd::TMXMapInfo::kMinTilePixels))
    __builtin_trap();
  if (tiles * map.tileWidth * map.tileHeight > zd::TMXMapInfo::kMaxDrawnPixelsPerMap)
    __builtin_trap();
  for (const zd::TMXTilesetInfo& t : map.tilesets)
    if (t.tileWidth < zd::TMXMapInfo::kMinTilePixels || t.tileHeight < zd::TMXMapInfo::kMinTilePixels)
      __builtin_trap();
  // Each tile drawn at its tileset's size (the tileset with the highest first gid not above it).
  long long drawn = 0;
  for (const zd::TMXLayerInfo& layer : map.layers) {
    for (uint32_t raw : layer.gids) {
      const uint32_t gid = raw & zd::kTMXGidMask;
      const zd::TMXTilesetInfo* owner = nullptr;
      for (const zd::TMXTilesetInfo& t : map.tilesets)
        if (gid && t.firstGid <= gid && (!owner || t.firstGid > owner->firstGid)) owner = &t;
      if (owner) drawn += static_cast<long long>(owner->tileWidth) * owner->tileHeight;
    }
  }
  if (drawn > zd::TMXMapInfo::kMaxTilePixelsPerMap) __builtin_trap();
  return 0;
}
