#pragma once
// A picture: its size is known at once (read from the PNG header); its pixels are decoded when the
// renderer uploads it, so headless runs never decode pictures. Once a picture file is uploaded its
// decoded pixels are let go: a later upload (a new GL context) decodes the file again. Pixels given
// in memory with a source that makes them again (text) go the same way.
#include <cstdint>
#include <functional>
#ifndef __EMSCRIPTEN__
#include <future>
#endif
#include <map>
#include <utility>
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
  // Makes the pixels of a texture given in memory again (rendered text: the text is rendered
  // again): fills width, height and RGBA rows from the top; false when it cannot.
  using PixelSource = std::function<bool(int& width, int& height, std::vector<uint8_t>& rgba)>;
  ~Texture2D() override;

  int getPixelsWide() const { return width_; }
  int getPixelsHigh() const { return height_; }
  Size getContentSize() const { return Size(static_cast<float>(width_), static_cast<float>(height_)); }
  const std::string& getPath() const { return path_; }

  // Starts decoding the picture file on a worker thread, so that the decode overlaps other
  // start-up work (the GL context's creation); the next getPixels takes its result, waiting for
  // it if need be. Does nothing when pixels are held or a decode is under way, and in the browser
  // build (no threads there: getPixels decodes as usual).
  void decodeAhead();
  // True while a decode started by decodeAhead is still running (its result not yet there).
  bool isDecodingAhead() const;
  // Decodes (when not held) and returns the RGBA pixels, rows from the top; empty on failure.
  const std::vector<uint8_t>& getPixels();
  // True while decoded pixels are held.
  bool hasPixels() const { return !pixels_.empty(); }
  // Lets go of the decoded pixels of a picture file (they can be decoded again) or of pixels whose
  // source can make them again; other pixels given in memory are kept, since nothing could bring
  // them back.
  void releasePixels();
  // Where pixels given in memory come from, so that they can be let go once uploaded and made
  // again for a new GL context (getPixels calls it, and may change the size to what it makes).
  void setPixelSource(PixelSource source) { source_ = std::move(source); }
  // True when every pixel is fully opaque (known once decoded; false before).
  bool isOpaque() const { return opaque_; }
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
  PixelSource source_;
  bool decoded_ = false;
  bool opaque_ = false;
#ifndef __EMSCRIPTEN__
  std::future<std::vector<uint8_t>> ahead_;  // the worker's decode, taken by getPixels
#endif
};

// Textures by asset path, shared.
class TextureCache {
 public:
  static TextureCache* getInstance();
  ~TextureCache() { removeAll(); }
  // The texture of `path`, loaded on first use; null (logged once) when unreadable.
  Texture2D* addImage(const std::string& path);
  // The texture of `path`, handed to the renderer to decode and upload at the start of its next
  // frame, before anything is drawn (one picture at a time, each let go once uploaded), so that
  // no later frame showing it waits for either. Without a renderer (headless) it is only loaded,
  // as addImage does. Null (logged once) when unreadable.
  Texture2D* preloadImage(const std::string& path);
  // The texture of `path` (as addImage), its decode started on a worker (Texture2D::decodeAhead).
  Texture2D* decodeAhead(const std::string& path);
  // The texture of `path` if it is loaded, without loading it; null otherwise.
  Texture2D* getTextureForKey(const std::string& path) const;
  // Drops the textures no node holds any more (their GPU copies go at the next frame).
  void removeUnusedTextures();
  void removeAll();
  // Drops the textures (and remembered failures) whose path `pred` accepts, so that the next
  // addImage reads the file again; textures still in use live on until released.
  void removeIf(const std::function<bool(const std::string&)>& pred);

 private:
  std::map<std::string, Texture2D*> textures_;
  std::map<std::string, bool> failed_;
};

// The pictures of the screens one tap away from the one showing, made ready before any of them
// opens: decoded on worker threads once the showing screen has drawn its first frame, then
// uploaded one a frame (at the next frame start) as each decode is done, so that the first frame
// of the next screen decodes and uploads nothing. Holds the textures while it lives. Without a
// renderer (headless) it does nothing: such runs never decode pictures. The browser build has no
// threads: there each picture decodes at the frame start its upload is queued for.
class PicturesAhead {
 public:
  // The pictures (asset paths) to make ready; nothing happens before the calls to step().
  void setPictures(std::vector<std::string> paths) { paths_ = std::move(paths); }
  // Call once a frame: the first call leaves the frame to the showing screen, the second starts
  // the decodes, each later one queues the upload of the next decoded picture.
  void step();
  // True once every picture has been handed to the renderer (or there is nothing to do).
  bool isDone() const { return calls_ > 1 && next_ >= pictures_.size(); }

 private:
  std::vector<std::string> paths_;
  std::vector<RefPtr<Texture2D>> pictures_;
  int calls_ = 0;
  size_t next_ = 0;
};

}  // namespace zd
