#pragma once

// The small types the portal's pages, settings, reports and data gateway
// share: view kinds, search operators and their codes, connectors, role
// criteria kinds, records of configured fields, the list of running report
// programs, the number formatter of dataset fields, the driving-field
// values of dependent drop-down lists and the selection fields of a search.
// Report details and planner view templates are the settings' own records.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/locale/number_format.h"
#include "core/text/string_list.h"
#include "core/time/date_time.h"
#include "core/variant/variant.h"
#include "core/xml/xml_records.h"
#include "server/settings/report_settings_types.h"

namespace kov::schema {
class TField;
class TFieldInfo;
}  // namespace kov::schema

namespace kov::gateway {

class IGetDBData;

enum TViewType { wtMonth, wtWeek, wtDay };
enum TKvpWidthType { wtPerc, wtPx };
enum TAuthMethod { amDialog, amSiteminder, amQueryString };

using TIntArray = std::vector<int32_t>;
using TFloatArray = std::vector<double>;
using TBoolArray = std::vector<bool>;

// Search operators as written in SQL or lists, and their stored codes.
inline constexpr const char* OPER_EQUALS = "=";
inline constexpr const char* OPER_NOTEQUALS = "<>";
inline constexpr const char* OPER_LESSTHAN = "<";
inline constexpr const char* OPER_MORETHAN = ">";
inline constexpr const char* OPER_CONTAINS = "Contains";
inline constexpr const char* OPER_NEAR = "Near";
inline constexpr const char* OPER_MORETHAN_EQUALS = ">=";
inline constexpr const char* OPER_LESSTHAN_EQUALS = "<=";
inline constexpr const char* OPER_IN = "in";
inline constexpr const char* OPER_IS_BLANK = "is Null";
inline constexpr const char* OPER_NOT_BLANK = "is not Null";
inline constexpr const char* OPER_NOT_IN = "not in";
using server::OPER_CONTAINS_V;
using server::OPER_EQUALS_V;
using server::OPER_IN_V;
using server::OPER_IS_BLANK_V;
using server::OPER_LESSTHAN_EQUALS_V;
using server::OPER_LESSTHAN_V;
using server::OPER_MORETHAN_EQUALS_V;
using server::OPER_MORETHAN_V;
using server::OPER_NEAR_V;
using server::OPER_NOT_BLANK_V;
using server::OPER_NOT_IN_V;
using server::OPER_NOTEQUALS_V;

inline constexpr int32_t LOGICAL_AND = 0;
inline constexpr int32_t LOGICAL_OR = 1;
inline constexpr int32_t LOGICAL_SUB = 2;  // and not

inline constexpr const char* ROLE_RES_CRITERIA_TYPE = "R";
inline constexpr const char* ROLE_SKL_CRITERIA_TYPE = "S";
inline constexpr const char* ROLE_ESC_CRITERIA_TYPE = "E";
inline constexpr const char* ROLE_QS_CRITERIA_TYPE = "Q";
inline constexpr const char* ROLE_DOC_CRITERIA_TYPE = "D";

inline constexpr int32_t SAVED_SEL_JOBS = 6;
inline constexpr int32_t SAVED_SEL_RES = 7;
inline constexpr const char* MIN_IMG = "minus.gif";
inline constexpr const char* PLUS_IMG = "plus.gif";
inline constexpr const char* BLANK_IMG = "blank.gif";

struct RBkgVisibility {
  bool ShowBkg = false, ShowBrq = false, ShowGhost = false, ShowTimesheet = false;
};
struct REscField {
  std::string FieldName;
  std::string FLookupName;
  bool IsSkl = false;
  std::string AttrField;
  bool SetOwnVal = false, AllowEdit = false, AllowBlank = false, IsMultiVal = false,
       UseAndOperator = false;
};
struct RPrefField {
  std::string FieldName;
  std::string HideCalcField;
};
using core::RFieldTable;
using core::RSortField;
struct RNavTrail {
  std::string Name;
  int32_t RecId = 0;
  std::string RecName;
  std::string Page;
};
struct RSearchField {
  std::string FieldName;
  std::string FieldDescr;
  bool FieldPercent = false;
  bool FieldIsDoc = false;
};
using RPlnGroupInfo = server::TKovPlnGroupInfo;
struct RPlnFilterField {
  std::string TableName;
  std::string FieldName;
};
using server::RRepDetail;
using server::RRepOpSel;
struct RZQXSklParams {
  int32_t SklSpecID = 0, SklSubSpecID = 0, SklSubSubSpecID = 0, SklIndID = 0, SklSubIndID = 0;
  std::string SklValue;
  std::string SklOper;
};
struct RWebPlannerSelection {
  std::string Name, Code, CalcField, BkgCondition, BkgTblsCommaList;
  bool IsDefault = false;
  std::string VisibleFor;
  bool ShowBkg = false, ShowGhost = false, ShowBrq = false, AlwaysRefreshIdList = false;
};
struct RNameEntryId {
  int32_t Id = 0;
  bool Expanded = false;
};
struct RReportLink {
  std::string Name;
  std::string DisplayName;
  bool EnableEmptyList = false;
};

using TREscFields = std::vector<REscField>;
using TRPrefFields = std::vector<RPrefField>;
using core::TFieldTableArray;
using core::TSortFieldList;
using TRSearchFields = std::vector<RSearchField>;
using TPlnGroupInfos = std::vector<RPlnGroupInfo>;
using TPlnFilterFields = std::vector<RPlnFilterField>;
using RRepOpSelections = std::vector<RRepOpSel>;
using RRepDetails = std::vector<RRepDetail>;
using TWebPlannerSelections = std::vector<RWebPlannerSelection>;
using TNameEntryIdArray = std::vector<RNameEntryId>;
using RReportLinkArray = std::vector<RReportLink>;
using server::TKovPlnViewTemplate;
using server::TReportDetail;
using TReportDetails = std::vector<std::shared_ptr<TReportDetail>>;

// Values held as the objects of string-list items.
struct TStringObj {
  std::string Value;
};
struct TBooleanObj {
  bool Value = false;
};
struct TScheduleChartStat {
  std::string FieldName;
  uint32_t FieldColour = 0;
};
using TScheduleChartStats = std::vector<TScheduleChartStat>;

// "week" gives wtWeek, "day" wtDay, anything else (other case too) wtMonth.
TViewType GetViewTypeFromStr(const std::string& AStr);
// Drops the objects of the items from AStart on; nothing for null.
void FreeComboObjects(core::TStringList* AList, int32_t AStart);

// The process-wide list of running report programs: report session ids
// ("appid", looked up in any case) with the process ids running them.
// Thread-safe only as its callers use it: every call between LockList and
// UnLockList (a std::lock_guard over the list does both).
class TRepSessionList {
 public:
  void AddObject(const std::string& ASessionId, int32_t AProcessId);
  void Delete(int32_t AIndex);
  int32_t IndexOf(const std::string& ASessionId) const;
  int32_t GetObj(int32_t AIndex) const;
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  void LockList() { fLock.lock(); }
  void UnLockList() { fLock.unlock(); }
  void lock() { LockList(); }
  void unlock() { UnLockList(); }

