/*
 * Measures and draws UTF-8 text with glyph outlines from TrueType files. Both measure and render
 * get a parsed font from font(), which remembers loaded and failed files by name, then scale its
 * metrics, split the text at newlines and walk each line with the same advance and kerning sums,
 * so a bitmap has the size measured for it. Without a usable font, measure answers through
 * fallback_ while render returns false.
 */
#include "platform/web/StbTextRasterizer.h"

#include <stb_truetype.h>

#include <algorithm>
#include <cmath>

#include "engine/FileUtils.h"
#include "engine/Log.h"

namespace zd {

// info points into data instead of copying it, so data must not change or go away while info is in
// use.
struct StbTextRasterizer::Font {
  std::vector<uint8_t> data;
  stbtt_fontinfo info;
  int ascent = 0, descent = 0, lineGap = 0;
};

namespace {

// A font file larger than this is taken as broken.
constexpr size_t kMaxFontBytes = 16u << 20;

// Never returns an empty list: "" gives one empty line and "a\n" gives "a" and "", so callers can
// rely on lines.size() - 1.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

// The next code point of UTF-8 text at `i` (advancing it); U+FFFD for a broken sequence.
int nextCodePoint(const std::string& s, size_t& i) {
  auto c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : -1;
  if (extra < 0) return 0xfffd;
  // Keeps the lead byte's payload bits. For E2 82 AC, extra is 2 and the mask 0x0f, so cp goes 2,
  // 130, 8364 (U+20AC).
  int cp = c & (0x3f >> extra);
  for (int k = 0; k < extra; ++k) {
    // The byte that breaks the sequence is not consumed: E2 41 gives U+FFFD, then 'A' on the next
    // call.
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xc0) != 0x80) return 0xfffd;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3f);
  }
  return cp;
}

struct Metrics {
  float scale;
  int ascent, height, lineSkip;
};

}  // namespace

StbTextRasterizer::StbTextRasterizer() = default;
// Defined here, where Font is complete, because destroying the unique_ptrs in fonts_ needs its
// full type.
StbTextRasterizer::~StbTextRasterizer() = default;

StbTextRasterizer::Font* StbTextRasterizer::font(const std::string& fontFile) {
  auto it = fonts_.find(fontFile);
  if (it != fonts_.end()) return it->second.get();
  // A failed file is not read or logged again for each label that asks for it.
  if (failed_.count(fontFile)) return nullptr;
  auto f = std::make_unique<Font>();
  const char* why = nullptr;
  if (!FileUtils::isSafeRelativePath(fontFile)) {
    why = "font name is not a safe asset path";
  } else if (!FileUtils::getInstance()->isFileExist(fontFile)) {
    why = "font file not found";
  } else if (!FileUtils::getInstance()->readBytes(fontFile, f->data, kMaxFontBytes)) {
    failed_.insert(fontFile);  // readBytes logged why
    return nullptr;
  } else if (stbtt_GetNumberOfFonts(f->data.data()) < 1 ||
           !stbtt_InitFont(&f->info, f->data.data(), stbtt_GetFontOffsetForIndex(f->data.data(), 0))) {
    why = "not a TrueType font";
  }
  if (why) {
    engineLog("%s: %s; its labels draw nothing", fontFile.c_str(), why);
    failed_.insert(fontFile);
    return nullptr;
  }
  stbtt_GetFontVMetrics(&f->info, &f->ascent, &f->descent, &f->lineGap);
  // Taken before the move empties f; the map keeps ownership, so callers must not delete it.
  Font* raw = f.get();
  fonts_[fontFile] = std::move(f);
  return raw;
}

namespace {

// Font units become whole pixels. With 1000 units per em, size 20, ascent 905, descent -212 and
// gap 33, scale is 0.02, ascent 19, height 19 + 5 = 24 and lineSkip 23.
Metrics metricsOf(const stbtt_fontinfo& info, int ascent, int descent, int lineGap, float fontSize) {
  Metrics m;
  float px = std::max(1.f, std::round(fontSize));
  m.scale = stbtt_ScaleForMappingEmToPixels(&info, px);
  m.ascent = static_cast<int>(std::ceil(ascent * m.scale));
  m.height = m.ascent + static_cast<int>(std::ceil(-descent * m.scale));
  m.lineSkip = static_cast<int>(std::lround((ascent - descent + lineGap) * m.scale));
  return m;
}

int lineWidth(const stbtt_fontinfo& info, const Metrics& m, const std::string& line) {
  float x = 0;
  int prev = 0;
  for (size_t i = 0; i < line.size();) {
    int cp = nextCodePoint(line, i);
    int advance = 0, lsb = 0;
    stbtt_GetCodepointHMetrics(&info, cp, &advance, &lsb);
    // Kerning belongs to a pair, so the first character of a line, with prev still 0, gets none.
    if (prev) x += m.scale * stbtt_GetCodepointKernAdvance(&info, prev, cp);
    x += m.scale * advance;
    prev = cp;
  }
  return static_cast<int>(std::ceil(x));
}

}  // namespace

