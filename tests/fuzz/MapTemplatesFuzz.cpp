// libFuzzer target: a map together with the template its objects use (the input is the map's
// text, a NUL byte, the template's text) gives a map within the per-map limits, templates
// applied, or one log line; never a crash, a hang or memory without bound.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/TMXMapInfo.h"

namespace {
// Serves the template (under any name the map gives) from memory.
class TemplateSource : public zd::AssetSource {
 public:
  std::string text;
  bool exists(const std::string&) const override { return true; }
  Status read(const std::string&, std::vector<uint8_t>& out, size_t maxBytes,
              std::string&) const override {
    if (text.size() > maxBytes) return Status::TooLarge;
    out.assign(text.begin(), text.end());
    return Status::Ok;
  }
};
TemplateSource source;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zd::setLogToStdout(false);
  zd::FileUtils::getInstance()->setAssetSource(&source);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const void* nul = std::memchr(text, 0, size);
  const size_t mapBytes = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : size;
  source.text = nul ? std::string(text + mapBytes + 1, size - mapBytes - 1) : std::string();
  zd::TMXMapInfo map;
  bool ok = zd::TMXMapInfo::parseText(std::string(text, mapBytes), "fuzz.tmx", map);
  if (!ok) return 0;
  // What the map holds once its templates are applied stays within the limits per map.
  long long properties = 0, bytes = 0, objects = 0;
  auto count = [&](const zd::ValueMap& m, bool isObject) {
    for (const auto& [key, value] : m) {
      if (isObject && (key == "name" || key == "type" || key == "x" || key == "y" ||
                       key == "width" || key == "height" || key == "gid"))
        continue;
      ++properties;
      bytes += static_cast<long long>(key.size() + value.asString().size());
    }
  };
  count(map.properties, false);
  for (const zd::TMXLayerInfo& l : map.layers) count(l.properties, false);
  for (const zd::TMXObjectGroupInfo& g : map.objectGroups) {
    count(g.properties, false);
    for (const zd::ValueMap& o : g.objects) count(o, true);
    objects += static_cast<long long>(g.objects.size());
  }
  if (objects > zd::TMXMapInfo::kMaxObjectsPerMap || properties > zd::TMXMapInfo::kMaxPropertiesPerMap ||
      bytes > zd::TMXMapInfo::kMaxPropertyBytesPerMap)
    __builtin_trap();
  return 0;
}
