// The gateway's generic table reads: one record by id with its readable
// columns, rows by a condition, one column of one record, and the fixed
// look-ups. Table and column names reach the SQL only as the schema spells
// them, and only columns the user may read are selected.

#include <type_traits>

#include "appclient/driver/dist_database.h"
#include "appclient/driver/dist_query.h"
#include "core/text/ascii_case.h"
#include "gateway/exp_message.h"
#include "gateway/field_metadata.h"
#include "gateway/get_db_data.h"
#include "gateway/records/kov_data.h"
#include "gateway/sql_assembly.h"
#include "platform/exception.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/move_to_dataset.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/field_info.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_info.h"
#include "server/settings/server_globals.h"
#include "sql/param_macro.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::gateway {

namespace {

// The field's runtime type decides, not its name, and a null pointer gives false. Callers need the
// answer because a calculated field goes into the SQL with kCalcPrefix in front of its name.
bool IsCalculated(schema::TFieldInfo* AField) {
  return dynamic_cast<schema::TTableFunctionFieldInfo*>(AField) != nullptr;
}

// The key column is the table code plus "_ID", and the code doubles as the table's alias. For code
// "JOB" the text is "JOB.JOB_ID = " followed by the parameter macro of the id, so the caller must
// have added the table under its own code.
std::string IdCondition(const std::string& ACode, int32_t AID) {
  return ACode + "." + ACode + "_ID = " + sql::IntegerParamMacro(AID);
}

// The current value of a history column: the description of the entry in
// force today (the smallest when several are).
std::string CurrentHistorySubSelect(const std::string& T, schema::TTableFieldInfo& AField,
                                    int32_t AID) {
  // H holds the values with their descriptions, L links them to the record with a start and an end
  // date.
  const std::string H = AField.GetMultiValueTable();
  const std::string L = AField.MultiValueLinkTable();
  // Both bounds are inclusive, and a null start or end leaves that side open. MIN keeps the
  // sub-select to a single value, which a select list demands even when several entries overlap;
  // with no entry in force the value is null.
  return "(Select MIN(" + H + "_DESCR) from " + H + "," + L + " where (" + L +
         "_START <= _DBDATE() or " + L + "_START is Null)" + " and (" + L +
         "_END >= _DBDATE() or " + L + "_END is Null)" + " and " + L + "_" + H + "_ID = " + H +
         "_ID" + " and " + L + "_" + T + "_ID = " + sql::IntegerParamMacro(AID) + ")";
}

}  // namespace

// The cast is unchecked, so the query must be one of the driver's distributed queries, as those
// from the gateway's database are. Don't keep the reference once the query has gone back to the
// cache.
schema::TQ3DataSet& TGetDbData::QueryDataset(sql::Tq3Query& AQuery) {
  return static_cast<appclient::Tq3DistQuery&>(AQuery).Dataset();
}

// The SQL object quotes the value before it is placed inside the macro, so callers pass the raw
// text and must not quote it themselves.
std::string TGetDbData::StringParam(sql::Tq3SQL& ASql, const std::string& AValue) {
  return "_PRM(" + ASql.SQLString(AValue) + ", s)";
}

// Throwing counterpart of GetTableInfo. Callers take the name for the SQL from the returned
// entry's TableName(), not from their own argument.
schema::TTableInfo& TGetDbData::RequireTable(const std::string& ATable) {
  schema::TTableInfo* table = GetTableInfo(ATable);
  if (table == nullptr) throw Exception("The table \"" + ATable + "\" is not in the schema");
  return *table;
}

schema::TFieldInfo& TGetDbData::RequireReadableField(schema::TTableInfo& ATable,
                                                     const std::string& AField) {
  // Stored and calculated columns are both found here, so a caller that can handle stored ones
  // alone has to test the result with IsCalculated, as IsIDUsed does.
  schema::TFieldInfo* field = ATable.GetFieldOrFunctionField(AField, false);
  if (field == nullptr)
    throw Exception("The table \"" + ATable.TableName() + "\" has no column \"" + AField + "\"");
  // An unreadable column is an error of its own here, whereas GetTableData leaves it out without a
  // word.
  if (!field->GetFieldSecurity().Contains(core::scRead))
    throw Exception("The column \"" + AField + "\" may not be read");
  return *field;
}

