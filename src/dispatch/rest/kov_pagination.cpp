/*
 * Serves a long table listing page by page from a remembered list of row ids. Setting a different
 * condition or a new sort list marks the list dirty; the next request for a count or a page then
 * reads the ordered ids with one query and stores them under the paginator's key. A page is a
 * range of positions in that list, turned into an id condition with which the entities are loaded
 * and written as text. The refreshed flag links the steps: the id read sets it, the page start
 * depends on it, and the finished page text reports and clears it.
 */
#include "dispatch/rest/kov_pagination.h"

#include <algorithm>
#include <cstdint>

#include "core/json/json.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "dispatch/rest/rest_fields.h"
#include "entity/command/repository_commands.h"
#include "entity/json/entity_json.h"
#include "entity/json/json_writer.h"
#include "entity/list/entity_list.h"
#include "platform/exception.h"
#include "server/settings/server_globals.h"
#include "core/db/dataset.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::dispatch {

// A hit needs the same condition text and an equal sort list, where field, alias, order and
// sequence all count. The pointer leads into the map's own node, so adding groups under other
// names leaves it valid.
const TIdGroupStore::TIdGroup* TIdGroupStore::GetIdGroup(
    const std::string& AName, const std::string& ACondition,
    const std::vector<RSortField>& ASortFields) const {
  const auto it = fGroups.find(AName);
  if (it == fGroups.end() || it->second.removed || it->second.condition != ACondition ||
      it->second.sortFields != ASortFields)
    return nullptr;
  return &it->second;
}

const TIdGroupStore::TIdGroup& TIdGroupStore::AddIdGroup(const std::string& AName,
                                                         TIdGroup AGroup) {
  // Creates the entry or reuses the one of that name. Assigning the whole group also replaces the
  // removed mark, so a removed name becomes usable again, and pointers handed out earlier for this
  // name now see the new contents.
  TIdGroup& group = fGroups[AName];
  group = std::move(AGroup);
  return group;
}

void TIdGroupStore::RemoveIdGroup(const std::string& AName) {
  const auto it = fGroups.find(AName);
  // The entry is marked and not erased, so a pointer a strategy still holds keeps pointing at a
  // live group. An unknown name changes nothing.
  if (it != fGroups.end()) it->second.removed = true;
}

TKovIdListPaginationStrategy::TKovIdListPaginationStrategy(std::string AKey,
                                                           std::string ATableName,
                                                           TIdGroupStore& AIdMngr,
                                                           std::string ARoleFields,
                                                           std::string ARoleFieldsExp)
    : FKey(std::move(AKey)), FTableName(std::move(ATableName)), FIdMngr(AIdMngr),
      FRoleFields(std::move(ARoleFields)), FRoleFieldsExp(std::move(ARoleFieldsExp)) {}

void TKovIdListPaginationStrategy::SetCalcFields(const core::TStringList& ACalcFields) {
  FCalcFields.AddStrings(ACalcFields);
}

void TKovIdListPaginationStrategy::SetWhereClause(const std::string& AWhereClause) {
  // Repeating the same condition on each request must not mark the list dirty, or every page turn
  // would read the ids again.
  if (AWhereClause == FWhereClause) return;
  FWhereClause = AWhereClause;
  FDirty = true;
}

void TKovIdListPaginationStrategy::SetSortFields(TSortFieldList ASortFields) {
  // Compares the shared pointers, not the fields: an equal list in a new object marks the list
  // dirty, while the same object, or null after null, does not.
  if (ASortFields != FSortFields) FDirty = true;
  FSortFields = std::move(ASortFields);
}

