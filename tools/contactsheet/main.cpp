// zd_contactsheet: draws every frame of the sprite sheet and every picture file of an asset
// folder on one grid, each scaled down to fit its cell with its name and size under it, so the
// art can be looked at in one picture.
//
//   zd_contactsheet --assets DIR --out sheet.png [--cell 160] [--columns 10]
//                   [--font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf]
//
// Frames come from DIR/ss.plist (format 2, as the packer writes it; rotated and trimmed frames
// are restored to their source size); pictures are the other *.png files at the top of DIR.
// A file that cannot be read gets one line on standard error and is left out. Exit status 0
// when the sheet was written, 1 when there was nothing to draw or the sheet cannot be written,
// 2 on a usage error.
#include <pugixml.hpp>
#include <stb_image.h>
#include <stb_image_write.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Works in two phases: it gathers pictures as Entry values that own their pixels, then paints them
// onto one large Image in memory and hands that to stb_image_write. loadFrames cuts entries out of
// the packed texture and loadPictures decodes loose files. loadFrames has to run first, because it
// fills in the texture name that loadPictures skips. In main the `section` lambda draws each list
// in turn, sending every entry through downscale when it is too big, then blend, then Font for the
// two caption lines. Its calls share the running `top` offset, so their order is the order on the
// sheet.
struct Image {
  int w = 0, h = 0;
  std::vector<unsigned char> rgba;  // straight alpha, row-major
  // Points at the four bytes of one pixel. There is no range check, so callers clip first, and the
  // pointer dies when `rgba` is reassigned. Widening `y` before the multiplication keeps the index
  // out of int range trouble on large sheets.
  unsigned char* at(int x, int y) { return &rgba[(static_cast<size_t>(y) * w + x) * 4]; }
  const unsigned char* at(int x, int y) const {
    return &rgba[(static_cast<size_t>(y) * w + x) * 4];
  }
};

// One cell of the grid: a picture and its caption.
struct Entry {
  std::string name;
  std::string detail;  // size and kind, second caption line
  Image image;
};

void warn(const std::string& message) {
  std::fprintf(stderr, "zd_contactsheet: %s\n", message.c_str());
}

// On failure `why` gets the decoder's reason and `out.rgba` is left as it was.
bool loadPng(const fs::path& path, Image& out, std::string& why) {
  int channels = 0;
  // The last argument makes stb_image convert whatever the file holds to RGBA, which the four-byte
  // stride of Image relies on. `channels` only receives the file's own count.
  unsigned char* data = stbi_load(path.c_str(), &out.w, &out.h, &channels, 4);
  if (!data) {
    const char* reason = stbi_failure_reason();
    why = reason ? reason : "unknown error";
    return false;
  }
  out.rgba.assign(data, data + static_cast<size_t>(out.w) * out.h * 4);
  stbi_image_free(data);
  return true;
}

// Accepts text such as "{{2,4},{30,16}}"; a blank in the format matches any run of whitespace,
// including none. When the match breaks off early, the numbers read so far have already been
// stored.
bool parseRect(const std::string& s, int& x, int& y, int& w, int& h) {
  return std::sscanf(s.c_str(), " { { %d , %d } , { %d , %d } }", &x, &y, &w, &h) == 4;
}

bool parsePair(const std::string& s, int& a, int& b) {
  return std::sscanf(s.c_str(), " { %d , %d }", &a, &b) == 2;
}

// The value node following a <key> with the given text inside a plist <dict>.
pugi::xml_node dictValue(pugi::xml_node dict, const char* key) {
  // A plist dict is a flat run of siblings, each <key> directly followed by its value, so the
  // value is simply the next node.
  for (pugi::xml_node k = dict.child("key"); k; k = k.next_sibling("key"))
    if (std::strcmp(k.text().get(), key) == 0) return k.next_sibling();
  // An empty node can be searched again without harm in pugixml, so callers chain lookups and test
  // only the final result.
  return {};
}

