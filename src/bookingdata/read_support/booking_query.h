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
namespace kov::schema {
class TFieldInfo;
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

// Whether a name can stand as a column alias as it is: letters, digits and
// underscores only. A field the schema does not know is shown under the
// caller's name, which must not become SQL text (the generator writes
// aliases between double quotes without escaping).
bool IsPlainAlias(const std::string& AName);

// The stored or calculated field of the table when the gateway's user may
// read it (IsFieldVisible); for a link field the master table's description
// must be readable too, as that is what the field shows. Null otherwise,
// and for a field or table the schema does not know.
schema::TFieldInfo* ReadableField(gateway::TGetDbData& AGateway, const std::string& ATable,
                                  const std::string& AName);

}  // namespace kov::bookingdata::read_support
