#pragma once

// Rewrite a parsed JSON query in place before it is read: the time series
// expands date-sensitive calculated fields over a run of calendar periods
// (one column per period, filters over the periods by "and", "or", "first"
// or "last") and always drops the query's "dateOptions"; the id filter
// narrows the query to given root record ids.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/json/json_fwd.h"
#include "core/time/date_time.h"
#include "structsql/settings/engine_limits.h"

namespace kov::core {
class TTimeSeries;
}
namespace kov::database {
class TQ3Database;
}

namespace kov::structsql {

class ISqlDataPreprocessor {
 public:
  virtual ~ISqlDataPreprocessor() = default;
  // Does nothing for a value that is not a JSON object.
  virtual void Preprocess(core::Json& AObject) = 0;
};

// Not thread-safe: one thread at a time.
class TSqlJSONPreprocessor : public ISqlDataPreprocessor {
 public:
  void Preprocess(core::Json& AObject) override;

 protected:
  virtual void DoPreprocess(core::Json& AJSONObject) = 0;
};

// A field expanded, or queued to be added, for the time series.
struct RTimeSeriesSelectionField {
  std::string Table;
  std::string Field;
  std::string ID;
  std::string Alias;
  // 0 none, 1 "and", 2 "or", 3 "first", 4 "last", 5 first and last.
  int32_t TimeSeriesFilterType = 0;
};

// Not thread-safe: one thread at a time (its session's thread). A run longer
// than the engine's maxTimeSeriesUnits, or starting further away, and an
// expansion past the engine's limits on fields, filter terms, listed values
// or macros are refused with InvalidSQLQueryLimitException.
class TTimeSeriesPreprocessor : public TSqlJSONPreprocessor {
 public:
  // The run counts from today; ANow, when not 0, stands for the present.
  explicit TTimeSeriesPreprocessor(database::TQ3Database* ADB,
                                   TEngineLimits ALimits = EngineLimits(), core::TDateTime ANow = 0);
  ~TTimeSeriesPreprocessor() override;

 protected:
  void DoPreprocess(core::Json& AJSONObject) override;

 private:
  struct Period {
    std::string Start;
    std::string End;
  };
  void BuildTimeSeries(const core::Json& ATimeSeries);
  void ExpandSelection(core::Json& ASelect, int32_t ADepth);
  core::Json PeriodField(const RTimeSeriesSelectionField& AField, size_t APeriod) const;
  void ExpandFilter(core::Json& ANode, int32_t ADepth);
  void ReplaceFilter(core::Json& ANode);
  void QueueForSelection(const RTimeSeriesSelectionField& AField);
  void AddFilterFieldsToSelection(core::Json& ASelect);

  database::TQ3Database* fDB;
  TEngineLimits limits_;
  core::TDateTime now_;
  std::vector<Period> periods_;
  std::map<std::string, RTimeSeriesSelectionField> fTimeSeriesFieldsAdded;
  std::map<std::string, size_t> fFieldsToAddToSelection;
  std::vector<RTimeSeriesSelectionField> FFieldsToAddToSelectionList;
  // The fields, filter terms and listed values of the expanded query,
  // counted before each expansion is built: a query the reader would refuse
  // is refused before it is multiplied by the periods.
  int64_t fields_ = 0;
  int64_t filterTerms_ = 0;
  int64_t inValues_ = 0;
};

// Not thread-safe: one thread at a time (its session's thread).
class TIdPreprocessor : public TSqlJSONPreprocessor {
 public:
  TIdPreprocessor(database::TQ3Database* ADB, int32_t AId) : fDB(ADB), FIds{AId} {}
  TIdPreprocessor(database::TQ3Database* ADB, std::vector<int32_t> AIds)
      : fDB(ADB), FIds(std::move(AIds)) {}

 protected:
  // Selects the root table's id field hidden as "query_root_id_field" and
  // ands a filter on the ids (none: a filter nothing matches) into the
  // query's filter.
  void DoPreprocess(core::Json& AJSONObject) override;

 private:
  database::TQ3Database* fDB;
  std::vector<int32_t> FIds;
};

}  // namespace kov::structsql
