/*
 * Maps one FLT row to an entity and back. The property table built in StaticClass gives each value
 * its column name, and the two populate methods repeat the same names for the row copy, so a new
 * column has to be added in all three places. Setters go through ChangeField, while loading writes
 * the members directly and reports the differences as a count.
 */
#include "entity/feature/filter_selection.h"

#include "core/json/json_text.h"
#include "core/text/string_utils.h"
#include "entity/dataset/field_helpers.h"
#include "entity/need/need_helpers.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::entity {

namespace {
constexpr const char* kFilterTable = "FLT";
}

const TEntityClass& TKovFilterSelection::StaticClass() {
  using C = TKovFilterSelection;
  // A function-local static: the class description is built on the first call and shared by later
  // ones.
  static const TEntityClass cls = TEntityClass::Of<C>(
      "TKovFilterSelection", TTableEntity::StaticClass(), [](core::TPropertyTableBuilder<C>& p) {
        p.String("FLT_DESCR", &C::FilterName, &C::setFilterName);
        p.String("FLT_TBL", &C::FilterTable, &C::setFilterTable);
        p.String("FLT_TYPE", &C::FilterType, &C::setFilterType);
        p.Integer("FLT_RES_ID", &C::FilterResId, &C::setFilterResId);
        p.String("FLT_JSON", &C::FilterJson, &C::setFilterJson);
        p.String("FLT_DEFAULT", &C::FilterDefault, &C::setFilterDefault);
      });
  return cls;
}

TKovFilterSelection::TKovFilterSelection() { FEntityTable = kFilterTable; }

std::shared_ptr<IKovaniTableEntity> TKovFilterSelection::NewInstance() {
  return CreateTableEntity<TKovFilterSelection>(kFilterTable, -1);
}

// Also resets the members, so an entity used before carries nothing over into its new life.
void TKovFilterSelection::CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) {
  TTableEntity::CreateEmptyEntity(AParentEntity);
  FName.clear();
  FTable.clear();
  FType.clear();
  FResId = 0;
  FJson.clear();
  FDefault.clear();
}

void TKovFilterSelection::setFilterName(const std::string& value) { ChangeField(*this, FName, value); }
void TKovFilterSelection::setFilterTable(const std::string& value) {
  ChangeField(*this, FTable, value);
}
void TKovFilterSelection::setFilterType(const std::string& value) { ChangeField(*this, FType, value); }
void TKovFilterSelection::setFilterResId(int32_t value) { ChangeField(*this, FResId, value); }
void TKovFilterSelection::setFilterJson(const std::string& value) { ChangeField(*this, FJson, value); }
void TKovFilterSelection::setFilterDefault(const std::string& value) {
  ChangeField(*this, FDefault, value);
}

void TKovFilterSelection::populateDataset(schema::TQ3DataSet& DS) {
  TTableEntity::populateDataset(DS);
  setIfExistsField(DS, "FLT_DESCR", FName);
  setIfExistsField(DS, "FLT_TBL", FTable);
  setIfExistsField(DS, "FLT_TYPE", FType);
  setIfExistsField(DS, "FLT_RES_ID", FResId);
  // Trims only the text that goes to the row; FJson itself keeps its blanks.
  setIfExistsField(DS, "FLT_JSON", std::string(core::Trim(FJson)));
  setIfExistsField(DS, "FLT_DEFAULT", FDefault);
}

int32_t TKovFilterSelection::populateFromDataset(schema::TQ3DataSet* ds) {
  int32_t changes = TTableEntity::populateFromDataset(ds);
  // Comes before the null check, so the entity is bound to FLT even when there is no dataset.
  TTableEntity::setTable(kFilterTable, false);
  if (ds == nullptr) return changes;
  populateFieldFromDataset(*ds, "FLT_DESCR", FName, changes);
  populateFieldFromDataset(*ds, "FLT_TBL", FTable, changes);
  populateFieldFromDataset(*ds, "FLT_TYPE", FType, changes);
  populateFieldFromDataset(*ds, "FLT_RES_ID", FResId, changes);
  populateFieldFromDataset(*ds, "FLT_JSON", FJson, changes);
  populateFieldFromDataset(*ds, "FLT_DEFAULT", FDefault, changes);
  // Runs after the comparison with the row, so this clean-up adds nothing to the count. It also
  // runs when the dataset has no FLT_JSON, and then works on the text the entity already held.
  FJson = core::StringToJson(core::Trim(FJson));
  return changes;
}

}  // namespace kov::entity
