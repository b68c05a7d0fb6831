/*
 * Turns each new view position into a step dx and shifts the tile pairs of the active styles left
 * by a share of it. A load places its tiles at x with factor 1, so they come in at the speed of
 * the view; once the first tile's left edge passes 0, slower parallax factors take over. When
 * style 2 arrives this way, style 1 stops moving until it is loaded again.
 */
#include "Classes/BackgroundLayer.h"

#include "engine/Director.h"
#include "engine/Log.h"

BackgroundLayer* BackgroundLayer::create() {
  auto* layer = new BackgroundLayer();
  if (!layer->init()) {
    layer->release();
    return nullptr;
  }
  layer->autorelease();
  return layer;
}

BackgroundLayer::~BackgroundLayer() = default;

bool BackgroundLayer::init() {
  if (!Layer::init()) return false;
  zd::Director* director = zd::Director::getInstance();
  visibleSize = director->getVisibleSize();
  visibleOrigin = director->getVisibleOrigin();
  s1FarA = s1FarB = s1MidA = s1MidB = s1NearA = s1NearB = nullptr;
  s2A = s2B = nullptr;
  lastViewX = 0;
  s1BaseZOrder = 0;
  s2ZOrder = 3;
  mapS1offsetX = 0;
  isS1Active = false;
  isS2Active = false;
  return true;
}

namespace {
// Replaces `slot` (when set) with a new tile of `picture`, anchored bottom-left at (x, 0).
void replaceTile(zd::Layer* layer, zd::Sprite*& slot, const std::string& picture, float x, int z,
                 bool mirrored) {
  if (slot) layer->removeChild(slot, true);
  slot = zd::Sprite::create(picture);
  slot->setAnchorPoint(zd::Vec2(0, 0));
  slot->setFlippedX(mirrored);
  slot->setPosition(x, 0);
  layer->addChild(slot, z);
}

// Moves the pair left by factor * dx, then leapfrogs so the pair keeps covering the right side.
void movePair(zd::Sprite* a, zd::Sprite* b, float factor, float dx, float viewWidth) {
  if (!a || !b) return;
  a->setPositionX(a->getPositionX() - factor * dx);
  b->setPositionX(b->getPositionX() - factor * dx);
  const float wa = a->getContentSize().width;
  // When a's right edge is less than 1.5 view widths from the left, b goes directly behind it.
  // With a 640 view and 1000-pixel tiles the limit is -40, so a at -50 puts b at 950. Tiles
  // narrower than 1.5 views (960 here) could be moved while still covering the left side.
  if (a->getPositionX() < 1.5f * viewWidth - wa) b->setPositionX(a->getPositionX() + wa);
  const float wb = b->getContentSize().width;
  if (b->getPositionX() < 1.5f * viewWidth - wb) a->setPositionX(b->getPositionX() + wb);
}
}  // namespace

void BackgroundLayer::loadS1Background(float x, const std::string& far, const std::string& middle,
                                       const std::string& near) {
  isS1Active = true;
  x -= static_cast<float>(mapS1offsetX);
  zd::log("load map %s %s %s", far.c_str(), middle.c_str(), near.c_str());
  struct LayerSlots {
    const std::string* picture;
    zd::Sprite** a;
    zd::Sprite** b;
  };
  const LayerSlots layers[3] = {{&far, &s1FarA, &s1FarB},
                                {&middle, &s1MidA, &s1MidB},
                                {&near, &s1NearA, &s1NearB}};
  for (int i = 0; i < 3; ++i) {
    // Far is lowest and near highest. Mirroring the second tile makes equal picture edges meet at
    // both seams of the pair.
    const int z = s1BaseZOrder + i;
    replaceTile(this, *layers[i].a, *layers[i].picture, x, z, false);
    replaceTile(this, *layers[i].b, *layers[i].picture,
                x + (*layers[i].a)->getContentSize().width, z, true);
  }
  s1Factors[0] = s1Factors[1] = s1Factors[2] = 1.0f;
}

void BackgroundLayer::loadS2Background(float x, const std::string& picture) {
  isS2Active = true;
  s2Picture = picture;
  replaceTile(this, s2A, picture, x, s2ZOrder, false);
  replaceTile(this, s2B, picture, s2A->getPositionX() + s2A->getContentSize().width, s2ZOrder,
              false);
  s2Factor = 1.0f;
}

bool BackgroundLayer::isShowingS2(const std::string& picture) const {
  return isS2Active && s2ZOrder != -1 && s2A && s2Picture == picture;
}

void BackgroundLayer::setMapS1offsetX(int offset) { mapS1offsetX = offset; }

void BackgroundLayer::setViewPoint(const zd::Vec2& point) {
  const float dx = point.x - lastViewX;
  if (isS1Active) moveS1Background(dx);
  if (isS2Active) moveS2Background(dx);
  lastViewX = point.x;
}

void BackgroundLayer::moveS1Background(float dx) {
  if (!s1FarA) return;
  // A factor of exactly 1 marks tiles still arriving. Testing one is enough, as all three pairs
  // start at the same x and move alike until now; a dx of 10 then moves them 1, 2 and 3 pixels.
  if (s1FarA->getPositionX() < 0 && s1Factors[0] == 1.0f) {
    s1Factors[0] = 0.1f;
    s1Factors[1] = 0.2f;
    s1Factors[2] = 0.3f;
  }
  const float w = visibleSize.width;
  movePair(s1FarA, s1FarB, s1Factors[0], dx, w);
  movePair(s1MidA, s1MidB, s1Factors[1], dx, w);
  movePair(s1NearA, s1NearB, s1Factors[2], dx, w);
}

void BackgroundLayer::moveS2Background(float dx) {
  if (!s2A) return;
  if (s2A->getPositionX() < 0 && s2Factor == 1.0f) {
    s2Factor = 0.7f;
    isS1Active = false;
  }
  movePair(s2A, s2B, s2Factor, dx, visibleSize.width);
}

void BackgroundLayer::bringToFront(int which) {
  zd::log("bring to front %d", which);
  // Style 1 uses z 0 to 2, so -1 is behind it and 3 in front. The value is kept for later style-2
  // loads too.
  s2ZOrder = which == 1 ? -1 : 3;
  if (s2A) {
    s2A->setLocalZOrder(s2ZOrder);
    if (s2B) s2B->setLocalZOrder(s2ZOrder);
  }
}
