#pragma once

// "=" defaults of stored columns, evaluated on the current user's row: the
// user table's pooled move-to dataset moved to the user the table serves
// (the calling thread's session's with a shared structure), and the
// expression run on the row found by the row's own logic evaluation.

#include <string>

#include "schema/fields/field_defaults.h"

namespace kov::schema {

// Thread-safe: keeps no state; each call takes its own pooled dataset.
class TMoveToUserRecordExpression : public IUserRecordExpression {
 public:
  // False when nothing keeps the table's rows or the user has no row; a
  // failing expression raises.
  bool EvaluateForCurrentUser(TTableInfo& UserTable, const std::string& Expression,
                              core::Variant& Result) override;
};

// Start-up only: makes the stored columns' defaults evaluate "=" texts on
// the current user's row (TFieldDefaultValueEvaluator over
// TMoveToUserRecordExpression). Requires: before sessions run.
void RegisterFieldDefaultsEvaluator();

}  // namespace kov::schema
