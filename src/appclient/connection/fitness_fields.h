#pragma once

// The fitness fields a fetched schema gives its resource table: calculated
// float fields with parameters, "FITNESS" and "FITNESS1", at the front of
// the table's function fields.

#include <cstdint>

namespace kov::schema {
class TTableInfo;
}

namespace kov::appclient {

// Makes the field "FITNESS" (Num 0) or "FITNESS<Num>" (Num > 0), with that
// text as its description too, numbers formatted by NumFormattingID, and
// puts it first in the table's function fields; nothing when the table has
// a function field of that name already.
void AddFitnessFnCalcField(schema::TTableInfo& table, int32_t Num, int32_t NumFormattingID);

// Removes the two fitness fields from a definition read back from the
// schema cache: they are this client's own, so the definition hashes as the
// server sent it (and is not fetched again for them); the fetch adds them
// back.
void RemoveFitnessFnCalcFields(schema::TTableInfo& table);

}  // namespace kov::appclient
