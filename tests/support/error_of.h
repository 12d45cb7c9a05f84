#pragma once

// The message of the error an action raises, for tests that check wording.

#include <string>
#include <utility>

#include "platform/exception.h"

namespace kov::test_support {

// What ErrorOf answers when the action raised nothing.
inline constexpr const char* kNoError = "no error";

namespace detail {

template <class F>
std::string ErrorOfAny(F& f) {
  f();
  return kNoError;
}

template <class E, class... Rest, class F>
std::string ErrorOfAny(F& f) {
  try {
    return ErrorOfAny<Rest...>(f);
  } catch (const E& e) {
    if constexpr (requires { e.Message(); }) {
      return e.Message();
    } else {
      return e.what();
    }
  }
}

}  // namespace detail

// Runs f and answers the message of the error it raised, when that error is
// one of the classes listed (kov::Exception when none is); kNoError when it
// raised nothing. An error of any other class passes through, so the test
// fails on it.
template <class... E, class F>
std::string ErrorOf(F&& f) {
  if constexpr (sizeof...(E) == 0) {
    return detail::ErrorOfAny<kov::Exception>(f);
  } else {
    return detail::ErrorOfAny<E...>(f);
  }
}

}  // namespace kov::test_support