// Reads the sheet's frames, restored to their source sizes. Returns false (after one line on
// standard error) when the plist or its texture cannot be used; `textureName` is set when known.
bool loadFrames(const fs::path& dir, std::vector<Entry>& out, std::string& textureName) {
  fs::path plistPath = dir / "ss.plist";
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_file(plistPath.c_str());
  if (!parsed) {
    warn(plistPath.string() + ": " + parsed.description());
    return false;
  }
  pugi::xml_node root = doc.child("plist").child("dict");
  pugi::xml_node frames = dictValue(root, "frames");
  pugi::xml_node metadata = dictValue(root, "metadata");
  if (!frames || std::strcmp(frames.name(), "dict") != 0) {
    warn(plistPath.string() + ": no frames dictionary");
    return false;
  }
  // Assigned before the texture is opened, so loadPictures skips that file even if decoding it
  // fails here. When the plist itself is unusable, the name the caller passed in stays.
  textureName = "ss.png";
  if (pugi::xml_node t = dictValue(metadata, "textureFileName")) textureName = t.text().get();
  Image sheet;
  std::string why;
  if (!loadPng(dir / textureName, sheet, why)) {
    warn((dir / textureName).string() + ": " + why);
    return false;
  }
  for (pugi::xml_node k = frames.child("key"); k; k = k.next_sibling("key")) {
    std::string name = k.text().get();
    pugi::xml_node d = k.next_sibling();
    int x = 0, y = 0, w = 0, h = 0, cx = 0, cy = 0, cw = 0, ch = 0, sw = 0, sh = 0;
    pugi::xml_node frameNode = dictValue(d, "frame");
    if (!frameNode) frameNode = dictValue(d, "textureRect");
    if (!frameNode || !parseRect(frameNode.text().get(), x, y, w, h) || w <= 0 || h <= 0) {
      warn(plistPath.string() + ": frame '" + name + "' has no usable rect; left out");
      continue;
    }
    pugi::xml_node rotatedNode = dictValue(d, "rotated");
    bool rotated = rotatedNode && std::strcmp(rotatedNode.name(), "true") == 0;
    pugi::xml_node colorNode = dictValue(d, "sourceColorRect");
    // Only the offset is used, since the frame rect already gives the size. A failed parse may
    // have stored part of the rect, hence the reset.
    if (!colorNode || !parseRect(colorNode.text().get(), cx, cy, cw, ch)) cx = 0, cy = 0;
    pugi::xml_node sizeNode = dictValue(d, "sourceSize");
    // A missing or too small source size makes the frame count as untrimmed. This also keeps `sw -
    // w` and `sh - h` from going negative, which std::clamp below needs for its upper bound.
    if (!sizeNode || !parsePair(sizeNode.text().get(), sw, sh) || sw < w || sh < h) sw = w, sh = h;
    // `w` and `h` describe the upright frame. A rotated frame of 30 x 50 therefore takes up 50 x
    // 30 in the texture.
    int tw = rotated ? h : w, th = rotated ? w : h;  // the region as stored in the texture
    if (x < 0 || y < 0 || x + tw > sheet.w || y + th > sheet.h) {
      warn(plistPath.string() + ": frame '" + name + "' lies outside the texture; left out");
      continue;
    }
    Entry e;
    e.name = name;
    e.detail = std::to_string(sw) + "x" + std::to_string(sh) + (rotated ? " rot" : "") +
               (sw != w || sh != h ? " trim" : "");
    e.image.w = sw;
    e.image.h = sh;
    // Zero bytes are fully transparent, so the border trimmed off by the packer comes back as
    // empty space.
    e.image.rgba.assign(static_cast<size_t>(sw) * sh * 4, 0);
    // Keeps the frame inside its source canvas: 40 pixels of frame in a 64 pixel source allow an
    // offset of 24 at most.
    cx = std::clamp(cx, 0, sw - w);
    cy = std::clamp(cy, 0, sh - h);
    for (int fy = 0; fy < h; ++fy)
      for (int fx = 0; fx < w; ++fx) {
        // A rotated frame is stored turned 90 degrees clockwise.
        int sx = rotated ? x + (th - 1 - fy) : x + fx;
        int sy = rotated ? y + fx : y + fy;
        std::memcpy(e.image.at(cx + fx, cy + fy), sheet.at(sx, sy), 4);
      }
    out.push_back(std::move(e));
  }
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return true;
}

