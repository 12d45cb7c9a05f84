#pragma once

// What the booking reads share: the gateway's session (refused when the
// gateway is not connected), opening an SQL object into a query from the
// session's cache with the query handed back on failure, and the date and
// id-list texts their conditions are written with.
//
// Not thread-safe: runs on the thread that holds the gateway's session.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/time/date_time.h"

namespace kov::database {
class TQ3Database;
}
namespace kov::gateway {
class TGetDbData;
}
namespace kov::sql {
class Tq3Query;
class Tq3SQL;
}  // namespace kov::sql

namespace kov::bookingdata::read_support {

// The gateway's session; raises "Not connected to the database" when the
// gateway has none.
database::TQ3Database& RequireSession(gateway::TGetDbData& AGateway);

// Generates the object's SQL into a query of the session's cache and opens
// it. On failure the query goes back to the cache and a plain error with
// the caught message is raised.
std::unique_ptr<sql::Tq3Query> OpenBookingQuery(database::TQ3Database& ASession,
                                                sql::Tq3SQL& AObject);

// "_ymd(y" + ASeparator + "m" + ASeparator + "d)" of the date's day.
std::string YmdMacro(core::TDateTime ADate, const std::string& ASeparator = ", ");

// The ids joined by "," ("-1" for none).
std::string IdListText(const std::vector<int32_t>& AIds);

// Whether the text is empty or only blanks.
bool IsBlank(const std::string& AText);

// A text as an SQL string literal: between apostrophes, inner ones doubled.
std::string Quoted(const std::string& AText);

}  // namespace kov::bookingdata::read_support