// The open query belongs to the caller, who has to give it back to the cache, for instance through
// sql::TQueryReturn. FDatabase is used unchecked, so call Connected() or Require() first.
std::unique_ptr<sql::Tq3Query> TGetDbData::OpenQuery(sql::Tq3SQL& AObject, bool AExpMessage) {
  std::unique_ptr<sql::Tq3Query> query = FDatabase->GetQuery();
  try {
    query->GenerateSQLFromSqlObject(AObject);
    query->Open();
    // Callers test Eof() right away and then read the first record, without positioning the
    // dataset themselves.
    QueryDataset(*query).First();
    return query;
  } catch (const std::exception& e) {
    // The caller has not received the query yet, so no one else would return it to the cache.
    sql::Tq3Query::FreeToCache(std::move(query));
    // Without the flag the bare throw passes on the original exception with its own type.
    if (AExpMessage) RaiseWithExpMessage(e);
    throw;
  }
}

// The aliases matter as much as the columns: ReadRecord finds the two template flags by the names
// given here. They are added with AAll alone, so a read of chosen fields leaves both flags false
// unless AFields itself brings in columns of those names.
void TGetDbData::AddJobFlags(sql::Tq3SQL& ASql, bool AAll) {
  AddNYFieldToSQL(*FDatabase, ASql, "JOB", GetCalcFieldName("IsMyMgrJob"), "IsMyMgrJob");
  AddNYFieldToSQL(*FDatabase, ASql, "JOB", GetCalcFieldName("IsAdminJob"), "IsAdminJob");
  if (!AAll) return;
  AddNYFieldToSQL(*FDatabase, ASql, "JOB", GetCalcFieldName("IsMgrDelegateJob"),
                  "IsMgrDelegateJob");
  AddNYFieldToSQL(*FDatabase, ASql, "JOB", "IsLockedTmplJob", "IsLockedTmplJob");
  AddNYFieldToSQL(*FDatabase, ASql, "JOB", "IsUnLockedTmplJob", "IsUnLockedTmplJob");
}

// AID serves the history sub-select alone; the condition that picks the record is left to the
// caller. History columns come either as the description in force today (ACurrHist) or as the
// column itself.
void TGetDbData::AddReadableStoredFields(sql::Tq3SQL& ASql, schema::TTableInfo& ATable,
                                         int32_t AID, bool ACurrHist, bool AAddLinks) {
  const std::string& code = ATable.TableName();
  for (schema::TFieldInfo* info : ATable.getOrderedFieldList().Items()) {
    // A null list entry and a field that is no table field both end as a null pointer, so one test
    // skips them together with the unreadable columns.
    schema::TTableFieldInfo* field = info != nullptr ? info->AsTableField() : nullptr;
    if (field == nullptr || !field->GetFieldSecurity().Contains(core::scRead)) continue;
    if (!field->IsHistoryField()) {
      AddFieldToSql(ASql, field, code, *FDatabase, AAddLinks, false, "");
    } else if (ACurrHist) {
      // The table name is empty because the expression brings its own tables. The alias is the
      // column's own name, so code that looks columns up by name works the same with or without
      // ACurrHist.
      ASql.AddSQLField("", CurrentHistorySubSelect(code, *field, AID), field->FieldName());
    } else {
      ASql.AddSQLField(code, field->FieldName(), field->FieldName());
    }
  }
}

// There are three outcomes besides a found record: null when not connected, an exception for an
// unknown table, and an open query standing at Eof() when no row has the id. The caller owns the
// query.
std::unique_ptr<sql::Tq3Query> TGetDbData::GetTableData(int32_t AID, const std::string& ATable,
                                                        bool AUseAllFields,
                                                        const std::vector<std::string>& AFields,
                                                        bool ACurrHist) {
  if (!Connected()) return nullptr;
  schema::TTableInfo& table = RequireTable(ATable);
  const std::string code = table.TableName();
  std::unique_ptr<sql::Tq3SQL> object = FDatabase->GetSQLObject();
  if (AUseAllFields) {
    // The flags are added ahead of the record's columns here but after them in the other branch,
    // so read the result by column name and not by position.
    if (code == "JOB") AddJobFlags(*object, true);
    object->AddSQLTable(code, code);
    AddReadableStoredFields(*object, table, AID, ACurrHist, true);
  } else {
    object->AddSQLTable(code, code);
    for (const std::string& name : AFields) {
      // Unlike RequireReadableField, this keeps the read going when a requested name cannot be
      // served, so the result may hold fewer columns than AFields.
      schema::TFieldInfo* field = table.GetFieldOrFunctionField(name, false);
      // A column the user may not read is left out as an unknown one is.
      if (field == nullptr || !field->GetFieldSecurity().Contains(core::scRead)) continue;
      AddFieldToSql(*object, field, code, *FDatabase, true, false, "");
    }
    if (code == "JOB") AddJobFlags(*object, false);
  }
  object->SetCondition(IdCondition(code, AID));
  return OpenQuery(*object, true);
}

