/*
 * Puts the position on the node before initObject builds the body, then leaves setType to change
 * nothing but the stored code and the picture.
 */
#include "Classes/AbilityItem.h"

#include "Classes/B2Adapter.h"

using namespace zd_phys;

AbilityItem* AbilityItem::create(b2World* world, const zd::Vec2& position) {
  auto* item = new AbilityItem();
  item->setPosition(position);
  item->setTag(ItemTag);
  if (!item->initObject(world, "item.png")) {
    return nullptr;  // already marked for deferred release by GameObject::initObject
  }
  return item;
}

bool AbilityItem::initObject(b2World* w, const std::string& frameName) {
  GameObject::initObject(w, frameName);
  buildBoxBody(b2_dynamicBody, ItemBit, ItemMask, 10);
  return true;
}

// A code without a case is still stored in type, while the sprite keeps its current picture.
void AbilityItem::setType(int code) {
  type = code;
  switch (code) {
    case AirJump: setSpriteFrame("item2.png"); break;
    case GravityFlip: setSpriteFrame("item3.png"); break;
    case Jet: setSpriteFrame("item6.png"); break;
    default: break;
  }
}
