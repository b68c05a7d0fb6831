#include "engine/Ref.h"

#include <algorithm>
#include <cassert>

namespace zd {

Ref::~Ref() = default;

void Ref::retain() { ++refCount_; }

void Ref::release() {
  assert(refCount_ > 0);
  if (--refCount_ == 0) delete this;
}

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
}

bool AutoreleasePool::contains(const Ref* object) const {
  return std::find(objects_.begin(), objects_.end(), object) != objects_.end();
}

}  // namespace zd