void loadPictures(const fs::path& dir, const std::string& textureName, std::vector<Entry>& out) {
  std::vector<fs::path> files;
  std::error_code ec;
  // With `ec` passed, a folder that cannot be opened yields an empty range instead of throwing,
  // and is reported after the loop. The extension test is case-sensitive, so ".PNG" files are not
  // picked up.
  for (const fs::directory_entry& de : fs::directory_iterator(dir, ec))
    if (de.is_regular_file() && de.path().extension() == ".png" &&
        de.path().filename() != textureName)
      files.push_back(de.path());
  if (ec) warn(dir.string() + ": " + ec.message());
  // Directory order is unspecified; sorting gives the same sheet on every run.
  std::sort(files.begin(), files.end());
  for (const fs::path& p : files) {
    Entry e;
    std::string why;
    if (!loadPng(p, e.image, why)) {
      warn(p.string() + ": " + why + "; left out");
      continue;
    }
    e.name = p.filename().string();
    e.detail = std::to_string(e.image.w) + "x" + std::to_string(e.image.h) + " picture";
    out.push_back(std::move(e));
  }
}

// Area-average downscale by `scale` (<= 1) with premultiplied colour, so edges stay clean.
Image downscale(const Image& src, double scale) {
  Image dst;
  // A long thin picture may round to nothing: 2000 x 3 at scale 0.08 gives 160 x 0, which is
  // raised to 160 x 1.
  dst.w = std::max(1, static_cast<int>(std::lround(src.w * scale)));
  dst.h = std::max(1, static_cast<int>(std::lround(src.h * scale)));
  dst.rgba.assign(static_cast<size_t>(dst.w) * dst.h * 4, 0);
  // Taken from the rounded size rather than from `scale`, so the boxes match the pixels that `dst`
  // really has.
  double sx = static_cast<double>(src.w) / dst.w, sy = static_cast<double>(src.h) / dst.h;
  for (int y = 0; y < dst.h; ++y) {
    // Each target row averages source rows y0 up to, not including, y1. Shrinking 5 rows to 2
    // gives a step of 2.5 and the boxes 0..1 and 2..4. The lower limit of one row keeps `n` above
    // zero for the division below.
    int y0 = static_cast<int>(y * sy), y1 = std::max(y0 + 1, static_cast<int>((y + 1) * sy));
    for (int x = 0; x < dst.w; ++x) {
      int x0 = static_cast<int>(x * sx), x1 = std::max(x0 + 1, static_cast<int>((x + 1) * sx));
      double acc[4] = {0, 0, 0, 0};
      int n = 0;
      for (int yy = y0; yy < std::min(y1, src.h); ++yy)
        for (int xx = x0; xx < std::min(x1, src.w); ++xx) {
          const unsigned char* p = src.at(xx, yy);
          double a = p[3] / 255.0;
          // Colour is weighted by alpha so that the hidden colour of transparent pixels does not
          // bleed into edges.
          acc[0] += p[0] * a, acc[1] += p[1] * a, acc[2] += p[2] * a, acc[3] += p[3];
          ++n;
        }
      unsigned char* d = dst.at(x, y);
      double a = acc[3] / n;
      // Dividing by the mean alpha undoes the weighting. An opaque pixel of value 200 beside a
      // transparent one gives a mean of 100 and an alpha of 127.5, so the colour returns to 200
      // and the alpha is stored as 128. A wholly transparent box has nothing to divide by and
      // becomes black.
      for (int c = 0; c < 3; ++c)
        d[c] = a > 0 ? static_cast<unsigned char>(std::clamp(acc[c] / n / (a / 255.0), 0.0, 255.0)) : 0;
      d[3] = static_cast<unsigned char>(std::lround(a));
    }
  }
  return dst;
}

