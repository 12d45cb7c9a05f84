#pragma once

// What the record security offers besides the row's own operations
// (table_record.h): the field-value callback through which a logic sees
// proposed values, and the answers to the custom functions a row's logic
// may call.

#include <string>
#include <vector>

#include "core/variant/variant.h"
#include "schema/records/data_record.h"

namespace kov::core {
class TStringList;
}

namespace kov::schema {

class TTableFieldInfo;
class TTableRecord;
class TTableStructure;

// The field-value callback of a logic run that checks proposed values: a
// path reads the row with the proposed values in place of the stored ones.
// Not thread-safe: one thread at a time; the row must outlive it.
class TOverrideTableRecordEvaluator {
 public:
  TOverrideTableRecordEvaluator(TTableRecord& ATblRec, TFieldValueOverrideFn AOverrideFn);
  core::Variant GetOverridenFieldVal(const core::TStringList& FieldStrings);

 private:
  TTableRecord& fTblRec;
  TFieldValueOverrideFn fOverrideFn;
};

// The custom functions of a row's logic, names compared ignoring case:
// "_UNCHANGED" and "_CHANGESLIMITEDTO" answer True (a stored logic has them
// expanded into comparisons already), "_LOOKUP" and every other name False.
core::Variant UnifiedRunCustomfnFn(const std::string& customfnName,
                                   const std::vector<core::Variant>& PrmsArray,
                                   TTableStructure* Strct);

// The value a block holds in the stored column (as in force today for a
// history column); null when the column holds none.
core::Variant StoredFieldValue(TBlockView data, TTableFieldInfo& field);

}  // namespace kov::schema
