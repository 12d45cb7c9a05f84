#pragma once

// A database session's functional access for the user-rights tests, backed
// by the real functional-access list: all access, no list, or the keys
// granted, with an optional failure on one key and a record of the checks.
// It answers as the session's check is documented to (IFunctionalAccess).

#include <memory>
#include <string>
#include <vector>

#include "core/fn_access.h"
#include "core/text/ascii_case.h"
#include "platform/exception.h"
#include "security/user_security.h"

namespace kov::security::test {

class FakeFunctionalAccess : public IFunctionalAccess {
 public:
  // Without a list the session reaches everything, as one with all access.
  bool allAccess = false;
  std::shared_ptr<core::TFunctionalAccessList> list = core::TFunctionalAccessList::Create();
  std::string failOnKey;           // the check of this key raises "connection lost"
  std::vector<std::string> calls;  // "key=required@product"

  void Grant(const std::string& key, const std::string& acceptable, const std::string& value,
             bool disabled = false) {
    auto right = std::make_shared<core::TFnAccess>();
    right->AcceptableValues().SetCommaText(acceptable);
    right->SetDefaultAccessValue(value);
    right->SetDisabled(disabled);
    list->AddFnAccess(key, right);
  }

  bool HasRequiredFunctionalAccess(const std::string& Key, const std::string& Required,
                                   int32_t ProductNumber, bool Default) override {
    calls.push_back(Key + "=" + Required + "@" + std::to_string(ProductNumber));
    if (!failOnKey.empty() && Key == failOnKey) throw Exception("connection lost");
    if (allAccess || !list) return true;
    if (list->HasRequiredFunctionalAccess(Key, Required, ProductNumber, Default)) return true;
    // A "mod" key whose value is "Full" reaches every value.
    const core::TFnAccess* right = list->GetFnAccess(Key);
    return right != nullptr && !right->Disabled() && core::SameText(Key.substr(0, 3), "mod") &&
           core::SameText(right->GetAccessValue(), "Full");
  }
};

}  // namespace kov::security::test
