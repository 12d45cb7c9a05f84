/*
 * Keeps what a writer of many bookings would otherwise look up again for each one: fields, default
 * ids, evaluators and the diary cache. The fields are found on construction, the rest is filled on
 * demand. For must confirm the dataset before the kept field pointers are used, as they belong to
 * the fields it had at construction. Evaluators and the diary cache are also tied to a session, by
 * its address.
 */
#include "bookings/updater/booking_columns.h"

#include <string>
#include <utility>

#include "appclient/data/calc_field_eval.h"
#include "bookings/diary/diary_cache.h"
#include "core/text/string_utils.h"
#include "database/session.h"
#include "gateway/text_numbers.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/field_info.h"

namespace kov::bookings {

namespace {

int32_t ColumnDefaultId(database::TQ3Database& database, TBookingColumn column) {
  schema::TFieldInfo* field = database.GetFieldInfo("BKG", BookingColumnName(column));
  int32_t fallback = 0;
  // A missing field skips the parse. A default of " 5 " gives 5, while text that is no number
  // gives 0, whatever the parser left in the variable.
  if (field == nullptr ||
      !gateway::TryTextToInt32(std::string(core::Trim(field->GetDefaultValue())), fallback))
    fallback = 0;
  return fallback;
}

}  // namespace

// firstField_ is initialised from fieldCount_, so the header must go on declaring the count first.
TBookingColumns::TBookingColumns(schema::TQ3DataSet& ds)
    : dataset_(&ds),
      fieldCount_(ds.FieldCount()),
      firstField_(fieldCount_ > 0 ? &ds.Fields(0) : nullptr) {
  for (size_t i = 0; i < fields_.size(); ++i) fields_[i] = ds.FindField(kBookingColumnNames[i]);
}

// Defined here, where the evaluator's type is complete; the header only declares it, and the
// unique_ptr needs it to delete.
TBookingColumns::~TBookingColumns() = default;

bool TBookingColumns::For(schema::TQ3DataSet& ds) const {
  // A dataset closed and opened again makes new fields: the count and the
  // first field tell, beside the dataset, that these are the fields found.
  return &ds == dataset_ && ds.FieldCount() == fieldCount_ &&
         (fieldCount_ == 0 || &ds.Fields(0) == firstField_);
}

int32_t TBookingColumns::DefaultId(database::TQ3Database& database, TBookingColumn column) {
  // The optional tells a column not yet asked for from one whose default is 0. The database
  // matters only on the first call for a column.
  std::optional<int32_t>& kept = defaults_[static_cast<size_t>(column)];
  if (!kept) kept = ColumnDefaultId(database, column);
  return *kept;
}

TBookingColumns::TKeptEvaluator* TBookingColumns::Evaluator(const database::TQ3Database& database,
                                                            const schema::TTableInfo* table,
                                                            bool timeLoadingOnly) {
  const size_t at = timeLoadingOnly ? 1 : 0;
  TKeptEvaluator& kept = evaluators_[at];
  // The kept evaluator counts only for the same session and the same table object; otherwise the
  // caller has to build one and pass it to KeepEvaluator.
  if (kept.Eval == nullptr || evaluatorSessions_[at] != &database || table == nullptr ||
      kept.Eval->Table() != table)
    return nullptr;
  return &kept;
}

TBookingColumns::TKeptEvaluator& TBookingColumns::KeepEvaluator(
    const database::TQ3Database& database, bool timeLoadingOnly, TKeptEvaluator evaluator) {
  const size_t at = timeLoadingOnly ? 1 : 0;
  // Replaces and frees the evaluator held in this slot, so pointers to the earlier one must not be
  // used afterwards.
  evaluators_[at] = std::move(evaluator);
  evaluatorSessions_[at] = &database;
  return evaluators_[at];
}

TQ3DiaryCache& TBookingColumns::DiaryCache(database::TQ3Database& database) {
  // A different session causes a new lookup, so one session's diary is not used for another.
  if (diaryCache_ == nullptr || diaryCacheSession_ != &database) {
    diaryCache_ = &SessionDiaryCache(database);
    diaryCacheSession_ = &database;
  }
  return *diaryCache_;
}

int32_t IdOrDefault(int32_t id, database::TQ3Database& database, TBookingColumn column,
                    TBookingColumns* columns) {
  // Only -1 and 0 count as no id; 25 or -5 comes back unchanged. Without columns the schema is
  // read on each such call.
  if (id != -1 && id != 0) return id;
  return columns != nullptr ? columns->DefaultId(database, column)
                            : ColumnDefaultId(database, column);
}

}  // namespace kov::bookings
