#pragma once
// Reference counting with deferred release. A factory returns an object marked for deferred
// release (autorelease): it survives until the end of the current frame unless something retains
// it (adding a node as a child retains it).
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zd {

class Ref {
 public:
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  virtual ~Ref();

  // Inline: the per-frame passes take and drop references around every node and action.
  void retain() { ++refCount_; }
  // Drops one reference; the object is deleted when none is left.
  void release() {
    assert(refCount_ > 0);
    if (--refCount_ == 0) delete this;
  }
  // Marks the object for one release at the end of the current frame. Returns this.
  Ref* autorelease();
  unsigned getReferenceCount() const { return refCount_; }

 protected:
  Ref() = default;

 private:
  unsigned refCount_ = 1;
};

// The pool of deferred releases, drained by the director at the end of every frame.
class AutoreleasePool {
 public:
  static AutoreleasePool* getInstance();
  void add(Ref* object) { objects_.push_back(object); }
  // Releases every object added so far (objects added while draining wait for the next drain).
  void drain();
  size_t size() const { return objects_.size(); }
  bool contains(const Ref* object) const;

 private:
  std::vector<Ref*> objects_;
};

// Retains a Ref for the life of a scope or member.
template <typename T>
class RefPtr {
 public:
  RefPtr() = default;
  RefPtr(T* p) : p_(p) { if (p_) p_->retain(); }
  RefPtr(const RefPtr& o) : p_(o.p_) { if (p_) p_->retain(); }
  RefPtr& operator=(const RefPtr& o) { reset(o.p_); return *this; }
  ~RefPtr() { if (p_) p_->release(); }
  void reset(T* p = nullptr) {
    if (p) p->retain();
    if (p_) p_->release();
    p_ = p;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace zd
