#pragma once

// What a user selected on a search page, turned into SQL condition text in
// the SQL generator's portable macro language (_PRM, _UPPER, _NULLVAL,
// _ymd, _TruncDBDate2, _OWNLINE, _IsBlankString, _NUMBER_EQUALITY, _FN,
// #FNFLD). Every value a user typed reaches the SQL as a quoted parameter
// (_PRM) or as a number checked to be one; in-lists are accepted only in the
// forms the history reader writes, and document search terms are written as
// plain words or quoted phrases.
// Thread-safe: pure functions of their arguments, reading only the schema,
// the attribute catalogue and the server settings.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/field_type.h"
#include "core/text/string_list.h"
#include "core/time/date_time.h"
#include "core/variant/variant.h"
#include "gateway/kvp_types.h"
#include "gateway/models/search_fav.h"

namespace kov::schema {
class TFieldInfo;
class TTableInfo;
}  // namespace kov::schema

namespace kov::gateway {

class IGetDBData;

// The operator text of a code; "=" for 0 and any code outside 1 to 11.
std::string GetOperAsStr(int32_t AOper);
// "I" gives "_Important", "A" "_Advantage", anything else "_Vital".
std::string GetImportance(const std::string& AImportance);
// "_ymd(year, month, day)", the numbers without leading zeros.
std::string GetSqlDateCondition(core::TDateTime ADate);
// The name of the table's attribute set whose id is the SklUpdateCol
// setting; empty when none.
std::string GetSklSelCol(const schema::TTableInfo& ATable);

// The value of a search line for the SQL: its date for a date field; for a
// multi-valued selection the SQL list of its history list (ids of a detail
// field, else the names as quoted parameters); the selected id of a detail
// field searched otherwise than with Contains; else its text.
core::Variant GetVal(const TSearchResData& ALine, schema::TFieldInfo& AField, bool AIsMultiVal);

// The document search text. "Near" takes "a::::b" (both sides non-blank)
// and gives "a NEAR b"; any other operator takes the value as one term.
// A term that is not a plain word (letters, digits, "-", "*") is written
// as a double-quoted phrase with its double quotes doubled, so that what a
// user typed cannot become an operator of the full-text language.
std::string GetBlobCond(const std::string& AValue, const std::string& AOperator);

// The condition of one resource line on a column or calculated field:
// AField is the column name (prefixed here with the alias or the line's
// table) or an "_FN(...)" call. AOperator and AValueText come back as
// written; ACondition is the whole condition in brackets. A number field
// with a value that is not a number raises EConvertError; an in-list that
// is not a list of numbers (number fields) or of quoted parameters (text
// fields) raises EConvertError too.
void BuildTblSelection(std::string& ACondition, std::string& AField, std::string& AOperator,
                       std::string& AValueText, const core::Variant& AValue,
                       schema::TFieldInfo& AFieldInfo, const TSearchResData& ALine,
                       const std::string& ATableAlias);

// The operator and value of one line for callers that write the field
// themselves (skill lines, team roles). Number fields check the value as
// above; text values become quoted parameters.
std::string BuildSelection(std::string& AOperator, const core::Variant& AValue,
                           core::TFieldType AFieldType, bool AOwnValue);

// Whether a value meets a criterion, tested in memory: for in and not in,
// whether one of the names of the criterion's history list equals the
// value; otherwise the logic language's comparison of the two values, read
// as operands (floats as numbers when they convert), never written into
// the logic text. Contains is "Like" with the criterion between "%" (for an
// empty criterion on a text field, "="; on a date field, "="). Is-blank and
// not-blank test the value alone. A comparison the language cannot make is
// false.
bool IsConditionValid(const std::string& AValue1, const std::string& AValue2, int32_t AOperator,
                      core::TFieldType AFieldType);

class TSearchCondition {
 public:
  TSearchCondition(int32_t ALogicalOperator, std::string ACondition)
      : fCondition(std::move(ACondition)), fLogicalOperator(ALogicalOperator) {}
  const std::string& Condition() const { return fCondition; }
  int32_t LogicalOperator() const { return fLogicalOperator; }

 private:
  std::string fCondition;
  int32_t fLogicalOperator;
};

// Conditions joined in list order: A, B by or, C by and give
// "((A) OR B) AND C"; a first condition joined as a sub-condition is
// "NOT A".
class TSearchConditions {
 public:
  void AddCondition(int32_t ALogicalOperator, const std::string& ACondition);
  void AddConditionForResLine(const TSearchResData& ALine, const std::string& ACondition);
  std::string GetSelectionString() const;
  void Clear() { fConditions.clear(); }

 private:
  std::vector<TSearchCondition> fConditions;
};

// The saved search as SQL: resource lines on the base table into
// SearchString, those on other tables into NonBaseSearchString (their
// tables in NonBaseTables), skill lines as "#FNFLD(Field<n>) <op> <value>"
// with their skill column names in SklFields (n from AFirstSkillCol), and
// document lines into BlobString. Lines on excluded or unknown tables or
// fields are left out. A null search gives an empty result.
std::unique_ptr<TSelectionFields> GetSelectionFields(const TSearchFav* ASearchFav,
                                                     const std::string& ABaseTable,
                                                     const core::TStringList* AExcludedTables,
                                                     const std::string& ATableAlias,
                                                     int32_t AFirstSkillCol, IGetDBData& ADb);

}  // namespace kov::gateway
