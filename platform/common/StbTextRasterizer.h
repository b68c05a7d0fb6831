#pragma once
// Text for labels through stb_truetype, for platforms without SDL_ttf (the Android app, the
// browser page). Fonts are asset files read through FileUtils (so from the APK on a device, from
// the preloaded files in the page), kept per file; a font that cannot be read or parsed is logged
// once and its labels draw nothing (their sizes fall back to approximate metrics). Sizes are em
// heights in whole pixels, as SDL_ttf's point sizes are at 72 dpi on the desktop. UTF-8 text,
// lines split on '\n', kerning from the font's table.
#include <cstddef>
#include <cstdint>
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
  StbTextRasterizer(const StbTextRasterizer&) = delete;
  StbTextRasterizer& operator=(const StbTextRasterizer&) = delete;

  // Why the font bytes cannot be handed to stb_truetype (the table directory, or a table stb
  // reads, names bytes outside the file or counts more than its table holds); "" when they can.
  static std::string checkFont(const uint8_t* data, size_t size);

  Size measure(const std::string& fontFile, float fontSize, const std::string& text) override;
  bool render(const std::string& fontFile, float fontSize, const std::string& text,
              TextHAlignment align, TextBitmap& out) override;

 private:
  struct Font;
  struct Metrics;
  // The loaded font, or null (logged once per file) when it cannot be used.
  Font* font(const std::string& fontFile);
  // Settles what stb set up for a checked font: its glyph count, and an OpenType font's outline
  // data held to its table (`cffLength` 0: the font has none).
  static void prepare(Font& f, int numGlyphs, size_t cffOffset, size_t cffLength);
  Metrics metrics(Font& f, float fontSize, const std::vector<std::u32string>& lines) const;

  std::map<std::string, std::unique_ptr<Font>> fonts_;
  std::set<std::string> failed_;
  ApproximateTextRasterizer fallback_;
};

}  // namespace zd
