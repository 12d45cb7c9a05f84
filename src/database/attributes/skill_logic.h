#pragma once

// Running a skill view's logic for one attribute of one record: the logic
// interpreter reads the attribute's named values and security properties
// and the record's row through an attribute property wrapper.

#include <cstdint>
#include <string>

#include "core/variant/variant.h"
#include "platform/callback.h"

namespace kov::schema {
class TQ3DataSet;
}

namespace kov::database {

class TAttrPropertyWrapper;
class TQ3Database;

// Hands Use the move-to dataset of the session's table positioned on the
// row of ID, and gives it back afterwards; null when the session keeps no
// record-layer table of that name.
void WithRecordDataset(TQ3Database& DB, const std::string& Table, int32_t ID,
                       const Callback<void(schema::TQ3DataSet*)>& Use);

// The Boolean result of the logic text run over the wrapper's values and
// functions. A faulty text gives what the interpreter reports (false).
bool RunSkillLogic(const std::string& Logic, TAttrPropertyWrapper& Wrapper);

}  // namespace kov::database
