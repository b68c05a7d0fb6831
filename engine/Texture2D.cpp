/*
 * Carries a picture from file or memory to decoded pixels and, through the renderer, to the GPU.
 * Creation from a file keeps the size alone; getPixels decodes on demand or collects what
 * decodeAhead began on a worker, and releasePixels returns the object to the undecoded state.
 * decoded_ means an attempt was made, not that it succeeded: empty pixels mark failure.
 * TextureCache holds one reference per path, and PicturesAhead spreads uploads over successive
 * frames.
 */
#include "engine/Texture2D.h"

#ifdef ZD_DECODE_WITH_LIBPNG
#include <png.h>
#endif
#include <stb_image.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/Renderer.h"

namespace zd {
namespace {
// Alpha is every fourth byte from index 3; one value below 255 settles it, and no pixels count as
// not opaque.
bool scanOpaque(const std::vector<uint8_t>& rgba) {
  if (rgba.empty()) return false;
  for (size_t i = 3; i < rgba.size(); i += 4)
    if (rgba[i] != 255) return false;
  return true;
}

// Decodes the PNG `bytes` into `out` as RGBA rows from the top; false (out empty) unless the file
// decodes to exactly width x height. Touches nothing shared, so a worker thread may run it.
bool decodeRgba(const std::vector<uint8_t>& bytes, int width, int height, std::vector<uint8_t>& out) {
  out.clear();
#ifdef ZD_DECODE_WITH_LIBPNG
  // libpng's simplified reader writes the rows into `out` itself: no buffer beside the result.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  // Set after the header read, which fills in the file's own format, and before PNG_IMAGE_SIZE,
  // which depends on it.
  image.format = PNG_FORMAT_RGBA;
  if (image.width != static_cast<png_uint_32>(width) || image.height != static_cast<png_uint_32>(height)) {
    png_image_free(&image);
    return false;
  }
  out.resize(PNG_IMAGE_SIZE(image));
  bool ok = png_image_finish_read(&image, nullptr, out.data(), 0, nullptr) != 0;
  png_image_free(&image);
  // Drops partly written rows, so that an empty `out` means failure to getPixels.
  if (!ok) std::vector<uint8_t>().swap(out);
  return ok;
#else
  int w = 0, h = 0, comp = 0;
  unsigned char* data =
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &comp, 4);
  bool ok = data && w == width && h == height;
  if (ok) out.assign(data, data + static_cast<size_t>(w) * h * 4);
  if (data) stbi_image_free(data);
  return ok;
#endif
}
}  // namespace

Texture2D* Texture2D::createWithFile(const std::string& path) {
  // Only the size is read here (the pixels are decoded from the file when wanted): a PNG's size
  // stands in its first chunk, so its head is enough; any other file is read whole.
  static constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  constexpr size_t kHeadBytes = 4096;
  std::vector<uint8_t> bytes;
  if (!FileUtils::getInstance()->readHead(path, bytes, kHeadBytes)) return nullptr;
  int w = 0, h = 0, comp = 0;
  const bool png = bytes.size() >= sizeof kPngSignature &&
                   std::equal(kPngSignature, kPngSignature + sizeof kPngSignature, bytes.begin());
  const bool fromHead =
      png && stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &comp);
  // A head shorter than 4096 bytes is already the whole file, so only a full one calls for a
  // second read.
  if (!fromHead && bytes.size() == kHeadBytes && !FileUtils::getInstance()->readBytes(path, bytes))
    return nullptr;
  // With sides up to 8192, width * height * 4 stays at or below 268435456, within an int.
  if ((!fromHead && !stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &comp)) ||
      w <= 0 || h <= 0 || w > 8192 || h > 8192) {
    engineLog("%s: not a readable picture", path.c_str());
    return nullptr;
  }
  auto* t = new Texture2D();
  t->path_ = path;
  t->width_ = w;
  t->height_ = h;
  t->autorelease();
  return t;
}

Texture2D* Texture2D::createWithPixels(int width, int height, std::vector<uint8_t> rgba) {
  auto* t = new Texture2D();
  t->setPixels(width, height, std::move(rgba));
  t->autorelease();
  return t;
}

void Texture2D::decodeAhead() {
#ifndef __EMSCRIPTEN__
  // decoded_ is also set after a failed decode, so a broken picture is not tried again until
  // releasePixels.
  if (decoded_ || path_.empty() || ahead_.valid()) return;
  // The file is read here (the file layer is the main thread's); only the decode runs aside.
  std::vector<uint8_t> bytes;
  if (!FileUtils::getInstance()->readBytes(path_, bytes)) return;
  int w = width_, h = height_;
  // launch::async is needed: a deferred task does not report ready before get, so isDecodingAhead
  // would stay true and PicturesAhead would not advance. The lambda owns its bytes and size and
  // uses nothing of this texture.
  ahead_ = std::async(std::launch::async, [bytes = std::move(bytes), w, h] {
    std::vector<uint8_t> rgba;
    decodeRgba(bytes, w, h, rgba);
    return rgba;
  });
#endif
}

bool Texture2D::isDecodingAhead() const {
#ifndef __EMSCRIPTEN__
  return ahead_.valid() && ahead_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
#else
  return false;
#endif
}