// Same results on missing connection, table or record as GetTableData with all fields; the
// difference is that AddFieldToSql is told not to add the links, so linked records' columns are
// not asked for.
std::unique_ptr<sql::Tq3Query> TGetDbData::GetTableDataWithNoLinks(int32_t AID,
                                                                   const std::string& ATable,
                                                                   bool ACurrHist) {
  if (!Connected()) return nullptr;
  schema::TTableInfo& table = RequireTable(ATable);
  const std::string code = table.TableName();
  std::unique_ptr<sql::Tq3SQL> object = FDatabase->GetSQLObject();
  if (code == "JOB") AddJobFlags(*object, true);
  object->AddSQLTable(code, code);
  AddReadableStoredFields(*object, table, AID, ACurrHist, false);
  object->SetCondition(IdCondition(code, AID));
  return OpenQuery(*object, true);
}

// Reads the columns that the settings show in place of others in the details dialog. Null means
// not connected, a table whose record access is no TInternalTable, or no replacement that applies;
// an unknown table still throws.
std::unique_ptr<sql::Tq3Query> TGetDbData::GetTableDataForReplacementFields(
    int32_t AID, const std::string& ATable) {
  if (!Connected()) return nullptr;
  schema::TTableInfo& table = RequireTable(ATable);
  if (dynamic_cast<schema::TInternalTable*>(table.RecordAccess()) == nullptr) return nullptr;
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  const std::string code = table.TableName();
  std::unique_ptr<sql::Tq3SQL> object = FDatabase->GetSQLObject();
  object->AddSQLTable(code, code);
  bool found = false;
  for (schema::TFieldInfo* field : table.getOrderedFieldList().Items()) {
    if (field == nullptr || !field->GetFieldSecurity().Contains(core::scRead)) continue;
    // Without loaded settings a field is its own replacement, so the test below rejects every
    // field and the method ends with null.
    const std::string replacement =
        globals != nullptr ? globals->GetDetailsDialogFieldReplacement(field->FieldName())
                           : field->FieldName();
    if (replacement.empty() || replacement == field->FieldName() || IsCalculated(field)) continue;
    schema::TTableFieldInfo* other = table.GetFieldInfo(replacement);
    // The field being replaced was checked for read access above, but that says nothing about its
    // substitute, which needs the same right.
    if (other == nullptr || !other->GetFieldSecurity().Contains(core::scRead)) continue;
    AddFieldToSql(*object, other, code, *FDatabase, false, false, "");
    found = true;
  }
  // The object has a table but no columns at this point, so there is nothing to select.
  if (!found) return nullptr;
  object->SetCondition(IdCondition(code, AID));
  return OpenQuery(*object, true);
}

