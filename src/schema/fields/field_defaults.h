#pragma once

// The pieces behind a stored column's defaults: the dummy values that let
// acceptance formulas run without data (to find the columns they read), the
// adapters that feed a filtering run from the caller's value sources, and
// the evaluation of a default text of the form "=expression" against the
// current user's row.
//
// Thread safety: the adapters are made for one filtering call and used by
// its thread only; TFieldDefaultValueEvaluator keeps no state of a call.

#include <cstdint>
#include <string>
#include <vector>

#include "core/variant/variant.h"
#include "schema/fields/table_field_info.h"

namespace kov::core {
class TStringList;
}

namespace kov::schema {

class TTableInfo;

// A value of the right type for the column a logic field path names, walked
// from tbl: "DummyString", 1, 0.5 as currency, the record layer's today, now,
// or null; a set holding it when the walk passed a set of links. FirstField
// becomes the first stored column of tbl that the path goes through (empty
// for the path ApplicationName). Raises when a step names no link or table.
core::Variant GetDummySLPValForTbl(const core::TStringList& FieldPath, TTableInfo* tbl,
                                   std::string& FirstField);

// Answers a logic field path from a name-to-value source: one element from
// the source, a longer path through the table's links.
class TTFFComplexGetfieldSimpleWrapper {
 public:
  TTFFComplexGetfieldSimpleWrapper(TSimpleFieldEvaluation simpleevalfn, TTableInfo* Tbl);
  core::Variant GetFieldVal(const core::TStringList& Fields);

 private:
  TSimpleFieldEvaluation fSimpleFn;
  TTableInfo* fTbl;  // not owned
};

// One value per driving column, looked up by the column's name.
class TDFArrayLookup {
 public:
  // "Assertion failure" unless there are as many values as columns.
  TDFArrayLookup(const std::vector<core::Variant>& DFArray, const core::TStringList& DFList);
  core::Variant Eval(const std::string& fieldName) const;

 private:
  const std::vector<core::Variant>& fDFArray;
  const core::TStringList& fDFList;
};

// A plain function giving a value.
class TDFCEval {
 public:
  TDFCEval(void* obj, TCPassedfieldEvaluation FieldEvalfn);
  core::Variant Eval(const std::string& fieldName) const;

 private:
  void* fobj;
  TCPassedfieldEvaluation fFieldEvalfn;
};

// A plain function giving a text (handed back to its release procedure),
// and, when it gives none, an optional function giving a value.
class TDFCPCEval {
 public:
  TDFCPCEval(void* obj, TCPCharfieldEvaluation FieldEvalfn, TDestructionProcedure FieldDeletionfn,
             TCPassedOVfieldEvaluation OVFieldEvalFn);
  core::Variant Eval(const std::string& fieldName) const;

 private:
  void* fobj;
  TCPCharfieldEvaluation fFieldEvalfn;
  TDestructionProcedure fFieldDeletionfn;
  TCPassedOVfieldEvaluation fOVFieldEvalFn;
};

// Runs a logic expression on the calling thread's user's row of the user
// table; supplied by the layer that reads rows (move-to datasets).
class IUserRecordExpression {
 public:
  virtual ~IUserRecordExpression() = default;
  // False when the user has no row; otherwise the expression's value.
  virtual bool EvaluateForCurrentUser(TTableInfo& UserTable, const std::string& Expression,
                                      core::Variant& Result) = 0;
};

// The default value of a stored column: its text as it is, unless the text
// starts with "="; then the rest is evaluated on the current user's row of
// the table "USR" and given as text. No user table, no row or any failure
// gives the empty text. Never raises.
class TFieldDefaultValueEvaluator : public IFieldDefaultsEvaluator {
 public:
  explicit TFieldDefaultValueEvaluator(IUserRecordExpression& UserRecords)
      : fUserRecords(UserRecords) {}
  std::string GetDefaultValue(TTableFieldInfo& Field) override;

 private:
  IUserRecordExpression& fUserRecords;
};

}  // namespace kov::schema
