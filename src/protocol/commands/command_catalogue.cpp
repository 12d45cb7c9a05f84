#include "protocol/commands/command_catalogue.h"

#include <algorithm>
#include <stdexcept>

#include "core/stream/stream.h"

#include "protocol/command_stream.h"
#include "protocol/commands/command_fields.h"
#include "protocol/commands/attach_updater_codec.h"
#include "protocol/commands/calc_field_eval_codec.h"
#include "protocol/commands/dist_ini_file_codec.h"
#include "protocol/commands/distributed_connection_codec.h"
#include "protocol/commands/dist_keylink_codec.h"
#include "protocol/commands/dos_passer_codec.h"
#include "protocol/commands/keep_alive_codec.h"
#include "protocol/commands/logon_codec.h"
#include "protocol/commands/notification_socket_codec.h"
#include "protocol/commands/password_maintainer_codec.h"
#include "protocol/commands/query_link_codec.h"
#include "protocol/commands/reserve_ids_codec.h"
#include "protocol/commands/table_link_codec.h"
#include "protocol/commands/updates_passer_codec.h"

namespace kov::protocol {

namespace {

template <class TMessage>
void RoundTrip(TCommandStream& in, TCommandStream& out) {
  TMessage message;
  message.Read(in);
  message.Write(out);
}

// Commands 0 and 4 of TDistAttachUpdater share a type; the command picks
// whether entries carry an upload number.
template <bool withUploads>
void SaveAttachmentsRoundTrip(TCommandStream& in, TCommandStream& out) {
  TSaveAttachmentsRequest message(withUploads);
  message.Read(in);
  message.Write(out);
}

// Command 6 of TCSTableLink carries its flag by the stream's version.
void EndAuditRoundTrip(TCommandStream& in, TCommandStream& out) {
  TEndAuditRequest message(core::StructureVersionOf(in));
  message.Read(in);
  message.Write(out);
}

// Command 7's reply has no count: as many IDs as the body holds.
void InsertIDsRoundTrip(TCommandStream& in, TCommandStream& out) {
  TInsertIDsReply message(static_cast<int32_t>((in.Size() - in.Position()) / 4));
  message.Read(in);
  message.Write(out);
}

// Command 6 of TCSSQLQueryLink: the options after the SQL object, by the
// stream's version; its reply has no count: as many columns as the body
// holds besides the refresh byte and the sum.
void PassQueryOptionsRoundTrip(TCommandStream& in, TCommandStream& out) {
  TPassQueryOptions message(core::StructureVersionOf(in));
  message.Read(in);
  message.Write(out);
}

void PassQueryReplyRoundTrip(TCommandStream& in, TCommandStream& out) {
  const int64_t columns = (in.Size() - in.Position() - 5) / TPassQueryReply::kColumnBytes;
  TPassQueryReply message(core::StructureVersionOf(in),
                          static_cast<int32_t>(std::max<int64_t>(columns, 0)));
  message.Read(in);
  message.Write(out);
}

// Command 9's reply of TDistributedConnection carries its message by the
// stream's version.
void ChangeOwnPasswordReplyRoundTrip(TCommandStream& in, TCommandStream& out) {
  TChangeOwnPasswordReply message(core::StructureVersionOf(in));
  message.Read(in);
  message.Write(out);
}

// The logon's messages of TDistributedConnection carry their fields by the
// stream's version. Command 15's reply answers a portal's claim only after
// a request that made one: what follows the reply's own fields is that
// answer.
void LogonReplyRoundTrip(TCommandStream& in, TCommandStream& out) {
  TLogonReply message(core::StructureVersionOf(in));
  message.Read(in);
  if (BytesLeft(in) > 0) message.ReadPortalAnswer(in);
  message.Write(out);
}

// The trailer ends the last reply of a logon: commands 11 and 13 carry it
// after a taken proof.
void LogonTrailerRoundTrip(TCommandStream& in, TCommandStream& out) {
  TLogonTrailer message(core::StructureVersionOf(in));
  message.Read(in);
  message.Write(out);
}

void PasswordCheckReplyRoundTrip(TCommandStream& in, TCommandStream& out) {
  TPasswordCheckReply message;
  message.Read(in);
  message.Write(out);
  if (message.accepted) LogonTrailerRoundTrip(in, out);
}

void AuthenticateReplyRoundTrip(TCommandStream& in, TCommandStream& out) {
  TAuthenticateReply message;
  message.Read(in);
  message.Write(out);
  if (message.authenticated) LogonTrailerRoundTrip(in, out);
}

// Command 2 of TCSTableLink carries its change counts by the stream's
// version; its reply has no count: as many new IDs as the body holds.
void TableChangesRoundTrip(TCommandStream& in, TCommandStream& out) {
  TTableChangesRequest message(core::StructureVersionOf(in));
  message.Read(in);
  message.Write(out);
}

void TableChangesReplyRoundTrip(TCommandStream& in, TCommandStream& out) {
  TTableChangesReply message(static_cast<int32_t>(std::max<int64_t>(BytesLeft(in) - 1, 0) / 4));
  message.Read(in);
  message.Write(out);
}

// Command 0's reply of TCSTableLink has no count: as many rows as the body
// holds, with change counts by the stream's version.
void RefreshRecordsReplyRoundTrip(TCommandStream& in, TCommandStream& out) {
  TRefreshRecordsReply message(core::StructureVersionOf(in));
  message.Read(in);
  message.Write(out);
}

// Command 2's reply of TCSSQLQueryLink has no count and takes its row's
// shape from the query: listed as the usual one of a cached table with a
// change count and function columns (two keys and a block), as many rows
// as the body holds.
void NextRowsReplyRoundTrip(TCommandStream& in, TCommandStream& out) {
  TNextRowsReply message(TQueryRowForm::ForVersion(2, true, core::StructureVersionOf(in)));
  message.Read(in);
  message.Write(out);
}

template <class TMessage>
TCommandCodec Request(const char* className, const char* name) {
  return {className, TMessage::kCommand, false, name, &RoundTrip<TMessage>};
}

template <class TMessage>
TCommandCodec Reply(const char* className, int32_t command, const char* name) {
  return {className, command, true, name, &RoundTrip<TMessage>};
}

}  // namespace

const std::vector<TCommandCodec>& CommandCodecs() {
  static const std::vector<TCommandCodec> codecs = {
      // TDistAttachUpdater
      {kAttachUpdaterClass, cmdSaveAttachments, false, "TSaveAttachmentsRequest",
       &SaveAttachmentsRoundTrip<false>},
      Reply<TSaveAttachmentsReply>(kAttachUpdaterClass, cmdSaveAttachments,
                                   "TSaveAttachmentsReply"),
      Request<TGetAttachmentDataRequest>(kAttachUpdaterClass, "TGetAttachmentDataRequest"),
      Reply<TGetAttachmentDataReply>(kAttachUpdaterClass, cmdGetAttachmentData,
                                     "TGetAttachmentDataReply"),
      Request<TBeginAttachmentUploadRequest>(kAttachUpdaterClass,
                                             "TBeginAttachmentUploadRequest"),
      Reply<TBeginAttachmentUploadReply>(kAttachUpdaterClass, cmdBeginAttachmentUpload,
                                         "TBeginAttachmentUploadReply"),
      Request<TWriteAttachmentUploadRequest>(kAttachUpdaterClass,
                                             "TWriteAttachmentUploadRequest"),
      {kAttachUpdaterClass, cmdSaveUploadedAttachments, false,
       "TSaveAttachmentsRequest (with uploads)", &SaveAttachmentsRoundTrip<true>},
      Reply<TSaveAttachmentsReply>(kAttachUpdaterClass, cmdSaveUploadedAttachments,
                                   "TSaveAttachmentsReply"),
      Request<TReadAttachmentPieceRequest>(kAttachUpdaterClass, "TReadAttachmentPieceRequest"),
      Reply<TReadAttachmentPieceReply>(kAttachUpdaterClass, cmdReadAttachmentData,
                                       "TReadAttachmentPieceReply"),
      // TCSReserveIDs
      Request<TReserveIDsRequest>(kReserveIDsClass, "TReserveIDsRequest"),
      Reply<TReserveIDsReply>(kReserveIDsClass, cmdReserveIDs, "TReserveIDsReply"),
      // TEditRecordCalcFieldEval
      Request<TEvaluateCalcFieldsRequest>(kCalcFieldEvalClass, "TEvaluateCalcFieldsRequest"),
      Reply<TEvaluateCalcFieldsReply>(kCalcFieldEvalClass, cmdEvaluateCalcFields,
                                      "TEvaluateCalcFieldsReply"),
      // TDOSPasser
      Request<TLoadObjectRequest>(kDOSPasserClass, "TLoadObjectRequest"),
      Reply<TLoadObjectReply>(kDOSPasserClass, cmdLoadPVA, "TLoadObjectReply"),
      Request<TSaveObjectRequest>(kDOSPasserClass, "TSaveObjectRequest"),
      Reply<TSaveObjectReply>(kDOSPasserClass, cmdSavePVA, "TSaveObjectReply"),
      Request<TDeleteObjectRequest>(kDOSPasserClass, "TDeleteObjectRequest"),
      Request<TLoadObjectsRequest>(kDOSPasserClass, "TLoadObjectsRequest"),
      Reply<TLoadObjectsReply>(kDOSPasserClass, cmdLoadPVAArray, "TLoadObjectsReply"),
      // TDistIniFile
      {kDistIniFileClass, kCreationParameters, false, "TDistIniFileCreation",
       &RoundTrip<TDistIniFileCreation>},
      Request<TReadIniSectionRequest>(kDistIniFileClass, "TReadIniSectionRequest"),
      Reply<TReadIniSectionReply>(kDistIniFileClass, cmReadSection, "TReadIniSectionReply"),
      Request<TReadIniIntegerRequest>(kDistIniFileClass, "TReadIniIntegerRequest"),
      Reply<TReadIniIntegerReply>(kDistIniFileClass, cmReadInteger, "TReadIniIntegerReply"),
      // TDistKeylink
      {kDistKeylinkClass, cmGetKey, false, "TCacheKeyMessage", &RoundTrip<TCacheKeyMessage>},
      {kDistKeylinkClass, cmGetKey, true, "TCacheKeyMessage", &RoundTrip<TCacheKeyMessage>},
      {kDistKeylinkClass, cmStorekey, false, "TCacheKeyMessage", &RoundTrip<TCacheKeyMessage>},
      {kDistKeylinkClass, cmStorekey, true, "TCacheKeyMessage", &RoundTrip<TCacheKeyMessage>},
      Request<TBurnKeysRequest>(kDistKeylinkClass, "TBurnKeysRequest"),
      Reply<TKeysEnabledReply>(kDistKeylinkClass, cmEnabled, "TKeysEnabledReply"),
      // TNotificationSocket
      Reply<TNotificationPortReply>(kNotificationSocketClass, cmGetNotificationPort,
                                    "TNotificationPortReply"),
      Request<TRegisterNotificationRequest>(kNotificationSocketClass,
                                            "TRegisterNotificationRequest"),
      // TDistUpdatesPasser
      Request<TApplyUpdatesRequest>(kUpdatesPasserClass, "TApplyUpdatesRequest"),
      Request<TAttributeValueRequest>(kUpdatesPasserClass, "TAttributeValueRequest"),
      Reply<TAttributeValueReply>(kUpdatesPasserClass, cmdGetStringData, "TAttributeValueReply"),
      Request<THTMLBlobRequest>(kUpdatesPasserClass, "THTMLBlobRequest"),
      Reply<THTMLBlobReply>(kUpdatesPasserClass, cmdGetHTMLBlobAttribute, "THTMLBlobReply"),
      // TCSTableLink
      {kTableLinkClass, kCreationParameters, false, "TTableLinkCreation",
       &RoundTrip<TTableLinkCreation>},
      Reply<TTableDataSizeReply>(kTableLinkClass, cmdSetUpFieldsList, "TTableDataSizeReply"),
      Request<TStartAuditRequest>(kTableLinkClass, "TStartAuditRequest"),
      {kTableLinkClass, cmdEndAudit, false, "TEndAuditRequest", &EndAuditRoundTrip},
      Request<TInsertIDsRequest>(kTableLinkClass, "TInsertIDsRequest"),
      {kTableLinkClass, cmdGetInsertIDs, true, "TInsertIDsReply", &InsertIDsRoundTrip},
      Request<TRowExistsRequest>(kTableLinkClass, "TRowExistsRequest"),
      Reply<TRowExistsReply>(kTableLinkClass, cmdRowExists, "TRowExistsReply"),
      // TCSSQLQueryLink
      Reply<TQueryOpenReply>(kSQLQueryLinkClass, cmdOpenData, "TQueryOpenReply"),
      Request<TNextRowsRequest>(kSQLQueryLinkClass, "TNextRowsRequest"),
      Request<TFunctionColumnTypeRequest>(kSQLQueryLinkClass, "TFunctionColumnTypeRequest"),
      Reply<TFunctionColumnTypeReply>(kSQLQueryLinkClass, cmdGetFunctionFieldTypeAndSize,
                                      "TFunctionColumnTypeReply"),
      Request<TFirstFunctionColumnRequest>(kSQLQueryLinkClass, "TFirstFunctionColumnRequest"),
      Request<TSetPreparedRequest>(kSQLQueryLinkClass, "TSetPreparedRequest"),
      Reply<TSetPreparedReply>(kSQLQueryLinkClass, cmdSetPrepared, "TSetPreparedReply"),
      // New entries go at the end: a fuzz seed names its message by index.
      // TKeepAlive
      Request<TKeepAliveRequest>(kKeepAliveClass, "TKeepAliveRequest"),
      Reply<TKeepAliveReply>(kKeepAliveClass, cmdKeepAlive, "TKeepAliveReply"),
      // TCSPasswordMaintainer
      Request<TPasswordNonceRequest>(kPasswordMaintainerClass, "TPasswordNonceRequest"),
      Reply<TPasswordOutcomeReply>(kPasswordMaintainerClass, cmdGetTblIDNonce,
                                   "TPasswordOutcomeReply"),
      Request<TChangePasswordRequest>(kPasswordMaintainerClass, "TChangePasswordRequest"),
      Reply<TPasswordOutcomeReply>(kPasswordMaintainerClass, cmdChangePwd,
                                   "TPasswordOutcomeReply"),
      Request<TUnlockPasswordRequest>(kPasswordMaintainerClass, "TUnlockPasswordRequest"),
      Reply<TPasswordOutcomeReply>(kPasswordMaintainerClass, cmdUnlockPwd,
                                   "TPasswordOutcomeReply"),
      Request<TPasswordStatusRequest>(kPasswordMaintainerClass, "TPasswordStatusRequest"),
      Reply<TPasswordStatusReply>(kPasswordMaintainerClass, cmdGetPwdStatus,
                                  "TPasswordStatusReply"),
      // TCSTableLink command 3
      Request<TUndoRecordsRequest>(kTableLinkClass, "TUndoRecordsRequest"),
      Reply<TUndoRecordsReply>(kTableLinkClass, cmdGetUndoRecords, "TUndoRecordsReply"),
      // TCSSQLQueryLink command 6: the request's fields after the SQL
      // object (whose form the SQL layer reads), and the reply.
      {kSQLQueryLinkClass, cmdPassSql, false, "TPassQueryOptions", &PassQueryOptionsRoundTrip},
      {kSQLQueryLinkClass, cmdPassSql, true, "TPassQueryReply", &PassQueryReplyRoundTrip},
      // TDistributedConnection
      Request<TEstablishUnicodeRequest>(kDistributedConnectionClass, "TEstablishUnicodeRequest"),
      Request<TConnectionStartAuditRequest>(kDistributedConnectionClass,
                                            "TConnectionStartAuditRequest"),
      Request<TConnectionEndAuditRequest>(kDistributedConnectionClass,
                                          "TConnectionEndAuditRequest"),
      Request<TRunScriptRequest>(kDistributedConnectionClass, "TRunScriptRequest"),
      Request<TSetDefaultFilterRequest>(kDistributedConnectionClass, "TSetDefaultFilterRequest"),
      Request<TSetDelegateRequest>(kDistributedConnectionClass, "TSetDelegateRequest"),
      Reply<TSetDelegateReply>(kDistributedConnectionClass, cmSetDelegate, "TSetDelegateReply"),
      Request<TChangeOwnPasswordRequest>(kDistributedConnectionClass,
                                         "TChangeOwnPasswordRequest"),
      {kDistributedConnectionClass, cmChangePassword, true, "TChangeOwnPasswordReply",
       &ChangeOwnPasswordReplyRoundTrip},
      // TCSTableLink command 0's request
      Request<TRefreshRecordsRequest>(kTableLinkClass, "TRefreshRecordsRequest"),
      // TDistributedConnection's logon
      Request<TLogonRequest>(kDistributedConnectionClass, "TLogonRequest"),
      {kDistributedConnectionClass, cmConnect2, true, "TLogonReply", &LogonReplyRoundTrip},
      Request<TSendHashedPasswordRequest>(kDistributedConnectionClass,
                                          "TSendHashedPasswordRequest"),
      {kDistributedConnectionClass, CmSendHashedPW, true, "TPasswordCheckReply and TLogonTrailer",
       &PasswordCheckReplyRoundTrip},
      Request<TSetUpAuthenticationRequest>(kDistributedConnectionClass,
                                           "TSetUpAuthenticationRequest"),
      Request<TAuthenticateRequest>(kDistributedConnectionClass, "TAuthenticateRequest"),
      {kDistributedConnectionClass, cmAuthenticate, true, "TAuthenticateReply and TLogonTrailer",
       &AuthenticateReplyRoundTrip},
      // TDistributedConnection's schema fetch, transaction batch and
      // attribute catalogue (the commit's events and the catalogue are the
      // database layer's forms, fuzzed by their own targets)
      Request<TStructureRequest>(kDistributedConnectionClass, "TStructureRequest"),
      Request<TStartTransactionRequest>(kDistributedConnectionClass, "TStartTransactionRequest"),
      {kDistributedConnectionClass, cmCommitTransaction, false, "TCommitTransactionFlag",
       &RoundTrip<TCommitTransactionFlag>},
      Request<TAttributeCatalogueRequest>(kDistributedConnectionClass,
                                          "TAttributeCatalogueRequest"),
      // TCSTableLink command 2
      {kTableLinkClass, cmdMakeTableChanges, false, "TTableChangesRequest",
       &TableChangesRoundTrip},
      {kTableLinkClass, cmdMakeTableChanges, true, "TTableChangesReply",
       &TableChangesReplyRoundTrip},
      // TCSTableLink command 0's reply
      {kTableLinkClass, cmdRefreshRecords, true, "TRefreshRecordsReply",
       &RefreshRecordsReplyRoundTrip},
      // TDistributedConnection command 1's reply after the schema layer's
      // definitions and scripts
      Reply<TStructureRightsAndDeletions>(kDistributedConnectionClass, cmGetStructure,
                                          "TStructureRightsAndDeletions"),
      // TCSSQLQueryLink command 2's reply
      {kSQLQueryLinkClass, cmdGetNextXIDs, true, "TNextRowsReply", &NextRowsReplyRoundTrip},
      // TEditRecordCalcFieldEval command 1
      Request<TEvaluateCalcFieldsBatchRequest>(kCalcFieldEvalClass,
                                               "TEvaluateCalcFieldsBatchRequest"),
      Reply<TEvaluateCalcFieldsBatchReply>(kCalcFieldEvalClass, cmdEvaluateCalcFieldsBatch,
                                           "TEvaluateCalcFieldsBatchReply"),
  };
  return codecs;
}

const TCommandCodec& CommandCodec(const std::string& className, int32_t command, bool reply) {
  for (const TCommandCodec& codec : CommandCodecs())
    if (className == codec.className && codec.command == command && codec.reply == reply)
      return codec;
  throw std::out_of_range("No codec for " + className + " command " + std::to_string(command) +
                          (reply ? " reply" : " request"));
}

}  // namespace kov::protocol