// Takes a free condition instead of an id, so several rows may come back. ACondition is passed on
// as the caller wrote it, and the table's alias in it is the schema's code. An unknown table
// throws, and there is no null result.
std::unique_ptr<sql::Tq3Query> TGetDbData::GetTableDataRows(
    const std::string& ATable, bool AUseAllFields, const std::vector<std::string>& AFields,
    const std::string& ACondition, const std::string& ASortField, bool ASortDescending) {
  schema::TTableInfo& table = RequireTable(ATable);
  const std::string code = table.TableName();
  std::unique_ptr<sql::Tq3SQL> object = Require().GetSQLObject();
  object->AddSQLTable(code, code);
  if (AUseAllFields) {
    // Calculated columns are left out when all fields are wanted; a caller that needs one has to
    // name it in AFields.
    for (schema::TFieldInfo* field : table.getOrderedFieldList().Items()) {
      if (field == nullptr || IsCalculated(field) ||
          !field->GetFieldSecurity().Contains(core::scRead))
        continue;
      object->AddSQLField(code, field->FieldName());
    }
  } else {
    for (const std::string& name : AFields) {
      schema::TFieldInfo* field = table.GetFieldOrFunctionField(name, false);
      if (field == nullptr || !field->GetFieldSecurity().Contains(core::scRead)) continue;
      // The prefix tells the SQL generator to treat the name as a function: IsChargable, for
      // example, becomes kCalcPrefix followed by "IsChargable".
      object->AddSQLField(code, IsCalculated(field) ? kCalcPrefix + field->FieldName()
                                                    : field->FieldName());
    }
  }
  // The sort entry names a readable column of the table, or there is none.
  if (!ASortField.empty()) {
    // A bad sort column throws, while a bad selected column is skipped. Ordering by a column the
    // user may not read would give away something about its values through the order of the rows.
    schema::TFieldInfo& sort = RequireReadableField(table, ASortField);
    object->AddSQLSortField(code, IsCalculated(&sort) ? kCalcPrefix + sort.FieldName()
                                                      : sort.FieldName(),
                            ASortDescending ? sql::q3oDesc : sql::q3oAsc);
  }
  object->SetCondition(ACondition);
  // False lets an error reach the caller as the original exception, which the reads by id don't
  // do.
  return OpenQuery(*object, false);
}

// Each pair is a column and its alias; an empty alias means the field's own name without the
// calculated prefix. A column that is unknown or unreadable stops the whole read. Nothing limits
// the result to one row, so jobs sharing a code all come back.
std::unique_ptr<sql::Tq3Query> TGetDbData::GetJobDetailsbyCode(
    const std::string& lJobCode, const std::vector<std::pair<std::string, std::string>>& lFields) {
  schema::TTableInfo& table = RequireTable("JOB");
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  // The settings' default when no settings are loaded.
  const std::string codeField =
      globals != nullptr && !globals->FJobCodeField.empty() ? globals->FJobCodeField : "JOB_CODE";
  // The code column must be readable too, although it is not selected: a match would otherwise
  // confirm its value to a user who may not see it.
  schema::TFieldInfo& code = RequireReadableField(table, codeField);
  std::unique_ptr<sql::Tq3SQL> object = Require().GetSQLObject();
  object->AddSQLTable("JOB", "JOB");
  for (const auto& [name, alias] : lFields) {
    schema::TFieldInfo& field = RequireReadableField(table, name);
    const std::string column =
        IsCalculated(&field) ? kCalcPrefix + field.FieldName() : field.FieldName();
    object->AddSQLField("JOB", column, alias.empty() ? field.FieldName() : alias);
  }
  object->SetCondition("JOB." + code.FieldName() + " = " + StringParam(*object, lJobCode));
  return OpenQuery(*object, true);
}

// Goes through the table's record access instead of an SQL object. Null covers both an unknown
// table and one without internal record access. Whether the id was found is left to the caller,
// who tests Eof() as GetFieldValueFromMoveTo does.
schema::TMoveToDataSetPtr TGetDbData::GetTableDataFromMoveTo(int32_t AID,
                                                             const std::string& ATable) {
  schema::TTableInfo* table = GetTableInfo(ATable);
  auto* internal =
      table != nullptr ? dynamic_cast<schema::TInternalTable*>(table->RecordAccess()) : nullptr;
  if (internal == nullptr) return nullptr;
  schema::TMoveToDataSetPtr ds = internal->GetMoveToDataSet();
  ds->MoveTo(AID);
  return ds;
}

// An empty string stands for an unknown table, an unknown or hidden field, a missing record and a
// null value alike, so callers can't tell these apart.
std::string TGetDbData::GetFieldValueFromMoveTo(const std::string& ATable,
                                                const std::string& AField, int32_t AID) {
  schema::TTableInfo* table = GetTableInfo(ATable);
  schema::TFieldInfo* info = table != nullptr ? table->GetFieldOrFunctionField(AField) : nullptr;
  // Checked before the record is fetched, because GetTableDataFromMoveTo applies no column rights
  // of its own.
  if (info == nullptr || !IsFieldVisible(info)) return std::string();
  schema::TMoveToDataSetPtr ds = GetTableDataFromMoveTo(AID, ATable);
  if (!ds || ds->Eof()) return std::string();
  schema::TField* field = ds->FindField(info->FieldName());
  return field != nullptr && !field->IsNull() ? field->AsString() : std::string();
}

