// TGroupedNeed: a deed on a whole group (making a scenario live, rolling it
// back, archiving or deleting it) touches every booking of the group and of
// its live copies. The group's queries run under the user's row rules, so a
// user who sees part of the group would touch the part it sees and leave
// the rest behind: a booking never made live under a lived scenario, a
// live copy left live without its need row, a planned booking left without
// its group. Such a deed is refused unless the user sees every booking it
// touches.

#include <set>
#include <string>

#include "domain/group/grouped_need.h"
#include "domain/module/row_version.h"
#include "entity/contract/entity_errors.h"
#include "entity/entity_log.h"
#include "entity/store/row_query.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::domain {

namespace {

// How many of the ids the user's query of the table misses and the store
// still holds (or the user cannot tell from a hidden row).
size_t HiddenCount(const std::set<int32_t>& named, const std::set<int32_t>& seen,
                   const std::string& table, const std::string& prefix) {
  size_t hidden = 0;
  for (int32_t id : named)
    if (!seen.count(id) && !StoredRowGone(table, id, prefix)) ++hidden;
  return hidden;
}

// The integer column of the table's rows under the condition, as the user
// sees them.
std::set<int32_t> ColumnOf(database::TQ3Database& session, const std::string& table,
                           const std::string& column, const std::string& condition) {
  std::set<int32_t> values;
  entity::TRowQuery rows(session, table, condition);
  schema::TQ3DataSet& ds = rows.Open();
  for (ds.First(); !ds.Eof(); ds.Next()) values.insert(ds.FieldByName(column).AsInteger());
  rows.Close();
  return values;
}

}  // namespace

std::string TGroupedNeed::TNamedNeeds::Select() const {
  return "select " + column + " from " + table + " where " + condition;
}

TGroupedNeed::TNamedNeeds TGroupedNeed::EntryNeeds() {
  return {"GRE", "GRE_NED_ID", "GRE_GRN_ID = _PRM(" + std::to_string(getGrnId()) + ", i)"};
}

void TGroupedNeed::RequireBookingsVisible(database::TQ3Database& session, const TNamedNeeds& needs,
                                          const std::string& refusal) {
  const std::string prefix = refusal + ": ";
  // The need rows named, then those the user sees: a need row the user's
  // rules hide names a booking the deed would touch unseen.
  const std::set<int32_t> namedNeeds = ColumnOf(session, needs.table, needs.column, needs.condition);
  if (namedNeeds.empty()) return;
  std::set<int32_t> seenNeeds;
  std::set<int32_t> named;
  entity::TRowQuery needRows(session, "NED", "NED_ID in (" + needs.Select() + ")");
  schema::TQ3DataSet& ds = needRows.Open();
  for (ds.First(); !ds.Eof(); ds.Next()) {
    seenNeeds.insert(ds.FieldByName("NED_ID").AsInteger());
    if (ds.FieldByName("NED_TBL").AsString() == "BKG")
      named.insert(ds.FieldByName("NED_TBL_ID").AsInteger());
  }
  needRows.Close();
  size_t hidden = HiddenCount(namedNeeds, seenNeeds, "NED", prefix);
  // The bookings the seen need rows name, and those the user sees.
  if (!named.empty())
    hidden += HiddenCount(named,
                          ColumnOf(session, "BKG", "BKG_ID",
                                   "BKG_ID in (select NED_TBL_ID from NED where NED_TBL = 'BKG' "
                                   "and NED_ID in (" + needs.Select() + "))"),
                          "BKG", prefix);
  if (hidden == 0) return;
  const std::string text = prefix + "the user's rights hide " + std::to_string(hidden) +
                           (hidden == 1 ? " booking" : " bookings") +
                           " it would touch; only a user who sees every booking of it may do "
                           "this";
  entity::EntityLogDebug(text);
  throw entity::EOperationNotPermitted(text);
}

}  // namespace kov::domain