Size StbTextRasterizer::measure(const std::string& fontFile, float fontSize, const std::string& text) {
  Font* f = font(fontFile);
  if (!f) return fallback_.measure(fontFile, fontSize, text);
  Metrics m = metricsOf(f->info, f->ascent, f->descent, f->lineGap, fontSize);
  std::vector<std::string> lines = splitLines(text);
  int width = 0;
  for (const std::string& line : lines) width = std::max(width, lineWidth(f->info, m, line));
  // The last line counts in full height, the others by their skip: three lines with skip 23 and
  // height 24 give 70.
  int height = m.lineSkip * static_cast<int>(lines.size() - 1) + m.height;
  return Size(static_cast<float>(width), static_cast<float>(height));
}

bool StbTextRasterizer::render(const std::string& fontFile, float fontSize, const std::string& text,
                               TextHAlignment align, TextBitmap& out) {
  out = TextBitmap();
  Font* f = font(fontFile);
  if (!f) return false;
  Metrics m = metricsOf(f->info, f->ascent, f->descent, f->lineGap, fontSize);
  std::vector<std::string> lines = splitLines(text);
  int width = 0;
  for (const std::string& line : lines) width = std::max(width, lineWidth(f->info, m, line));
  int height = m.lineSkip * static_cast<int>(lines.size() - 1) + m.height;
  // Empty text ends here with width 0, leaving out empty.
  if (width <= 0 || height <= 0) return false;
  out.width = width;
  out.height = height;
  out.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
  // Transparent white, so that linear filtering at glyph edges does not darken the text.
  for (size_t i = 0; i < out.rgba.size(); i += 4) out.rgba[i] = out.rgba[i + 1] = out.rgba[i + 2] = 255;
  std::vector<uint8_t> glyph;
  for (size_t li = 0; li < lines.size(); ++li) {
    const std::string& line = lines[li];
    int w = lineWidth(f->info, m, line);
    // The integer division starts centred lines on a whole pixel: width 101 and w 50 give 25.
    float x = align == TextHAlignment::Center ? (width - w) / 2
              : align == TextHAlignment::Right ? width - w
                                                : 0;
    int baseline = m.lineSkip * static_cast<int>(li) + m.ascent;
    int prev = 0;
    for (size_t i = 0; i < line.size();) {
      int cp = nextCodePoint(line, i);
      if (prev) x += m.scale * stbtt_GetCodepointKernAdvance(&f->info, prev, cp);
      int x0, y0, x1, y1;
      // The glyph is rasterized at the pen's fraction and placed at its whole part: x = 12.25
      // gives shift 0.25 and column 12 plus x0.
      float shift = x - std::floor(x);
      stbtt_GetCodepointBitmapBoxSubpixel(&f->info, cp, m.scale, m.scale, shift, 0, &x0, &y0, &x1, &y1);
      int gw = x1 - x0, gh = y1 - y0;
      // A space has an empty box, so nothing is drawn, but the pen still advances below.
      if (gw > 0 && gh > 0) {
        glyph.assign(static_cast<size_t>(gw) * gh, 0);
        stbtt_MakeCodepointBitmapSubpixel(&f->info, glyph.data(), gw, gh, gw, m.scale, m.scale,
                                          shift, 0, cp);
        int ox = static_cast<int>(std::floor(x)) + x0, oy = baseline + y0;
        for (int y = 0; y < gh; ++y) {
          int ty = oy + y;
          if (ty < 0 || ty >= height) continue;
          for (int gx = 0; gx < gw; ++gx) {
            int tx = ox + gx;
            // Ink can reach beyond the advance widths that sized the bitmap; such pixels are cut
            // off instead of written outside the row.
            if (tx < 0 || tx >= width) continue;
            // Overlapping glyphs and lines keep the most coverage.
            uint8_t& a = out.rgba[(static_cast<size_t>(ty) * width + tx) * 4 + 3];
            a = std::max(a, glyph[static_cast<size_t>(y) * gw + gx]);
          }
        }
      }
      int advance = 0, lsb = 0;
      stbtt_GetCodepointHMetrics(&f->info, cp, &advance, &lsb);
      x += m.scale * advance;
      prev = cp;
    }
  }
  return true;
}

}  // namespace zd