// Draws `src` over `dst` at (ox, oy) with straight-alpha blending.
void blend(Image& dst, const Image& src, int ox, int oy) {
  // The alpha of `dst` is neither read nor written, so the result is right only over an opaque
  // background, which main provides by filling the sheet first. Pixels that fall outside are
  // dropped.
  for (int y = 0; y < src.h; ++y)
    for (int x = 0; x < src.w; ++x) {
      int dx = ox + x, dy = oy + y;
      if (dx < 0 || dy < 0 || dx >= dst.w || dy >= dst.h) continue;
      const unsigned char* s = src.at(x, y);
      unsigned char* d = dst.at(dx, dy);
      int a = s[3];
      for (int c = 0; c < 3; ++c) d[c] = static_cast<unsigned char>((s[c] * a + d[c] * (255 - a)) / 255);
    }
}

// Clips to the image through the loop limits. The colour parts must be 0..255, as they are
// narrowed to bytes.
void fillRect(Image& img, int x0, int y0, int w, int h, unsigned r, unsigned g, unsigned b) {
  for (int y = std::max(0, y0); y < std::min(img.h, y0 + h); ++y)
    for (int x = std::max(0, x0); x < std::min(img.w, x0 + w); ++x) {
      unsigned char* d = img.at(x, y);
      d[0] = r, d[1] = g, d[2] = b, d[3] = 255;
    }
}

// Text drawn with stb_truetype; without a font file the captions are left out.
class Font {
 public:
  // stb_truetype keeps a pointer into the font bytes instead of copying them, so `data_` must live
  // unchanged as long as `info_` is used, and a copied Font would still point into the original's
  // buffer. A missing file reads as empty and fails like a damaged one.
  bool load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    data_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (data_.empty() || !stbtt_InitFont(&info_, data_.data(), stbtt_GetFontOffsetForIndex(data_.data(), 0)))
      return false;
    ok_ = true;
    return true;
  }
  bool ok() const { return ok_; }

  // Returns 0 without a font, which makes any caption count as fitting. Each byte is taken as one
  // code point, so a multi-byte UTF-8 character is measured, and drawn, as several glyphs.
  int width(const std::string& text, float px) const {
    if (!ok_) return 0;
    float scale = stbtt_ScaleForPixelHeight(&info_, px);
    int adv = 0, lsb = 0;
    float w = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      // The cast matters for bytes above 127, which would be negative code points where char is
      // signed.
      stbtt_GetCodepointHMetrics(&info_, static_cast<unsigned char>(text[i]), &adv, &lsb);
      w += adv * scale;
      if (i + 1 < text.size())
        w += scale * stbtt_GetCodepointKernAdvance(&info_, static_cast<unsigned char>(text[i]),
                                                   static_cast<unsigned char>(text[i + 1]));
    }
    // Rounded up so that a caption slightly wider than the limit is not taken as fitting.
    return static_cast<int>(std::ceil(w));
  }

  // Draws text with its baseline at y, starting at x, in the given colour.
  void draw(Image& img, const std::string& text, int x, int y, float px, unsigned r, unsigned g,
            unsigned b) const {
    if (!ok_) return;
    float scale = stbtt_ScaleForPixelHeight(&info_, px);
    float pen = static_cast<float>(x);
    for (size_t i = 0; i < text.size(); ++i) {
      int cp = static_cast<unsigned char>(text[i]);
      int w = 0, h = 0, xoff = 0, yoff = 0;
      // The fraction of the pen position goes into the glyph's rendering and the whole part into
      // `dx` below, so letter spacing does not jitter at small sizes. `yoff` is relative to the
      // baseline and usually negative. A blank such as a space has no bitmap: the loops do not run
      // and freeing null is harmless.
      unsigned char* bmp = stbtt_GetCodepointBitmapSubpixel(&info_, scale, scale, pen - std::floor(pen), 0,
                                                            cp, &w, &h, &xoff, &yoff);
      for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < w; ++xx) {
          int dx = static_cast<int>(std::floor(pen)) + xoff + xx, dy = y + yoff + yy;
          if (dx < 0 || dy < 0 || dx >= img.w || dy >= img.h) continue;
          unsigned a = bmp[yy * w + xx];
          unsigned char* d = img.at(dx, dy);
          d[0] = static_cast<unsigned char>((r * a + d[0] * (255 - a)) / 255);
          d[1] = static_cast<unsigned char>((g * a + d[1] * (255 - a)) / 255);
          d[2] = static_cast<unsigned char>((b * a + d[2] * (255 - a)) / 255);
        }
      stbtt_FreeBitmap(bmp, nullptr);
      int adv = 0, lsb = 0;
      stbtt_GetCodepointHMetrics(&info_, cp, &adv, &lsb);
      pen += adv * scale;
      if (i + 1 < text.size())
        pen += scale * stbtt_GetCodepointKernAdvance(&info_, cp, static_cast<unsigned char>(text[i + 1]));
    }
  }

 private:
  std::vector<unsigned char> data_;
  stbtt_fontinfo info_{};
  bool ok_ = false;
};

