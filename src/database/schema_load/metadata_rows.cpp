/*
 * Selects all columns of one table through a cached session query and hands out the current row's
 * values by column name. The constructor opens the query and notes the column names in upper case;
 * Value, Text and Flag then turn a name into an index through RequireColumn. A reader stands on
 * the first row once built, so callers test Eof before reading and call Next after each row.
 */
#include "database/schema_load/metadata_rows.h"

#include "core/db/dataset.h"
#include "core/text/ascii_case.h"
#include "database/session.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::database {

TMetadataRows::TMetadataRows(TQ3Database& Session, const std::string& Table,
                             const std::string& Condition,
                             const std::vector<std::string>& SortFields)
    : table_(Table) {
  std::unique_ptr<sql::Tq3SQL> sqlObject = Session.GetSQLObject();
  sqlObject->SetAction(sql::saSelect);
  sqlObject->AddSQLTable(Table, Table);
  sqlObject->SetCondition(Condition);
  for (const std::string& field : SortFields) sqlObject->AddSQLSortField(Table, field);
  query_ = Session.GetQuery();
  try {
    query_->GenerateSQLFromSqlObject(*sqlObject);
    query_->SetUniDirectional(true);
    query_->SetRequestLive(false);
    query_->Open();
    data_ = &query_->DS();
    // The names are kept in result order, so a position in upperNames_ is also the field index the
    // data set expects.
    for (int32_t i = 0; i < data_->FieldCount(); ++i)
      upperNames_.push_back(core::UpperAscii(data_->FieldName(i)));
  } catch (...) {
    // The destructor does not run when a constructor throws, so the query has to be given back
    // here before the error goes on.
    const sql::TQueryReturn release{query_};
    throw;
  }
}

TMetadataRows::~TMetadataRows() { const sql::TQueryReturn release{query_}; }

bool TMetadataRows::Eof() { return data_->Eof(); }

void TMetadataRows::Next() { data_->Next(); }

int32_t TMetadataRows::ColumnOf(const std::string& Name) const {
  const std::string upper = core::UpperAscii(Name);
  for (size_t i = 0; i < upperNames_.size(); ++i)
    if (upperNames_[i] == upper) return static_cast<int32_t>(i);
  return -1;
}

int32_t TMetadataRows::RequireColumn(const std::string& Name) const {
  const int32_t column = ColumnOf(Name);
  if (column < 0) throw EDatabaseSessionError("Column " + Name + " not found in " + table_);
  return column;
}

core::Variant TMetadataRows::Value(const std::string& Name) {
  return data_->FieldValue(RequireColumn(Name));
}

std::string TMetadataRows::Text(const std::string& Name) { return core::VarToStr(Value(Name)); }

bool TMetadataRows::Flag(const std::string& Name) {
  return TQ3Database::BoolFieldVal(*data_, RequireColumn(Name));
}

}  // namespace kov::database
