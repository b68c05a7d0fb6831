/*
 * Measures and draws multi-line UTF-8 text with stb_truetype into an RGBA bitmap. Both measure()
 * and render() fetch the font through font(), split the text with decodeLines() and lay it out
 * with metrics(), so the measured size matches the bitmap. Fonts are loaded once and kept, and
 * failed ones are remembered. When a font is unavailable, measure() asks the fallback for a size
 * while render() returns false.
 */
#include "platform/common/StbTextRasterizer.h"

#include <stb_truetype.h>

#include <algorithm>
#include <cmath>

#include "engine/FileUtils.h"
#include "engine/Log.h"

namespace zd {
namespace {

// Largest font file accepted.
constexpr size_t kMaxFontBytes = 16u << 20;

// Code points of UTF-8 text, one string per line; a malformed byte becomes U+FFFD.
std::vector<std::u32string> decodeLines(const std::string& text) {
  // Starting with one line means empty text still yields one empty line, and a trailing newline
  // adds another.
  std::vector<std::u32string> lines(1);
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    char32_t cp = 0xFFFD;
    size_t n = 1;
    // The lead byte gives the length and the top bits; each following byte adds six. For C3 A9, 3
    // shifted by six is 192, plus 0x29 makes 0xE9.
    if (c < 0x80) cp = c;
    else if ((c >> 5) == 0x6) n = 2, cp = c & 0x1F;
    else if ((c >> 4) == 0xE) n = 3, cp = c & 0x0F;
    else if ((c >> 3) == 0x1E) n = 4, cp = c & 0x07;
    else n = 0;
    if (n > 1) {
      // The text ends inside the sequence.
      if (i + n > text.size()) n = 0;
      for (size_t k = 1; n && k < n; ++k) {
        auto cc = static_cast<unsigned char>(text[i + k]);
        if ((cc >> 6) != 0x2) n = 0;
        else cp = (cp << 6) | (cc & 0x3F);
      }
    }
    // Zero marks a malformed sequence. Only its first byte is consumed, so decoding picks up again
    // at the very next byte.
    if (n == 0) {
      cp = 0xFFFD;
      n = 1;
    }
    i += n;
    if (cp == '\n') lines.emplace_back();
    else if (cp != '\r') lines.back().push_back(cp);
  }
  return lines;
}

}  // namespace

// The info points into bytes, so the two must live together and bytes must not change once the
// font is initialised.
struct StbTextRasterizer::Font {
  std::vector<uint8_t> bytes;
  stbtt_fontinfo info;
  int ascent = 0, descent = 0, lineGap = 0;
};

// Layout of one text in whole pixels; widths has one entry per line and width is the largest of
// them.
struct StbTextRasterizer::Metrics {
  float scale = 0;
  int ascent = 0, height = 0, lineSkip = 0;
  std::vector<int> widths;
  int width = 0;
  // The last line counts with its full height, the others with the line skip: three lines with
  // skip 20 and height 18 make 58.
  int blockHeight() const {
    return widths.empty() ? 0 : lineSkip * static_cast<int>(widths.size() - 1) + height;
  }
};

StbTextRasterizer::StbTextRasterizer() = default;
// Defined here, where Font is a complete type and can be destroyed.
StbTextRasterizer::~StbTextRasterizer() = default;

StbTextRasterizer::Font* StbTextRasterizer::font(const std::string& fontFile) {
  auto it = fonts_.find(fontFile);
  if (it != fonts_.end()) return it->second.get();
  if (failed_.count(fontFile)) return nullptr;
  auto f = std::make_unique<Font>();
  std::string why;
  if (!FileUtils::getInstance()->readBytes(fontFile, f->bytes, kMaxFontBytes, &why)) {
    if (why == "missing") why = "font file not found";
    else if (why == "unsafe asset name") why = "font name is not a safe asset path";
    else why = "font cannot be read: " + why;
  } else {
    // stb_truetype trusts its input: a file too short for a font's header is not handed to it.
    int offset = f->bytes.size() < 12 ? -1 : stbtt_GetFontOffsetForIndex(f->bytes.data(), 0);
    // An empty reason is what marks success below, so each failure has to set one.
    if (offset < 0 || stbtt_InitFont(&f->info, f->bytes.data(), offset) == 0)
      why = "not a usable TrueType font";
  }
  if (!why.empty()) {
    // One line per font file, not one per label.
    engineLog("%s: %s; its labels draw nothing", fontFile.c_str(), why.c_str());
    failed_.insert(fontFile);
    return nullptr;
  }
  stbtt_GetFontVMetrics(&f->info, &f->ascent, &f->descent, &f->lineGap);
  Font* raw = f.get();
  // The map owns the font through a pointer, so the address returned stays valid as more fonts are
  // added.
  fonts_[fontFile] = std::move(f);
  return raw;
}

