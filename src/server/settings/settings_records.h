#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/sql_order.h"
#include "core/time/date_time.h"

// The small records that the settings object fills from its files. The
// pages, gateway and report code above read them through the settings.
// Each is a plain value. Not thread-safe: one thread at a time (shared ones
// are filled at start-up and only read afterwards).

namespace kov::server {

// A saved selection of the web planner.
struct RWebPlannerSelection {
  std::string Name;
  std::string Code;
  std::string CalcField;
  std::string BkgCondition;
  std::string BkgTblsCommaList;
  bool IsDefault = false;
  std::string VisibleFor;
  bool ShowBkg = true;
  bool ShowGhost = false;
  bool ShowBrq = false;
  bool AlwaysRefreshIdList = false;
};

// A filter field of the planner.
struct RPlnFilterField {
  std::string TableName;
  std::string FieldName;
};

// A field of the available-jobs list.
struct TAvailJobsField {
  std::string FTableName;
  std::string FFieldName;
  bool FIsCalcField = false;
  bool FSearchInclude = false;
  bool FSetOwn = false;
};

// A result field of the resource search.
struct RSearchField {
  std::string FieldName;
  std::string FieldDescr;
  bool FieldPercent = false;
  bool FieldIsDoc = false;
};

// A field with its table.
struct RFieldTable {
  std::string FieldName;
  std::string TableName;
};

// A statistic of the schedule chart; the colour is blue-green-red.
struct TScheduleChartStat {
  std::string FFieldName;
  int32_t FFieldColour = 0xFFFFFF;
};

// An escalation (criteria) field of team requests.
struct REscField {
  std::string FieldName;
  std::string FLookupName;
  bool IsSkl = false;
  std::string AttrField;
  bool SetOwnVal = false;
  bool AllowEdit = false;
  bool AllowBlank = false;
  bool IsMultiVal = false;
  bool UseAndOperator = false;
};

// A preference field of the resource page.
struct RPrefField {
  std::string FieldName;
  std::string HideCalcField;
};

// A report offered in a list of requests or team requests.
struct RReportLink {
  std::string Name;
  std::string DisplayName;
  bool EnableEmptyList = false;
};

// A default sort field of the marketplace.
struct RSortField {
  std::string Field;
  std::string Alias;
  core::TSQLOrder SortOrder = core::q3oAsc;
};

// A field of the role drop-down of team requests.
struct TRoleDropDownField {
  std::string FieldName;
  std::string TableName;
  std::string FieldAlias;
  std::string ExtraQuery;
};

// How a new session finds its user.
enum TAuthMethod { amDialog, amSiteminder, amQueryString };

}  // namespace kov::server
