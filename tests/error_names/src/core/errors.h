#pragma once

#include "platform/exception.h"

namespace kov::core {

// Named: passes.
class ENamed : public ::kov::Exception {
 public:
  KOV_ERROR_NAME("ENamed")
  using Exception::Exception;
};

// Derived from a named error without a name of its own: refused.
class EDerivedUnnamed final
    : public ENamed {
 public:
  using ENamed::ENamed;
};

// Not an error at all: passes.
class TPlain : public TBase {};

// Named inside a macro: passes.
#define KOV_TEST_ERROR(Name)             \
  class Name : public kov::Exception {   \
   public:                               \
    KOV_ERROR_NAME(#Name)                \
    using Exception::Exception;          \
  };

}  // namespace kov::core
