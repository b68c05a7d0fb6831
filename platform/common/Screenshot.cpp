/*
 * Makes the frame opaque and writes it as a PNG.
 */
#include "platform/common/Screenshot.h"

#include <stb_image_write.h>

#include "engine/Log.h"

namespace zd {

void writeScreenshot(const std::string& pngPath, std::vector<uint8_t> rgba, int width, int height) {
  // Alpha is every fourth byte; the caller's pixels are untouched, as rgba is a copy.
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  if (!stbi_write_png(pngPath.c_str(), width, height, 4, rgba.data(), width * 4))
    logLine("engine: screenshot " + pngPath + " cannot be written");
}

}  // namespace zd
