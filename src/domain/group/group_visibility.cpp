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

std::string TGroupedNeed::EntryNeedIds() {
  return "select GRE_NED_ID from GRE where GRE_GRN_ID = _PRM(" + std::to_string(getGrnId()) +
         ", i)";
}

void TGroupedNeed::RequireBookingsVisible(database::TQ3Database& session,
                                          const std::string& needIds,
                                          const std::string& refusal) {
  // The need rows name every booking, seen or not; the booking query
  // answers only those the user sees.
  std::set<int32_t> named;
  entity::TRowQuery needs(session, "NED", "NED_TBL = 'BKG' and NED_ID in (" + needIds + ")");
  schema::TQ3DataSet& needRows = needs.Open();
  for (needRows.First(); !needRows.Eof(); needRows.Next())
    named.insert(needRows.FieldByName("NED_TBL_ID").AsInteger());
  needs.Close();
  if (named.empty()) return;
  entity::TRowQuery seen(session, "BKG",
                         "BKG_ID in (select NED_TBL_ID from NED where NED_TBL = 'BKG' and NED_ID "
                         "in (" + needIds + "))");
  schema::TQ3DataSet& seenRows = seen.Open();
  for (seenRows.First(); !seenRows.Eof(); seenRows.Next())
    named.erase(seenRows.FieldByName("BKG_ID").AsInteger());
  seen.Close();
  // What is left is hidden, or gone: a need row whose booking was deleted
  // asks nothing of the deed.
  size_t hidden = 0;
  for (int32_t id : named)
    if (!StoredRowGone("BKG", id, refusal + ": ")) ++hidden;
  if (hidden == 0) return;
  const std::string text = refusal + ": the user's rights hide " + std::to_string(hidden) +
                           (hidden == 1 ? " booking" : " bookings") +
                           " it would touch; only a user who sees every booking of it may do "
                           "this";
  entity::EntityLogDebug(text);
  throw entity::EOperationNotPermitted(text);
}

}  // namespace kov::domain
