// The reads that complete a session's gateway after log-on (the number
// formats, the web user's rights with its groups and roles, the log-on
// warning) and the gateway's small record services: a record as JSON and a
// job's chargeability.

#include "appclient/driver/dist_database.h"
#include "core/json/json.h"
#include "entity/json/dataset_json.h"
#include "gateway/get_db_data.h"
#include "gateway/sql_assembly.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/field_info.h"
#include "schema/tables/table_info.h"
#include "security/booking_rules.h"
#include "security/user_security.h"
#include "server/settings/server_globals.h"
#include "sql/param_macro.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::gateway {

namespace {

// The text of the first column of every row of the object's query.
std::vector<std::string> FirstColumnTexts(TGetDbData& ADbData, sql::Tq3SQL& AObject) {
  std::unique_ptr<sql::Tq3Query> query = ADbData.Database()->GetQuery();
  sql::TQueryReturn giveBack(query);
  query->GenerateSQLFromSqlObject(AObject);
  query->Open();
  std::vector<std::string> texts;
  for (schema::TQ3DataSet& ds = TGetDbData::QueryDataset(*query); !ds.Eof(); ds.Next())
    texts.push_back(ds.Fields(0).IsNull() ? std::string() : ds.Fields(0).AsString());
  return texts;
}

// The user's security groups (ALink "RGP", through URG) or roles ("ROL",
// through URL): the descriptions of the linked rows of the user.
void AddUserLinks(sql::Tq3SQL& AObject, const std::string& ALink,
                  const std::string& ATarget, int32_t AUserID) {
  AObject.AddSQLTable(ALink, ALink);
  AObject.AddSQLTable(ATarget, ATarget);
  AObject.AddSQLTable("USR", "USR");
  AObject.AddSQLField(ATarget, ATarget + "_DESCR", ATarget + "_DESCR");
  AObject.AddSQLJoin(ALink, ALink + "_" + ATarget + "_ID", ATarget, ATarget + "_ID");
  AObject.AddSQLJoin(ALink, ALink + "_USR_ID", "USR", "USR_ID");
  AObject.SetCondition("USR_ID = " + sql::IntegerParamMacro(AUserID));
}

int32_t IntegerOrZero(const std::string& AText) {
  try {
    size_t used = 0;
    const int32_t value = std::stoi(AText, &used);
    return used == AText.size() ? value : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

void TGetDbData::SetNumberFormat(TKvpNumberFormatterManager* ANumberFormatterManager) {
  FNumberFormatterManager = ANumberFormatterManager;
}

std::unique_ptr<security::TUserSecurity> TGetDbData::GetUserSecurity() {
  appclient::Tq3DistDatabase& db = Require();
  auto rights = std::make_unique<security::TUserSecurity>(db.GetResID());
  rights->SetSecUser(db.GetUserDescription());
  server::TKovServerGlobals* globals = server::ServerGlobals();
  const std::string ruleField =
      globals != nullptr && globals->FBkgEditRule ? globals->FBkgEditRule->FField : std::string();
  if (!ruleField.empty()) rights->SetBkgEditRuleHours(IntegerOrZero(GetMyField(db.GetResID(), ruleField, false)));
  const int32_t userID = db.GetUserID();
  {
    std::unique_ptr<sql::Tq3SQL> object = db.GetSQLObject();
    AddUserLinks(*object, "URG", "RGP", userID);
    for (const std::string& group : FirstColumnTexts(*this, *object)) rights->AddGroup(group);
  }
  {
    std::unique_ptr<sql::Tq3SQL> object = db.GetSQLObject();
    AddUserLinks(*object, "URL", "ROL", userID);
    for (const std::string& role : FirstColumnTexts(*this, *object)) rights->AddRole(role);
  }
  return rights;
}

std::string TGetDbData::GetLogonWarningMessage() {
  return Connected() ? FDatabase->GetWarningMessage() : std::string();
}

std::string TGetDbData::GetRecordAsJson(const std::string& ATable, int32_t AId) {
  schema::TTableInfo* table = GetTableInfo(ATable);
  if (table == nullptr) return "{}";
  const std::string code = table->TableName();
  // The record's stored columns that the user may read, as the server's row
  // rules let it through.
  std::unique_ptr<sql::Tq3SQL> object = FDatabase->GetSQLObject();
  object->AddSQLTable(code, code);
  AddReadableStoredFields(*object, *table, AId, false, false);
  object->SetCondition(code + "." + code + "_ID = " + sql::IntegerParamMacro(AId));
  std::unique_ptr<sql::Tq3Query> query = OpenQuery(*object, true);
  sql::TQueryReturn giveBack(query);
  schema::TQ3DataSet& ds = QueryDataset(*query);
  if (ds.Eof()) return "{}";
  // A column holding bytes that are no UTF-8 text is written with
  // replacement characters rather than failing the whole answer.
  return entity::DataSetToJSON(ds, code, false)
      .dump(-1, ' ', false, core::Json::error_handler_t::replace);
}

bool TGetDbData::IsJobChargable(int32_t AJobID, int32_t /*AResID*/, core::TDateTime /*AStart*/,
                                core::TDateTime /*AEnd*/) {
  std::unique_ptr<sql::Tq3SQL> object = Require().GetSQLObject();
  object->AddSQLTable("JOB", "JOB");
  object->AddSQLField("JOB", std::string(kCalcPrefix) + "IsChargable", "IsChargable");
  object->SetCondition("JOB_ID = " + sql::IntegerParamMacro(AJobID));
  std::vector<std::string> values = FirstColumnTexts(*this, *object);
  return !values.empty() && values.front() == "Y";
}

bool TGetDbData::SaveTimesheet() { return true; }

}  // namespace kov::gateway
