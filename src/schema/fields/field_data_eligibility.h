#pragma once

// Whether a column's write check (FieldDataEligable) can be answered
// without its value, so that a post checking every column of a row reads
// only the values a check looks at.

#include "core/db/security.h"

namespace kov::schema {

class TFieldInfo;

// True when the column's FieldDataEligable gives the same answer, and the
// same message, for any value or none, with Required asked: a query column
// without a stored column; or a stored column (or a query column showing
// one) that is not mandatory, has no link rights, and grants Required by
// its default rights or has no value rules. False for any other kind of
// column, whose check is always given the value.
bool EligibilityIgnoresData(TFieldInfo& AInfo, core::TSecurity ARequired);

}  // namespace kov::schema
