#pragma once
// The view the game draws into: its frame size in device pixels and the design resolution with a
// scaling policy. The core view has no window; backends derive windowed or offscreen views.
#include <string>

#include "engine/Ref.h"
#include "engine/Types.h"

namespace zd {

// Scaling from the design area to the frame. ExactFit stretches both axes independently.
enum class ResolutionPolicy { ExactFit, NoBorder, ShowAll, FixedHeight, FixedWidth };

// Bits of the rendering surface the game asks for before it is created.
struct GLContextAttrs {
  int redBits = 8, greenBits = 8, blueBits = 8, alphaBits = 8, depthBits = 24, stencilBits = 8;
};

class GLView : public Ref {
 public:
  // A view without a window (headless), frame size equal to the design size once it is set.
  static GLView* create(const std::string& viewName);
  ~GLView() override;

  static void setGLContextAttrs(const GLContextAttrs& attrs);
  static GLContextAttrs getGLContextAttrs();

  const std::string& getViewName() const { return name_; }
  void setFrameSize(float width, float height);
  const Size& getFrameSize() const { return frameSize_; }
  void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
  const Size& getDesignResolutionSize() const { return designSize_; }
  ResolutionPolicy getResolutionPolicy() const { return policy_; }
  // Visible part of the design area (the whole of it under ExactFit).
  Size getVisibleSize() const;
  Vec2 getVisibleOrigin() const;
  float getScaleX() const { return scaleX_; }
  float getScaleY() const { return scaleY_; }
  // A point in frame pixels (origin top-left, as windows report it) in design units (bottom-left).
  Vec2 convertFramePointToDesign(float frameX, float frameY) const;

  // Backends with a real surface override these.
  virtual bool isOpenGLReady() const { return false; }
  virtual void swapBuffers() {}

 protected:
  explicit GLView(const std::string& name) : name_(name) {}
  void updateScale();

  std::string name_;
  Size frameSize_;
  Size designSize_;
  ResolutionPolicy policy_ = ResolutionPolicy::ExactFit;
  float scaleX_ = 1, scaleY_ = 1;
  bool frameSizeSet_ = false;
};

}  // namespace zd