Texture2D::~Texture2D() {
#ifndef __EMSCRIPTEN__
  if (ahead_.valid()) ahead_.wait();
#endif
  if (backendHandle)
    if (Renderer* r = Director::getInstance()->getRenderer()) r->releaseTexture(this);
}

const std::vector<uint8_t>& Texture2D::getPixels() {
  if (decoded_) return pixels_;
  if (path_.empty()) {
    if (!source_) return pixels_;
    // Set before the attempt, so a failing source is called and logged once, not on each call.
    decoded_ = true;
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    if (!source_(w, h, rgba) || w <= 0 || h <= 0 || rgba.size() != static_cast<size_t>(w) * h * 4) {
      engineLog("texture: pixels given in memory could not be made again");
      return pixels_;
    }
    width_ = w;
    height_ = h;
    pixels_ = std::move(rgba);
    opaque_ = scanOpaque(pixels_);
    return pixels_;
  }
  decoded_ = true;
#ifndef __EMSCRIPTEN__
  if (ahead_.valid()) {
    // get waits for the worker and leaves ahead_ invalid, so a later decodeAhead can start afresh.
    pixels_ = ahead_.get();
  } else
#endif
  {
    std::vector<uint8_t> bytes;
    if (!FileUtils::getInstance()->readBytes(path_, bytes)) return pixels_;
    decodeRgba(bytes, width_, height_, pixels_);
  }
  if (pixels_.empty()) {
    engineLog("%s: picture could not be decoded", path_.c_str());
    return pixels_;
  }
  opaque_ = scanOpaque(pixels_);
  return pixels_;
}

void Texture2D::releasePixels() {
  if (path_.empty() && !source_) return;
  // Swapping frees the memory, where clear would keep the capacity. opaque_ keeps its last answer,
  // so isOpaque still works after the pixels are gone.
  std::vector<uint8_t>().swap(pixels_);
  decoded_ = false;
}

void Texture2D::setPixels(int width, int height, std::vector<uint8_t> rgba) {
  width_ = width;
  height_ = height;
  pixels_ = std::move(rgba);
  opaque_ = scanOpaque(pixels_);
  decoded_ = true;
  needsUpload = true;
}

TextureCache* TextureCache::getInstance() {
  static TextureCache cache;
  return &cache;
}

Texture2D* TextureCache::addImage(const std::string& path) {
  auto it = textures_.find(path);
  if (it != textures_.end()) return it->second;
  // A failure is remembered until removeIf or removeAll clears it, sparing repeated reads and log
  // lines.
  if (failed_.count(path)) return nullptr;
  Texture2D* t = Texture2D::createWithFile(path);
  if (!t) {
    failed_[path] = true;
    return nullptr;
  }
  // The new texture is autoreleased; this reference is the cache's own. Callers get a plain
  // pointer and must retain it to keep it.
  t->retain();
  textures_[path] = t;
  return t;
}

void TextureCache::removeIf(const std::function<bool(const std::string&)>& pred) {
  for (auto it = textures_.begin(); it != textures_.end();) {
    if (!pred(it->first)) {
      ++it;
      continue;
    }
    it->second->release();
    it = textures_.erase(it);
  }
  for (auto it = failed_.begin(); it != failed_.end();) it = pred(it->first) ? failed_.erase(it) : std::next(it);
}

Texture2D* TextureCache::preloadImage(const std::string& path) {
  Texture2D* t = addImage(path);
  Renderer* renderer = Director::getInstance()->getRenderer();
  if (!t || !renderer || t->backendHandle) return t;
  renderer->queueUpload(t);
  return t;
}

Texture2D* TextureCache::decodeAhead(const std::string& path) {
  Texture2D* t = addImage(path);
  if (t) t->decodeAhead();
  return t;
}

Texture2D* TextureCache::getTextureForKey(const std::string& path) const {
  auto it = textures_.find(path);
  return it == textures_.end() ? nullptr : it->second;
}

void TextureCache::removeUnusedTextures() {
  for (auto it = textures_.begin(); it != textures_.end();) {
    // A count of 1 is the cache's own reference, so nobody else holds the texture.
    if (it->second->getReferenceCount() == 1) {
      it->second->release();
      it = textures_.erase(it);
    } else {
      ++it;
    }
  }
}

void TextureCache::removeAll() {
  for (auto& kv : textures_) kv.second->release();
  textures_.clear();
  failed_.clear();
}

void PicturesAhead::step() {
  // Calls made without a renderer are not counted, so the sequence starts with the first that has
  // one.
  if (isDone() || !Director::getInstance()->getRenderer()) return;
  if (++calls_ == 1) return;
  TextureCache* cache = TextureCache::getInstance();
  if (calls_ == 2) {
    // The RefPtr keeps removeUnusedTextures from dropping these before upload; pictures already on
    // the GPU are left out.
    for (const std::string& path : paths_)
      if (Texture2D* t = cache->decodeAhead(path))
        if (!t->backendHandle) pictures_.emplace_back(t);
    return;
  }
  // One upload a frame keeps each frame's share small; a decode still running waits its turn.
  if (pictures_[next_]->isDecodingAhead()) return;
  // Taken in list order: three pictures need calls 3, 4 and 5 at the earliest, and a slow decode
  // holds back those behind it. A failed decode is handed on too, so it cannot block the rest.
  cache->preloadImage(pictures_[next_]->getPath());
  ++next_;
}

}  // namespace zd