std::string TGetDbData::getRecordFieldValue(int32_t lTableId, const std::string& lTableName,
                                            const std::string& lFieldName, bool AUseDescr) {
  schema::TTableInfo* table = GetTableInfo(lTableName);
  schema::TFieldInfo* field =
      table != nullptr ? table->GetFieldOrFunctionField(lFieldName, false) : nullptr;
  if (field == nullptr || !IsFieldVisible(field)) return std::string();
  const std::string code = table->TableName();
  std::unique_ptr<sql::Tq3SQL> object = Require().GetSQLObject();
  object->AddSQLTable(code, code);
  // Decides which result column holds the answer. For a stored link read with its description,
  // that is the first column; in the other cases AddFieldToSql may put further columns in front,
  // so the last one is read.
  const bool linkDescription = AUseDescr && field->IsDetailField() && !IsCalculated(field);
  if (AUseDescr) {
    AddFieldToSql(*object, field, code, *FDatabase, true, false, "");
  } else {
    object->AddSQLField(code,
                        IsCalculated(field) ? kCalcPrefix + field->FieldName() : field->FieldName(),
                        field->FieldName());
  }
  object->SetCondition("(" + code + "_ID = " + sql::IntegerParamMacro(lTableId) + ")");
  std::unique_ptr<sql::Tq3Query> query = OpenQuery(*object, true);
  sql::TQueryReturn giveBack(query);
  // OpenQuery has already handled errors of opening; this covers errors while the values are read.
  // The query goes back through giveBack on both paths.
  try {
    schema::TQ3DataSet& ds = QueryDataset(*query);
    if (ds.Eof() || ds.FieldCount() == 0) return std::string();
    if (linkDescription) return ds.Fields(0).IsNull() ? std::string() : ds.Fields(0).AsString();
    schema::TField& last = ds.Fields(ds.FieldCount() - 1);
    // Fields with several values, other than delimited ones, have no single text. Their history is
    // returned as an XML document, so a caller must be ready for markup instead of a plain value.
    if (!IsCalculated(field) && field->MultiValueType() != schema::mv_Single &&
        field->MultiValueType() != schema::mv_Delimeted) {
      auto xml = GetStructuredOutputterForFormat("xml");
      xml->AddNode(GetHistoryArrayAsXml(ds.GetHistoryArray(last), *xml, *this, field));
      return xml->GetData(true);
    }
    return last.IsNull() ? std::string() : last.AsString();
  } catch (const std::exception& e) {
    // No return follows, so the method depends on this call never coming back.
    RaiseWithExpMessage(e);
  }
}

// The argument is used as a JOB id, whatever its name suggests.
std::string TGetDbData::GetJobName(int32_t lUserID) {
  return GetRecordText("JOB", lUserID, "JOB_DESCR");
}

// Matches on RES_NOTESID. Both columns must be readable or the call throws, even though just the
// log-on is returned. With several matches the first row wins, and no sort order is set to say
// which that is.
std::string TGetDbData::GetResUsrLogonByEmail(const std::string& lEmail) {
  if (!Connected()) return std::string();
  schema::TTableInfo& table = RequireTable("RES");
  RequireReadableField(table, "RES_NOTESID");
  RequireReadableField(table, "RES_USRLOGON");
  std::unique_ptr<sql::Tq3SQL> object = FDatabase->GetSQLObject();
  object->AddSQLTable("RES", "RES");
  object->AddSQLField("RES", "RES_USRLOGON", "RES_USRLOGON");
  object->SetCondition("RES.RES_NOTESID = " + StringParam(*object, lEmail));
  std::unique_ptr<sql::Tq3Query> query = OpenQuery(*object, true);
  sql::TQueryReturn giveBack(query);
  schema::TQ3DataSet& ds = QueryDataset(*query);
  if (ds.Eof() || ds.Fields(0).IsNull()) return std::string();
  return ds.Fields(0).AsString();
}

