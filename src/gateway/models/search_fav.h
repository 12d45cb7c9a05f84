#pragma once

// A saved search of the portal's search pages with its lines: resource
// lines (a table field, an operator and a value) and skill lines (an
// attribute field of the skills catalogue). Only what the saved search's
// JSON form reads and writes is held here.

#include <cstdint>
#include <string>
#include <vector>

#include "core/field_type.h"
#include "core/time/date_time.h"
#include "gateway/kvp_types.h"

namespace kov::gateway {

// Not thread-safe: a plain record of the request thread that made it.
struct TSearchResData {
  // The saved row's id; below 1 when the line was never saved.
  int32_t fSavedID = 0;
  std::string FTableName;
  std::string FFieldName;
  // The operator code (OPER_IN_V and the others, 0 to 11).
  int32_t FOperator = 0;
  std::string FValue;
  // The id of a selected record.
  int32_t FIDValue = 0;
  core::TDateTime FDateValue = 0;
  std::string FDisplayValue;
  core::TFieldType FFieldType = core::ftUnknown;
  // The field's description as the user sees it.
  std::string FFieldAlias;
  // How the line joins the one before (and, or, sub-condition).
  int32_t FLogical = 0;

  // The text a value shows: for the operator in the names of its history
  // list ("a, b or c"); for a yes/no field (a name ending in "_BIT" or a
  // Boolean type) "true" when the value is "True" or a non-zero number, else
  // "false"; for a date or
  // date-time field the date in ADateFormat, or empty for the date 0; any
  // other value as it is.
  static std::string GetDisplayValue(const std::string& AValue, core::TDateTime ADateValue,
                                     const std::string& AFieldName, core::TFieldType AFieldType,
                                     int32_t AOperator, const std::string& ADateFormat);
};

// Not thread-safe: a plain record of the request thread that made it.
struct TSearchSkillData : TSearchResData {
  // The attribute and its name.
  std::string FSklAttr;
  int32_t FSklAttrID = 0;
  // The attribute class field the line compares.
  int32_t FSklFieldID = 0;
  // The attribute's parent and its name.
  int32_t FSklParAttrID = 0;
  std::string FSklParAttrName;
};

// Not thread-safe: a plain record of the request thread that made it; it
// owns its lines.
struct TSearchFav {
  int32_t fSavedID = 0;
  std::vector<TSearchResData> FResLineData;
  std::vector<TSearchSkillData> FSkillLineData;

  // Drops every resource and skill line.
  void ClearData();
  // Resize the line arrays; new places hold empty lines.
  void SetResLength(size_t ALength) { FResLineData.resize(ALength); }
  void SetSklLength(size_t ALength) { FSkillLineData.resize(ALength); }
};

// True for the date and date-time field types.
bool IsDateFieldType(core::TFieldType AFieldType);

}  // namespace kov::gateway
