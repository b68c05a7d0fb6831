#pragma once
// AbilityItem: a pick-up that gives the character one ability. A small dynamic body that falls and
// rests on obstacles; the contact listener hands its type to the scene when the character eats it.
#include "Classes/GameObject.h"

class AbilityItem : public GameObject {
 public:
  // An item showing "item.png" at `position` (pixels), tagged ItemTag, with its body in `world`
  // (not owned). Marked for deferred release; the caller adds it to the scene.
  static AbilityItem* create(b2World* world, const zd::Vec2& position);

  // Sprite and body (box of the frame's size, category ItemBit, mask ItemMask).
  virtual bool initObject(b2World* world, const std::string& frameName);
  // Stores the Ability code and shows its picture; the body keeps the size of "item.png".
  void setType(int code);
  const char* getClassName() const override { return "AbilityItem"; }

  // The Ability code the item gives.
  int type = 0;

 protected:
  AbilityItem() = default;
};
