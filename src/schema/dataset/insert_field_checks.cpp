/*
 * Remembers the outcome of the field checks for a new row, so that it can be used again while the
 * rights behind it are unchanged. Begin ties the record to one column list, AddAnswered and
 * AddStep fill it, and Holds compares it with the present state before it is reused. Begin leaves
 * ready_ false, and Holds refuses until it is set. Separately, TPostWorkSizes keeps the largest
 * native size and the blob fields.
 */
#include "schema/dataset/insert_field_checks.h"

#include <algorithm>

#include "schema/dataset/dataset_field.h"
#include "schema/fields/field_info.h"
#include "schema/fields/field_info_list.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"

namespace kov::schema {

// Goes by position: field number 3 takes item 2. A look-up field has number 0, which gives -1 and
// falls back to the field's own description.
TFieldInfo* FieldInfoIn(const TFieldInfoList& List, const TField& Field) {
  const int32_t r = Field.FieldNo() - 1;
  const std::vector<TFieldInfo*>& items = List.Items();
  if (r >= 0 && static_cast<size_t>(r) < items.size()) return items[static_cast<size_t>(r)];
  return Field.Info();
}

void TPostWorkSizes::Learn(const std::vector<std::unique_ptr<TField>>& Fields) {
  Forget();
  for (const auto& field : Fields) {
    largest_ = std::max(largest_, field->DataSize());
    if (field->IsBlob()) blobs_.push_back(field.get());
  }
  // Set last, so a failure while collecting leaves the sizes unknown. The blob pointers are not
  // owned: call Forget before the fields go.
  known_ = true;
}

void TPostWorkSizes::Forget() {
  known_ = false;
  largest_ = 0;
  blobs_.clear();
}

TInsertFieldChecks::TRights TInsertFieldChecks::TRights::Of(TFieldInfo& Info) {
  TRights rights;
  rights.info = &Info;
  rights.query = Info.AsQueryField();
  rights.stored = rights.query ? nullptr : Info.AsTableField();
  rights.column = rights.ColumnNow();
  if (TTableFieldInfo* column = rights.column) {
    TFieldSecurityCollection& collection = column->FieldSecurityCollection();
    rights.rules = collection.GetSecurityValuesCount();
    rights.defaults = collection.DefaultSecurity();
    rights.table = column->Table();
    // A column without a table counts as having all table rights.
    rights.tableRights = rights.table ? rights.table->TableSecurity() : core::TSecurity::All();
    rights.mandatory = column->GetMandatory();
    rights.linkRights = column->HasLinkSecurity();
  }
  return rights;
}

TTableFieldInfo* TInsertFieldChecks::TRights::ColumnNow() const {
  // A query column is checked by the stored column it shows (none: by
  // nothing), read again as passing a query may set it; whether a
  // description is a query or a stored column is its type's, read once.
  return query ? query->TableFieldInfo() : stored;
}

bool TInsertFieldChecks::TRights::Hold() const {
  // Compared in place, the cheapest first: every post of a new row asks.
  TTableFieldInfo* now = ColumnNow();
  if (now != column) return false;
  // No column then and none now: no rights exist that could have changed.
  if (now == nullptr) return true;
  TFieldSecurityCollection& collection = now->FieldSecurityCollection();
  if (collection.GetSecurityValuesCount() != rules || !(collection.DefaultSecurity() == defaults) ||
      now->HasLinkSecurity() != linkRights || now->Table() != table)
    return false;
  if (table && !(table->TableSecurity() == tableRights)) return false;
  return now->GetMandatory() == mandatory;
}

bool TInsertFieldChecks::Holds(const TFieldInfoList& List) const {
  // The count is compared as well because the same list object may have gained or lost columns.
  if (!ready_ || list_ != &List || listCount_ != List.Items().size()) return false;
  for (const TAnswered& answered : answered_) {
    if (FieldInfoIn(List, *answered.field) != answered.rights.info || !answered.rights.Hold())
      return false;
  }
  return true;
}

void TInsertFieldChecks::Forget() {
  ready_ = false;
  list_ = nullptr;
  answered_.clear();
  steps_.clear();
}

void TInsertFieldChecks::Begin(const TFieldInfoList& List) {
  Forget();
  list_ = &List;
  listCount_ = List.Items().size();
}

void TInsertFieldChecks::AddStep(TField& Field, TStepKind Kind) {
  steps_.push_back(TStep{&Field, Kind});
}

void TInsertFieldChecks::AddAnswered(TField& Field, TFieldInfo& Info, bool Passed) {
  // A passed field is recorded too, though it adds no step: its pass holds only while its rights
  // stay the same.
  answered_.push_back(TAnswered{&Field, TRights::Of(Info)});
  if (!Passed) steps_.push_back(TStep{&Field, TStepKind::kRefusedBlind});
}

}  // namespace kov::schema
