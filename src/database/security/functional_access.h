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
#include <vector>

#include "core/variant/variant.h"
#include "platform/callback.h"

namespace kov::core {
class TFunctionalAccessList;
}
namespace kov::schema {
class TTableStructure;
}
namespace kov::sql {
class TQ3Database;
class Tq3SQL;
}  // namespace kov::sql

namespace kov::database {

// The logon of the user whose roles every user holds as well.
inline constexpr char DefaultLogon[] = "Default";

// The values of one result row: the SQL object's select fields in order.
using TRowValues = std::vector<core::Variant>;

// What the rights readers need of the session beyond its SQL objects: every
// row of a query.
class TRowReader {
 public:
  virtual ~TRowReader() = default;
  // Opens the SQL object's query uni-directionally and not live, through a
  // query from the session's cache, and hands Row each row in the order the
  // database returns them; the query goes back to the cache on every path.
  // Errors reach the caller.
  virtual void ForEachRow(sql::Tq3SQL& SqlObject, const Callback<void(const TRowValues&)>& Row) = 0;
};

// Applies the values of the user's roles (held directly, through role
// groups, or lent by the default user) to the functions List already holds.
// Rows come in the database's order; a failure of either read is swallowed,
// keeping what was applied before it, and answered as false.
bool AddSecurityToFunctionalAccess(TRowReader& Rows, sql::TQ3Database& DB,
                                   const schema::TTableStructure* Structure, int32_t UserID,
                                   core::TFunctionalAccessList& List);

class TSessionFunctionalAccess {
 public:
  TSessionFunctionalAccess();
  ~TSessionFunctionalAccess();

  // The user's rights; may be absent. Shared with a schema that holds them.
  const std::shared_ptr<core::TFunctionalAccessList>& FunctionalAccessList() const { return fList; }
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
  std::string GetFunctionalAccessString(const std::string& FunctionString, int32_t ProductID) const;
  // True when there is no list (a caller that then checks is refused by the
  // check) or the list holds the function.
  bool FunctionalAccessExists(const std::string& FunctionString) const;

  // Adds to List, from the table FNV, every function it does not hold yet,
  // with its acceptable values and its default value; without a table FNV
  // the session has all access instead. A failure while reading is
  // swallowed, keeping the functions added before it.
  void GetFunctionalAccess(TRowReader& Rows, sql::TQ3Database& DB,
                           const schema::TTableStructure* Structure,
                           core::TFunctionalAccessList& List);
  // With a list, applies the values of the user's roles to it.
  void ModifyFunctionalAccess(TRowReader& Rows, sql::TQ3Database& DB,
                              const schema::TTableStructure* Structure, int32_t UserID);
  // False once a read of the rights failed (and was swallowed).
  bool ReadWhole() const { return fReadWhole; }

 private:
  std::shared_ptr<core::TFunctionalAccessList> fList;
  bool fHasAll = false;
  bool fReadWhole = true;
};

}  // namespace kov::database
