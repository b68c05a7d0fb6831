#include "Classes/FatalObject.h"

#include <algorithm>
#include <vector>

#include "Classes/B2Adapter.h"
#include "engine/Action.h"
#include "engine/SpriteFrame.h"

using namespace zd_phys;

FatalObject* FatalObject::create(b2World* world, const zd::Vec2& position,
                                 const std::string& frameName) {
  auto* f = new FatalObject();
  f->setPosition(position);
  if (!f->GameObject::initObject(world, frameName)) {
    return nullptr;  // already marked for deferred release by GameObject::initObject
  }
  return f;
}

void FatalObject::setType(int kind) { type = kind; }

void FatalObject::initb2Body(int bodyKind) {
  b2BodyType bodyType = bodyKind == 2 ? b2_dynamicBody : bodyKind == 3 ? b2_kinematicBody : b2_staticBody;
  buildBoxBody(bodyType, HazardBit, FatalObjectMask, 0);
}

void FatalObject::setAnimation(const std::string& prefix, int first, int last) {
  // A frame range from the map is data: an absurdly long one is cut rather than walked.
  constexpr long long kMaxFrames = 256;
  std::vector<zd::SpriteFrame*> frames;
  const long long end = std::min<long long>(last, static_cast<long long>(first) + kMaxFrames - 1);
  for (long long n = first; n <= end; ++n) {
    if (zd::SpriteFrame* f = zd::SpriteFrameCache::getInstance()->getSpriteFrameByName(
            prefix + std::to_string(n) + ".png"))
      frames.push_back(f);
  }
  if (frames.empty()) return;  // nothing to play: the object keeps its frame
  runAction(zd::RepeatForever::create(
      zd::Animate::create(zd::Animation::createWithSpriteFrames(frames, 0.15f))));
}
