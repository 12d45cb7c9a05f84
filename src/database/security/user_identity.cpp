/*
 * Turns a logon name into the user and resource a session acts for, by running small generated
 * queries on the host's session and reading their first row. LookupUserID drives the search
 * through USR, RES and RESRES and writes what it finds into the caller's TSessionIdentity along
 * the way, with -1 meaning not found. LookupResID builds on the ResID or UserID held in that
 * identity, so it belongs after the user lookup. The lookups only answer -1 for an unknown name;
 * RequireKnownUser turns that into a refusal.
 */
#include "database/security/user_identity.h"

#include <climits>
#include <memory>
#include <optional>

#include "core/ini/ini_file.h"
#include "core/log/core_log.h"
#include "core/text/ascii_case.h"
#include "core/variant/variant_text.h"
#include "database/security/functional_access.h"
#include "database/security/record_security_columns.h"
#include "database/security/record_security_host.h"
#include "database/schema_load/schema_lookup.h"
#include "sql/database.h"
#include "sql/sql_object.h"

namespace kov::database {

namespace {

// A row found by its logon column compared, upper-cased on both sides,
// with the bound name: the key column and the user column.
std::optional<TRowValues> FindByLogon(TRecordSecurityHost& Host, const std::string& Table,
                                      const std::string& LogonColumn, const std::string& KeyColumn,
                                      const std::string& UserColumn, const std::string& Name) {
  const std::unique_ptr<sql::Tq3SQL> sqlObject = Host.SecuritySession().GetSQLObject();
  sqlObject->AddSQLTable(Table, Table);
  // Callers read the row by position: the key must stay field 0 and the user column field 1.
  sqlObject->AddSQLField(Table, KeyColumn);
  sqlObject->AddSQLField(Table, UserColumn);
  const std::string param =
      sqlObject->AddParameter("plogon", core::Variant(Name), core::ftWideString);
  sqlObject->SetCondition(sqlObject->UppercaseSQL(LogonColumn) + " = " +
                          sqlObject->UppercaseSQL(param));
  return FirstRowOf(Host.SecurityRows(), *sqlObject);
}

// Null and unset both count as no value, so a user row without a resource leaves ResID at -1.
bool HasValue(const core::Variant& Value) { return !Value.IsNull() && !Value.IsEmpty(); }

// RES or RESRES: a resource carrying the logon gives its user unless its
// user column holds 0.
int32_t FindResourceLogon(TRecordSecurityHost& Host, TSessionIdentity& Identity,
                          const std::string& Table, const std::string& KeyColumn,
                          const std::string& Name) {
  // The logon column is optional in both tables. Querying it where it is absent would fail the
  // whole lookup, while -1 lets the search go on.
  if (!FieldExists(Host.SecurityStructure(), Table, "RES_USRLOGON")) return -1;
  const std::optional<TRowValues> row =
      FindByLogon(Host, Table, "RES_USRLOGON", KeyColumn, "RES_USR_ID", Name);
  if (!row) return -1;
  const int32_t resID = RowInt(row->at(0));
  const int32_t userID = RowInt(row->at(1));
  Identity.UserTbl = Table;
  Identity.UserTblID = resID;
  // The table and key are recorded before this test. A row with key 57 and user 0 leaves UserTbl
  // and UserTblID 57 behind, yet ResID stays untouched and the answer is -1, so the search
  // continues.
  if (userID == 0) return -1;
  Identity.ResID = resID;
  return userID;
}

int32_t FindUser(TRecordSecurityHost& Host, TSessionIdentity& Identity, const std::string& Name) {
  // A match in USR ends the search, so a resource carrying the same logon is not consulted.
  if (const std::optional<TRowValues> row =
          FindByLogon(Host, "USR", "USR_LOGON", "USR_ID", "USR_RES_ID", Name)) {
    const int32_t userID = RowInt(row->at(0));
    if (HasValue(row->at(1))) Identity.ResID = RowInt(row->at(1));
    Identity.UserTbl = "USR";
    Identity.UserTblID = userID;
    return userID;
  }
  const int32_t fromRes = FindResourceLogon(Host, Identity, "RES", "RES_ID", Name);
  if (fromRes != -1) return fromRes;
  return FindResourceLogon(Host, Identity, "RESRES", "ID", Name);
}

int32_t DefaultUser(TRecordSecurityHost& Host, TSessionIdentity& Identity) {
  const std::unique_ptr<sql::Tq3SQL> sqlObject = Host.SecuritySession().GetSQLObject();
  sqlObject->AddSQLTable("USR", "USR");
  sqlObject->AddSQLField("USR", "USR_ID");
  // ResID is not set on this path; LookupResID can still read it from the default user's row.
  sqlObject->SetCondition("USR_LOGON = " + sqlObject->SQLString(DefaultLogon));
  const std::optional<TRowValues> row = FirstRowOf(Host.SecurityRows(), *sqlObject);
  if (!row) return -1;
  const int32_t userID = RowInt(row->at(0));
  Identity.UserTbl = "USR";
  Identity.UserTblID = userID;
  return userID;
}

}  // namespace

TIdentitySettings ReadIdentitySettings(core::TCustomIniFile& Ini) {
  TIdentitySettings settings;
  settings.DropDomainString = Ini.ReadBool("GLOBAL", "DropDomainString", true);
  settings.AllowDefaultLogon = Ini.ReadBool("GLOBAL", "AllowDefaultLogon", false);
  return settings;
}

int32_t LookupUserID(TRecordSecurityHost& Host, TSessionIdentity& Identity,
                     const TIdentitySettings& Settings) {
  if (!TableExists(Host.SecurityStructure(), "USR")) return -1;
  std::string name = core::UpperAscii(Identity.NetworkLogon);
  int32_t result = -1;
  // An empty name would match a user row without a logon.
  while (result == -1 && !name.empty()) {
    result = FindUser(Host, Identity, name);
    if (result != -1) break;
    const size_t slash = name.find('\\');
    if (!Settings.DropDomainString || slash == std::string::npos) break;
    // Each pass drops one leading part, so "A\B\C" is tried whole, then as "B\C", then as "C". A
    // name ending in a backslash becomes empty and stops the loop.
    name.erase(0, slash + 1);
  }
  // This comes last so that a real match wins. An empty logon skips the loop and can still reach
  // the default user here.
  if (result == -1 && Settings.AllowDefaultLogon) result = DefaultUser(Host, Identity);
  return result;
}

int32_t LookupResID(TRecordSecurityHost& Host, const TSessionIdentity& Identity) {
  int32_t result = Identity.ResID;
  if (result != -1 || Identity.UserID == -1 || !TableExists(Host.SecurityStructure(), "USR"))
    return result;
  try {
    const std::unique_ptr<sql::Tq3SQL> sqlObject = Host.SecuritySession().GetSQLObject();
    sqlObject->AddSQLTable("USR", "USR");
    sqlObject->AddSQLField("USR", "USR_RES_ID");
    sqlObject->SetCondition("USR_ID = " + std::to_string(Identity.UserID));
    const std::optional<TRowValues> row = FirstRowOf(Host.SecurityRows(), *sqlObject);
    // The result is assigned only once the row is read, so a failure on the way still answers -1.
    if (row && HasValue(row->at(0))) result = RowInt(row->at(0));
  } catch (const std::exception& e) {
    core::Log(std::string("The user's resource could not be read: ") + e.what());
  }
  return result;
}

int32_t GetCacheID(TRecordSecurityHost& Host) {
  if (!TableExists(Host.SecurityStructure(), "CDE")) return 0;
  const std::unique_ptr<sql::Tq3SQL> sqlObject = Host.SecuritySession().GetSQLObject();
  sqlObject->AddSQLTable("CDE", "CDE");
  sqlObject->AddSQLField("CDE", "CDE_VAL");
  sqlObject->SetCondition(sqlObject->UppercaseSQL("CDE_CAT") + " = 'CCH' and " +
                          sqlObject->UppercaseSQL("CDE_CODE") + " = 'ID'");
  const std::optional<TRowValues> row = FirstRowOf(Host.SecurityRows(), *sqlObject);
  if (!row || row->empty() || !HasValue(row->front())) return 0;
  int64_t value = 0;
  // The range is checked before narrowing: 2147483648 answers 0 instead of wrapping to a negative
  // identity.
  if (core::ParseVariantInteger(core::VarToStr(row->front()), value) != core::TextNumber::Ok ||
      value < INT32_MIN || value > INT32_MAX)
    return 0;
  return static_cast<int32_t>(value);
}

void RequireKnownUser(const TSessionIdentity& Identity) {
  // Only -1 is refused; the server's own ID, -2, passes.
  if (Identity.UserID == -1)
    // The name is left out: the refusal must not tell which names exist.
    throw EUnknownLogon("Logon refused: unknown user");
}

}  // namespace kov::database
