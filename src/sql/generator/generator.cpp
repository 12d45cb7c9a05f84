/*
 * Basic services that the rendering steps lean on: resetting the object, wrapping field names that
 * hold a blank, and look-ups by alias for schema entries and aggregates, which scan the object's
 * items in order and compare aliases without regard to case.
 */
#include "sql/generator/generator.h"

#include "sql/database.h"
#include "sql/expressions/text_case.h"
#include "sql/generator/schema_view.h"

namespace kov::sql {

bool NoCaseLess::operator()(const std::string& a, const std::string& b) const {
  return UpperText(a) < UpperText(b);
}

TQ3DBSQL::TQ3DBSQL(TQ3Database* db) : fDB(db) {}

TQ3DBSQL::~TQ3DBSQL() = default;

void TQ3DBSQL::Clear() {
  Tq3SQL::Clear();
  SecuritiesAdded = 0;
  readBeyondItems_ = false;
}

std::string TQ3DBSQL::SQLFieldName(const std::string& AFieldName) {
  const std::string pre = GetPreAlias();
  // The prefix test keeps a name that is already wrapped from being wrapped again.
  if (AFieldName.find(' ') != std::string::npos && !StartsWith(AFieldName, pre))
    return pre + AFieldName + GetPostAlias();
  return AFieldName;
}


const TTableInfo* TQ3DBSQL::GetTblInfoforTblDescr(const std::string& Alias) {
  for (uint16_t i = 0; i < TableCount(); ++i) {
    const TSQLTable t = GetTable(i);
    if (SameText(t.Alias, Alias)) return fDB ? fDB->GetTableInfo(t.Name) : nullptr;
  }
  return nullptr;
}

bool TQ3DBSQL::IsAggregateField(const std::string& Name) {
  for (uint16_t i = 0; i < AggregateFunctionCount(); ++i)
    if (SameText(GetAggregateFunction(i).Alias, Name)) return true;
  return false;
}

bool TQ3DBSQL::IsAggregateFunction(const TSQLField& Field) { return IsAggregateField(Field.Alias); }

// The table number plays no part: one join that is not inner makes the answer false for every
// table, and no joins gives true.
bool TQ3DBSQL::ConditionWriteableInMain(int32_t) {
  for (uint16_t i = 0; i < JoinCount(); ++i)
    if (GetJoin(i).Join != sjInner) return false;
  return true;
}

}  // namespace kov::sql
