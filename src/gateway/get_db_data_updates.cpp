// The gateway's generic record editor and record deletion. Every write goes
// through a dataset of the user's session, so the row rules, the column
// rules and the data events apply; columns the user may not write, and the
// ones the dialog shows read-only, are not taken from the posted XML.

#include <algorithm>
#include <string>

#include "appclient/driver/dist_database.h"
#include "core/text/ascii_case.h"
#include "core/text/string_utils.h"
#include "core/xml/xml_helpers.h"
#include "core/xml/xml_readers.h"
#include "gateway/exp_message.h"
#include "gateway/get_db_data.h"
#include "gateway/kov_data_utils.h"
#include "gateway/kvp_common.h"
#include "gateway/text_numbers.h"
#include "platform/convert_error.h"
#include "platform/exception.h"
#include "platform/utf16.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/field_info.h"
#include "schema/fields/field_info_list.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "server/settings/server_globals.h"
#include "sql/param_macro.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::gateway {

namespace {

void LogWarning(const std::string& AText) {
  if (server::TKovServerGlobals* globals = server::ServerGlobals()) globals->LogWarning(AText);
}

bool IsMultiValue(schema::TFieldInfo& AField) {
  return AField.IsHistoryField() || AField.IsLinkedMultiValueField();
}

bool IsDateType(core::TFieldType AType) {
  return AType == core::ftDate || AType == core::ftDateTime;
}

// The key, the change counter and hidden columns are never the dialog's to set.
bool ShownReadOnly(schema::TTableInfo& ATable, schema::TTableFieldInfo& AField) {
  const std::string& code = ATable.TableName();
  return AField.Hidden() || core::SameText(AField.FieldName(), code + "_ID") ||
         core::SameText(AField.FieldName(), code + "_CHANGE_COUNT");
}

core::IXMLNodePtr ChildElement(const core::IXMLNodePtr& ANode, const std::string& AName) {
  core::IXMLNodeListPtr children = ANode ? ANode->ChildNodes() : nullptr;
  for (int32_t i = 0; children && i < children->Count(); ++i) {
    core::IXMLNodePtr child = children->GetNode(i);
    if (child && child->NodeType() == core::ntElement && child->NodeName() == AName) return child;
  }
  return nullptr;
}

// The dataset cuts a text to the column's size; the editor refuses such a
// text instead, so that what the user typed is never stored shortened.
void RefuseTextTheColumnWouldCut(schema::TField& AColumn, schema::TTableFieldInfo& AField,
                                 const std::string& AText) {
  size_t length = 0;
  int32_t room = 0;
  if (AColumn.DataType() == core::ftString) {
    length = AText.size();
    room = AColumn.Size();
  } else if (AColumn.DataType() == core::ftWideString) {
    length = static_cast<size_t>(Utf16Length(AText));
    room = AField.GetCharSetMaxSizeChars();
  }
  if (room > 0 && length > static_cast<size_t>(room))
    throw EConvertError("The text is longer than the column holds (" + std::to_string(room) +
                        ")");
}

// Sets one ordinary column from the posted "id" or "val".
void SetColumn(schema::TField& AColumn, schema::TTableFieldInfo& AField,
               const core::IXMLNodePtr& AValue) {
  int32_t id = -1;
  if (!TryTextToInt32(core::GetNodeValAsStr(AValue, "id"), id)) id = -1;
  const std::string val = std::string(core::Trim(core::GetNodeValAsStr(AValue, "val")));
  if (AField.IsDetailField()) {
    if (id < 0) {
      AColumn.Clear();
    } else {
      AColumn.SetAsInteger(id);
    }
  } else if (IsDateType(AField.FieldType())) {
    // Only an empty text clears a date: a text that is no day/month/year
    // date is an error, never a silent loss of the stored date.
    if (val.empty()) {
      AColumn.Clear();
    } else if (StrIsValidDate(val)) {
      AColumn.SetAsDateTime(GetDateFromStr(val));
    } else {
      throw EConvertError("'" + val + "' is not a valid date");
    }
  } else if (AField.FieldType() == core::ftInteger) {
    if (val.empty()) {
      AColumn.Clear();
    } else {
      AColumn.SetAsInteger(TextToInt32(val));
    }
  } else if (AField.FieldType() == core::ftFloat) {
    if (val.empty()) {
      AColumn.Clear();
    } else {
      AColumn.SetAsFloat(TKvpCommon::StrToFloat(val, '.'));
    }
  } else {
    RefuseTextTheColumnWouldCut(AColumn, AField, val);
    AColumn.SetAsString(val);
  }
}

// A new record's single default value, as the schema gives it.
void SetDefault(schema::TField& AColumn, schema::TTableFieldInfo& AField,
                const std::string& AText) {
  if (AField.IsDetailField()) {
    AColumn.SetAsInteger(TextToInt32(AText));
  } else if (IsDateType(AField.FieldType())) {
    if (StrIsValidDate(AText)) {
      AColumn.SetAsDateTime(GetDateFromStr(AText));
    } else {
      LogWarning("Trying to set invalid default value for field: " + AField.FieldName() +
                 " with value: " + AText);
    }
  } else if (AField.FieldType() == core::ftInteger) {
    AColumn.SetAsInteger(TextToInt32(AText));
  } else if (AField.FieldType() == core::ftFloat) {
    AColumn.SetAsFloat(TKvpCommon::StrToFloat(AText, '.'));
  } else {
    AColumn.SetAsString(AText);
  }
}

}  // namespace

