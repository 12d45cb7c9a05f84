#include "schema/dataset/insert_field_checks.h"

#include "schema/dataset/dataset_field.h"
#include "schema/fields/field_info.h"
#include "schema/fields/field_info_list.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"

namespace kov::schema {

TFieldInfo* FieldInfoIn(const TFieldInfoList& List, const TField& Field) {
  const int32_t r = Field.FieldNo() - 1;
  const std::vector<TFieldInfo*>& items = List.Items();
  if (r >= 0 && static_cast<size_t>(r) < items.size()) return items[static_cast<size_t>(r)];
  return Field.Info();
}

TInsertFieldChecks::TRights TInsertFieldChecks::TRights::Of(TFieldInfo& Info,
                                                            TQueryFieldInfo* Query) {
  TRights rights;
  rights.info = &Info;
  rights.query = Query;
  // A query column is checked by the stored column it shows (none: by
  // nothing); the link is read again, as passing a query may set it.
  rights.column = Query ? Query->TableFieldInfo() : Info.AsTableField();
  if (TTableFieldInfo* column = rights.column) {
    TFieldSecurityCollection& rules = column->FieldSecurityCollection();
    rights.rules = rules.GetSecurityValuesCount();
    rights.defaults = rules.DefaultSecurity();
    rights.table = column->Table();
    rights.tableRights = rights.table ? rights.table->TableSecurity() : core::TSecurity::All();
    rights.mandatory = column->GetMandatory();
    rights.linkRights = column->HasLinkSecurity();
  }
  return rights;
}

bool TInsertFieldChecks::TRights::operator==(const TRights& other) const {
  return info == other.info && query == other.query && column == other.column &&
         table == other.table && rules == other.rules && defaults == other.defaults &&
         tableRights == other.tableRights && mandatory == other.mandatory &&
         linkRights == other.linkRights;
}

bool TInsertFieldChecks::Holds(const TFieldInfoList& List) const {
  if (!ready_ || list_ != &List || listCount_ != List.Items().size()) return false;
  for (const TAnswered& answered : answered_) {
    TFieldInfo* info = FieldInfoIn(List, *answered.field);
    if (info != answered.rights.info) return false;
    if (!(TRights::Of(*info, answered.rights.query) == answered.rights)) return false;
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
  answered_.push_back(TAnswered{&Field, TRights::Of(Info, Info.AsQueryField())});
  if (!Passed) steps_.push_back(TStep{&Field, TStepKind::kRefusedBlind});
}

}  // namespace kov::schema
