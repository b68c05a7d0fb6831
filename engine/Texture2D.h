#pragma once
// A picture: its size is known at once (read from the PNG header); its pixels are decoded only
// when the renderer first uploads it, so headless runs never decode pictures.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/Ref.h"
#include "engine/Types.h"

namespace zd {

class Texture2D : public Ref {
 public:
  // A texture of the PNG asset `path`, or null (logged) when it cannot be read.
  static Texture2D* createWithFile(const std::string& path);
  // A texture of RGBA pixels (rows from the top), e.g. rendered text.
  static Texture2D* createWithPixels(int width, int height, std::vector<uint8_t> rgba);
  ~Texture2D() override;

  int getPixelsWide() const { return width_; }
  int getPixelsHigh() const { return height_; }
  Size getContentSize() const { return Size(static_cast<float>(width_), static_cast<float>(height_)); }
  const std::string& getPath() const { return path_; }

  // Decodes (once) and returns the RGBA pixels, rows from the top; empty on failure.
  const std::vector<uint8_t>& getPixels();
  // Replaces the pixels (same or new size) and marks the texture for re-upload.
  void setPixels(int width, int height, std::vector<uint8_t> rgba);

  // Renderer bookkeeping: the GPU name and whether the pixels changed since the upload.
  uint32_t backendHandle = 0;
  bool needsUpload = true;

 private:
  Texture2D() = default;
  std::string path_;
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> pixels_;
  bool decoded_ = false;
};

// Textures by asset path, shared.
class TextureCache {
 public:
  static TextureCache* getInstance();
  ~TextureCache() { removeAll(); }
  // The texture of `path`, loaded on first use; null (logged once) when unreadable.
  Texture2D* addImage(const std::string& path);
  void removeAll();
  // Drops the textures (and remembered failures) whose path `pred` accepts, so that the next
  // addImage reads the file again; textures still in use live on until released.
  void removeIf(const std::function<bool(const std::string&)>& pred);

 private:
  std::map<std::string, Texture2D*> textures_;
  std::map<std::string, bool> failed_;
};

}  // namespace zd
