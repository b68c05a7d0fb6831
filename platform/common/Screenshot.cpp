#include "platform/common/Screenshot.h"

#include <stb_image_write.h>

#include "engine/Log.h"
#include "engine/OutputFile.h"

namespace zd {

bool writeScreenshot(const std::string& pngPath, std::vector<uint8_t> rgba, int width, int height) {
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  // Encoded in memory, then written through the one writer: a FIFO or a link at the name is
  // replaced, never written through, and a full disk is reported.
  std::vector<uint8_t> png;
  auto append = [](void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
  };
  std::string why = "cannot be encoded";
  if (stbi_write_png_to_func(append, &png, width, height, 4, rgba.data(), width * 4) &&
      OutputFile::writeWhole(pngPath, png.data(), png.size(), &why))
    return true;
  logLine("engine: screenshot " + pngPath + " " + why);
  return false;
}

}  // namespace zd
