/*
 * Answers rights questions from a shared rights list and an all-access flag. The checks that find
 * no list settle the answer here; otherwise the list decides.
 */
#include "database/functional_access.h"

#include "core/fn_access.h"

namespace kov::database {

TSessionFunctionalAccess::TSessionFunctionalAccess() = default;
TSessionFunctionalAccess::~TSessionFunctionalAccess() = default;

void TSessionFunctionalAccess::SetFunctionalAccessList(
    std::shared_ptr<core::TFunctionalAccessList> List) {
  fList = std::move(List);
}

bool TSessionFunctionalAccess::HasRequiredFunctionalAccess(const std::string& FunctionString,
                                                           const std::string& Required,
                                                           int32_t ProductID,
                                                           bool Default) const {
  // The flag comes before the list test, so a session with all access passes even when no list was
  // set.
  if (fHasAll) return true;
  if (!fList) return false;
  return fList->HasRequiredFunctionalAccess(FunctionString, Required, ProductID, Default);
}

std::string TSessionFunctionalAccess::GetFunctionalAccessString(const std::string& FunctionString,
                                                                int32_t) const {
  // The all-access flag plays no part here: such a session without a list still gets an empty
  // string.
  return fList ? fList->GetAccessValue(FunctionString) : std::string();
}

bool TSessionFunctionalAccess::FunctionalAccessExists(const std::string& FunctionString) const {
  return !fList || fList->GetFnAccess(FunctionString) != nullptr;
}

}  // namespace kov::database
