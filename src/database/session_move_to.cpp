/*
 * Moves a live query from record to record of a table by ID and reads the history rows of the
 * record it stands on. The constructor builds one select over the table's fields; each MoveTo sets
 * its ID condition and opens it again. GetHistoryArray runs a separate SQL object but uses the ID
 * stored by the last MoveTo, so MoveTo must come first. The session's GetMoveToQuery chooses
 * between this class and a query from the table's own record layer.
 */
#include "database/session_move_to.h"

#include <exception>

#include "core/text/ascii_case.h"
#include "database/code_values.h"
#include "database/session.h"
#include "platform/exception.h"
#include "schema/fields/table_field_info.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_info.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::database {

namespace {

// The position of the select field named Name (its alias, else its column)
// in the rows of SqlObject's query.
size_t ColumnOf(const sql::Tq3SQL& SqlObject, const std::string& Name) {
  for (uint16_t i = 0; i < SqlObject.FieldCount(); ++i) {
    const sql::TSQLField field = SqlObject.GetField(i);
    if (core::SameText(field.Alias.empty() ? field.Field : field.Alias, Name)) return i;
  }
  throw Exception("Field '" + Name + "' not found");
}

}  // namespace

TStandardMoveToQuery::TStandardMoveToQuery(TQ3Database& ADB, schema::TTableInfo& ATInfo)
    : fQuery(ADB.GetQuery()), fTInfo(ATInfo), fDB(ADB) {
  // The destructor does not run when a constructor throws, so the query taken in the initializer
  // list has to go back to the cache here.
  try {
    fSQL = ADB.GetSQLObject();
    const std::string& name = ATInfo.TableName();
    fSQL->AddSQLTableandAllFields(name, name, false, std::string(), false, std::string(),
                                  std::string());
  } catch (...) {
    sql::Tq3Query::FreeToCache(std::move(fQuery));
    throw;
  }
}

TStandardMoveToQuery::~TStandardMoveToQuery() {
  try {
    sql::Tq3Query::FreeToCache(std::move(fQuery));
  } catch (const std::exception&) {
    // A failing close leaves the query in the cache; nothing is lost.
  }
}

core::TDataSet& TStandardMoveToQuery::GetDS() { return fQuery->DS(); }

bool TStandardMoveToQuery::MoveTo(int32_t AID) {
  // Stored before the query runs, so CurrentID and GetHistoryArray go by AID even when no such row
  // exists or opening fails.
  fID = AID;
  fSQL->SetCondition(fTInfo.IDFieldName() + " = " + std::to_string(AID));
  fQuery->Close();
  fQuery->SetRequestLive(true);
  fQuery->GenerateSQLFromSqlObject(*fSQL);
  fQuery->Open();
  return !fQuery->DS().Eof();
}

core::THistoryArray TStandardMoveToQuery::GetHistoryArray(const std::string& FieldName) {
  core::THistoryArray result;
  schema::TTableFieldInfo* field = fTInfo.GetFieldInfo(FieldName);
  if (field == nullptr || field->MultiValueLinkTable().empty()) return result;
  // With link table ORDER_TAG, multi-value table TAG and this table ORDERS, the columns are
  // ORDER_TAG_START, ORDER_TAG_TAG_ID and, in the condition below, ORDER_TAG_ORDERS_ID.
  const std::string link = field->MultiValueLinkTable();
  const std::string startField = link + "_START";
  const std::string idField = link + "_" + field->GetMultiValueTable() + "_ID";

  const std::unique_ptr<sql::Tq3SQL> sqlObject = fDB.GetSQLObject();
  sqlObject->AddSQLTableandFields(link, link, false, std::string(), false, std::string(),
                                  std::string());
  sqlObject->SetCondition(link + "_" + fTInfo.TableName() + "_ID = " + std::to_string(fID));
  sqlObject->AddSQLSortField(link, startField, sql::q3oAsc);
  // Looked up once, before the rows are read, so a missing column raises even when the record has
  // no history.
  const size_t startColumn = ColumnOf(*sqlObject, startField);
  const size_t idColumn = ColumnOf(*sqlObject, idField);
  ForEachRowOf(fDB, *sqlObject, [&](const std::vector<core::Variant>& row) {
    core::TLinkedMVFieldBit bit;
    bit.Index = row.at(startColumn).AsDouble();
    bit.LinkedID = row.at(idColumn).AsInteger();
    result.push_back(bit);
  });
  return result;
}

// ---------------------------------------------------------------- the session

std::unique_ptr<schema::TMoveToQuery> TQ3Database::GetMoveToQuery(const std::string& Tbl) {
  schema::TTableInfo* info = GetSchemaTableInfo(Tbl);
  // A missing table info becomes a null result, so callers must check for it.
  return info == nullptr ? nullptr : GetMoveToQuery(*info);
}

std::unique_ptr<schema::TMoveToQuery> TQ3Database::GetMoveToQuery(schema::TTableInfo& Tbl) {
  // A table whose rows the record layer keeps answers from its own cache.
  if (auto* internal = dynamic_cast<schema::TInternalTable*>(Tbl.RecordAccess());
      internal != nullptr && internal->GeneratesMoveToQuery())
    return internal->GetMoveToQuery();
  return std::make_unique<TStandardMoveToQuery>(*this, Tbl);
}

}  // namespace kov::database
