/*
 * Keeps a usage counter per record and resource in MRU and lists the records by it.
 * AddMostRecentlyUsed looks for the stored row first and either counts it up or stores the entity
 * it was given; GetMostRecentlyUsed reads the rows back in descending order and numbers them. Both
 * normalise the table code with SchemaTableCode before using it, so that writing and reading meet
 * on the same key. Saving goes through the repository command without a commit, which leaves the
 * transaction to the caller.
 */
#include "entity/feature/most_recently_used.h"

#include <cstdint>
#include <limits>

#include "core/text/string_list.h"
#include "database/session.h"
#include "entity/command/repository_commands.h"
#include "entity/contract/entity_errors.h"
#include "entity/dataset/field_helpers.h"
#include "entity/list/entity_list.h"
#include "entity/need/need_helpers.h"
#include "entity/registry/table_codes.h"
#include "entity/store/own_transaction.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/tables/table_info.h"
#include "sql/param_macro.h"

namespace kov::entity {

namespace {

constexpr const char* kMruTable = "MRU";
constexpr const char* kScoreField = "MostRecentlyUsedScore";

// Reports the problem as a feedback with error status instead of an exception, so recording a use
// of an unusable table code does not interrupt the caller.
IKOFeedbackRef MissingEntityFeedback() {
  IKOFeedbackRef feedback = TBaseFeedback::Create();
  feedback->setStatus(CVO_error);
  feedback->addMessage(CVO_error, "Missing entity",
                       "Could not save usage statistics because of missing entity.", false, 0, "");
  return feedback;
}

// Stored without committing, with the validators run.
IKOFeedbackRef Save(const IKovaniEntityRef& entity) {
  return std::make_shared<TCmdTableEntitySaveToRepository>(entity)->execute(false, true);
}

}  // namespace

const TEntityClass& TKovMostRecentlyUsed::StaticClass() {
  using C = TKovMostRecentlyUsed;
  static const TEntityClass cls = TEntityClass::Of<C>(
      "TKovMostRecentlyUsed", TTableEntity::StaticClass(), [](core::TPropertyTableBuilder<C>& p) {
        p.String("MRU_TBL", &C::UsedEntityTbl, &C::setUsedEntityTbl);
        p.Integer("MRU_TBL_ID", &C::UsedEntityTblId, &C::setUsedEntityTblId);
        p.Integer("MRU_USED_COUNT", &C::UsedCount, &C::setUsedCount);
        p.Integer("MRU_RES_ID", &C::ResId, &C::setResId);
      });
  return cls;
}

TKovMostRecentlyUsed::TKovMostRecentlyUsed() { FEntityTable = kMruTable; }

std::shared_ptr<IKovaniTableEntity> TKovMostRecentlyUsed::NewInstance() {
  return CreateTableEntity<TKovMostRecentlyUsed>(kMruTable, -1);
}

std::shared_ptr<TKovMostRecentlyUsed> TKovMostRecentlyUsed::GetMostRecentlyUsedInstance(
    const IKovaniEntityRef& Entity) {
  return EntityAs<TKovMostRecentlyUsed>(Entity);
}

void TKovMostRecentlyUsed::CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) {
  TTableEntity::CreateEmptyEntity(AParentEntity);
  FUsedEntityTbl.clear();
  FUsedEntityTblId = 0;
  FUsedCount = 0;
  FResId = 0;
  // -1 means that the entity has no rank yet, as ranks start at 0.
  FLocalIndex = -1;
}

void TKovMostRecentlyUsed::setUsedEntityTbl(const std::string& value) {
  ChangeField(*this, FUsedEntityTbl, value);
}
void TKovMostRecentlyUsed::setUsedEntityTblId(int32_t value) {
  ChangeField(*this, FUsedEntityTblId, value);
}
void TKovMostRecentlyUsed::setUsedCount(int32_t value) { ChangeField(*this, FUsedCount, value); }
void TKovMostRecentlyUsed::setResId(int32_t value) { ChangeField(*this, FResId, value); }

// The rank in FLocalIndex has no column and is left out here and in the load.
void TKovMostRecentlyUsed::populateDataset(schema::TQ3DataSet& DS) {
  TTableEntity::populateDataset(DS);
  setIfExistsField(DS, "MRU_TBL", FUsedEntityTbl);
  setIfExistsField(DS, "MRU_TBL_ID", FUsedEntityTblId);
  setIfExistsField(DS, "MRU_USED_COUNT", FUsedCount);
  setIfExistsField(DS, "MRU_RES_ID", FResId);
}

