#include "appserver/main/kept_rights.h"

#include <optional>

#include "core/fn_access.h"
#include "core/objects/streamable.h"
#include "database/session.h"

namespace kov::appserver {

std::shared_ptr<core::TFunctionalAccessList> TKeptRights::CopyOf(
    const core::TFunctionalAccessList& rights) {
  std::shared_ptr<core::TFunctionalAccessList> copy = core::TFunctionalAccessList::Create();
  copy->SetCreatedAgainstUser(rights.CreatedAgainstUser());
  // The names, their order and the list's settings as they are; each right
  // its own, as a session may lower or raise its rights.
  static_cast<core::TStringList&>(*copy) = rights;
  for (int32_t i = 0; i < rights.Count(); ++i)
    if (const core::TFnAccess* access = rights.GetFnAccess(i))
      copy->PutObject(i, core::AsListObject(std::make_shared<core::TFnAccess>(*access)));
  return copy;
}

void TKeptRights::Give(database::TQ3Database& session, int32_t userID,
                       const std::string& fingerprint) {
  // A file that cannot be watched keeps nothing: the rights are read.
  std::optional<TDataVersionWatch::Stamp> before;
  try {
    before = commits_.Now();
  } catch (const std::exception&) {
  }
  if (before) {
    std::shared_ptr<const core::TFunctionalAccessList> rights;
    {
      platform::MutexLock guard(lock_);
      const auto it = kept_.find(userID);
      if (it != kept_.end() && it->second.fingerprint == fingerprint &&
          it->second.stamp == *before)
        rights = it->second.rights;
    }
    if (rights) {
      session.SetFunctionalAccessList(CopyOf(*rights));
      return;
    }
  }
  // Every function the database defines, at the values of the user's roles.
  std::shared_ptr<core::TFunctionalAccessList> rights = core::TFunctionalAccessList::Create();
  session.GetFunctionalAccess(*rights);
  session.SetFunctionalAccessList(rights);
  session.ModifyFunctionalAccess();
  // Only rights read whole, from a list (a schema without function
  // definitions gives all access instead), each statement on its own
  // snapshot taken after the first data version was read, with no commit
  // since, are what the file holds while its data version stays.
  if (!before || !session.FunctionalAccessReadWhole() || session.HasAllFunctionalAccess() ||
      session.GetInTransaction())
    return;
  try {
    if (!(commits_.Now() == *before)) return;
  } catch (const std::exception&) {
    return;
  }
  std::shared_ptr<const core::TFunctionalAccessList> kept = CopyOf(*rights);
  platform::MutexLock guard(lock_);
  kept_[userID] = Kept{fingerprint, *before, std::move(kept)};
}

}  // namespace kov::appserver
