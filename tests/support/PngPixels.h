#pragma once
// Reading a screenshot back in tests: how many of its pixels have one exact colour.
#include <stb_image.h>

#include <cstddef>
#include <string>

namespace zdtest {

struct Rgb8 {
  unsigned char r, g, b;
};

// Box2D's colour for bounding boxes (0.9, 0.3, 0.9) as the physics overlay's outlines come out
// of the GL ES renderer.
constexpr Rgb8 kOverlayAabb{230, 76, 230};

// Pixels of `png` whose colour is exactly `c`; -1 when the file cannot be read. Its size goes
// into w and h.
inline long countPixels(const std::string& png, Rgb8 c, int& w, int& h) {
  int comp = 0;
  unsigned char* data = stbi_load(png.c_str(), &w, &h, &comp, 4);
  if (!data) return -1;
  long n = 0;
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
    const unsigned char* p = data + i * 4;
    if (p[0] == c.r && p[1] == c.g && p[2] == c.b) ++n;
  }
  stbi_image_free(data);
  return n;
}

}  // namespace zdtest
