#pragma once

// The BKG columns the booking writer reads and writes, found in one dataset
// once instead of by name for every booking: a writer of many bookings
// into one open dataset (a duplication run) keeps one for the dataset's
// life, and each booking's updater writes through it. What is kept is what
// the dataset and the session's schema answer while the dataset stays
// open: the dataset's fields (made when it opened, dropped when it
// closes), the columns' default ids, the writer's evaluator of the
// table's calculated fields with the dataset's fields that drive them, and
// the session's diary cache. A set of columns answers only for the dataset it was
// made for, with the fields it had then (For); any other dataset is
// written by name, as without one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kov::appclient {
class TEditRecordCalcFieldEval;
}
namespace kov::database {
class TQ3Database;
}
namespace kov::schema {
class TField;
class TQ3DataSet;
class TTableFunctionFieldInfo;
class TTableInfo;
}  // namespace kov::schema

namespace kov::bookings {

class TQ3DiaryCache;

// The columns by their place in kBookingColumnNames.
enum class TBookingColumn : size_t {
  Id,
  ResId,
  JobId,
  CmpId,
  BtyId,
  JasId,
  FixedTime,
  NonWork,
  NonDiary,
  Notes,
  Start,
  End,
  Time,
  Loading,
  ChangeResId,
  Ghost,
  Status,
  TmrId,
  Rate1,
  Rate2,
  CurCode1,
  CurCode2,
  CustomRate,
  Cost1,
  Cost2,
  IsForecast,
  IgnoreConflict,
  Count
};

inline constexpr std::array<const char*, static_cast<size_t>(TBookingColumn::Count)>
    kBookingColumnNames{"BKG_ID",         "BKG_RES_ID",      "BKG_JOB_ID",    "BKG_CMP_ID",
                        "BKG_BTY_ID",     "BKG_JAS_ID",      "BKG_FIXEDTIME", "BKG_NON_WORK",
                        "BKG_NON_DIARY",  "BKG_NOTES",       "BKG_START",     "BKG_END",
                        "BKG_TIME",       "BKG_LOADING",     "BKG_CHANGE_RES_ID", "BKG_GHOST",
                        "BKG_STATUS",     "BKG_TMR_ID",      "BKG_RATE1",     "BKG_RATE2",
                        "BKG_CUR_CODE1",  "BKG_CUR_CODE2",   "BKG_CUSTOM_RATE", "BKG_COST1",
                        "BKG_COST2",      "BKG_ISFORECAST",  "BKG_IGNORE_CONFLICT"};

inline const char* BookingColumnName(TBookingColumn column) {
  return kBookingColumnNames[static_cast<size_t>(column)];
}

// Not thread-safe: it belongs to the writer of its dataset.
class TBookingColumns {
 public:
  // Finds every column in the open dataset (null where it has none).
  explicit TBookingColumns(schema::TQ3DataSet& ds);
  ~TBookingColumns();
  TBookingColumns(const TBookingColumns&) = delete;
  TBookingColumns& operator=(const TBookingColumns&) = delete;

  // Whether these are the columns of ds: the dataset they were found in,
  // with the same fields.
  bool For(schema::TQ3DataSet& ds) const;
  // The column's field; null where the dataset has none.
  schema::TField* Find(TBookingColumn column) const {
    return fields_[static_cast<size_t>(column)];
  }

  // The id a booking without one is written with (its column's default
  // value as a number, else 0), read from the schema the first time a
  // booking asks.
  int32_t DefaultId(database::TQ3Database& database, TBookingColumn column);

  // The writer's evaluator of the calculated fields it evaluates (every
  // field, or time and loading only) for the dataset's bookings, with the
  // dataset's field for each of its driving field names (null where the
  // dataset has none): made by the first booking, renewed by each next.
  struct TKeptEvaluator {
    std::unique_ptr<appclient::TEditRecordCalcFieldEval> Eval;
    std::vector<schema::TField*> Driving;
  };
  // Null until KeepEvaluator kept one for that session, table and choice.
  TKeptEvaluator* Evaluator(const database::TQ3Database& database,
                            const schema::TTableInfo* table, bool timeLoadingOnly);
  TKeptEvaluator& KeepEvaluator(const database::TQ3Database& database, bool timeLoadingOnly,
                                TKeptEvaluator evaluator);

  // The session's diary cache (SessionDiaryCache), found by name the first
  // time a booking of that session asks: a session keeps it for its life.
  TQ3DiaryCache& DiaryCache(database::TQ3Database& database);

 private:
  const schema::TQ3DataSet* dataset_;
  int32_t fieldCount_;
  const schema::TField* firstField_;
  std::array<schema::TField*, static_cast<size_t>(TBookingColumn::Count)> fields_{};
  std::array<std::optional<int32_t>, static_cast<size_t>(TBookingColumn::Count)> defaults_{};
  // By timeLoadingOnly: [0] every field, [1] time and loading only.
  std::array<TKeptEvaluator, 2> evaluators_;
  std::array<const database::TQ3Database*, 2> evaluatorSessions_{};
  TQ3DiaryCache* diaryCache_ = nullptr;
  const database::TQ3Database* diaryCacheSession_ = nullptr;
};

// The id, or the column's default value when the record has none (-1 or
// 0): the column is looked up only then, through the columns when given.
int32_t IdOrDefault(int32_t id, database::TQ3Database& database, TBookingColumn column,
                    TBookingColumns* columns);

}  // namespace kov::bookings