 private:
  std::mutex fLock;
  std::vector<std::pair<std::string, int32_t>> fItems;
};

// Formats dataset fields for display and editing. Read-only after creation.
class TKvpNumberFormatterManager {
 public:
  TKvpNumberFormatterManager(std::unique_ptr<core::TNumberFormat> AFloat,
                             std::unique_ptr<core::TNumberFormat> AInteger);
  // Integers and floats through the default formats, anything else its text.
  std::string FormatField(schema::TField& AField) const;
  // With the column's decimals: editing writes floats plain; displaying
  // formats numbers and writes dates above 0 with ADateFormat (" hh:mm"
  // added unless it holds "hh:mm"); the text value without a column.
  std::string FormatField(schema::TField& AField, schema::TFieldInfo* AFieldInfo, bool AEditing,
                          const std::string& ADateFormat) const;
  const core::TNumberFormat& DefaultFloatFormatter() const { return *fFloat; }
  const core::TNumberFormat& DefaultIntegerFormatter() const { return *fInteger; }

 private:
  std::unique_ptr<core::TNumberFormat> fFloat;
  std::unique_ptr<core::TNumberFormat> fInteger;
};

class TAvailJobsField {
 public:
  TAvailJobsField(std::string ATableName, std::string AFieldName, bool AIsCalcField,
                  bool ASearchInclude, bool ASetOwn)
      : TableName(std::move(ATableName)),
        FieldName(std::move(AFieldName)),
        IsCalcField(AIsCalcField),
        SearchInclude(ASearchInclude),
        SetOwn(ASetOwn) {}
  const std::string TableName;
  const std::string FieldName;
  const bool IsCalcField;
  const bool SearchInclude;
  const bool SetOwn;
};
using TAvailJobsFields = std::vector<std::shared_ptr<TAvailJobsField>>;

struct RKovDrivingFieldInfo {
  std::string TableName;
  std::string FieldName;
  // Null when the table or field is not in the schema.
  schema::TFieldInfo* FieldInfo = nullptr;
  std::string DrivingValueStr;
};

// The driving-field values of a dependent drop-down list, parsed at once
// from <x><f table="T" name="F" value="V"/>...</x>. Belongs to one call.
class TKovDataDependantInfo {
 public:
  TKovDataDependantInfo(IGetDBData* ADbData, std::string ATargetTable, std::string ATargetField,
                        std::string ADrivingFieldXml);
  // The value of the driving field named AFieldName (exactly; the last of
  // several): a history or linked list's names joined by ", ", a float or
  // an integer (0 when the text is none), else the text; the integer 0 when
  // no driving field has that name.
  core::Variant GetDrivingValueForField(const std::string& AFieldName) const;
  bool GetDrivingFieldByName(const std::string& AFieldName, RKovDrivingFieldInfo& AInfo) const;
  const RKovDrivingFieldInfo& GetDrivingFieldAtIndex(int32_t AIndex) const;
  int32_t GetDrivingFieldCount() const { return static_cast<int32_t>(fFields.size()); }
  const std::string TargetTable;
  const std::string TargetField;
  const std::string DrivingFieldXml;

 private:
  std::vector<RKovDrivingFieldInfo> fFields;
};

// A saved search turned into SQL.
class TSelectionFields {
 public:
  core::TDateTime StartDate = 0;
  core::TDateTime EndDate = 0;
  std::string SearchString;
  std::string NonBaseSearchString;
  core::TStringList NonBaseTables;
  core::TStringList SklFields;
  std::string BlobString;
  bool SklDateSensitive = false;
  // Adds the table unless it is listed already.
  void AddNonBaseTable(const std::string& ATable);
  // The industry and specialisation skill lines of the customer-firm mode,
  // which the caller searches through its own functions, not as SQL text.
  void AddSklParams(RZQXSklParams AParams) { fSklParams.push_back(std::move(AParams)); }
  const std::vector<RZQXSklParams>& SklParams() const { return fSklParams; }

 private:
  std::vector<RZQXSklParams> fSklParams;
};

}  // namespace kov::gateway
