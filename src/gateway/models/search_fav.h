#pragma once

// A saved search of the portal's search pages with its lines: resource
// lines (a table field, an operator and a value), skill lines (an attribute
// field of the skills catalogue), escalation entries and marketplace date
// ranges. Each is a streamable object: its published properties
// (search_fav_properties.cpp) are its INI, XML and object-store forms, and
// its stream form (search_fav_stream.cpp) is the one in which the main form
// keeps the user's saved searches. The writers of the stream forms are also
// const, for callers that hold a search they may not change.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/field_type.h"
#include "core/objects/streamable.h"
#include "core/stream/stream.h"
#include "core/time/date_time.h"
#include "core/variant/variant.h"
#include "gateway/kvp_types.h"
#include "gateway/models/date_range_model.h"
#include "gateway/models/favourites.h"

namespace kov::database {
class TAttributeCollection;
}  // namespace kov::database

namespace kov::gateway {

class IGetDBData;

// Declares the class reference and published properties of a streamable
// class of this file.
#define KOV_SEARCH_STREAMABLE(C)                                                            \
  static const char* StaticClassName() { return #C; }                                       \
  core::CFactoryMadeClass ClassType() const override { return core::StreamableClassOf<C>(); } \
  static const core::TPropertyTable& ClassProperties();                                     \
  const core::TPropertyTable& PublishedProperties() const override { return ClassProperties(); }

// Not thread-safe: an object of the request thread that made it.
class TSearchResData : public core::TStreamableObject {
 public:
  KOV_SEARCH_STREAMABLE(TSearchResData)

  // The saved row's id is the base's SavedID(); below 1 when the line was
  // never saved.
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

  virtual bool GetDeleted() const { return FDeleted; }
  virtual void SetDeleted(bool AValue) { FDeleted = AValue; }

  // The stream form: the saved id, the loaded values and the line's field,
  // operator and values; table name, connector, display value, alias and
  // the deleted flag are not carried.
  void WriteToStream(core::TStream& AStream) const;
  void WriteToStream(core::TStream& AStream) override { std::as_const(*this).WriteToStream(AStream); }
  // Reads that form; a short or damaged stream raises and changes nothing.
  void ReadFromStream(core::TStream& AStream) override;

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
class TSearchZQXSklData : public core::TStreamableObject {
 public:
  KOV_SEARCH_STREAMABLE(TSearchZQXSklData)

  int32_t SklID = 0, SklSubID = 0, SklSubSubID = 0;
  std::string SklName, SklSubName, SklSubSubName;

  // The saved id, then the three ids and the three names.
  void WriteToStream(core::TStream& AStream) const;
  void WriteToStream(core::TStream& AStream) override { std::as_const(*this).WriteToStream(AStream); }
  void ReadFromStream(core::TStream& AStream) override;
};

// Not thread-safe: an object of the request thread that made it.
class TSearchSkillData : public TSearchResData {
 public:
  KOV_SEARCH_STREAMABLE(TSearchSkillData)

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
  void WriteToStream(core::TStream& AStream) override { std::as_const(*this).WriteToStream(AStream); }
  void ReadFromStream(core::TStream& AStream) override;
};

// One escalation search field of a saved search; a skill escalation field
// (IsSkl) names its attribute field in AttrField. It publishes only the
// base's properties.
class TEscData : public core::TStreamableObject {
 public:
  static const char* StaticClassName() { return "TEscData"; }
  core::CFactoryMadeClass ClassType() const override { return core::StreamableClassOf<TEscData>(); }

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
  void WriteToStream(core::TStream& AStream) override { std::as_const(*this).WriteToStream(AStream); }
  void ReadFromStream(core::TStream& AStream) override;
};

// Not thread-safe: an object of the request thread that made it; it owns
// its lines. The favourite's own values (owner, name, segment, kind, shared
// flag, user name) are those of TMyFavList.
class TSearchFav : public TMyFavList {
 public:
  static const char* StaticClassName() { return "TSearchFav"; }
  // The class reference the factory makes saved searches from (the object
  // store's loads): such a search gets the escalation entries of the
  // server's team escalation fields, as the constructor below makes them.
  static core::CFactoryMadeClass SearchFavClass();
  core::CFactoryMadeClass ClassType() const override { return SearchFavClass(); }
  static const core::TPropertyTable& ClassProperties();
  const core::TPropertyTable& PublishedProperties() const override { return ClassProperties(); }

  TSearchFav() = default;
  // One escalation entry per escalation field, in their order.
  explicit TSearchFav(const TREscFields& AEscFields);
  TSearchFav(const TSearchFav&) = default;
  TSearchFav& operator=(const TSearchFav&) = default;
  ~TSearchFav() override = default;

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
  // Whether the search's document search and quick search are stored with it.
  virtual bool AllowPersistDocSearch() const { return true; }
  virtual bool AllowPersistQuickSearch() const { return true; }
  // The first escalation entry whose look-up name is exactly ALookup, or null.
  TEscData* GetEscDataByName(const std::string& ALookup);

  // The default views as comma text (a view holding a blank, comma or
  // double quote in double quotes); setting it replaces the list.
  std::string DefaultViewsString() const;
  void SetDefaultViewsString(const std::string& AText);

  // The stream form: the favourite's values, job, date ranges, the search's
  // values, then the resource lines, skill lines and escalation entries,
  // each list behind its count.
  void WriteToStream(core::TStream& AStream) const;
  void WriteToStream(core::TStream& AStream) override { std::as_const(*this).WriteToStream(AStream); }
  // Reads that form. A stream that ends early or holds a damaged value or
  // count raises (EReadError, EStreamEncodingError) and leaves the search
  // exactly as it was: nothing half-read is kept.
  void ReadFromStream(core::TStream& AStream) override;

  // The JSON form of the search's lines (search_fav_json.h), dates of the
  // display values in ADateFormat.
  std::string GetAsJson(const std::string& ADateFormat) const;
  // Replaces the lines with those of the JSON text, looked up through ADb
  // (none: nothing looked up); a text that is not a JSON object changes
  // nothing.
  void SetFromJson(const std::string& AJson, IGetDBData* ADb);

  // Drops every resource and skill line, date range and default view;
  // escalation entries stay.
  void ClearData();
  // The search is stored as a new object next time (its lines keep theirs).
  void ClearSavedIds() { SetSavedID(0); }
  // Resize the arrays; new places hold empty lines, entries or ranges.
  void SetResLength(size_t ALength) { FResLineData.resize(ALength); }
  void SetSklLength(size_t ALength) { FSkillLineData.resize(ALength); }
  void SetEscLength(size_t ALength) { FEscDatas.resize(ALength); }
  void SetDateRangeLength(size_t ALength) { FDateRanges.resize(ALength); }
};

// The criteria of a team role: a saved search that keeps no escalation
// entries (it writes a count of 0 whatever it holds) and stores neither a
// document search nor a quick search.
class TRoleCriteria : public TSearchFav {
 public:
  using TSearchFav::TSearchFav;
  static const char* StaticClassName() { return "TRoleCriteria"; }
  core::CFactoryMadeClass ClassType() const override { return core::StreamableClassOf<TRoleCriteria>(); }

  const std::vector<TEscData>& GetEscDatas() const override { return fNoEscDatas; }
  bool AllowPersistDocSearch() const override { return false; }
  bool AllowPersistQuickSearch() const override { return false; }

  // The SQL condition on ABaseTable of the criteria in the JSON filter (the
  // form of SetFromJson): the search string of GetSelectionFields with no
  // excluded tables, no alias and the first skill column 0.
  static std::string GetFilterSqlFromJSON(const std::string& AJson, const std::string& ABaseTable,
                                          IGetDBData& ADb);

  int32_t RoleId = 0;
  int32_t IsMustHave = 0;

 private:
  std::vector<TEscData> fNoEscDatas;
};

#undef KOV_SEARCH_STREAMABLE

// True for the date and date-time field types.
bool IsDateFieldType(core::TFieldType AFieldType);

}  // namespace kov::gateway
