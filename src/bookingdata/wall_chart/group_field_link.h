#pragma once

// The wall chart's grouping fields on a booking query: each field of BKG or
// of a table linked to the booking, with the id column its group is known
// by, and the aliases under which the bar read finds both again.
//
// Thread safety: each call touches only its arguments.

#include <cstdint>
#include <string>

#include "core/time/date_time.h"
#include "gateway/kvp_types.h"

namespace kov::gateway {
class TGetDbData;
}
namespace kov::sql {
class Tq3SQL;
}

namespace kov::bookingdata {

// The alias of the table holding the group value of entry AUnq: the master
// table of a link column (M for BKG, M + "_" + T + AUnq for another table),
// the entry's own table otherwise.
std::string GroupFieldTableAlias(gateway::TGetDbData& AGateway, const gateway::RFieldTable& AEntry,
                                 int32_t AUnq);
// The alias of the group value of entry AUnq: F + "__" + the table alias
// (+ AUnq for BKG) for a link column, F otherwise.
std::string GroupFieldValueAlias(gateway::TGetDbData& AGateway, const gateway::RFieldTable& AEntry,
                                 int32_t AUnq);
// Adds every entry's table (joined to BKG by BKG_<T>_ID), id column, value
// column and, with AAddSortFields, sort key. Table names come only as the
// schema spells them: a table BKG has no link to raises; a field the
// table lacks selects the text 'N/A'.
void AddGroupFieldsToBookingQuery(gateway::TGetDbData& AGateway, sql::Tq3SQL& ASql,
                                  const gateway::TFieldTableArray& AFields, bool AAddSortFields,
                                  core::TDateTime AStart, core::TDateTime AEnd);

}  // namespace kov::bookingdata
