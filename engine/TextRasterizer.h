#pragma once
// Turns text into pixels for labels. Backends with a renderer install a TrueType rasteriser; the
// core's fallback measures text approximately (headless runs need sizes, not pixels).
#include <cstdint>
#include <string>
#include <vector>

#include "engine/Types.h"

namespace zd {

enum class TextHAlignment { Left, Center, Right };

struct TextBitmap {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // white text, coverage in alpha, rows from the top
};

class TextRasterizer {
 public:
  virtual ~TextRasterizer() = default;
  // Size of the text block (lines split on '\n') in design units.
  virtual Size measure(const std::string& fontFile, float fontSize, const std::string& text) = 0;
  // Renders the text block; false when the font cannot be used (logged once per font).
  virtual bool render(const std::string& fontFile, float fontSize, const std::string& text,
                      TextHAlignment align, TextBitmap& out) = 0;
};

// Approximate metrics without any font: 0.55 em per character, 1.2 em per line.
class ApproximateTextRasterizer : public TextRasterizer {
 public:
  Size measure(const std::string& fontFile, float fontSize, const std::string& text) override;
  bool render(const std::string&, float, const std::string&, TextHAlignment, TextBitmap&) override {
    return false;
  }
};

}  // namespace zd
