#pragma once

#include <string>

#include "core/sync/critical_object.h"

namespace kov::schema {

// Holds an object's own lock for a scope.
class ObjectLock {
 public:
  explicit ObjectLock(core::TCriticalObject& object) : object_(object) { object_.Lock(); }
  ~ObjectLock() { object_.UnLock(); }
  ObjectLock(const ObjectLock&) = delete;
  ObjectLock& operator=(const ObjectLock&) = delete;

 private:
  core::TCriticalObject& object_;
};

// A copy of a text taken under its owner's lock, and an assignment made
// under it.
inline std::string LockedCopy(core::TCriticalObject& owner, const std::string& text) {
  ObjectLock lock(owner);
  return text;
}
inline void LockedAssign(core::TCriticalObject& owner, std::string& text,
                         const std::string& value) {
  ObjectLock lock(owner);
  text = value;
}

}  // namespace kov::schema
