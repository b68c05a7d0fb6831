#pragma once
// Text through stb_truetype with the game's own font files (the page has no FreeType). Sizes are
// em heights in pixels, as SDL_ttf's point sizes are at 72 dpi on the desktop.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/TextRasterizer.h"

namespace zd {

class StbTextRasterizer : public TextRasterizer {
 public:
  StbTextRasterizer();
  ~StbTextRasterizer() override;
  Size measure(const std::string& fontFile, float fontSize, const std::string& text) override;
  bool render(const std::string& fontFile, float fontSize, const std::string& text,
              TextHAlignment align, TextBitmap& out) override;

 private:
  struct Font;
  // The loaded font, or null (logged once per file) when it cannot be used.
  Font* font(const std::string& fontFile);

  std::map<std::string, std::unique_ptr<Font>> fonts_;
  std::set<std::string> failed_;
  ApproximateTextRasterizer fallback_;
};

}  // namespace zd
