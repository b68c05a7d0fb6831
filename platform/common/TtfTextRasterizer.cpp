#include "platform/common/TtfTextRasterizer.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/FileUtils.h"
#include "engine/Log.h"

namespace zd {
namespace {

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

int lineWidth(TTF_Font* f, const std::string& line) {
  if (line.empty()) return 0;
  int w = 0, h = 0;
  if (TTF_SizeUTF8(f, line.c_str(), &w, &h) != 0) return 0;
  return w;
}

// Height of a block of `lines` lines: the line skip between lines, one font height for the last.
int blockHeight(TTF_Font* f, size_t lines) {
  return TTF_FontLineSkip(f) * static_cast<int>(lines - 1) + TTF_FontHeight(f);
}

}  // namespace

TtfTextRasterizer::TtfTextRasterizer() {
  // TTF_Init counts its users, so several rasterisers may live at once.
  ready_ = TTF_Init() == 0;
  if (!ready_) engineLog("text: SDL_ttf cannot start: %s", TTF_GetError());
}

TtfTextRasterizer::~TtfTextRasterizer() {
  for (auto& kv : fonts_) TTF_CloseFont(kv.second);
  fonts_.clear();
  if (ready_) TTF_Quit();
}

TTF_Font* TtfTextRasterizer::font(const std::string& fontFile, float fontSize) {
  if (!ready_) return nullptr;
  int px = std::max(1, static_cast<int>(std::lround(fontSize)));
  auto key = std::make_pair(fontFile, px);
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second;
  if (failed_.count(fontFile)) return nullptr;
  // Read through FileUtils (a regular file inside the asset root, a size limit); FreeType reads
  // the font from these bytes for as long as any size of it is open.
  std::vector<uint8_t>& bytes = fontBytes_[fontFile];
  std::string why;
  TTF_Font* f = nullptr;
  if (bytes.empty() && !FileUtils::getInstance()->readBytes(fontFile, bytes, kMaxFontBytes, &why)) {
    if (why == "missing")
      engineLog("%s: font file not found; its labels draw nothing", fontFile.c_str());
    else if (why == "unsafe asset name")
      engineLog("%s: font name is not a safe asset path; its labels draw nothing", fontFile.c_str());
    else
      engineLog("%s: font cannot be read: %s; its labels draw nothing", fontFile.c_str(), why.c_str());
  } else if (!(f = TTF_OpenFontRW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())),
                                  1, px))) {
    engineLog("%s: font cannot be opened (%s); its labels draw nothing", fontFile.c_str(),
              TTF_GetError());
  }
  if (!f) {
    failed_.insert(fontFile);
    return nullptr;
  }
  fonts_[key] = f;
  return f;
}

Size TtfTextRasterizer::measure(const std::string& fontFile, float fontSize, const std::string& text) {
  TTF_Font* f = font(fontFile, fontSize);
  if (!f) return fallback_.measure(fontFile, fontSize, text);
  std::vector<std::string> lines = splitLines(text);
  int width = 0;
  for (const std::string& line : lines) width = std::max(width, lineWidth(f, line));
  return Size(static_cast<float>(width), static_cast<float>(blockHeight(f, lines.size())));
}

bool TtfTextRasterizer::render(const std::string& fontFile, float fontSize, const std::string& text,
                               TextHAlignment align, TextBitmap& out) {
  out = TextBitmap();
  TTF_Font* f = font(fontFile, fontSize);
  if (!f) return false;
  std::vector<std::string> lines = splitLines(text);
  int width = 0;
  for (const std::string& line : lines) width = std::max(width, lineWidth(f, line));
  int height = blockHeight(f, lines.size());
  if (width <= 0 || height <= 0) return false;
  out.width = width;
  out.height = height;
  out.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
  // Transparent white, so that linear filtering at glyph edges does not darken the text.
  for (size_t i = 0; i < out.rgba.size(); i += 4) out.rgba[i] = out.rgba[i + 1] = out.rgba[i + 2] = 255;
  const SDL_Color white = {255, 255, 255, 255};
  int skip = TTF_FontLineSkip(f);
  for (size_t li = 0; li < lines.size(); ++li) {
    if (lines[li].empty()) continue;
    SDL_Surface* rendered = TTF_RenderUTF8_Blended(f, lines[li].c_str(), white);
    if (!rendered) continue;
    // Blended surfaces are ARGB with padded rows; ABGR8888 is R, G, B, A in memory.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(rendered);
    if (!rgba) continue;
    int w = std::min(rgba->w, width);
    int x0 = 0;
    if (align == TextHAlignment::Center) x0 = (width - w) / 2;
    if (align == TextHAlignment::Right) x0 = width - w;
    int y0 = skip * static_cast<int>(li);
    SDL_LockSurface(rgba);
    for (int y = 0; y < rgba->h && y0 + y < height; ++y) {
      const auto* src = static_cast<const uint8_t*>(rgba->pixels) + static_cast<size_t>(y) * rgba->pitch;
      uint8_t* dst = &out.rgba[(static_cast<size_t>(y0 + y) * width + x0) * 4];
      // Lines may overlap when the line skip is shorter than the glyphs: keep the most coverage.
      for (int x = 0; x < w; ++x) dst[x * 4 + 3] = std::max(dst[x * 4 + 3], src[x * 4 + 3]);
    }
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
  }
  return true;
}

}  // namespace zd
