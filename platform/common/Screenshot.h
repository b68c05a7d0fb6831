#pragma once
// Writes a captured frame (RGBA, rows from the top) as a PNG. The screen is opaque, so alpha is
// forced to 255 (blending leaves partial alpha in the render target). A file that cannot be
// written logs one line and gives false.
#include <cstdint>
#include <string>
#include <vector>

namespace zd {

bool writeScreenshot(const std::string& pngPath, std::vector<uint8_t> rgba, int width, int height);

}  // namespace zd
