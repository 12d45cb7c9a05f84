#pragma once

// The records of the skills attribute catalogue: field types, the fields of
// an attribute class, classes, levels and level groups, and attribute sets.
// The attribute itself (RAttr) is the one the security logic sees
// (security/attribute_properties.h). All are plain values: look-ups hand
// out copies.

#include <cstdint>
#include <string>
#include <vector>

#include "core/field_type.h"
#include "database/security/attribute_properties.h"
#include "platform/exception.h"

namespace kov::database {

// A catalogue look-up found nothing, or a catalogue stream is malformed.
class EAttributeCatalogueError : public Exception {
 public:
  KOV_ERROR_NAME("EAttributeCatalogueError")
  using Exception::Exception;
};

// One field type (AFT): the value table that holds values of this type.
struct RAttrFieldType {
  int32_t ID = 0;
  // The value table's code, e.g. "AVT", "AVB" or "AVC".
  std::string Table;
  std::string TypeName;
  // The type of the value column (Table + "_Value").
  core::TFieldType FieldType = core::ftUnknown;
};

// One field of an attribute class (ACF).
struct RAttrField {
  int32_t ID = 0;
  std::string Name;
  // The level group rating this field; 0 or less for none.
  int32_t LevelsGroup = 0;
  // The ID of the field's RAttrFieldType.
  int32_t FieldType = 0;
  std::string TypeName;
  int32_t Order = 0;
  std::string Units;
  std::string Rules;
  // The skill views whose logic decides edits and requests of this field.
  std::string EditRule;
  std::string RequestRule;
  std::string Group;
  bool IsInterest = false;
};

// An attribute class (ACL) with its fields in ascending order.
struct RAttrClass {
  int32_t ID = 0;
  std::string Name;
  std::vector<RAttrField> fields;
};

// One level of a level group (ALV).
struct RLevel {
  int32_t ID = 0;
  std::string Description;
  int32_t Value = 0;
  int32_t NextValue = 0;
  int32_t Level = 0;
  std::string ShortInfo;
  std::string Info;
};

// A level group (ALG), a rating scale with its levels in ascending Value.
struct RLevelGroup {
  int32_t ID = 0;
  std::string Description;
  bool UseDD = false;
  bool MultiPick = false;
  bool HasInfoBit = false;
  std::vector<RLevel> Levels;
};

// An attribute set (ATB): binds attribute values to the records of one
// table, optionally with a set that keeps requested changes.
struct RAttributeSet {
  std::string Name;
  std::string Table;
  int32_t ID = 0;
  // 0 or less: the set takes no requests.
  int32_t RequestSetID = 0;
};

}  // namespace kov::database