std::unique_ptr<sql::Tq3Query> TGetDbData::GetEditableDataSet(schema::TTableInfo& ATable,
                                                               int32_t AID) {
  const std::string& code = ATable.TableName();
  std::unique_ptr<sql::Tq3SQL> object = Require().GetSQLObject();
  object->AddSQLTable(code, code);
  // The stored columns the user may read, mandatory ones first, each group
  // in display order.
  std::vector<schema::TTableFieldInfo*> fields;
  for (schema::TFieldInfo* info : ATable.getOrderedFieldList().Items()) {
    schema::TTableFieldInfo* field = info != nullptr ? info->AsTableField() : nullptr;
    if (field != nullptr && field->GetFieldSecurity().Contains(core::scRead))
      fields.push_back(field);
  }
  std::stable_partition(fields.begin(), fields.end(),
                        [](schema::TTableFieldInfo* f) { return f->GetMandatory(); });
  for (schema::TTableFieldInfo* field : fields)
    object->AddSQLField(code, field->FieldName(), field->FieldName());
  object->SetCondition(code + "." + code + "_ID = " + sql::IntegerParamMacro(AID));
  return OpenQuery(*object, true);
}

int32_t TGetDbData::UpdateTableDataFromXml(const std::string& ATable, int32_t AID,
                                           const std::string& AXml) {
  schema::TTableInfo& table = RequireTable(ATable);
  const std::string code = table.TableName();
  const bool isNew = AID == -1;
  std::unique_ptr<sql::Tq3Query> query = GetEditableDataSet(table, AID);
  sql::TQueryReturn giveBack(query);
  schema::TQ3DataSet& ds = QueryDataset(*query);
  if (isNew) {
    ds.Append();
    for (schema::TFieldInfo* info : table.getOrderedFieldList().Items()) {
      schema::TTableFieldInfo* field = info != nullptr ? info->AsTableField() : nullptr;
      if (field == nullptr || field->DefaultValues().Count() != 1 || IsMultiValue(*field)) continue;
      const std::string text = field->DefaultValues()[0];
      schema::TField* column = ds.FindField(field->FieldName());
      if (core::Trim(text).empty() || column == nullptr) continue;
      try {
        SetDefault(*column, *field, text);
      } catch (const std::exception& e) {
        LogWarning("Error setting default value for field: " + field->FieldName() +
                   " with value: " + text);
        LogWarning(std::string("Message: ") + e.what());
      }
    }
  } else {
    if (ds.Eof()) throw Exception("Dataset contains no data to edit");
    ds.Edit();
  }
  const core::TSecurityMember right = isNew ? core::scInsert : core::scUpdate;
  core::IXMLNodePtr top = core::GetTopNodeFromXml(AXml);
  // A text that is no XML must not pass for an update that changed nothing.
  if (!top) throw Exception("The update XML could not be read");
  core::IXMLNodeListPtr children = top ? top->ChildNodes() : nullptr;
  for (int32_t i = 0; children && i < children->Count(); ++i) {
    core::IXMLNodePtr child = children->GetNode(i);
    if (!child || child->NodeType() != core::ntElement) continue;
    core::IXMLNodePtr value = ChildElement(child, "value");
    if (!value) continue;
    schema::TTableFieldInfo* field = table.GetFieldInfo(core::GetNodeValAsStr(child, "name"));
    schema::TField* column = field != nullptr ? ds.FindField(field->FieldName()) : nullptr;
    // Unknown columns, and the ones the user may not write here, are not taken.
    if (column == nullptr || !field->GetFieldSecurity().Contains(right) ||
        ShownReadOnly(table, *field))
      continue;
    if (IsMultiValue(*field)) {
      ds.SetHistoryArray(*column,
                         core::GetHistoryArrayFromXml(ChildElement(ChildElement(value, "val"),
                                                                   "history")));
      continue;
    }
    try {
      SetColumn(*column, *field, value);
    } catch (const std::exception& e) {
      throw Exception("An error occurred with field: \"" + field->GetFieldDescription() +
                      "\". Message:  " + e.what());
    }
  }
  ds.Post();
  const int32_t result = ds.FieldByName(code + "_ID").AsInteger();
  if (FOnUpdateTableData) FOnUpdateTableData(code, result, ds);
  return result;
}

