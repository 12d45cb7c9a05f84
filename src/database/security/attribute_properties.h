#pragma once

// One attribute of one record as the security logic interpreter sees it
// while a skill rule is judged: field references answer the caller's named
// values first, then the attribute's security properties, then the
// record's dataset; the custom functions are the skill-matching tests and
// "_ISPARENTNODE", and any other function goes to the dataset.
//
// A wrapper lives for one evaluation; it and its interpreter are used by
// one thread.

#include <cstdint>
#include <string>
#include <vector>

#include "core/logic/logic_interpreter.h"
#include "core/variant/variant.h"

namespace kov::core {
class TStringList;
}
namespace kov::schema {
class TQ3DataSet;
}

namespace kov::database {

// A security property of an attribute: a key with several values.
struct RAttrSecurityProperties {
  std::string Key;
  std::vector<std::string> Values;
};

// One attribute of the skills catalogue.
struct RAttr {
  int32_t ID = 0;
  // 0: the attribute has no class and so no fields.
  int32_t AttrClass = 0;
  std::string Description;
  bool TopLevel = false;
  // The child attributes' IDs in display order.
  std::vector<int32_t> ChildNodes;
  std::vector<RAttrSecurityProperties> SecurityProperties;
  std::string Info;
  bool IsAchievement = false;
  // The visibility for the asking session in a copy handed out with
  // visibility; the processed mark in the catalogue itself.
  bool Visible = false;
};

struct RKeyedVar {
  std::string Key;
  core::Variant val;
};

class TAttrPropertyWrapper {
 public:
  // Copies the attribute; the dataset (may be null) is not owned and must
  // outlive the wrapper.
  TAttrPropertyWrapper(const RAttr& AAttr, schema::TQ3DataSet* AWorkingDS);
  // The same with the named value "setname" = ASetName.
  TAttrPropertyWrapper(const RAttr& AAttr, const std::string& ASetName,
                       schema::TQ3DataSet* AWorkingDS);

  // Appends a named value, also when the key is present already.
  void SetKeyVal(const std::string& AFieldKey, const core::Variant& AVal);
  // The value of the first entry whose key matches (any case); AVal is
  // cleared first and false answered when none does.
  bool GetKeyVal(const std::string& AFieldKey, core::Variant& AVal) const;

  // The interpreter's field values: a path of several names is the
  // dataset's linked-field value; one name is a named value, else the
  // collection of the matching security properties' values, else the
  // dataset's field of that name (Null when it has none). An unmatched
  // name without a dataset answers an empty collection.
  core::Variant GetFieldData(const core::TStringList& FieldList);
  // The interpreter's custom functions. "_SKILLMATCHES"/"_SKILLMATCH":
  // whether the second set is empty or holds the first;
  // "_SKILLNOTMATCHES"/"_SKILLNOTMATCH": whether the second set is empty or
  // does not hold the first (both raise "Assertion failure" unless given
  // exactly two sets); "_ISPARENTNODE": whether the attribute has children;
  // any other goes to the dataset (unassigned without one).
  core::Variant RunCustomFnFn(const std::string& customfnName,
                              const std::vector<core::Variant>& PrmsArray);

  // The two callbacks to hand an interpreter; they refer to this wrapper.
  core::TGetFieldValueFunction FieldValueFunction();
  core::TCustomFnHandler CustomFunctionHandler();

 private:
  RAttr fAttr;
  schema::TQ3DataSet* fWorkingDS;
  std::vector<RKeyedVar> fFieldVals;
};

}  // namespace kov::database
