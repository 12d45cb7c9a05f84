#pragma once

// The parts an SQL object is composed of. Their enumeration ordinals travel
// in the object's stream form, one byte each, so the orders never change.

#include <cstdint>
#include <string>

#include "core/sql_order.h"
#include "core/time/date_time.h"

namespace kov::core {
class TDataSet;
}

namespace kov::sql {

using core::q3oAsc;
using core::q3oDesc;
using core::TDateTime;
using core::TSQLOrder;

// Kind of statement; only saSelect renders as text.
enum TSQLAction : uint8_t { saSelect, saUpdate, saDelete, saInsert };
enum TSQLJoinType : uint8_t { sjInner, sjRightOuter, sjLeftOuter };
// ssNone and ssSort render alike; ssGroup also groups by the sort fields.
enum TSQLSortType : uint8_t { ssNone, ssSort, ssGroup };

inline constexpr uint8_t kLastSQLAction = saInsert;
inline constexpr uint8_t kLastSQLJoinType = sjLeftOuter;
inline constexpr uint8_t kLastSQLSortType = ssGroup;
inline constexpr uint8_t kLastSQLOrder = q3oDesc;

struct TSQLTable {
  // The table name, or a name of the caller's choice when TableSQL is given.
  std::string Name;
  std::string Alias;
  bool RequireRecord = false;
  // Read past the record cache.
  bool BypassCache = false;
  // Text of a derived table used instead of the named table.
  std::string TableSQL;
  std::string TableCondition;
  std::string TableParameters;
  bool IncludeZeroRecord = false;
};

// Table1.Field1 = Table2.Field2, tables by alias.
struct TSQLJoin {
  std::string Table1;
  std::string Field1;
  std::string Table2;
  std::string Field2;
  TSQLJoinType Join = sjInner;
};

struct TSQLHistoryJoin {
  std::string Table1;
  std::string Field1;
  std::string Table2;
  std::string Field2;
  std::string HistoryTableName;
  std::string HistoryTableAlias;
};

struct TSQLField {
  // Alias of the table; empty for an expression.
  std::string Table;
  // Column, calculated-field name or expression.
  std::string Field;
  std::string Alias;
  // The period of a calculated or history field.
  TDateTime StartDate = 0;
  TDateTime EndDate = 0;
  // Parameters of a calculated field.
  std::string ParametersString;
  bool HideFromSelection = false;
  int32_t DisplayWidth = 0;
  // The filter of a calculated field.
  std::string FilterName;
  std::string FilterParams;
};

struct TSQLOrderField {
  std::string Table;
  // Column or select alias.
  std::string Field;
  TSQLOrder Order = q3oAsc;
};

struct TSQLAggregateFunction {
  // The whole aggregate expression.
  std::string FunctionName;
  std::string Alias;
};

// A value taken from another open dataset. Never streamed.
struct TLookupField {
  std::string FieldName;
  std::string DrivingField;
  std::string DSDrivingField;
  // Not owned.
  core::TDataSet* Dataset = nullptr;
  std::string DSLookupField;
};

struct TSQLCalculatedField {
  std::string FieldAlias;
  std::string Calculation;
};

}  // namespace kov::sql