// Leaves FIdGroups pointing at a usable group or throws. After a throw FIdGroups is null, so the
// next call tries again.
void TKovIdListPaginationStrategy::LoadIdList() {
  const std::vector<RSortField> sort = SortFields();
  if (FDirty) {
    // A dirty list bypasses the store, since a group with the same condition and sort may still be
    // there and would be returned without a fresh read.
    FIdGroups = nullptr;
  } else {
    FIdGroups = FIdMngr.GetIdGroup(FKey, FWhereClause, sort);
  }
  if (FIdGroups != nullptr) return;
  // Done before the steps that can throw, so a failed read cannot leave the old list to be found
  // again.
  FIdMngr.RemoveIdGroup(FKey);
  core::TStringList names;
  for (const RSortField& field : sort) names.Add(field.Field);
  // The sort fields come from the client: only the table's own fields
  // reach the SQL.
  RequireSortFields(FTableName, names);
  database::TQ3Database* session = database::CurrentSession();
  if (session == nullptr) throw Exception("No database session to read the list of " + FTableName);
  std::unique_ptr<sql::Tq3Query> query = session->GetQuery();
  // The query goes back to the session's cache however the read ends.
  const sql::TQueryReturn release(query);
  std::unique_ptr<sql::Tq3SQL> select = session->GetSQLObject();
  select->Clear();
  const std::string idField = FTableName + "_ID";
  select->AddSQLTable(FTableName);
  select->AddSQLField(FTableName, idField);
  if (!FWhereClause.empty()) select->SetCondition(FWhereClause);
  for (const RSortField& field : sort) select->AddSQLSortField(FTableName, field.Field, field.SortOrder);
  // The same order for equal sort values at every read.
  select->AddSQLSortField(FTableName, idField, core::q3oAsc);
  query->GenerateSQLFromSqlObject(*select);
  query->Open();
  // Filled completely before it enters the store; an exception during the read leaves no partial
  // list behind.
  TIdGroupStore::TIdGroup group;
  group.condition = FWhereClause;
  group.sortFields = sort;
  for (core::TDataSet& ds = query->DS(); !ds.Eof(); ds.Next())
    group.ids.push_back(ds.FieldValue(0).AsInteger());  // the one field selected
  query->Close();
  FIdGroups = &FIdMngr.AddIdGroup(FKey, std::move(group));
  // Both flags change only once the new list is stored, so a failed read is not reported as a
  // refresh and a dirty list stays dirty.
  FListRefreshed = true;
  FDirty = false;
}

const TIdGroupStore::TIdGroup* TKovIdListPaginationStrategy::GetIdGroups() {
  if (FIdGroups == nullptr || FDirty) LoadIdList();
  return FIdGroups;
}

// May itself run the id query when no list is held or it is dirty.
int32_t TKovIdListPaginationStrategy::GetRecordCount() {
  const TIdGroupStore::TIdGroup* group = GetIdGroups();
  return group ? static_cast<int32_t>(group->ids.size()) : 0;
}

// The start is included and the end is not. With 45 ids, positions 40 to 60 give a length of 20,
// and the loop stops at 45, yielding the five ids at 40 to 44. An end at or before the start
// yields none.
std::string TKovIdListPaginationStrategy::GetRangeWhereClause(int32_t AStartIndex,
                                                              int32_t AEndIndex) {
  const TIdGroupStore::TIdGroup* group = GetIdGroups();
  if (group == nullptr) return "1=0";
  // In 64 bits: the caller's positions may lie anywhere in 32 bits, and
  // their difference need not fit.
  const int64_t count = static_cast<int64_t>(group->ids.size());
  const int64_t length = std::min(int64_t{AEndIndex} - AStartIndex, count);
  std::string ids;
  // Positions outside the list (a page after the last, a negative start)
  // hold no ids.
  for (int64_t i = std::max<int64_t>(AStartIndex, 0); i < AStartIndex + length && i < count; ++i)
    ids += (ids.empty() ? "" : ",") + std::to_string(group->ids[static_cast<size_t>(i)]);
  // An empty IN list is not valid SQL, so an empty page becomes a condition no row meets.
  if (ids.empty()) return "1 = 0";
  return FTableName + "_ID IN (" + ids + ")";
}

