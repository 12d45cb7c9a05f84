#pragma once

// A saved search of the portal's search pages with its lines: resource
// lines (a table field, an operator and a value), skill lines (an attribute
// field of the skills catalogue), escalation entries and marketplace date
// ranges; and its stream form (search_fav_stream.cpp), in which the main
// form keeps the user's saved searches.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/field_type.h"
#include "core/stream/stream.h"
#include "core/time/date_time.h"
#include "core/variant/variant.h"
#include "gateway/kvp_types.h"
#include "gateway/models/date_range_model.h"

namespace kov::database {
class TAttributeCollection;
}  // namespace kov::database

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
  // The importance code ("I", "A", anything else vital).
  std::string FImportance;
  int32_t FFavItemId = 0;
  bool FLocked = false;
  bool FDeleted = false;
  // The values the line had when loaded.
  std::string FOrigValue;
  std::string FOrigFieldName;
  int32_t FOrigFunction = 0;
  core::TDateTime FOrigDateValue = 0;
  std::string FOrigImportance;

  // The stream form: the saved id, the loaded values and the line's field,
  // operator and values; table name, connector, display value, alias and
  // the deleted flag are not carried.
  void WriteToStream(core::TStream& AStream) const;
  // Reads that form; a short or damaged stream raises and changes nothing.
  void ReadFromStream(core::TStream& AStream);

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

// A three-level skill reference (specialisation or industry).
struct TSearchZQXSklData {
  int32_t fSavedID = 0;
  int32_t SklID = 0, SklSubID = 0, SklSubSubID = 0;
  std::string SklName, SklSubName, SklSubSubName;

  void WriteToStream(core::TStream& AStream) const;
  void ReadFromStream(core::TStream& AStream);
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
  int32_t FOrigSklAttr = 0;
  // The industry attribute and field of the customer-firm mode.
  std::string FIndSklAttr;
  int32_t FIndSklAttrID = 0;
  std::string FIndSklField;
  int32_t FIndSklFieldID = 0;
  std::optional<TSearchZQXSklData> FSpecData;
  std::optional<TSearchZQXSklData> FIndData;

  // Fills the industry data from the industry field's attribute class (the
  // industry or sub-industry class of the settings) and the specialisation
  // data from the line's field's class (specialisation, sub- or
  // sub-sub-specialisation); both are made when missing, and a class that
  // is none of these leaves them as they are.
  void SetIndSpecData(const database::TAttributeCollection& AAttrs);

  // The resource line's form, the skill fields, then each of the
  // specialisation and industry data behind a flag telling whether it follows.
  void WriteToStream(core::TStream& AStream) const;
  void ReadFromStream(core::TStream& AStream);
};

// One escalation search field of a saved search; a skill escalation field
// (IsSkl) names its attribute field in AttrField.
struct TEscData {
  int32_t fSavedID = 0;
  std::string FName;
  std::string FLookup;
  std::string FDescr;
  int32_t FIdVal = 0;
  core::Variant FValue;
  std::string FStrValue;
  bool FIsCalcField = false;
  bool FIsMultiVal = false;
  bool FUseAndOperator = false;
  bool IsSkl = false;
  std::string AttrField;

  // Saved id, name, look-up, description, id, value (variant form), text
  // and the calculated-field flag.
  void WriteToStream(core::TStream& AStream) const;
  void ReadFromStream(core::TStream& AStream);
};

// Not thread-safe: a plain record of the request thread that made it; it
// owns its lines.
struct TSearchFav {
  TSearchFav() = default;
  // One escalation entry per escalation field, in their order.
  explicit TSearchFav(const TREscFields& AEscFields);
  TSearchFav(const TSearchFav&) = default;
  TSearchFav& operator=(const TSearchFav&) = default;
  virtual ~TSearchFav() = default;

  // The favourite's own values.
  int32_t fSavedID = 0;
  int32_t FResId = 0;
  std::string FName;
  int32_t FSegment = 0;
  int32_t FFavType = 0;
  bool FGlobal = false;
  std::string FUserName;
  // The search's values.
  int32_t FDateRangeVal = 0;
  std::string FDateRange;
  core::TDateTime FStartDate = 0;
  core::TDateTime FEndDate = 0;
  std::string FQuickSearch;
  int32_t FQuickSearchId = 0;
  bool FIsQuickSearch = false;
  bool FQuickSearchUnEscaped = false;
  int32_t FJobID = 0;
  std::string FJobName;
  bool FLocked = false;
  bool FUseAvail = false;
  int32_t FAvailVal = 0;
  std::string FDocToSearch;
  int32_t FDocToSearchId = 0;
  std::string FDocSearchVal;
  int32_t FChangeCount = 0;
  bool FChUpdated = false;
  bool FHasChanged = false;
  std::vector<TSearchResData> FResLineData;
  std::vector<TSearchSkillData> FSkillLineData;
  std::vector<TEscData> FEscDatas;
  std::vector<TMarketDateRange> FDateRanges;
  std::vector<std::string> FDefaultViews;

  // The escalation entries the search stores; a role's criteria have none.
  virtual const std::vector<TEscData>& GetEscDatas() const { return FEscDatas; }
  // The first escalation entry whose look-up name is exactly ALookup, or null.
  TEscData* GetEscDataByName(const std::string& ALookup);

  // The stream form: the favourite's values, job, date ranges, the search's
  // values, then the resource lines, skill lines and escalation entries,
  // each list behind its count.
  void WriteToStream(core::TStream& AStream) const;
  // Reads that form. A stream that ends early or holds a damaged value or
  // count raises (EReadError, EStreamEncodingError) and leaves the search
  // exactly as it was: nothing half-read is kept.
  void ReadFromStream(core::TStream& AStream);

  // Drops every resource and skill line, date range and default view;
  // escalation entries stay.
  void ClearData();
  // Resize the line arrays; new places hold empty lines.
  void SetResLength(size_t ALength) { FResLineData.resize(ALength); }
  void SetSklLength(size_t ALength) { FSkillLineData.resize(ALength); }
};

// The criteria of a team role: a saved search that keeps no escalation
// entries (it writes a count of 0 whatever it holds).
struct TRoleCriteria : TSearchFav {
  using TSearchFav::TSearchFav;
  const std::vector<TEscData>& GetEscDatas() const override { return fNoEscDatas; }
  int32_t RoleId = 0;
  int32_t IsMustHave = 0;

 private:
  std::vector<TEscData> fNoEscDatas;
};

// True for the date and date-time field types.
bool IsDateFieldType(core::TFieldType AFieldType);

}  // namespace kov::gateway