int32_t TKovMostRecentlyUsed::populateFromDataset(schema::TQ3DataSet* ds) {
  setTable(kMruTable, false);
  int32_t changes = TTableEntity::populateFromDataset(ds);
  if (ds == nullptr) return changes;
  populateFieldFromDataset(*ds, "MRU_TBL", FUsedEntityTbl, changes);
  populateFieldFromDataset(*ds, "MRU_TBL_ID", FUsedEntityTblId, changes);
  populateFieldFromDataset(*ds, "MRU_USED_COUNT", FUsedCount, changes);
  populateFieldFromDataset(*ds, "MRU_RES_ID", FResId, changes);
  return changes;
}

IKOFeedbackRef TKovMostRecentlyUsed::AddMostRecentlyUsed(
    const std::shared_ptr<TKovMostRecentlyUsed>& AEntity) {
  // No entity gives a null feedback, not an error one, so callers must check the result before
  // using it.
  if (!AEntity) return nullptr;
  // A row per record, whatever the letter case its table code came in.
  AEntity->setUsedEntityTbl(SchemaTableCode(AEntity->FUsedEntityTbl));
  const std::string& table = AEntity->FUsedEntityTbl;
  // A text that is no table code names no record; it never reaches a query.
  if (!IsTableCodeForm(table)) return MissingEntityFeedback();
  // These three columns together are the key of a counter. The id of the MRU row plays no part, so
  // the caller's entity may still have the id -1.
  const std::string condition = "MRU_TBL = " + StringParamMacro(table) +
                                " and MRU_TBL_ID = " + sql::IntegerParamMacro(AEntity->FUsedEntityTblId) +
                                " and MRU_RES_ID = " + sql::IntegerParamMacro(AEntity->FResId);
  std::shared_ptr<IKovaniEntityCollection> rows =
      TEntityList::findTableEntities(kMruTable, condition, nullptr, core::q3oAsc, false, nullptr);
  // Only the first match is counted up. A stored count of 4 becomes 5 on that row, while AEntity
  // is not saved and keeps its own count.
  if (rows->getCount() > 0) {
    std::shared_ptr<TKovMostRecentlyUsed> row = GetMostRecentlyUsedInstance(rows->getItem(0));
    if (!row) throw EEntityError("An MRU row is not a TKovMostRecentlyUsed");
    // The count stops at its largest value rather than wrapping round to
    // a negative one, which would rank the most used record last.
    if (row->FUsedCount < std::numeric_limits<int32_t>::max())
      row->setUsedCount(row->FUsedCount + 1);
    // Set explicitly because at the largest count the setter is not called, and ChangeField would
    // not have marked the row dirty.
    row->setDirty(true);
    return Save(row);
  }
  // Checked only when no row was found, so a row that is already stored is counted up without this
  // test.
  if (!IsKnownTableCode(table)) return MissingEntityFeedback();
  // The used record must exist: its absence raises EEntityNotFound.
  TTableEntity::findTableEntity(table, AEntity->FUsedEntityTblId);
  // Stored as the caller filled it, UsedCount included; no count is set here for a first use.
  return Save(AEntity);
}

std::shared_ptr<IKovaniEntityCollection> TKovMostRecentlyUsed::GetMostRecentlyUsed(
    const std::string& ATable, int32_t AResId, int32_t AMaxResults,
    const std::string& ACondition) {
  const std::string AEntityTbl = SchemaTableCode(ATable);
  if (!IsTableCodeForm(AEntityTbl))
    throw EEntityError("\"" + AEntityTbl + "\" is not a table code");
  std::shared_ptr<IKovaniEntityCollection> result = TEntityList::getEmptyCollection();
  // The brackets keep this part whole when ACondition is joined on. A condition such as "a or b"
  // becomes "(...) and (a or b)" and so can only narrow the result.
  std::string condition = "(MRU_RES_ID = " + sql::IntegerParamMacro(AResId) +
                          " and MRU_TBL = " + StringParamMacro(AEntityTbl) + ")";
  if (!ACondition.empty()) condition += " and (" + ACondition + ")";
  core::TStringList order;
  order.Add(kScoreField);
  // The query has no row limit; AMaxResults is applied in the loop below.
  std::shared_ptr<IKovaniEntityCollection> rows =
      TEntityList::findTableEntities(kMruTable, condition, &order, core::q3oDesc, false, nullptr);
  int32_t rank = 0;
  for (int32_t i = 0; i < rows->getCount(); ++i) {
    std::shared_ptr<TKovMostRecentlyUsed> row = GetMostRecentlyUsedInstance(rows->getItem(i));
    // A skipped row uses up no rank, so the ranks in the result run without gaps.
    if (!row) continue;
    row->FLocalIndex = rank;
    result->addEntity(row);
    // Tested after the row is added. With AMaxResults 3 the ranks 0, 1 and 2 are added and the
    // loop ends; with 0 or less it ends after the first row, which is why one row can still come
    // back.
    if (rank >= AMaxResults - 1) break;
    ++rank;
  }
  return result;
}

}  // namespace kov::entity
