#pragma once
// FatalObject: a deadly hazard placed by the map with its own endless frame animation, on a box
// body of category HazardBit that is either fixed (kind 7) or drifts at a constant velocity (kind 8).
#include <string>

#include "Classes/GameObject.h"

class FatalObject : public GameObject {
 public:
  // The object showing `frameName` at `position` (pixels); no body yet. Marked for deferred release.
  static FatalObject* create(b2World* world, const zd::Vec2& position, const std::string& frameName);

  // Stores the map kind it was deployed from.
  void setType(int kind);
  // Builds the body at the node's position: 1 static, 2 dynamic, 3 kinematic, otherwise static.
  void initb2Body(int bodyKind);
  // Plays the frames "<prefix><n>.png" for n = first..last, 0.15 s each, for ever.
  void setAnimation(const std::string& prefix, int first, int last);
  const char* getClassName() const override { return "FatalObject"; }

  // The map kind (StaticFatalObject or DynamicFatalObject).
  int type = 0;

 protected:
  FatalObject() = default;
};