StbTextRasterizer::Metrics StbTextRasterizer::metrics(Font& f, float fontSize,
                                                      const std::vector<std::u32string>& lines) const {
  Metrics m;
  // The size is the em in whole pixels, as the desktop's rasteriser opens its fonts.
  m.scale = stbtt_ScaleForMappingEmToPixels(&f.info, std::max(1.f, std::round(fontSize)));
  m.ascent = static_cast<int>(std::ceil(f.ascent * m.scale));
  // Descent is negative in font units, hence the sign. With scale 1/64, ascent 1600, descent -400
  // and gap 80, the ascent is 25, the height 25 + 7 = 32 and the skip 32.5 rounded to 33.
  m.height = m.ascent + static_cast<int>(std::ceil(-f.descent * m.scale));
  // Rounded as a whole, as SDL_ttf's line skip is, rather than the gap alone.
  m.lineSkip = static_cast<int>(std::lround((f.ascent - f.descent + f.lineGap) * m.scale));
  for (const std::u32string& line : lines) {
    float x = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      int advance = 0, bearing = 0;
      stbtt_GetCodepointHMetrics(&f.info, static_cast<int>(line[i]), &advance, &bearing);
      x += advance * m.scale;
      if (i + 1 < line.size())
        x += stbtt_GetCodepointKernAdvance(&f.info, static_cast<int>(line[i]),
                                           static_cast<int>(line[i + 1])) * m.scale;
    }
    // Rounded up once per line, after summing fractions, so rounding does not build up from glyph
    // to glyph.
    int w = static_cast<int>(std::ceil(x));
    m.widths.push_back(w);
    m.width = std::max(m.width, w);
  }
  return m;
}

Size StbTextRasterizer::measure(const std::string& fontFile, float fontSize, const std::string& text) {
  Font* f = font(fontFile);
  if (!f) return fallback_.measure(fontFile, fontSize, text);
  Metrics m = metrics(*f, fontSize, decodeLines(text));
  return Size(static_cast<float>(m.width), static_cast<float>(m.blockHeight()));
}

bool StbTextRasterizer::render(const std::string& fontFile, float fontSize, const std::string& text,
                               TextHAlignment align, TextBitmap& out) {
  // Cleared first, so a false return leaves an empty bitmap and not an earlier one.
  out = TextBitmap();
  Font* f = font(fontFile);
  if (!f) return false;
  std::vector<std::u32string> lines = decodeLines(text);
  Metrics m = metrics(*f, fontSize, lines);
  const int width = m.width, height = m.blockHeight();
  // Empty text has a height but no width, and ends here.
  if (width <= 0 || height <= 0) return false;
  out.width = width;
  out.height = height;
  // Transparent white, so that linear filtering at glyph edges does not darken the text.
  out.rgba.assign(static_cast<size_t>(width) * height * 4, 255);
  for (size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 0;
  std::vector<uint8_t> glyph;
  for (size_t li = 0; li < lines.size(); ++li) {
    const std::u32string& line = lines[li];
    float x = 0;
    // Lines are aligned within the widest one: in a width of 100, a line of 60 starts at 20 when
    // centred and at 40 when right-aligned.
    if (align == TextHAlignment::Center) x = (width - m.widths[li]) / 2.f;
    if (align == TextHAlignment::Right) x = static_cast<float>(width - m.widths[li]);
    const int baseline = m.lineSkip * static_cast<int>(li) + m.ascent;
    for (size_t i = 0; i < line.size(); ++i) {
      const int cp = static_cast<int>(line[i]);
      int advance = 0, bearing = 0;
      stbtt_GetCodepointHMetrics(&f->info, cp, &advance, &bearing);
      int x0, y0, x1, y1;
      // The glyph is rasterised at the fraction of its pen position: at x = 12.25 the shift is
      // 0.25 and the bitmap is placed from pixel 12.
      const float shift = x - std::floor(x);
      stbtt_GetCodepointBitmapBoxSubpixel(&f->info, cp, m.scale, m.scale, shift, 0, &x0, &y0, &x1, &y1);
      const int gw = x1 - x0, gh = y1 - y0;
      if (gw > 0 && gh > 0) {
        glyph.assign(static_cast<size_t>(gw) * gh, 0);
        stbtt_MakeCodepointBitmapSubpixel(&f->info, glyph.data(), gw, gh, gw, m.scale, m.scale,
                                          shift, 0, cp);
        // The box is relative to the pen and the baseline, and y0 is usually negative because
        // glyphs rise above it.
        const int ox = static_cast<int>(std::floor(x)) + x0, oy = baseline + y0;
        for (int gy = 0; gy < gh; ++gy) {
          const int py = oy + gy;
          // A glyph can reach outside its advance or the font's ascent, so pixels beyond the
          // bitmap are dropped.
          if (py < 0 || py >= height) continue;
          for (int gx = 0; gx < gw; ++gx) {
            const int px = ox + gx;
            if (px < 0 || px >= width) continue;
            // Overlapping glyphs and lines keep the most coverage.
            uint8_t& a = out.rgba[(static_cast<size_t>(py) * width + px) * 4 + 3];
            a = std::max(a, glyph[static_cast<size_t>(gy) * gw + gx]);
          }
        }
      }
      // Has to advance exactly as metrics() does, or the text would no longer fit the width
      // computed there.
      x += advance * m.scale;
      if (i + 1 < line.size())
        x += stbtt_GetCodepointKernAdvance(&f->info, cp, static_cast<int>(line[i + 1])) * m.scale;
    }
  }
  return true;
}

}  // namespace zd