bool TGetDbData::IsIDUsed(const std::string& ATable, const std::string& AFieldName,
                          int32_t AValue) {
  schema::TTableInfo& table = RequireTable(ATable);
  schema::TFieldInfo& field = RequireReadableField(table, AFieldName);
  // The condition below compares the bare column name, which exists in the database for stored
  // columns alone.
  if (IsCalculated(&field))
    throw Exception("The column \"" + AFieldName + "\" is not a stored column");
  const std::string code = table.TableName();
  std::unique_ptr<sql::Tq3SQL> object = Require().GetSQLObject();
  object->AddSQLTable(code, code);
  // One column has to be selected, and the key will do: the answer rests on whether there is a
  // row, not on what it holds.
  object->AddSQLField(code, code + "_ID", code + "_ID");
  object->SetCondition(code + "." + field.FieldName() + " = " + sql::IntegerParamMacro(AValue));
  std::unique_ptr<sql::Tq3Query> query = OpenQuery(*object, true);
  sql::TQueryReturn giveBack(query);
  return !QueryDataset(*query).Eof();
}

// Copies the current row and does not move the dataset. At Eof() the record is left without new
// fields.
void TGetDbData::SetKovDataFromDS(TKovData& AKovData, schema::TQ3DataSet& ADS,
                                  const std::string& ATable) {
  if (ADS.Eof()) return;
  schema::TTableInfo* table = GetTableInfo(ATable);
  for (int32_t i = 0; i < ADS.FieldCount(); ++i) {
    schema::TField& source = ADS.Fields(i);
    auto field = std::make_unique<TKovField>();
    field->Name = source.FieldName();
    field->FieldType = source.DataType();
    // A null becomes an empty string while FieldType keeps the column's type, so Value may be a
    // string even for a number or date column. Check for that before converting.
    field->Value = source.IsNull() ? core::Variant(std::string()) : source.AsVariant();
    // Columns that the schema does not list for ATable, such as those of a joined table, keep the
    // default description.
    if (schema::TFieldInfo* info =
            table != nullptr ? table->GetFieldOrFunctionField(source.FieldName()) : nullptr)
      field->Description = info->GetFieldDescription();
    AKovData.AddField(std::move(field));
  }
}

// The definition stands in this source file, so a new record type needs its instantiation here
// too. A null result means there was no connection; a missing record gives an object with its ID
// set and no fields.
template <class TRecord>
std::unique_ptr<TRecord> TGetDbData::ReadRecord(const std::string& ATable, int32_t AID,
                                                bool AUseAllFields,
                                                const std::vector<std::string>& AFields,
                                                bool ACurrHist) {
  std::unique_ptr<sql::Tq3Query> query = GetTableData(AID, ATable, AUseAllFields, AFields, ACurrHist);
  if (!query) return nullptr;
  sql::TQueryReturn giveBack(query);
  auto record = std::make_unique<TRecord>();
  record->ID = AID;
  schema::TQ3DataSet& ds = QueryDataset(*query);
  SetKovDataFromDS(*record, ds, ATable);
  // These members are touched for TJobData alone; for other record types the branch is discarded
  // and need not compile.
  if constexpr (std::is_same_v<TRecord, TJobData>) {
    // A missing row, a missing column, a null and any text other than "Y" all count as false.
    auto flag = [&ds](const char* AName) {
      schema::TField* field = ds.Eof() ? nullptr : ds.FindField(AName);
      return field != nullptr && !field->IsNull() && field->AsString() == "Y";
    };
    record->IsTeamTemplLocked = flag("IsLockedTmplJob");
    record->IsTeamTemplUnLocked = flag("IsUnLockedTmplJob");
  }
  return record;
}

std::unique_ptr<TJobData> TGetDbData::GetJobData(int32_t AID, bool AUseAllFields,
                                                 const std::vector<std::string>& AFields,
                                                 bool ACurrHist) {
  return ReadRecord<TJobData>("JOB", AID, AUseAllFields, AFields, ACurrHist);
}

std::unique_ptr<TResourceData> TGetDbData::GetResData(int32_t AID, bool AUseAllFields,
                                                      const std::vector<std::string>& AFields,
                                                      bool ACurrHist) {
  return ReadRecord<TResourceData>("RES", AID, AUseAllFields, AFields, ACurrHist);
}

}  // namespace kov::gateway
