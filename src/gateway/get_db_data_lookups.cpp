// The gateway's look-ups of single values: a record's id by its
// description, a user's resource name, field widths, descriptions and names,
// the dated values of a linked multi-value column, the logged-on user's own
// resource columns, the describing column of a master table and a skill's
// file value. Table and
// column names reach the SQL only as the schema spells them, and texts as
// bound parameters.

#include "appclient/driver/dist_database.h"
#include "core/text/ascii_case.h"
#include "database/attributes/attribute_updater.h"
#include "database/attributes/attribute_value_read.h"
#include "gateway/exp_message.h"
#include "gateway/field_metadata.h"
#include "gateway/get_db_data.h"
#include "gateway/sql_assembly.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/field_info.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "sql/param_macro.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::gateway {

namespace {

// The text of the first column of the query's current row; empty at its
// end or for null.
std::string FirstColumnText(sql::Tq3Query& AQuery) {
  schema::TQ3DataSet& ds = TGetDbData::QueryDataset(AQuery);
  if (ds.Eof() || ds.FieldCount() == 0 || ds.Fields(0).IsNull()) return std::string();
  return ds.Fields(0).AsString();
}

}  // namespace

int32_t TGetDbData::GetIDSFromName(const std::string& TableN, const std::string& lName) {
  if (!Connected()) return -1;
  schema::TTableInfo* table = GetTableInfo(TableN);
  if (table == nullptr) return -1;
  const std::string code = table->TableName();
  schema::TTableFieldInfo* descr = table->GetFieldInfo(code + GetDescrPostFix(code));
  if (descr == nullptr) return -1;
  try {
    std::unique_ptr<sql::Tq3SQL> object = FDatabase->GetSQLObject();
    object->AddSQLTable(code, code);
    object->AddSQLField(code, code + "_ID", code + "_ID");
    object->SetCondition(descr->FieldName() + " = " + StringParam(*object, lName));
    std::unique_ptr<sql::Tq3Query> query = OpenQuery(*object, false);
    sql::TQueryReturn giveBack(query);
    schema::TQ3DataSet& ds = QueryDataset(*query);
    if (ds.Eof() || ds.Fields(0).IsNull()) return -1;
    return ds.Fields(0).AsInteger();
  } catch (const std::exception&) {
    // The callers only ask whether there is such a record.
    return -1;
  }
}

std::string TGetDbData::GetNameFromUserName(const std::string& User) {
  if (!Connected()) return std::string();
  try {
    std::unique_ptr<sql::Tq3SQL> object = FDatabase->GetSQLObject();
    object->AddSQLTable("RES", "RES");
    object->AddSQLField("RES", "RES_DESCR", "RES_DESCR");
    object->SetCondition("RES_ID = (Select USR_RES_ID From USR where USR_LOGON = " +
                         StringParam(*object, User) + ")");
    std::unique_ptr<sql::Tq3Query> query = OpenQuery(*object, false);
    sql::TQueryReturn giveBack(query);
    return FirstColumnText(*query);
  } catch (const std::exception&) {
    return std::string();
  }
}

int32_t TGetDbData::GetFieldWidth(const std::string& lTable, const std::string& lField) {
  schema::TTableFieldInfo* field = GetFieldInfo(lTable, lField);
  return field != nullptr ? field->Size() : 0;
}

int32_t TGetDbData::GetFieldOrFunctionFieldWidth(const std::string& lTable,
                                                 const std::string& lField) {
  schema::TFieldInfo* field = GetFieldOrFunctionFieldInfo(lTable, lField, false);
  return field != nullptr ? field->Size() : 0;
}

bool TGetDbData::GetFieldDescrFromName(const std::string& lTableName,
                                       const std::string& lFieldName, std::string& lFieldDescr) {
  schema::TFieldInfo* field = GetFieldOrFunctionFieldInfo(lTableName, lFieldName, false);
  if (field == nullptr) return false;
  lFieldDescr = field->GetFieldDescription();
  return true;
}

bool TGetDbData::GetFuncFieldDescrFromName(const std::string& lTableName,
                                           const std::string& lFieldName,
                                           std::string& lFieldDescr) {
  return GetFieldDescrFromName(lTableName, lFieldName, lFieldDescr);
}

bool TGetDbData::GetFuncFieldNameFromDescr(const std::string& lTableName,
                                           const std::string& lFieldDescr,
                                           std::string& lFieldName) {
  return GetFieldNameFromDescr(lTableName, lFieldDescr, lFieldName);
}

bool TGetDbData::IsMultiValueField(const std::string& ATable, const std::string& AField) {
  schema::TTableFieldInfo* field = GetFieldInfo(ATable, AField);
  return field != nullptr && field->MultiValueType() == schema::mv_Linked;
}

