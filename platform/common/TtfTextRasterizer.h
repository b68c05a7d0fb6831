#pragma once
// Text for labels through SDL2_ttf (FreeType + HarfBuzz). Fonts are asset paths, opened on first
// use and kept per file and size. A font that cannot be opened is logged once and its labels draw
// nothing (their sizes fall back to approximate metrics). Needs no video subsystem.
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include <cstdint>

#include "engine/TextRasterizer.h"

typedef struct _TTF_Font TTF_Font;

namespace zd {

class TtfTextRasterizer : public TextRasterizer {
 public:
  TtfTextRasterizer();
  ~TtfTextRasterizer() override;
  TtfTextRasterizer(const TtfTextRasterizer&) = delete;
  TtfTextRasterizer& operator=(const TtfTextRasterizer&) = delete;

  // False when SDL_ttf could not start (then nothing renders).
  bool isReady() const { return ready_; }

  Size measure(const std::string& fontFile, float fontSize, const std::string& text) override;
  bool render(const std::string& fontFile, float fontSize, const std::string& text,
              TextHAlignment align, TextBitmap& out) override;

 private:
  // The font of `fontFile` at the size in pixels (rounded), or null (logged once per file).
  TTF_Font* font(const std::string& fontFile, float fontSize);

  bool ready_ = false;
  std::map<std::pair<std::string, int>, TTF_Font*> fonts_;
  std::set<std::string> failed_;
  // The bytes of every font file opened, shared by its sizes; outlive the fonts.
  std::map<std::string, std::vector<uint8_t>> fontBytes_;
  // Largest font file read (the shipped fonts are below 1 MB).
  static constexpr size_t kMaxFontBytes = 16u << 20;
  ApproximateTextRasterizer fallback_;
};

}  // namespace zd
