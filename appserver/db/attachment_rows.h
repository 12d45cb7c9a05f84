#pragma once

// The ATT table holds the files attached to records of other tables. Its
// rows belong to their owning record (ATT_TBL, ATT_TBL_ID): the attachment
// object writes them, checking the right to change that record, and a row
// is read only where its owning record may be read. No other path writes
// them, since none of the table's own row rules says anything about the
// owning record.

#include <string>
#include <string_view>

#include "core/text/ascii_case.h"

namespace kov::appserver {

inline constexpr const char* kAttachmentTable = "ATT";
inline constexpr const char* kAttachmentOwnerTable = "ATT_TBL";
inline constexpr const char* kAttachmentOwnerID = "ATT_TBL_ID";

inline bool IsAttachmentTable(std::string_view table) {
  return core::SameText(table, kAttachmentTable);
}

// The refusal of a write to ATT by any path but the attachment object.
inline std::string AttachmentRowsRefusal() {
  return "The rows of table ATT are written only through the record's attachments";
}

}  // namespace kov::appserver
