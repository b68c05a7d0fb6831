// libFuzzer target: any bytes given as a font to the stb_truetype rasteriser are either refused
// with one line or measured and drawn, never read past (AddressSanitizer), never a crash or a
// hang. The fonts are served from memory, as the Android app serves them from its package.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "platform/common/StbTextRasterizer.h"

namespace {
class MemorySource : public zd::AssetSource {
 public:
  std::vector<uint8_t> bytes;
  bool exists(const std::string&) const override { return true; }
  Status read(const std::string&, std::vector<uint8_t>& out, size_t maxBytes,
              std::string&) const override {
    if (bytes.size() > maxBytes) return Status::TooLarge;
    out = bytes;
    return Status::Ok;
  }
};
MemorySource source;
int lines = 0;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zd::setLogToStdout(false);
  zd::setLogSink([](const std::string&) { ++lines; });
  zd::FileUtils::getInstance()->setAssetSource(&source);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  source.bytes.assign(data, data + size);
  lines = 0;
  zd::StbTextRasterizer stb;
  zd::TextBitmap out;
  const bool drawn = stb.render("fonts/f.ttf", 24, "AV Wa\n01 \xc3\xbf\xe2\x82\xac", zd::TextHAlignment::Center, out);
  stb.measure("fonts/f.ttf", 40, "Tx");
  const bool refused = !zd::StbTextRasterizer::checkFont(data, size).empty();
  // A refused font is one line and draws nothing.
  if (refused && (drawn || lines != 1)) __builtin_trap();
  if (drawn && out.rgba.size() != static_cast<size_t>(out.width) * out.height * 4) __builtin_trap();
  return 0;
}
