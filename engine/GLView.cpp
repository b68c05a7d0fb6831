/*
 * Relates a frame in pixels to a design area through one scale per axis. Both size setters finish
 * in updateScale, so the visible-area getters and the point conversion work from current scales.
 * The context attributes are one value shared by all views.
 */
#include "engine/GLView.h"

#include "engine/Director.h"

#include <algorithm>

namespace zd {
namespace {
GLContextAttrs gAttrs;
}

GLView* GLView::create(const std::string& viewName) {
  auto* v = new GLView(viewName);
  v->autorelease();
  return v;
}

GLView::~GLView() = default;

void GLView::setGLContextAttrs(const GLContextAttrs& attrs) { gAttrs = attrs; }
GLContextAttrs GLView::getGLContextAttrs() { return gAttrs; }

void GLView::setFrameSize(float width, float height) {
  frameSize_ = Size(width, height);
  frameSizeSet_ = true;
  updateScale();
}

void GLView::setDesignResolutionSize(float width, float height, ResolutionPolicy policy) {
  designSize_ = Size(width, height);
  policy_ = policy;
  // Until a frame size is set, the frame follows the design size, giving scale 1.
  if (!frameSizeSet_) frameSize_ = designSize_;
  updateScale();
  // The projection follows the design area.
  if (Director::getInstance()->getOpenGLView() == this) Director::getInstance()->setOpenGLView(this);
}

void GLView::updateScale() {
  // Avoids dividing by zero; the previous scales stay.
  if (designSize_.width <= 0 || designSize_.height <= 0) return;
  scaleX_ = frameSize_.width / designSize_.width;
  scaleY_ = frameSize_.height / designSize_.height;
  // A 1920x1080 frame over a 960x640 design gives 2 and 1.6875: ShowAll takes 1.6875, NoBorder 2.
  if (policy_ == ResolutionPolicy::ShowAll) scaleX_ = scaleY_ = std::min(scaleX_, scaleY_);
  if (policy_ == ResolutionPolicy::NoBorder) scaleX_ = scaleY_ = std::max(scaleX_, scaleY_);
}

Size GLView::getVisibleSize() const {
  if (policy_ == ResolutionPolicy::NoBorder && scaleX_ > 0)
    return Size(frameSize_.width / scaleX_, frameSize_.height / scaleY_);
  return designSize_;
}

Vec2 GLView::getVisibleOrigin() const {
  if (policy_ == ResolutionPolicy::NoBorder && scaleX_ > 0) {
    Size v = getVisibleSize();
    // Centres the crop: 640 design units with 540 visible start at y = 50.
    return Vec2((designSize_.width - v.width) / 2, (designSize_.height - v.height) / 2);
  }
  return Vec2();
}

Vec2 GLView::convertFramePointToDesign(float frameX, float frameY) const {
  if (scaleX_ <= 0 || scaleY_ <= 0) return Vec2(frameX, frameY);
  // Positive offsets are bars beside the design area, negative ones the cropped overhang.
  float offX = (frameSize_.width - designSize_.width * scaleX_) / 2;
  float offY = (frameSize_.height - designSize_.height * scaleY_) / 2;
  float x = (frameX - offX) / scaleX_;
  float y = (frameSize_.height - frameY - offY) / scaleY_;
  return Vec2(x, y);
}

}  // namespace zd
