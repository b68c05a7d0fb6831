#pragma once
// Real GL ES 2.0 rendering without any window or X server: EGL on Mesa's surfaceless platform
// with a 640 x 1136 pbuffer. Frames last exactly the frame interval, audio is silent, text is
// rendered with SDL_ttf. Used for screenshots and for pixel tests.
#include <memory>
#include <string>
#include <vector>

#include "platform/common/RunLoop.h"

namespace zd {

class GLRenderer;
class TtfTextRasterizer;

class OffscreenBackend : public Backend {
 public:
  // Size of the pbuffer in pixels (the design resolution, so one design unit is one pixel).
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 1136;

  OffscreenBackend();
  ~OffscreenBackend() override;
  OffscreenBackend(const OffscreenBackend&) = delete;
  OffscreenBackend& operator=(const OffscreenBackend&) = delete;

  // Creates the EGL display, pbuffer and context and installs the view, renderer and text
  // rasteriser in the director. False when EGL cannot start; getError() says why.
  bool open(const RunConfig& config) override;
  // Writes the last rendered frame as an opaque PNG.
  bool capturesFrames() const override { return true; }
  bool captureFrame(const std::string& pngPath) override;
  bool drawsPictures() const override { return true; }
  bool stopsByItself() const override { return true; }
  // Uninstalls what open() installed and destroys the context.
  void close() override;

  // Puts the view, renderer and text rasteriser back into the director (after Director::reset,
  // which drops them). False when not open.
  bool reinstall();
  // The pixels of the last rendered frame as RGBA, rows from the top. False when not open.
  bool readFrame(std::vector<uint8_t>& rgba, int& width, int& height) const;
  // Why open() failed ("" after a successful open).
  const std::string& getError() const { return error_; }
  // The installed renderer (null when not open). Owned by the backend.
  GLRenderer* getRenderer() const { return renderer_.get(); }

 private:
  struct Egl;
  bool fail(const std::string& why);

  std::unique_ptr<Egl> egl_;
  std::unique_ptr<GLRenderer> renderer_;
  std::unique_ptr<TtfTextRasterizer> text_;
  class GLView* view_ = nullptr;
  std::string error_;
};

}  // namespace zd
