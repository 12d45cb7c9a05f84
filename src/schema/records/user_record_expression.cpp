/*
 * Evaluates an expression on the current user's row of a user table and registers that evaluation
 * for column defaults. A missing record access, user or row gives false and leaves Result
 * untouched.
 */
#include "schema/records/user_record_expression.h"

#include "schema/dataset/move_to_dataset.h"
#include "schema/records/internal_table.h"
#include "schema/records/table_record.h"
#include "schema/tables/table_info.h"

namespace kov::schema {

bool TMoveToUserRecordExpression::EvaluateForCurrentUser(TTableInfo& UserTable,
                                                         const std::string& Expression,
                                                         core::Variant& Result) {
  auto* users = dynamic_cast<TInternalTable*>(UserTable.RecordAccess());
  if (users == nullptr) return false;
  TMoveToDataSetPtr ds = users->GetMoveToDataSet();
  ds->MoveTo(users->GetUserID());
  if (ds->Eof()) return false;
  auto* row = dynamic_cast<TTableRecord*>(ds->RecordAt(0));
  if (row == nullptr) return false;
  Result = row->SLPValue(Expression);
  return true;
}

void RegisterFieldDefaultsEvaluator() {
  // Both objects are static because the evaluator is registered by address and must outlive this
  // call.
  static TMoveToUserRecordExpression userRecords;
  static TFieldDefaultValueEvaluator evaluator(userRecords);
  SetFieldDefaultsEvaluator(&evaluator);
}

}  // namespace kov::schema
