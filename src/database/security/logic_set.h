#pragma once

// The logic set: a map from an action key ("BKG.Update", "TBooking.Update",
// "Reports.BKG", "Skills.Visible") to the security logic text that guards
// the action, built once per session for the session's user from the
// schema's table logic and the security tables. Keys are compared exactly:
// "BKG.update" does not guard "BKG.Update".
//
// Not thread-safe: a session and its logic set are used by one thread at a
// time. A set belongs to one user's session and is never handed to another.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/callback.h"

namespace kov::database {

class TRecordSecurityHost;

enum Tcombinationsetting { csoverride, csand, csor };

class ILogicStringsSet {
 public:
  virtual ~ILogicStringsSet() = default;
  // Stores Logic under Action. An entry with a non-empty text is combined:
  // csand gives "_AndLogic(" + Logic + "," + existing + ")", csor the same
  // with "_OrLogic(", csoverride Logic alone. An absent or empty entry
  // takes Logic unchanged.
  virtual void SetLogicString(const std::string& Action, const std::string& Logic,
                              Tcombinationsetting CombineWithExisting) = 0;
  // The stored text (an empty one too), or Default when Action has none.
  virtual std::string GetLogic(const std::string& Action, const std::string& Default) const = 0;
  virtual bool HasLogic(const std::string& Action) const = 0;
};

class TLogicStringsSet : public ILogicStringsSet {
 public:
  void SetLogicString(const std::string& Action, const std::string& Logic,
                      Tcombinationsetting CombineWithExisting) override;
  std::string GetLogic(const std::string& Action, const std::string& Default) const override;
  bool HasLogic(const std::string& Action) const override;

 private:
  std::map<std::string, std::string> fActionLogicMap;
};

// Second when First is empty, First when Second is, else
// "( First ) AND ( Second )".
std::string AndLogicStr(const std::string& First, const std::string& Second);

// Builds a new logic set for the host's user: the table logic of every
// table of the schema, the report logic of TLS (role groups, then direct
// roles, whose first row of a table replaces the groups'), the entity logic
// of EVL and the skill-view logic of SKS and SFT (direct roles, then role
// groups; several rules for one key are joined with "_AndLogic"). Failures
// of the report reads are swallowed; failures of the entity and skill-view
// reads (such as a missing EVL, SKS or SFT) reach the caller.
std::shared_ptr<ILogicStringsSet> InternalCreateLogicSet(TRecordSecurityHost& Host);

// The session's logic set: built on the first request, then kept for the
// life of the session (also when the user changes by delegation). A failed
// build leaves it empty, so the next request tries again.
class TSessionLogicSet {
 public:
  using TBuilder = Callback<std::shared_ptr<ILogicStringsSet>()>;
  std::shared_ptr<ILogicStringsSet> GetLogicSet(const TBuilder& InternalCreateLogicSet);
  bool Built() const { return fLogicStrings != nullptr; }

 private:
  std::shared_ptr<ILogicStringsSet> fLogicStrings;
};

}  // namespace kov::database
