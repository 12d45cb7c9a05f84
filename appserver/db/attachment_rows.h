#pragma once

// The ATT table holds the files attached to records of other tables. Its
// rows belong to their owning record (ATT_TBL, ATT_TBL_ID): its guard in
// table_guards.h has a row read only where its owning record may be read,
// and written only by the attachment object, which checks the right to
// change that record, since none of the table's own row rules says
// anything about the owning record.

#include <string_view>

#include "core/text/ascii_case.h"

namespace kov::appserver {

inline constexpr const char* kAttachmentTable = "ATT";
inline constexpr const char* kAttachmentOwnerTable = "ATT_TBL";
inline constexpr const char* kAttachmentOwnerID = "ATT_TBL_ID";

inline bool IsAttachmentTable(std::string_view table) {
  return core::SameText(table, kAttachmentTable);
}

}  // namespace kov::appserver
