/*
 * Moves a session's identity to a resource its originator may act for, using one inner-joined
 * lookup of DELEGATES and RES. The condition names both the originator and the requested resource,
 * so Identity changes only when that exact pair is listed; otherwise its fields stay as they are
 * and the callback still runs.
 */
#include "database/security/delegation.h"

#include <memory>
#include <optional>
#include <string>

#include "database/security/record_security_columns.h"
#include "database/security/record_security_host.h"
#include "database/schema_load/schema_lookup.h"
#include "database/security/user_identity.h"
#include "sql/database.h"
#include "sql/sql_object.h"

namespace kov::database {

void SetDelegate(TRecordSecurityHost& Host, TSessionIdentity& Identity, int32_t DelegateID,
                 const Callback<void()>& RecreateFunctionalAccess) {
  if (!TableExists(Host.SecurityStructure(), "DELEGATES")) return;
  const std::unique_ptr<sql::Tq3SQL> sqlObject = Host.SecuritySession().GetSQLObject();
  sqlObject->AddSQLTable("DELEGATES", "DELEGATES");
  sqlObject->AddSQLTable("RES", "RES");
  sqlObject->AddSQLField("RES", "RES_USR_ID");
  sqlObject->AddSQLJoin("DELEGATES", "DELEGATEFORID", "RES", "RES_ID", sql::sjInner);
  sqlObject->SetCondition("ORIGINATORID = " + std::to_string(Identity.OriginatorID) +
                          " and DELEGATEFORID = " + std::to_string(DelegateID));
  if (const std::optional<TRowValues> row = FirstRowOf(Host.SecurityRows(), *sqlObject)) {
    Identity.ResID = DelegateID;
    // With Identity.UserID 7 and RES_USR_ID 0, UserID stays 7 and is copied to DelegateAsUserID
    // below.
    const int32_t userID = row->empty() ? 0 : RowInt(row->front());
    if (userID > 0) Identity.UserID = userID;
    Identity.DelegateAsID = Identity.ResID;
    Identity.DelegateAsUserID = Identity.UserID;
  }
  InvokeIfSet(RecreateFunctionalAccess);
}

}  // namespace kov::database
