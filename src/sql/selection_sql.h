#pragma once

// The SQL objects through which a user picks a record of a table: the
// table's selection list (an ID column, a few readable columns and their
// order) and, for a driven link, the same list narrowed by the calculated
// fields of the offered table that the edited record's values drive.
//
// Thread safety: only reads the table metadata; each call fills its own SQL
// object.

#include <string>

#include "sql/sql_object.h"

namespace kov::core {
class TStringList;
}
namespace kov::schema {
class TTableInfo;
}

namespace kov::sql {

// Clears SQL and fills it with the table's selection: the table (with its
// view selection when AddInViewSelection, and-joined with the named filter),
// its ID column aliased "ID", then its drop-down columns, or fixed default
// columns for well-known tables. ReplacementFields (lines name=column, may
// be null) swaps the column a drop-down path reads. A drop-down path
// through a link the table does not have is left out and logged.
void FillSelectionSQL(schema::TTableInfo& Table, Tq3SQL& SQL, const std::string& FilterName,
                      bool AddInViewSelection, bool IncludeDateSensitivefields,
                      const core::TStringList* ReplacementFields);

// The selection with the view selection applied and date-sensitive
// calculated columns left out, and for each calculated field of the table
// driven by FromTable.FromTableField (and carrying IncludeFlag when given)
// the condition that it answers 'Y' for the driving values, which the
// callback supplies per record. DRIVERFIELDS (may be null) collects the
// driving fields met.
void FillDrivenLinkSQL(schema::TTableInfo& Table, Tq3SQL& SQL, const std::string& FromTable,
                       const std::string& FromTableField,
                       TVariableConditionCallBack DrivenLinkCallBack, const std::string& FilterName,
                       core::TStringList* DRIVERFIELDS, const std::string& IncludeFlag,
                       const core::TStringList* ReplacementFields);
void FillDrivenLinkSQL(schema::TTableInfo& Table, Tq3SQL& SQL, const std::string& FromTable,
                       const std::string& FromTableField,
                       TVariantConditionCallBack DrivenLinkCallBack, const std::string& FilterName,
                       core::TStringList* DRIVERFIELDS, const std::string& IncludeFlag,
                       const core::TStringList* ReplacementFields);

// Adds to DRIVERFIELDS the driver field of each parameter of each
// calculated field of the table driven by FromTable.FromTableField, in
// order (a field named twice is added twice).
void getDrivingFields(schema::TTableInfo& Table, const std::string& FromTable,
                      const std::string& FromTableField, core::TStringList& DRIVERFIELDS);

}  // namespace kov::sql
