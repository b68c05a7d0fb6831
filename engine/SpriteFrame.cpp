/*
 * Keeps sprite frames by name and fills the table from sheet descriptions. Loading parses the
 * description, fetches its texture, then wraps each entry in a frame and registers it. The cache
 * holds a reference on each stored frame, and a frame holds one on its texture, so a texture lives
 * at least as long as the frames cut from it.
 */
#include "engine/SpriteFrame.h"

#include "engine/Log.h"
#include "engine/SpriteSheetInfo.h"
#include "engine/Texture2D.h"

namespace zd {

SpriteFrame* SpriteFrame::create(Texture2D* texture, const Rect& rect, bool rotated,
                                 const Vec2& offset, const Size& originalSize) {
  auto* f = new SpriteFrame();
  f->texture_ = texture;
  if (texture) texture->retain();
  f->rect_ = rect;
  f->rotated_ = rotated;
  f->offset_ = offset;
  f->originalSize_ = originalSize;
  f->autorelease();
  return f;
}

SpriteFrame::~SpriteFrame() {
  if (texture_) texture_->release();
}

SpriteFrameCache* SpriteFrameCache::getInstance() {
  static SpriteFrameCache cache;
  return &cache;
}

bool SpriteFrameCache::addSpriteFramesWithFile(const std::string& plistPath) {
  SpriteSheetInfo info;
  if (!SpriteSheetInfo::parseFile(plistPath, info)) return false;
  Texture2D* texture = TextureCache::getInstance()->addImage(info.textureFile);
  // Checked before the loop, so a sheet without its texture adds no frames and replaces none.
  if (!texture) {
    engineLog("%s: texture '%s' cannot be loaded", plistPath.c_str(), info.textureFile.c_str());
    return false;
  }
  for (const SpriteFrameInfo& f : info.frames) {
    addSpriteFrame(SpriteFrame::create(texture, f.rect, f.rotated, f.offset, f.sourceSize), f.name);
  }
  return true;
}

void SpriteFrameCache::addSpriteFrame(SpriteFrame* frame, const std::string& name) {
  if (!frame) return;
  // Retained before the entry of that name is released, so adding the same frame again cannot free
  // it.
  frame->retain();
  auto it = frames_.find(name);
  if (it != frames_.end()) it->second->release();
  frames_[name] = frame;
}

SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name) {
  auto it = frames_.find(name);
  // No reference is added for the caller, who must retain the frame to keep it past its removal or
  // replacement here.
  if (it != frames_.end()) return it->second;
  // Indexing creates a false entry for a new name, so the first miss gets through and later ones
  // stay quiet until removeAll.
  if (!reportedMissing_[name]) {
    reportedMissing_[name] = true;
    engineLog("sprite frame '%s' not found", name.c_str());
  }
  return nullptr;
}

void SpriteFrameCache::removeAll() {
  for (auto& kv : frames_) kv.second->release();
  frames_.clear();
  reportedMissing_.clear();
}

}  // namespace zd
