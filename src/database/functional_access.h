#pragma once

// The session's answers about the user's functional access: the rights to
// functions of the product, each an ordered list of acceptable values (lowest
// first) and the user's current value.
//
// A session without a rights list grants nothing: a missing list means the
// rights were never read or were lost, and answering "yes" to every function
// then would hand every right to a user who may hold none. Only the explicit
// all-access flag grants everything.

#include <cstdint>
#include <memory>
#include <string>

namespace kov::core {
class TFunctionalAccessList;
}

namespace kov::database {

class TSessionFunctionalAccess {
 public:
  TSessionFunctionalAccess();
  ~TSessionFunctionalAccess();

  // The user's rights; may be absent. Shared with a schema that holds them.
  const std::shared_ptr<core::TFunctionalAccessList>& FunctionalAccessList() const {
    return fList;
  }
  void SetFunctionalAccessList(std::shared_ptr<core::TFunctionalAccessList> List);

  // Once set, every check succeeds for the life of the session.
  bool HasAllFunctionalAccess() const { return fHasAll; }
  void SetHasAllFunctionalAccess() { fHasAll = true; }

  // True with all access; false without a list; otherwise the list decides:
  // Default for a function it does not hold, else whether Required is an
  // acceptable value at or below the user's current value and the function
  // is enabled. ProductID does not change the answer.
  bool HasRequiredFunctionalAccess(const std::string& FunctionString, const std::string& Required,
                                   int32_t ProductID, bool Default) const;
  // The user's current value; empty without a list or for a function the
  // list does not hold.
  std::string GetFunctionalAccessString(const std::string& FunctionString,
                                        int32_t ProductID) const;
  // True when there is no list (a caller that then checks is refused by the
  // check) or the list holds the function.
  bool FunctionalAccessExists(const std::string& FunctionString) const;

 private:
  std::shared_ptr<core::TFunctionalAccessList> fList;
  bool fHasAll = false;
};

}  // namespace kov::database
