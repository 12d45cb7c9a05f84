#pragma once

// A user's functional access with some keys answered otherwise, for the
// booking data suites that give a user a right the demonstration roles do
// not (or take one away).

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "security/user_security.h"

namespace kov::bookingdata::testing {

// The session's functional access with some keys answered otherwise: a key
// listed here reaches exactly its listed value (an empty value reaches
// none), every other key is the session's answer.
class TOverriddenRights : public security::IFunctionalAccess {
 public:
  TOverriddenRights(security::IFunctionalAccess& ASession,
                    std::map<std::string, std::string> AOverrides)
      : session_(ASession), overrides_(std::move(AOverrides)) {}
  bool HasRequiredFunctionalAccess(const std::string& Key, const std::string& Required,
                                   int32_t ProductNumber, bool Default) override {
    auto found = overrides_.find(Key);
    if (found != overrides_.end()) return found->second == Required;
    return session_.HasRequiredFunctionalAccess(Key, Required, ProductNumber, Default);
  }

 private:
  security::IFunctionalAccess& session_;
  std::map<std::string, std::string> overrides_;
};

}  // namespace kov::bookingdata::testing