RNode TGetDbData::GetMultiValueFieldValueAsXmlNode(int32_t AResID, const std::string& AField) {
  auto xml = GetStructuredOutputterForFormat("xml");
  schema::TTableFieldInfo* field = GetFieldInfo("RES", AField);
  // The values are the user's to see only where the column is.
  if (field == nullptr || field->MultiValueType() != schema::mv_Linked ||
      !field->GetFieldSecurity().Contains(core::scRead))
    return xml->GetCollectionNode("history", {});
  // Read through the session, so that the server's row rules hold.
  std::unique_ptr<sql::Tq3SQL> object = FDatabase->GetSQLObject();
  object->AddSQLTable("RES", "RES");
  object->AddSQLField("RES", field->FieldName(), field->FieldName());
  object->SetCondition("RES.RES_ID = " + sql::IntegerParamMacro(AResID));
  std::unique_ptr<sql::Tq3Query> query = OpenQuery(*object, true);
  sql::TQueryReturn giveBack(query);
  schema::TQ3DataSet& ds = QueryDataset(*query);
  if (ds.Eof() || ds.FieldCount() == 0) return xml->GetCollectionNode("history", {});
  return GetHistoryArrayAsXml(ds.GetHistoryArray(ds.Fields(0)), *xml, *this, field);
}

std::unique_ptr<sql::Tq3Query> TGetDbData::GetMyFieldAsQuery(int32_t AResID,
                                                             const std::string& AField,
                                                             bool AUseDescr) {
  if (!Connected()) return nullptr;
  std::string name = AField;
  if (AUseDescr) GetFieldNameFromDescr("RES", AField, name);
  schema::TFieldInfo* field = GetFieldOrFunctionFieldInfo("RES", name, false);
  // An unknown column, or one the user may not read, reads as no value.
  if (field == nullptr || !field->GetFieldSecurity().Contains(core::scRead)) return nullptr;
  std::unique_ptr<sql::Tq3SQL> object = FDatabase->GetSQLObject();
  object->AddSQLTable("RES", "RES");
  const std::string fieldName = field->FieldName();
  if (dynamic_cast<schema::TTableFunctionFieldInfo*>(field) != nullptr) {
    object->AddSQLField("RES", kCalcPrefix + fieldName, fieldName);
  } else {
    object->AddSQLField("RES", fieldName, fieldName);
    if (field->IsDetailField()) {
      const std::string master = field->MasterTable();
      const std::string alias = master + "1";
      const std::string postfix = master == "USR" ? "_LOGON" : "_DESCR";
      object->AddSQLTable(master, alias);
      object->AddSQLField(alias, master + postfix, master + postfix);
      object->AddSQLJoin("RES", fieldName, alias, master + "_ID");
    }
  }
  const int32_t id = AResID == -1 ? FDatabase->GetResID() : AResID;
  object->SetCondition("RES.RES_ID = " + sql::IntegerParamMacro(id));
  return OpenQuery(*object, true);
}

std::string TGetDbData::GetMyField(int32_t AResID, const std::string& lField, bool lUseDescr) {
  std::unique_ptr<sql::Tq3Query> query = GetMyFieldAsQuery(AResID, lField, lUseDescr);
  if (!query) return std::string();
  sql::TQueryReturn giveBack(query);
  return FirstColumnText(*query);
}

void TGetDbData::GetMyFieldWithID(int32_t AResID, const std::string& AField, int32_t& AID,
                                  std::string& AStrVal) {
  AID = -1;
  AStrVal.clear();
  std::unique_ptr<sql::Tq3Query> query = GetMyFieldAsQuery(AResID, AField, false);
  if (!query) return;
  sql::TQueryReturn giveBack(query);
  schema::TQ3DataSet& ds = QueryDataset(*query);
  if (ds.Eof() || ds.FieldCount() == 0) return;
  auto text = [&ds](int32_t i) { return ds.Fields(i).IsNull() ? std::string() : ds.Fields(i).AsString(); };
  if (core::SameText(AField, "RES_DESCR")) {
    AID = AResID;
    AStrVal = text(0);
  } else if (ds.FieldCount() == 1) {
    AStrVal = text(0);
  } else {
    AID = ds.Fields(0).IsNull() ? -1 : ds.Fields(0).AsInteger();
    AStrVal = text(1);
  }
}

std::string TGetDbData::GetMasterTblFieldName(const std::string& AMasterTable) {
  // Callers put the answer into SQL as a column name, so it is made only from a
  // table of the schema, in the schema's spelling.
  const std::string table = RequireTable(AMasterTable).TableName();
  if (table == "USR") return "USR_FULLNAME";
  const std::string descr = table + "_DESCR";
  return GetFieldOrFunctionFieldInfo(table, descr, false) != nullptr ? descr : table + "_ID";
}

std::string TGetDbData::GetBlobAttributeAsString(int32_t ATblId, int32_t AAtbId, int32_t AAtrId,
                                                 int32_t AAcfId) {
  try {
    std::unique_ptr<database::TAttributeUpdater> skills = Require().GetAttrUpdater("RES", ATblId);
    // The value is named by the attribute reader's fixed key form, whose
    // four ids travel as bound parameters; a missing or null value reads
    // as empty.
    return skills->GetStringData(database::BlobRetrievalString(ATblId, AAtrId, AAcfId, AAtbId));
  } catch (const std::exception& e) {
    RaiseWithExpMessage(e);
  }
}

}  // namespace kov::gateway
