#pragma once

// The command ids of the remote classes "TCSTableLink" and "TCSSQLQueryLink"
// and the stream versions from which members of their layouts travel
// (formats.md). The client's links and the server's servants both speak
// them, so they are written down once.

#include <cstdint>

namespace kov::appclient {

enum TTableLinkCommand : int32_t {
  cmdRefreshRecords = 0,
  cmdSetUpFieldsList = 1,
  cmdMakeTableChanges = 2,
  cmdGetUndoRecords = 3,
  cmdCompleteUndo = 4,
  cmdStartAudit = 5,
  cmdEndAudit = 6,
  cmdGetInsertIDs = 7,
};

enum TQueryLinkCommand : int32_t {
  cmdOpenData = 0,
  cmdCloseQuery = 1,
  cmdGetNextXIDs = 2,
  cmdGetFunctionFieldTypeAndSize = 3,
  cmdSetStartFunctionField = 4,
  cmdSetPrepared = 5,
  cmdPassSql = 6,
  cmdPassParameters = 7,
};

// A refreshed row carries its change count.
inline constexpr int32_t kRefreshChangeCountVersion = 67;
// A sent change carries the change count it was made on.
inline constexpr int32_t kChangeCountInChangesVersion = 63;
// EndAudit carries its flag.
inline constexpr int32_t kEndAuditFlagVersion = 9;
// The PassSql reply describes the function columns.
inline constexpr int32_t kColumnInfoVersion = 11;
// The PassSql request carries the blob-handling flag.
inline constexpr int32_t kBlobHandlingVersion = 96;

}  // namespace kov::appclient
