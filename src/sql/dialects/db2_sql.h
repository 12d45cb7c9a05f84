#pragma once

// The DB2 dialect: the generic generator with DB2's connection test,
// modulo, current date, timestamp literals, COALESCE and VARCHAR_FORMAT.

#include <string>

#include "sql/generator/generator.h"

namespace kov::sql {

// Not thread-safe: one thread at a time.
class TQ3DB2SQL : public TQ3DBSQL {
 public:
  explicit TQ3DB2SQL(TQ3Database* db);

  std::string GetConectionTestQuery() override;
  // No row limit, but the aggregate items: a grouped statement without
  // them would answer other rows than the caller asked for.
  std::string TopXRowsSelect() override { return AggregateSelectHead(); }
  std::string modSQL(const std::string& String1, const std::string& String2) override;
  std::string NullVal(const std::string& AString, const std::string& ValString,
                      core::TFieldType DataType) override;
  std::string DBDate() override;
  std::string SQLDate(TDateTime dt) override;
  std::string SQLDateTime(TDateTime dt) override;
  // DateFormat is a date pattern ("dd/mm/yyyy", "hh:nn"); it is written
  // as DB2's format elements.
  std::string SQLDateToChar(const std::string& FieldName, const std::string& DateFormat) override;
};

}  // namespace kov::sql
