#pragma once

// The dynamic type of the object a pointer (raw or smart) points to, for
// tests that check which class a factory made: typeid(*p) on a smart
// pointer calls its operator*, an expression typeid evaluates, which clang
// warns of.

#include <typeinfo>

namespace kov::test_support {

template <class Pointer>
const std::type_info& TypeOfPointee(const Pointer& pointer) {
  const auto& object = *pointer;
  return typeid(object);
}

}  // namespace kov::test_support
