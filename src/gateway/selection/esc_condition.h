#pragma once

// The condition on the resource table RES that the escalation entries of a
// saved search or a team role ask for, in the SQL generator's macro
// language (_PRM, _FN, _TRIM). Every value a user chose reaches the SQL as
// a quoted parameter, a checked number or date, or a list in the forms the
// history reader writes; field names only as the schema spells them.
// Thread-safe: a pure function of its arguments and the schema.

#include <string>
#include <vector>

#include "gateway/models/search_fav.h"

namespace kov::gateway {

class IGetDBData;

// The entries' conditions joined by " AND ", in entry order; empty when no
// entry restricts anything. An entry holding nothing, "[All]" (exactly) or
// blanks adds nothing, nor does one whose field RES does not have, nor a
// link field's entry whose value is no id above 0. A skills-document entry
// (IsSkl) at index j asks for a row of the document search joined under
// the alias "RESBLOBSEARCH3" + j, which the caller adds. A value that is not
// one of its field's type raises EConvertError. AIncSklCond changes nothing:
// skills-document entries always count.
std::string GetEscCondition(IGetDBData& ADb, const std::vector<TEscData>& AEscFields,
                            bool AIncSklCond);

}  // namespace kov::gateway
