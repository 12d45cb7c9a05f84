#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/time/date_time.h"

// What the report and template readers keep: report definitions with their
// selections, report groups, spreadsheet report templates, planner view
// templates and the small files served from memory.
// Each is a plain value. Not thread-safe: one thread at a time (shared ones
// are filled at start-up and only read afterwards).

namespace kov::server {

// Selection operator codes.
enum : int32_t {
  OPER_EQUALS_V = 0,
  OPER_NOTEQUALS_V = 1,
  OPER_LESSTHAN_V = 2,
  OPER_MORETHAN_V = 3,
  OPER_CONTAINS_V = 4,
  OPER_NEAR_V = 5,
  OPER_MORETHAN_EQUALS_V = 6,
  OPER_LESSTHAN_EQUALS_V = 7,
  OPER_IN_V = 8,
  OPER_IS_BLANK_V = 9,
  OPER_NOT_BLANK_V = 10,
  OPER_NOT_IN_V = 11,
};

// One option of a report selection.
struct RRepOpSel {
  std::string Display;
  std::string Sql;
};

// One selection of a report definition.
struct RRepDetail {
  std::string TableName;
  std::string FieldName;
  std::string Section;
  bool IsCalcField = false;
  bool ForceSelection = false;
  std::string OwnField;
  std::string TableAlias;
  std::string LookupTable;
  std::string LookupField;
  int32_t SelOperator = OPER_EQUALS_V;
  std::string DefaultOp;
  std::vector<RRepOpSel> Options;
  bool IsMultiVal = false;
};

// A report definition (".rvs" with its companion ".ini").
struct TReportDetail {
  std::string FRepName;
  bool FEmailOnly = false;
  bool FIsTimeSeries = false;
  std::string FDateRange;
  std::string FReportExe;
  std::string FGroup;
  bool FEmailReportDefault = false;
  std::vector<std::string> FOutFormats;
  std::vector<std::string> FDateRanges;
  std::vector<RRepDetail> FRepDetails;
  core::TDateTime FDefaultStartDate = 0;
  core::TDateTime FDefaultEndDate = 0;

  void AddRepDetail(const RRepDetail& ADetail) { FRepDetails.push_back(ADetail); }
};

// A report group of one report folder with the names of its reports.
struct TReportGroup {
  std::string Name;
  std::vector<std::string> Reports;
};

// A spreadsheet report template: its INI file and spreadsheet file.
struct TKovReportTemplate {
  std::string Name;
  std::string IniFileName;
  std::string XlsFileName;
  bool HasGroups = false;
  bool HasTimeSeries = false;
  bool HasNormalColumns = false;
};

// One group level of a planner view template.
struct TKovPlnGroupInfo {
  std::string TableName;
  std::string FieldName;
  bool IsId = false;
};

// A planner view template.
struct TKovPlnViewTemplate {
  std::string Xml;
  bool IsDefault = false;
  bool IsForecast = false;
  std::string Name;
  std::string Code;
  std::string BaseTable;
  std::string DefaultSelectionCode;
  std::vector<TKovPlnGroupInfo> GroupInfos;
  std::vector<std::string> NameFields;

  void AddGroupInfo(TKovPlnGroupInfo AInfo) { GroupInfos.push_back(std::move(AInfo)); }
};

// A small file of the program's "Files" folder served from memory.
struct TImageFile {
  std::string Name;
  std::vector<uint8_t> Bytes;
};

}  // namespace kov::server
