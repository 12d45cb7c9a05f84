#pragma once

// The small pieces the scenario's loading and its steps share: the dataset
// of a prepared query, entities made clean from the row a dataset stands
// on, and the queries the steps write through.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "entity/contract/entity_interfaces.h"
#include "entity/impl/dependent_queries.h"

namespace kov::database {
class TQ3Database;
}
namespace kov::schema {
class TQ3DataSet;
}
namespace kov::entity {
class TTableEntity;
}

namespace kov::domain::scenario_rows {

// The editable dataset of the query of that name; ERepositoryError when
// there is none.
schema::TQ3DataSet& Rows(entity::TDependentQueries& queries, const std::string& name);
// A query of table with all its fields under the condition, added to
// queries under the table's code, opened and read whole; its dataset.
schema::TQ3DataSet& OpenTableQuery(entity::TDependentQueries& queries,
                                   database::TQ3Database& session, const std::string& table,
                                   const std::string& condition);
// The table entity behind an entity; EEntityError for another kind.
entity::TTableEntity& TableEntity(const std::shared_ptr<entity::IKovaniTableEntity>& entity);
// Neither changed nor waiting to be stored.
void MarkClean(entity::TTableEntity& entity);
// A transition made by the domain's factory from the row, clean.
std::shared_ptr<entity::IKovaniTableEntity> TransitionFromRow(schema::TQ3DataSet& rows);
// Appends a transition row (table code, id, status, why, order) by the
// session's resource at the current time; posted with trn's batch.
void AppendTRNRecord(schema::TQ3DataSet& trn, database::TQ3Database& session,
                     const std::string& table, int32_t id, int32_t status, const std::string& why,
                     int32_t order);
// The warning for a need of a scenario that is not a booking.
inline constexpr const char* kNotABooking = "The need stored in the colleciton is not a booking";

// The need rows of a scenario's live copies: the targets of the
// scenario-type links leaving the bookings of its group; "%SCN_ID%" stands
// for the scenario's id.
// The links to the live copies, a condition on NLK: the scenario-type
// links leaving the bookings of the scenario's group.
inline constexpr const char* kLiveTargetLinks =
    "NLK_LTY_ID = 100 and NLK_SOURCE_NED_ID in (select GRE_NED_ID from GRE, GRN where GRE_GRN_ID = "
    "GRN_ID and GRN_TBL = 'SCN' and GRN_TBL_ID = _PRM(%SCN_ID%, i))";
inline constexpr const char* kLiveTargets =
    "select NLK_TARGET_NED_ID from NLK, GRE, GRN where NLK_LTY_ID = 100 and NLK_SOURCE_NED_ID = "
    "GRE_NED_ID and GRE_GRN_ID = GRN_ID and GRN_TBL = 'SCN' and GRN_TBL_ID = _PRM(%SCN_ID%, i)";

// Runs work; a failure is logged at error level as "Exception in <step>: "
// with its message and raised again.
void InStep(const std::string& step, const std::function<void()>& work);

}  // namespace kov::domain::scenario_rows
