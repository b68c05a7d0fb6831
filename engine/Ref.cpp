#include "engine/Ref.h"

#include <algorithm>

namespace zd {

Ref::~Ref() = default;

Ref* Ref::autorelease() {
  AutoreleasePool::getInstance()->add(this);
  return this;
}

AutoreleasePool* AutoreleasePool::getInstance() {
  static AutoreleasePool pool;
  return &pool;
}

void AutoreleasePool::drain() {
  std::vector<Ref*> objects;
  objects.swap(objects_);
  for (Ref* o : objects) o->release();
  // Hand the emptied list back when nothing was added meanwhile: a frame then appends into
  // capacity it already has instead of allocating anew.
  objects.clear();
  if (objects_.empty()) objects_.swap(objects);
}

bool AutoreleasePool::contains(const Ref* object) const {
  return std::find(objects_.begin(), objects_.end(), object) != objects_.end();
}

}  // namespace zd