// Fits text into `maxWidth` pixels: a smaller size first, then cut with a trailing "..".
std::string fitText(const Font& font, std::string text, float& px, int maxWidth) {
  while (px > 9.0f && font.width(text, px) > maxWidth) px -= 0.5f;
  // `px` now holds the size reached, and the caller must draw with that same value for the fit to
  // hold.
  if (font.width(text, px) <= maxWidth) return text;
  while (text.size() > 1 && font.width(text + "..", px) > maxWidth) text.pop_back();
  // One character is kept however narrow the limit, so the result can still be wider than
  // `maxWidth`.
  return text + "..";
}

void usage() {
  std::fprintf(stderr,
               "usage: zd_contactsheet --assets DIR --out sheet.png [--cell N] [--columns N] "
               "[--font FILE.ttf]\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string assets, outPath, fontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  int cell = 160, columns = 10;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option given last, without a value, fails this test and is reported as an unexpected
    // argument.
    if (i + 1 < argc && (a == "--assets" || a == "--out" || a == "--font" || a == "--cell" ||
                         a == "--columns")) {
      std::string v = argv[++i];
      if (a == "--assets") assets = v;
      else if (a == "--out") outPath = v;
      else if (a == "--font") fontPath = v;
      else {
        char* end = nullptr;
        long n = std::strtol(v.c_str(), &end, 10);
        // Trailing text such as "12x" leaves `end` short of the terminator. An empty value parses
        // as 0 and falls below the minimum, and a number too large for long is pinned to its limit
        // and fails the range check.
        if (*end != '\0' || n < (a == "--cell" ? 32 : 1) || n > (a == "--cell" ? 1024 : 100)) {
          warn("option " + a + " got '" + v + "', which is out of range");
          return 2;
        }
        (a == "--cell" ? cell : columns) = static_cast<int>(n);
      }
    } else {
      warn("unexpected argument '" + a + "'");
      usage();
      return 2;
    }
  }
  if (assets.empty() || outPath.empty()) {
    usage();
    return 2;
  }

  std::vector<Entry> frames, pictures;
  std::string textureName = "ss.png";
  // The result is ignored on purpose of the flow: without usable frames the loose pictures can
  // still fill a sheet, and only two empty lists end the run.
  loadFrames(assets, frames, textureName);
  loadPictures(assets, textureName, pictures);
  if (frames.empty() && pictures.empty()) {
    warn("nothing to draw in " + assets);
    return 1;
  }
  Font font;
  if (!font.load(fontPath)) warn(fontPath + ": cannot load the font; names are left out");

  const int pad = 6, caption = 34, header = 40;
  // With the default cell of 160 this makes 172 x 206 per grid cell, the extra height holding the
  // two caption lines.
  const int cellW = cell + 2 * pad, cellH = cell + 2 * pad + caption;
  // Rounds up: 23 entries in 10 columns need 3 rows, and an empty list needs none.
  auto rowsFor = [&](size_t n) { return static_cast<int>((n + columns - 1) / columns); };
  int sectionRows = rowsFor(frames.size()) + rowsFor(pictures.size());
  Image sheet;
  sheet.w = columns * cellW + pad;
  // Has to agree with how far `section` moves `top`: one header per call plus its rows. Change one
  // without the other and the last rows are clipped or blank space is left.
  sheet.h = header * 2 + sectionRows * cellH + pad;
  sheet.rgba.assign(static_cast<size_t>(sheet.w) * sheet.h * 4, 0);
  fillRect(sheet, 0, 0, sheet.w, sheet.h, 38, 40, 52);

  // Captured by reference and advanced by each call, so a section starts where the previous one
  // ended.
  int top = 0;
  auto section = [&](const std::string& title, const std::vector<Entry>& entries) {
    font.draw(sheet, title, pad + 4, top + 28, 22.0f, 255, 255, 255);
    top += header;
    for (size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      int cx = pad + static_cast<int>(i % columns) * cellW;
      int cy = top + static_cast<int>(i / columns) * cellH;
      // checkerboard under the picture so transparency shows
      for (int y = 0; y < cell; ++y)
        for (int x = 0; x < cell; ++x) {
          // Squares of 8 pixels alternate by the parity of their column plus row: (0, 0) is dark,
          // (8, 0) light, (8, 8) dark again.
          unsigned v = ((x / 8 + y / 8) & 1) ? 200 : 160;
          fillRect(sheet, cx + pad + x, cy + pad + y, 1, 1, v, v, v + 12);
        }
      // The tighter side decides and small pictures are never enlarged. A 320 x 80 picture in a
      // 160 cell gets 0.5, becomes 160 x 40, and is centred with 60 pixels above it.
      double scale = std::min(1.0, std::min(static_cast<double>(cell) / e.image.w,
                                            static_cast<double>(cell) / e.image.h));
      Image shown = scale < 1.0 ? downscale(e.image, scale) : e.image;
      blend(sheet, shown, cx + pad + (cell - shown.w) / 2, cy + pad + (cell - shown.h) / 2);
      // Reset for every entry because fitText may lower it.
      float px = 13.0f;
      std::string name = fitText(font, e.name, px, cell);
      font.draw(sheet, name, cx + pad, cy + pad + cell + 15, px, 240, 240, 240);
      float small = 11.0f;
      std::string detail = e.detail + (scale < 1.0 ? " (shown smaller)" : "");
      detail = fitText(font, detail, small, cell);
      font.draw(sheet, detail, cx + pad, cy + pad + cell + 29, small, 160, 170, 190);
    }
    top += rowsFor(entries.size()) * cellH;
  };
  section("Sheet frames (" + std::to_string(frames.size()) + ") from " + textureName, frames);
  section("Pictures (" + std::to_string(pictures.size()) + ")", pictures);

  // The last argument is the length of a row in bytes, not pixels.
  if (!stbi_write_png(outPath.c_str(), sheet.w, sheet.h, 4, sheet.rgba.data(), sheet.w * 4)) {
    warn("cannot write '" + outPath + "'");
    return 1;
  }
  return 0;
}
