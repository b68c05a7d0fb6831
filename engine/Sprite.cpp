/*
 * Shows a whole texture or one frame of a sheet as a quad. The setters swap the references and
 * record region, rotation and offset; computeLocalQuad turns these into corners and texture
 * coordinates, and draw transforms the corners, colours them and hands the quad to the renderer.
 * The sprite holds its own reference on both frame and texture.
 */
#include "engine/Sprite.h"

#include <algorithm>

#include "engine/SpriteFrame.h"
#include "engine/Texture2D.h"

namespace zd {

Sprite* Sprite::create() {
  auto* s = new Sprite();
  s->autorelease();
  return s;
}

Sprite* Sprite::create(const std::string& path) {
  Sprite* s = create();
  if (Texture2D* t = TextureCache::getInstance()->addImage(path)) s->setTexture(t);
  return s;
}

Sprite* Sprite::createWithSpriteFrameName(const std::string& name) {
  Sprite* s = create();
  s->setSpriteFrame(name);
  return s;
}

Sprite* Sprite::createWithSpriteFrame(SpriteFrame* frame) {
  Sprite* s = create();
  s->setSpriteFrame(frame);
  return s;
}

Sprite::~Sprite() {
  if (frame_) frame_->release();
  if (texture_) texture_->release();
}

void Sprite::setTexture(Texture2D* texture) {
  // The new texture is retained before the old one is released, so setting the same texture again
  // cannot free it.
  if (texture) texture->retain();
  if (texture_) texture_->release();
  texture_ = texture;
  if (frame_) {
    frame_->release();
    frame_ = nullptr;
  }
  // Rotation and offset belonged to the dropped frame and would misplace a whole texture.
  rotated_ = false;
  offset_ = Vec2();
  // With a null texture the old rect and content size stay, and draw skips the sprite.
  if (texture_) {
    rect_ = Rect(0, 0, texture_->getContentSize().width, texture_->getContentSize().height);
    setContentSize(rect_.size);
  }
}

void Sprite::setSpriteFrame(SpriteFrame* frame) {
  // Ignoring null is what lets a failed lookup by name keep the current picture.
  if (!frame || frame == frame_) return;
  frame->retain();
  if (frame_) frame_->release();
  frame_ = frame;
  Texture2D* t = frame->getTexture();
  if (t) t->retain();
  if (texture_) texture_->release();
  texture_ = t;
  rect_ = frame->getRect();
  rotated_ = frame->isRotated();
  offset_ = frame->getOffset();
  setContentSize(frame->getOriginalSize());
}

void Sprite::setSpriteFrame(const std::string& name) {
  setSpriteFrame(SpriteFrameCache::getInstance()->getSpriteFrameByName(name));
}

Quad Sprite::computeLocalQuad() const {
  Quad q;
  float w = rect_.size.width, h = rect_.size.height;
  // The trimmed rect sits inside the untrimmed box, displaced by the frame offset.
  float x0 = offset_.x + (contentSize_.width - w) / 2;
  // Horizontally, a box 100 wide with a region 60 wide and an offset of 5 gives x0 = 5 + 20 = 25
  // and x1 = 85.
  float y0 = offset_.y + (contentSize_.height - h) / 2;
  float x1 = x0 + w, y1 = y0 + h;
  // Mirrors within the untrimmed box, so the trimmed margin changes sides as well: 25 and 85 in a
  // box of 100 become 75 and 15. The texture coordinates stay with their corners, which reverses
  // the picture.
  if (flippedX_) {
    x0 = contentSize_.width - x0;
    x1 = contentSize_.width - x1;
  }
  if (flippedY_) {
    y0 = contentSize_.height - y0;
    y1 = contentSize_.height - y1;
  }
  q.bl.position = Vec2(x0, y0);
  q.br.position = Vec2(x1, y0);
  q.tl.position = Vec2(x0, y1);
  q.tr.position = Vec2(x1, y1);
  float tw = texture_ ? static_cast<float>(texture_->getPixelsWide()) : 1.f;
  float th = texture_ ? static_cast<float>(texture_->getPixelsHigh()) : 1.f;
  float x = rect_.origin.x, y = rect_.origin.y;
  if (!rotated_) {
    // Texture rows count down from the top while node y goes up, so the bottom corners take the
    // larger v.
    float l = x / tw, r = (x + w) / tw, t = y / th, b = (y + h) / th;
    q.bl.u = l; q.bl.v = b;
    q.br.u = r; q.br.v = b;
    q.tl.u = l; q.tl.v = t;
    q.tr.u = r; q.tr.v = t;
  } else {
    // Stored turned 90 degrees clockwise: the region is h wide and w high in the texture.
    float l = x / tw, r = (x + h) / tw, t = y / th, b = (y + w) / th;
    // The picture's top edge runs down the right side of the stored region, so both top corners
    // take u = r. A 30 by 20 frame at x 10 spans 10 to 30 across and 30 pixels down.
    q.tl.u = r; q.tl.v = t;
    q.tr.u = r; q.tr.v = b;
    q.bl.u = l; q.bl.v = t;
    q.br.u = l; q.br.v = b;
  }
  return q;
}

void Sprite::draw(Renderer* renderer, const Mat4& transform) {
  if (!renderer || !texture_ || rect_.size.width <= 0 || rect_.size.height <= 0) return;
  const uint8_t opacity = getDisplayedOpacity();
  // A fully transparent quad leaves every pixel as it was (premultiplied blending would still add).
  if (opacity == 0 && blend_ != BlendMode::Premultiplied) return;
  Quad q = computeLocalQuad();
  Color4B c(color_.r, color_.g, color_.b, opacity);
  for (QuadVertex* v : {&q.bl, &q.br, &q.tl, &q.tr}) {
    // The quad is a local copy, so the sprite's own geometry stays untransformed for the next
    // frame.
    v->position = transform.transformPoint(v->position);
    v->color = c;
  }
  renderer->addQuad(texture_, q, blend_);
}

SpriteBatchNode* SpriteBatchNode::create(const std::string& texturePath, int capacity) {
  auto* b = new SpriteBatchNode();
  b->texture_ = TextureCache::getInstance()->addImage(texturePath);
  if (b->texture_) b->texture_->retain();
  b->autorelease();
  return b;
}

SpriteBatchNode::~SpriteBatchNode() {
  if (texture_) texture_->release();
}

}  // namespace zd
