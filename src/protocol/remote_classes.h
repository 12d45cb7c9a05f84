#pragma once

// The remote classes a client creates on the server, by the names the
// creation command carries, with their command ids and the stream versions
// from which members of their layouts travel (formats.md). The client's
// objects and the server's servants both speak them from here.

#include <cstdint>

#include "protocol/commands/command_limits.h"

namespace kov::protocol {

// ---------------------------------------------------------------- class names

inline constexpr const char* kDistributedConnectionClass = "TDistributedConnection";
inline constexpr const char* kKeepAliveClass = "TKeepAlive";
inline constexpr const char* kDistIniFileClass = "TDistIniFile";
inline constexpr const char* kReserveIDsClass = "TCSReserveIDs";
inline constexpr const char* kTableLinkClass = "TCSTableLink";
inline constexpr const char* kSQLQueryLinkClass = "TCSSQLQueryLink";
inline constexpr const char* kPasswordMaintainerClass = "TCSPasswordMaintainer";
inline constexpr const char* kAttachUpdaterClass = "TDistAttachUpdater";
inline constexpr const char* kDOSPasserClass = "TDOSPasser";
inline constexpr const char* kCalcFieldEvalClass = "TEditRecordCalcFieldEval";

// ---------------------------------------------------------------- TDistributedConnection

enum TDistributedConnectionCommand : int32_t {
  cmConnect = 0,
  cmGetStructure = 1,
  cmStartTransaction = 2,
  cmCommitTransaction = 3,
  cmRollBack = 4,
  cmStartAudit = 5,
  cmEndAudit = 6,
  cmGetFunctionalAccess = 7,
  cmRunScript = 8,
  cmChangePassword = 9,
  cmGetAttributes = 10,
  CmSendHashedPW = 11,
  cmSetUpAuthentication = 12,
  cmAuthenticate = 13,
  cmSetDefaultFilter = 14,
  cmConnect2 = 15,
  cmEstablishUnicode = 16,
  cmSetDelegate = 17,
};

// ---------------------------------------------------------------- TDistIniFile

enum TDistIniFileCommand : int32_t { cmReadSection = 1, cmReadInteger = 2 };

// The password policy file a client reads through TDistIniFile before a
// password change, and the server's own password command reads too.
inline constexpr const char* kPasswordPolicyFileName = "PwdPolicies.Ini";

// ---------------------------------------------------------------- TDistKeylink

// The server's keeping of the keys of encrypted cache files.
inline constexpr const char* kDistKeylinkClass = "TDistKeylink";
enum TDistKeylinkCommand : int32_t { cmGetKey = 0, cmStorekey = 1, cmburnkeys = 2, cmEnabled = 3 };

// ---------------------------------------------------------------- TCSReserveIDs

enum TReserveIDsCommand : int32_t { cmdReserveIDs = 0 };

// ---------------------------------------------------------------- TCSTableLink

enum TTableLinkCommand : int32_t {
  cmdRefreshRecords = 0,
  cmdSetUpFieldsList = 1,
  cmdMakeTableChanges = 2,
  cmdGetUndoRecords = 3,
  cmdCompleteUndo = 4,
  cmdStartAudit = 5,
  cmdEndAudit = 6,
  cmdGetInsertIDs = 7,
  // Whether a row of the ID is stored, for a user who may delete from the
  // table (the answer a delete of that row gives anyway).
  cmdRowExists = 8,
};

// The kind of a change in cmdMakeTableChanges, one byte.
enum TTableChangeKind : uint8_t { tckUpdate = 0, tckAppend = 1, tckDelete = 2 };

// ---------------------------------------------------------------- TCSSQLQueryLink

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

// ---------------------------------------------------------------- TCSPasswordMaintainer

enum TPasswordMaintainerCommand : int32_t {
  cmdGetTblIDNonce = 0,
  cmdChangePwd = 1,
  cmdUnlockPwd = 2,
  cmdGetPwdStatus = 3,
};

// A record's password status, one byte.
enum TPasswordStatusByte : uint8_t { pwsNotSet = 0, pwsUnlocked = 1, pwsLocked = 2 };

// The table whose records have passwords, and the functional-access key
// (value "Yes") that lets a user maintain passwords other than the user's
// own.
inline constexpr const char* kPasswordTable = "USR";
inline constexpr const char* kMaintainPasswordsRight = "kvaMaintainPasswords";

// ---------------------------------------------------------------- TDistAttachUpdater

// Commands 2 to 4 carry contents larger than one message in chunks: an
// upload is begun with its size, written chunk after chunk in order and
// named by its number in a save of command 4; command 5 reads a stored
// content a piece at a time.
enum TAttachUpdaterCommand : int32_t {
  cmdSaveAttachments = 0,
  cmdGetAttachmentData = 1,
  cmdBeginAttachmentUpload = 2,
  cmdWriteAttachmentUpload = 3,
  cmdSaveUploadedAttachments = 4,
  cmdReadAttachmentData = 5
};

// The stored ID a new attachment is sent with.
inline constexpr int32_t kNewAttachmentID = -1;

// ---------------------------------------------------------------- TDOSPasser

enum TDOSPasserCommand : int32_t {
  cmdLoadPVA = 0,
  cmdSavePVA = 1,
  cmdDeleteObj = 2,
  cmdLoadPVAArray = 3
};

// ---------------------------------------------------------------- TEditRecordCalcFieldEval

// Command 1 evaluates many records of one table in one request; a server
// that answers it with "has no command 1" is asked record by record.
enum TCalcFieldEvalCommand : int32_t { cmdEvaluateCalcFields = 0, cmdEvaluateCalcFieldsBatch = 1 };

// ---------------------------------------------------------------- layout versions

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

}  // namespace kov::protocol
