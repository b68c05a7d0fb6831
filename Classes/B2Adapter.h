#pragma once
// The one place the game touches the parts of the Box2D API that changed between 2.3 and 2.4:
// body user data (a uintptr_t field in 2.4) and the world's debug drawing (DebugDraw in 2.4).
#include <box2d/box2d.h>

#include <cstdint>

#include "engine/Node.h"

namespace b2a {

// Sets the node that shows a body on its definition, before CreateBody. The node is not owned.
inline void setUserNode(b2BodyDef& def, zd::Node* node) {
  def.userData.pointer = reinterpret_cast<uintptr_t>(node);
}

// The node that shows the body, or null (obstacles and spikes have none).
inline zd::Node* userNode(const b2Body* body) {
  return body ? reinterpret_cast<zd::Node*>(const_cast<b2Body*>(body)->GetUserData().pointer)
              : nullptr;
}

// Draws the world through the debug drawer installed on it (none: nothing).
inline void drawDebugData(b2World* world) {
  if (world) world->DebugDraw();
}

}  // namespace b2a
