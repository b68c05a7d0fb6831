#include "engine/Label.h"

#include <algorithm>
#include <cmath>

#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/Renderer.h"
#include "engine/Texture2D.h"

namespace zd {

// Estimates from character counts alone. "ab\ncde" at size 20 has 2 lines and a longest line of 3,
// giving 33 by 48; empty text is zero wide but still one line high.
Size ApproximateTextRasterizer::measure(const std::string&, float fontSize, const std::string& text) {
  size_t lines = 1, longest = 0, current = 0;
  for (char c : text) {
    if (c == '\n') {
      ++lines;
      longest = std::max(longest, current);
      current = 0;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {  // count UTF-8 code points
      ++current;
    }
  }
  longest = std::max(longest, current);
  return Size(0.55f * fontSize * static_cast<float>(longest), 1.2f * fontSize * static_cast<float>(lines));
}

namespace {
TextRasterizer* rasterizer() {
  static ApproximateTextRasterizer fallback;
  // Asked for at each call, so a rasterizer set on the Director later is picked up.
  TextRasterizer* r = Director::getInstance()->getTextRasterizer();
  return r ? r : &fallback;
}
}  // namespace

Label* Label::createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                            const Size& dimensions, TextHAlignment hAlign) {
  auto* l = new Label();
  l->text_ = text;
  l->font_ = fontFile;
  l->size_ = fontSize;
  l->dimensions_ = dimensions;
  l->align_ = hAlign;
  l->updateContentSize();
  l->autorelease();
  return l;
}

Label::~Label() {
  if (texture_) texture_->release();
}

void Label::setString(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  textureDirty_ = true;
  updateContentSize();
}

void Label::setAlignment(TextHAlignment a) {
  if (a == align_) return;
  align_ = a;
  // The content size stays, since measuring does not depend on alignment.
  textureDirty_ = true;
}

void Label::updateContentSize() {
  // Both sides must be positive to fix the box; with only one given, the text is measured instead.
  if (dimensions_.width > 0 && dimensions_.height > 0) {
    setContentSize(dimensions_);
    return;
  }
  setContentSize(rasterizer()->measure(font_, size_, text_));
}

namespace {
// Device pixels per design unit of the running view, in quarter steps (a window dragged to a new
// size renders its labels again only when the density changes by a step), never under 1, and
// capped so a huge screen's text stays a modest texture.
float viewDensity() {
  GLView* view = Director::getInstance()->getOpenGLView();
  if (!view) return 1;
  float s = std::max(view->getScaleX(), view->getScaleY());
  if (!(s > 1)) return 1;
  return std::min(std::ceil(s * 4 - 0.01f) / 4, 4.f);
}
}  // namespace

void Label::renderTexture(float scale) {
  renderScale_ = scale;
  TextBitmap bmp;
  renderFailed_ = !rasterizer()->render(font_, size_ * scale, text_, align_, bmp) || bmp.width <= 0;
  if (renderFailed_) return;
  if (!texture_) {
    texture_ = Texture2D::createWithPixels(bmp.width, bmp.height, std::move(bmp.rgba));
    texture_->retain();
  } else {
    texture_->setPixels(bmp.width, bmp.height, std::move(bmp.rgba));
  }
  // The pixels go once uploaded; a new GL context renders this text again (by value: the
  // renderer may hold the texture a little longer than this label lives).
  texture_->setPixelSource([font = font_, size = size_ * scale, text = text_, align = align_](
                               int& w, int& h, std::vector<uint8_t>& rgba) {
    TextBitmap again;
    if (!rasterizer()->render(font, size, text, align, again) || again.width <= 0) return false;
    w = again.width;
    h = again.height;
    rgba = std::move(again.rgba);
    return true;
  });
}

void Label::draw(Renderer* renderer, const Mat4& transform) {
  // Fully transparent text leaves every pixel as it was (it is rasterised once it shows).
  if (!renderer || text_.empty() || getDisplayedOpacity() == 0) return;
  const float density = viewDensity();
  if (textureDirty_ || density != renderScale_) {
    textureDirty_ = false;
    renderTexture(density);
  }
  if (renderFailed_ || !texture_) return;
  // The bitmap is laid out in the content box: centred vertically, aligned horizontally.
  float w = static_cast<float>(texture_->getPixelsWide()) / renderScale_;
  float h = static_cast<float>(texture_->getPixelsHigh()) / renderScale_;
  float x0 = 0;
  if (align_ == TextHAlignment::Center) x0 = (contentSize_.width - w) / 2;
  if (align_ == TextHAlignment::Right) x0 = contentSize_.width - w;
  float y0 = (contentSize_.height - h) / 2;
  Color4B c(color_.r, color_.g, color_.b, getDisplayedOpacity());
  Quad q;
  q.bl = {transform.transformPoint({x0, y0}), c, 0, 1};
  q.br = {transform.transformPoint({x0 + w, y0}), c, 1, 1};
  q.tl = {transform.transformPoint({x0, y0 + h}), c, 0, 0};
  q.tr = {transform.transformPoint({x0 + w, y0 + h}), c, 1, 0};
  renderer->addQuad(texture_, q, BlendMode::Alpha);
}

}  // namespace zd