void TGetDbData::DeleteRecord(int32_t AID, const std::string& ATable) {
  schema::TTableInfo& table = RequireTable(ATable);
  const std::string code = table.TableName();
  std::unique_ptr<sql::Tq3SQL> object = Require().GetSQLObject();
  object->AddSQLTable(code, code);
  object->AddSQLField(code, code + "_ID", code + "_ID");
  object->SetCondition(code + "." + code + "_ID = " + sql::IntegerParamMacro(AID));
  std::unique_ptr<sql::Tq3Query> query = OpenQuery(*object, true);
  sql::TQueryReturn giveBack(query);
  try {
    schema::TQ3DataSet& ds = QueryDataset(*query);
    if (!ds.Eof()) ds.Delete();
  } catch (const std::exception& e) {
    RaiseWithExpMessage(e);
  }
}

void TGetDbData::DeleteDetailRecords(int32_t AID, const std::string& ADetailTable,
                                     const std::string& AMasterTable) {
  if (!Connected()) return;
  schema::TTableInfo& detail = RequireTable(ADetailTable);
  schema::TTableInfo& master = RequireTable(AMasterTable);
  const std::string code = detail.TableName();
  schema::TTableFieldInfo* link = detail.GetFieldInfo(code + "_" + master.TableName() + "_ID");
  if (link == nullptr)
    throw Exception("The table \"" + code + "\" has no link to \"" + master.TableName() + "\"");
  // Row by row through the dataset: the user's row rules and the data
  // events apply to each deletion, as they do to DeleteRecord.
  std::unique_ptr<sql::Tq3SQL> object = FDatabase->GetSQLObject();
  object->AddSQLTable(code, code);
  object->AddSQLField(code, code + "_ID", code + "_ID");
  object->SetCondition(code + "." + link->FieldName() + " = " + sql::IntegerParamMacro(AID));
  std::unique_ptr<sql::Tq3Query> query = OpenQuery(*object, true);
  sql::TQueryReturn giveBack(query);
  try {
    schema::TQ3DataSet& ds = QueryDataset(*query);
    while (!ds.Eof()) ds.Delete();
  } catch (const std::exception& e) {
    RaiseWithExpMessage(e);
  }
}

}  // namespace kov::gateway
