#pragma once

// The configured extra fields of bookings (fields of BKG or of a table the
// booking links to: plain, linked to another table's record, or
// calculated) added to a booking query, the aliases their values come back
// under, and two small readers: one table's rows with named fields, and a
// date field's display text.
//
// Aliases: a plain or calculated field F comes back as F; a linked field F
// of BKG at position f of its list as F + "__" + M + f (M its master
// table, joined under the alias M); a linked field F of another table T as
// F + "__" + M + "_" + T + f (master joined as M + "_" + T + f). A field T
// does not have, or that the user may not read (IsFieldVisible; for a
// linked field, its master's description too), comes back as the text
// "N/A" under F, and only when F is letters, digits and "_".
//
// Not thread-safe: runs on the thread that holds the gateway's session.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/time/date_time.h"
#include "core/xml/xml_records.h"
#include "sql/sql_records.h"

namespace kov::gateway {
class TGetDbData;
}
namespace kov::schema {
class TField;
class TFieldInfo;
}  // namespace kov::schema
namespace kov::sql {
class Tq3Query;
class Tq3SQL;
}  // namespace kov::sql

namespace kov::bookingdata {

// The alias of the element's joined master table; T itself for a field
// that is not linked, that T does not have or that the user may not read.
std::string GetBkgFieldTableLinkedTableName(gateway::TGetDbData& AGateway,
                                            const core::RFieldTable& AFieldTable, int32_t Unq);
// The alias of the element's value column; F itself for a field that is not
// linked, that T does not have or that the user may not read.
std::string GetBkgFieldTableLinkedFieldName(gateway::TGetDbData& AGateway,
                                            const core::RFieldTable& AFieldTable, int32_t Unq);

// Adds the list's columns, tables and joins to a booking query that holds
// table BKG; a table other than BKG is joined (left outer) through the
// booking's link column to it. Tables and fields reach the SQL only as the
// schema spells them: a field the schema does not have or the user may not
// read selects "N/A" (its table's id still comes when bookings link to
// it), and a table the schema does not have, or one bookings do not link
// to, joins nothing.
// AStart and AEnd are the date range of calculated fields; with
// AAddSortFields the query is also sorted by each field.
void AddFieldTableArrayToSqlObj(gateway::TGetDbData& AGateway, sql::Tq3SQL& ASql,
                                const core::TFieldTableArray& AFieldTableArray,
                                bool AAddSortFields, core::TDateTime AStart, core::TDateTime AEnd);

// The rows of ACondition (the calling code's text, never a browser's) of
// the table with the named fields (stored ones, then calculated ones; names
// the table lacks and fields the user may not read are skipped), sorted by AOrderByFields when given. Null
// when not connected or the table is unknown. The caller hands the open
// query back.
std::unique_ptr<sql::Tq3Query> GetTableQuery(gateway::TGetDbData& AGateway,
                                             const std::string& ATableName,
                                             const std::vector<std::string>& AFields,
                                             const std::string& ACondition,
                                             const std::vector<std::string>* AOrderByFields,
                                             sql::TSQLSortType ASortType);

// A date or date-time field's value as display text in the gateway's date
// format; a date-time gets three blanks and the time format too unless the
// date format shows the time itself.
std::string GetFormattedDateField(gateway::TGetDbData& AGateway, schema::TField& AField,
                                  schema::TFieldInfo* AFieldInfo);

}  // namespace kov::bookingdata