std::shared_ptr<entity::IKovaniEntityCollection> TKovIdListPaginationStrategy::LoadEntities(
    const std::string& ACondition, entity::IKOFeedbackRef& AFeedback) {
  std::shared_ptr<entity::IKovaniEntityCollection> list = entity::TEntityList::getEmptyCollection();
  auto load = std::make_shared<entity::TCmdLoadFromRepository>(list);
  load->setTargetEntityTable(FTableName);
  const std::vector<RSortField> sort = SortFields();
  if (!sort.empty()) {
    core::TStringList first;
    first.Add(sort.front().Field);
    // Checked here as well because this method can be called directly, without the id list having
    // been read first.
    RequireSortFields(FTableName, first);
    load->setSortFields(first);
    load->setSortOrder(sort.front().SortOrder);
  }
  if (FCalcFields.Count() > 0) load->setCalcFields(FCalcFields);
  load->addSqlCondition(FTableName + "_ID != _PRM(0, i)");
  if (!ACondition.empty()) load->addSqlCondition(ACondition);
  AFeedback = load->execute(false, true);
  return list;
}

std::optional<std::string> TKovIdListPaginationStrategy::GetEntitiesAsJson(
    int32_t AStartIndex, int32_t AEndIndex, entity::IKOFeedbackRef& AFeedBack) {
  // Must come first: this call may read the list and set FListRefreshed, which decides the page
  // start below. For example, positions 40 to 60 on a freshly read, unsorted list become 0 to 20.
  GetIdGroups();
  int32_t start = AStartIndex, end = AEndIndex;
  // A list read anew without a sort starts again at its beginning.
  if (FListRefreshed && SortFields().empty()) {
    start = 0;
    // A length beyond 32 bits asks for more than any list holds.
    end = static_cast<int32_t>(std::clamp<int64_t>(int64_t{AEndIndex} - AStartIndex, INT32_MIN,
                                                   INT32_MAX));
  }
  const auto list = LoadEntities(GetRangeWhereClause(start, end), AFeedBack);
  if (!list) return std::nullopt;
  return entity::WriteJsonText(entity::EntityListToJSONObject(list, false, &FCalcFields, false),
                               entity::TJsonTextForm::HtmlEscaped);
}

std::string TKovIdListPaginationStrategy::GetEntitiesAsJsonString(
    int32_t AStartIndex, int32_t AEndIndex, entity::IKOFeedbackRef& AFeedBack) {
  const std::optional<std::string> page = GetEntitiesAsJson(AStartIndex, AEndIndex, AFeedBack);
  // Returns before the refreshed flag is cleared, so the next page text can still report the new
  // list.
  if (!page) return "{}";
  std::string text = "{entries: " + *page + ", count: " + std::to_string(GetRecordCount()) +
                     ", refreshed: " + (FListRefreshed ? "true" : "false");
  const std::vector<RSortField> sort = SortFields();
  if (!sort.empty())
    text += ", sortField: " + sort.front().Field +
            ", sortAsc: " + (sort.front().SortOrder == core::q3oAsc ? "true" : "false");
  text += ", fields: [" + FRoleFields + "],fieldsExp:[" + FRoleFieldsExp + "]}";
  // Cleared only after the text has reported it; later pages of the same list then say false and
  // keep the positions asked for.
  FListRefreshed = false;
  return text;
}

TKovPagination::TKovPagination(std::string AKey, std::string ATableName,
                               const core::TStringList& ACalcFields)
    : FKey(std::move(AKey)), FTableName(std::move(ATableName)) {
  std::string roleFields = "MPLJobName,MPLTeamMemberSize";
  std::string roleFieldsExp = "MPLNotes,MPLFunction,MPLTeamRequestTravel";
  if (const server::TKovServerGlobals* settings = server::ServerGlobals()) {
    // A settings object replaces both defaults, even where its texts are empty.
    roleFields = settings->FMarketPlaceRoleFields;
    roleFieldsExp = settings->FMarketPlaceRoleFieldsExp;
  }
  // The strategy keeps a reference to FIdMngr, which is declared before FStrategy and so is built
  // earlier and destroyed later. Keep that member order.
  FStrategy = std::make_unique<TKovIdListPaginationStrategy>(
      FKey, FTableName, FIdMngr, std::move(roleFields), std::move(roleFieldsExp));
  FStrategy->SetCalcFields(ACalcFields);
}

}  // namespace kov::dispatch
