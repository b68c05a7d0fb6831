#pragma once
// Pieces every rendering backend has in common: a view over a drawing buffer of fixed size, and
// putting a backend's renderer, text rasteriser, audio and view into the engine and taking them
// back out on close.
#include "engine/AudioEngine.h"
#include "engine/Director.h"
#include "engine/GLView.h"

namespace zd {

// A view over a drawing buffer that is always there and never changes size (the page's canvas,
// the offscreen pbuffer). `finishFrame` runs where a window would swap; null when the frame needs
// nothing (the browser presents the canvas by itself after each frame callback).
class FixedFrameView : public GLView {
 public:
  static FixedFrameView* create(int width, int height, void (*finishFrame)() = nullptr) {
    auto* v = new FixedFrameView(width, height, finishFrame);
    v->autorelease();
    return v;
  }
  bool isOpenGLReady() const override { return true; }
  void swapBuffers() override {
    if (finishFrame_) finishFrame_();
  }

 private:
  FixedFrameView(int width, int height, void (*finishFrame)())
      : GLView("Zephyrdash"), finishFrame_(finishFrame) {
    setFrameSize(static_cast<float>(width), static_cast<float>(height));
  }
  void (*finishFrame_)();
};

// Installs a backend's parts in the Director and the AudioEngine; a null audio backend leaves the
// game silent (its sound calls do nothing).
inline void attachToEngine(Renderer* renderer, TextRasterizer* text, AudioBackend* audio,
                           GLView* view) {
  Director* d = Director::getInstance();
  d->setOpenGLView(view);
  d->setRenderer(renderer);
  d->setTextRasterizer(text);
  AudioEngine::getInstance()->setBackend(audio);
}

// Uninstalls a backend's parts from the Director and the AudioEngine, each only while it is still
// the one installed (a later backend or a Director::reset may have replaced it), and drops the
// backend's reference to `view`, which the caller then forgets. Any of them may be null.
inline void detachFromEngine(Renderer* renderer, TextRasterizer* text, AudioBackend* audio,
                             GLView* view) {
  Director* d = Director::getInstance();
  if (renderer && d->getRenderer() == renderer) d->setRenderer(nullptr);
  if (text && d->getTextRasterizer() == text) d->setTextRasterizer(nullptr);
  if (audio && AudioEngine::getInstance()->getBackend() == audio)
    AudioEngine::getInstance()->setBackend(nullptr);
  if (view) {
    if (d->getOpenGLView() == view) d->setOpenGLView(nullptr);
    view->release();
  }
}

}  // namespace zd
