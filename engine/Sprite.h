#pragma once
// A textured rectangle: a picture file or a sprite frame of a sheet. Its content size is the
// frame's untrimmed size. A sprite whose picture or frame is missing is still a valid, empty node.
#include <string>

#include "engine/Node.h"
#include "engine/Renderer.h"

namespace zd {

class SpriteFrame;
class Texture2D;

class Sprite : public Node {
 public:
  static Sprite* create();
  // The picture file `path` (asset path), whole.
  static Sprite* create(const std::string& path);
  // The frame `name` of the sprite-frame cache.
  static Sprite* createWithSpriteFrameName(const std::string& name);
  static Sprite* createWithSpriteFrame(SpriteFrame* frame);
  ~Sprite() override;

  // Shows another frame; the content size becomes the frame's untrimmed size.
  void setSpriteFrame(SpriteFrame* frame);
  // Looks the frame up by name; a missing name leaves the sprite as it is (logged by the cache).
  void setSpriteFrame(const std::string& name);
  SpriteFrame* getSpriteFrame() const { return frame_; }
  // True when the sprite shows `frame` now.
  bool isFrameDisplayed(SpriteFrame* frame) const { return frame_ == frame; }
  void setTexture(Texture2D* texture);
  Texture2D* getTexture() const { return texture_; }

  void setFlippedX(bool f) { flippedX_ = f; }
  void setFlippedY(bool f) { flippedY_ = f; }
  bool isFlippedX() const { return flippedX_; }
  bool isFlippedY() const { return flippedY_; }
  void setBlendMode(BlendMode b) { blend_ = b; }

  // The quad of this sprite in its own coordinates (white, opaque); used by draw and by tests.
  Quad computeLocalQuad() const;
  void draw(Renderer* renderer, const Mat4& transform) override;
  const char* getClassName() const override { return "Sprite"; }

 protected:
  Sprite() = default;

  SpriteFrame* frame_ = nullptr;
  Texture2D* texture_ = nullptr;
  Rect rect_;  // in texture pixels
  bool rotated_ = false;
  Vec2 offset_;
  bool flippedX_ = false, flippedY_ = false;
  BlendMode blend_ = BlendMode::Alpha;
};

// A node that would batch the sprites of one texture; the GL renderer batches any consecutive
// quads of a texture already, so this is a plain container.
class SpriteBatchNode : public Node {
 public:
  static SpriteBatchNode* create(const std::string& texturePath, int capacity = 29);
  Texture2D* getTexture() const { return texture_; }
  ~SpriteBatchNode() override;
  const char* getClassName() const override { return "SpriteBatchNode"; }

 private:
  SpriteBatchNode() = default;
  Texture2D* texture_ = nullptr;
};

}  // namespace zd
