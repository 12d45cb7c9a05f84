#pragma once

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

}  // namespace kov::schema
