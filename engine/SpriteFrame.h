#pragma once
// A named region of a sprite sheet: the trimmed rectangle in the texture and the untrimmed size.
#include <map>
#include <string>

#include "engine/Ref.h"
#include "engine/Types.h"

namespace zd {

class Texture2D;

class SpriteFrame : public Ref {
 public:
  // `rect` in texture pixels (top-left origin, unrotated size); `offset` of the trimmed rect's
  // centre from the untrimmed centre (y up); `originalSize` the untrimmed size. Retains texture.
  static SpriteFrame* create(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                             const Size& originalSize);
  ~SpriteFrame() override;
  Texture2D* getTexture() const { return texture_; }
  const Rect& getRect() const { return rect_; }
  bool isRotated() const { return rotated_; }
  const Vec2& getOffset() const { return offset_; }
  const Size& getOriginalSize() const { return originalSize_; }

 private:
  SpriteFrame() = default;
  Texture2D* texture_ = nullptr;
  Rect rect_;
  bool rotated_ = false;
  Vec2 offset_;
  Size originalSize_;
};

// All sprite frames by name, loaded from sprite-sheet descriptions.
class SpriteFrameCache {
 public:
  static SpriteFrameCache* getInstance();
  ~SpriteFrameCache() { removeAll(); }
  // Adds the frames of the sheet description `plistPath` (its texture loaded too). Returns false
  // (logged) when the sheet or its texture cannot be read. Frames already present are replaced.
  bool addSpriteFramesWithFile(const std::string& plistPath);
  // The frame, or null; a missing name is logged once.
  SpriteFrame* getSpriteFrameByName(const std::string& name);
  bool hasSpriteFrame(const std::string& name) const { return frames_.count(name) != 0; }
  void addSpriteFrame(SpriteFrame* frame, const std::string& name);
  void removeAll();
  size_t size() const { return frames_.size(); }

 private:
  std::map<std::string, SpriteFrame*> frames_;
  std::map<std::string, bool> reportedMissing_;
};

}  // namespace zd
