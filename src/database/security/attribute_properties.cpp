/*
 * Answers field and function requests about one attribute, falling back on a working data set. A
 * single field name is looked up first among the values set by key, then among the attribute's
 * security properties, and last in the data set. Custom functions for skill sets and parent nodes
 * are answered here, and other names are passed on. Two callable objects expose these lookups to
 * outside code.
 */
#include "database/security/attribute_properties.h"

#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "core/variant/variant_collection.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/expressions/sql_assert.h"

namespace kov::database {

namespace {

// Must run before the sets are used, as both skill tests read elements 0 and 1.
void RequireTwoSets(const std::vector<core::Variant>& PrmsArray, int Line) {
  sql::SqlAssert(PrmsArray.size() == 2,
                 "Assertion failure (attribute_properties.cpp, line " + std::to_string(Line) + ")");
}

bool SecondEmptyOrFirstWithin(const std::vector<core::Variant>& Sets) {
  return core::IsEmptySet(Sets[1]) || core::SubSet(Sets[0], Sets[1]);
}

}  // namespace

// AWorkingDS may be null; the lookups test it before use.
TAttrPropertyWrapper::TAttrPropertyWrapper(const RAttr& AAttr, schema::TQ3DataSet* AWorkingDS)
    : fAttr(AAttr), fWorkingDS(AWorkingDS) {}

TAttrPropertyWrapper::TAttrPropertyWrapper(const RAttr& AAttr, const std::string& ASetName,
                                           schema::TQ3DataSet* AWorkingDS)
    : TAttrPropertyWrapper(AAttr, AWorkingDS) {
  SetKeyVal("setname", core::Variant(ASetName));
}

void TAttrPropertyWrapper::SetKeyVal(const std::string& AFieldKey, const core::Variant& AVal) {
  fFieldVals.push_back({AFieldKey, AVal});
}

bool TAttrPropertyWrapper::GetKeyVal(const std::string& AFieldKey, core::Variant& AVal) const {
  AVal = core::Variant();
  // Searched from the oldest entry, so the first value stored under a key is the one returned. On
  // a miss AVal stays empty.
  for (const RKeyedVar& entry : fFieldVals) {
    if (core::SameText(entry.Key, AFieldKey)) {
      AVal = entry.val;
      return true;
    }
  }
  return false;
}

core::Variant TAttrPropertyWrapper::GetFieldData(const core::TStringList& FieldList) {
  core::TStringList path(FieldList);
  // Two or more names form a path through linked data, so the attribute's own values are not
  // consulted.
  if (FieldList.Count() >= 2)
    return fWorkingDS ? fWorkingDS->GetLinkedFieldValueAsVar(path) : core::Variant::Null();
  core::Variant answer = core::VarCollectionCreate();
  bool answered = false;
  if (FieldList.Count() == 1) {
    const std::string& name = FieldList[0];
    core::Variant named;
    if (GetKeyVal(name, named)) {
      answer = named;
      answered = true;
    } else {
      // The loop does not stop at a match: properties sharing a key are merged into one set. One
      // without values leaves answered false, so the data set is still asked.
      for (const RAttrSecurityProperties& property : fAttr.SecurityProperties) {
        if (!core::SameText(property.Key, name)) continue;
        for (const std::string& value : property.Values) {
          core::AddToSet(core::Variant(value), answer);
          answered = true;
        }
      }
    }
  }
  // Without a data set, an unknown single name gives the empty collection; with one that lacks the
  // field, it gives Null.
  if (answered || !fWorkingDS) return answer;
  if (FieldList.Count() == 1 && fWorkingDS->FindField(FieldList[0]))
    return fWorkingDS->GetLinkedFieldValueAsVar(path);
  return core::Variant::Null();
}

core::Variant TAttrPropertyWrapper::RunCustomFnFn(const std::string& customfnName,
                                                  const std::vector<core::Variant>& PrmsArray) {
  const std::string name = core::UpperAscii(customfnName);
  if (name == "_SKILLMATCHES" || name == "_SKILLMATCH") {
    RequireTwoSets(PrmsArray, __LINE__);
    return core::Variant(SecondEmptyOrFirstWithin(PrmsArray));
  }
  if (name == "_SKILLNOTMATCHES" || name == "_SKILLNOTMATCH") {
    RequireTwoSets(PrmsArray, __LINE__);
    // Not the plain opposite of the matching test: an empty second set makes both true.
    return core::Variant(core::IsEmptySet(PrmsArray[1]) ||
                         !core::SubSet(PrmsArray[0], PrmsArray[1]));
  }
  if (name == "_ISPARENTNODE") return core::Variant(!fAttr.ChildNodes.empty());
  return fWorkingDS ? fWorkingDS->RunCustomfnFn(customfnName, PrmsArray) : core::Variant();
}

core::TGetFieldValueFunction TAttrPropertyWrapper::FieldValueFunction() {
  // The returned function holds this object's address, so the wrapper must outlive it. The same
  // goes for CustomFunctionHandler.
  return [this](const core::TStringList& FieldPath) { return GetFieldData(FieldPath); };
}

core::TCustomFnHandler TAttrPropertyWrapper::CustomFunctionHandler() {
  return [this](const std::string& name, const std::vector<core::Variant>& prms) {
    return RunCustomFnFn(name, prms);
  };
}

}  // namespace kov::database
