// The commands' codecs (src/protocol/commands/): each message decodes from
// the bytes the layouts of docs/formats.md give and encodes back to exactly
// those bytes, and a message that is cut short or announces more than it
// holds is refused with the error both ends have always given.

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <stdexcept>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/stream/value_encoding.h"
#include "protocol/command_stream.h"
#include "protocol/commands/command_catalogue.h"
#include "protocol/attribute_update_stream.h"
#include "protocol/commands/command_fields.h"
#include "protocol/commands/distributed_connection_codec.h"
#include "protocol/commands/keep_alive_codec.h"
#include "protocol/commands/logon_codec.h"
#include "protocol/commands/query_link_codec.h"
#include "protocol/commands/table_link_codec.h"
#include "platform/stream_errors.h"
#include "protocol/protocol_errors.h"
#include "protocol/notification_wire.h"
#include "protocol/remote_classes.h"
#include "support/hex.h"

namespace kov::protocol {
namespace command_codecs_test {

// A body of the given bytes at structure version 129, in Unicode mode,
// positioned at its start.
void Fill(TCommandStream& stream, const std::vector<uint8_t>& bytes) {
  stream.SetStructureVersion(129);
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.MoveToParameterStreamStart();
}

std::vector<uint8_t> BodyOf(TCommandStream& stream) {
  return std::vector<uint8_t>(stream.Body(), stream.Body() + stream.Size());
}

// Decodes `hex` with the codec and answers what it encodes again.
std::vector<uint8_t> RoundTrip(const TCommandCodec& codec, const std::string& hex) {
  TCommandStream in(256);
  TCommandStream out(256);
  Fill(in, test_support::Hex(hex));
  out.SetStructureVersion(129);
  codec.roundTrip(in, out);
  EXPECT_EQ(in.Position(), in.Size()) << "the decoder left bytes unread";
  return BodyOf(out);
}

struct TExample {
  const char* className;
  int32_t command;
  bool reply;
  const char* hex;
};

// One message of every codec, laid out as docs/formats.md lays it out (the
// reservation pair is that section's worked example).
const TExample kExamples[] = {
    // TCSReserveIDs: 3 IDs for RES and 2 for BKG; the reply to ("ACT", 2).
    {kReserveIDsClass, cmdReserveIDs, false,
     "02000000 03000000 5200 4500 5300 03000000 03000000 4200 4B00 4700 02000000"},
    {kReserveIDsClass, cmdReserveIDs, true,
     "01000000 03000000 4100 4300 5400 02000000 65000000 66000000"},
    // TDistAttachUpdater: record 7 of ACT, a new "a.txt" holding "hi" and
    // stored file 5 deleted; with uploads, a new "a" in upload 3.
    {kAttachUpdaterClass, cmdSaveAttachments, false,
     "07000000 03000000 4100 4300 5400 | FFFFFFFF 05000000 6100 2E00 7400 7800 7400 00 "
     "02000000 6869 | 05000000 01000000 6200 01 00000000"},
    {kAttachUpdaterClass, cmdSaveUploadedAttachments, false,
     "07000000 03000000 4100 4300 5400 | FFFFFFFF 01000000 6100 00 03000000 00000000"},
    {kAttachUpdaterClass, cmdSaveAttachments, true, "02000000 0B000000 0C000000"},
    {kAttachUpdaterClass, cmdSaveUploadedAttachments, true, "00000000"},
    {kAttachUpdaterClass, cmdGetAttachmentData, false, "05000000"},
    {kAttachUpdaterClass, cmdGetAttachmentData, true, "03000000 616263"},
    {kAttachUpdaterClass, cmdBeginAttachmentUpload, false, "00001000"},
    {kAttachUpdaterClass, cmdBeginAttachmentUpload, true, "01000000"},
    {kAttachUpdaterClass, cmdWriteAttachmentUpload, false, "01000000 00000000 03000000 78797A"},
    {kAttachUpdaterClass, cmdReadAttachmentData, false, "05000000 00000000 00001000"},
    {kAttachUpdaterClass, cmdReadAttachmentData, true,
     "0A000000 03000000 04000000 30313233"},
    // TEditRecordCalcFieldEval: record 1 of ACT with NAME = "a" and the
    // 32-bit -1 for LEN; fields F1 and F2; results 2.5 and true.
    {kCalcFieldEvalClass, cmdEvaluateCalcFields, false,
     "01000000 03000000 4100 4300 5400 | 02000000 "
     "04000000 4E00 4100 4D00 4500 | 00 00010000 01000000 6100 "
     "03000000 4C00 4500 4E00 | 00 03000000 FFFFFFFF | "
     "02000000 02000000 4600 3100 02000000 4600 3200"},
    {kCalcFieldEvalClass, cmdEvaluateCalcFields, true,
     "02000000 | 00 05000000 0000000000000440 | 00 0B000000 01"},
    // Command 1: field F1 of two ACT records, 1 and 2, driven by NAME and
    // LEN ("a" and -1, "a" and 5); their results 2.5 and true.
    {kCalcFieldEvalClass, cmdEvaluateCalcFieldsBatch, false,
     "03000000 4100 4300 5400 | 02000000 04000000 4E00 4100 4D00 4500 03000000 4C00 4500 4E00 | "
     "01000000 02000000 4600 3100 | 02000000 | "
     "01000000 02000000 00 00010000 01000000 6100 00 03000000 FFFFFFFF | "
     "02000000 02000000 00 00010000 01000000 6100 00 03000000 05000000"},
    {kCalcFieldEvalClass, cmdEvaluateCalcFieldsBatch, true,
     "02000000 01000000 | 00 05000000 0000000000000440 | 00 0B000000 01"},
    // Three records of three results each, of every kind a result takes:
    // null, a date, an integer; a double, false, "b"; a currency, the
    // largest integer, null.
    {kCalcFieldEvalClass, cmdEvaluateCalcFieldsBatch, true,
     "03000000 03000000 | 00 01000000 | 00 07000000 00000000901DE640 | 00 03000000 F9FFFFFF | "
     "00 05000000 9A9999999999B93F | 00 0B000000 00 | 00 00010000 010000006200 | "
     "00 06000000 983A000000000000 | 00 03000000 FFFFFF7F | 00 01000000"},
    // TDOSPasser: the property-value array of section 9 (entry "a", kind 1,
    // the 32-bit 7).
    {kDOSPasserClass, cmdLoadPVA, false, "05000000"},
    {kDOSPasserClass, cmdLoadPVA, true, "01000000 01000000 6100 01 00 03000000 07000000"},
    {kDOSPasserClass, cmdSavePVA, false,
     "03000000 5400 5800 5900 | 00000000 | 01 | 01000000 01000000 6100 01 00 03000000 07000000"},
    {kDOSPasserClass, cmdSavePVA, true, "2A000000"},
    {kDOSPasserClass, cmdDeleteObj, false, "2A000000"},
    {kDOSPasserClass, cmdLoadPVAArray, false, "02000000 05000000 03000000"},
    {kDOSPasserClass, cmdLoadPVAArray, true,
     "02000000 | 03000000 00000000 | 05000000 01000000 01000000 6100 01 00 03000000 07000000"},
    // TDistIniFile: made for PwdPolicies.Ini; section "P" holding "A=1"
    // (each line with its flag byte at version 129); key "B", fallback 4.
    {kDistIniFileClass, kCreationParameters, false,
     "0F000000 5000 7700 6400 5000 6F00 6C00 6900 6300 6900 6500 7300 2E00 4900 6E00 6900"},
    {kDistIniFileClass, cmReadSection, false, "01000000 5000"},
    {kDistIniFileClass, cmReadSection, true, "01000000 03000000 4100 3D00 3100 00"},
    {kDistIniFileClass, cmReadInteger, false, "01000000 5000 01000000 4200 04000000"},
    {kDistIniFileClass, cmReadInteger, true, "07000000"},
    // TCSSQLQueryLink: 10 rows wanted; function column "F" is an ftInteger
    // (3) of 4 bytes; the first function column at 2; prepared.
    {kSQLQueryLinkClass, cmdOpenData, true, "01"},
    {kSQLQueryLinkClass, cmdGetNextXIDs, false, "0A000000"},
    {kSQLQueryLinkClass, cmdGetFunctionFieldTypeAndSize, false, "01000000 4600"},
    {kSQLQueryLinkClass, cmdGetFunctionFieldTypeAndSize, true, "03 04000000"},
    {kSQLQueryLinkClass, cmdSetStartFunctionField, false, "02000000"},
    {kSQLQueryLinkClass, cmdSetPrepared, false, "01"},
    {kSQLQueryLinkClass, cmdSetPrepared, true, "00"},
    // TCSTableLink: made for ACT; 48 bytes of data; an audit "Up"; its end
    // with the flag; 2 new IDs, 101 and 102; whether row 9 is stored.
    {kTableLinkClass, kCreationParameters, false, "03000000 4100 4300 5400"},
    {kTableLinkClass, cmdSetUpFieldsList, true, "30000000"},
    {kTableLinkClass, cmdStartAudit, false, "02000000 5500 7000"},
    {kTableLinkClass, cmdEndAudit, false, "01"},
    {kTableLinkClass, cmdGetInsertIDs, false, "02000000"},
    {kTableLinkClass, cmdGetInsertIDs, true, "65000000 66000000"},
    {kTableLinkClass, cmdRowExists, false, "09000000"},
    {kTableLinkClass, cmdRowExists, true, "01"},
    // TDistKeylink: a 4-byte token, a 3-byte blob, token "ABCD" burnt, keys
    // enabled. TNotificationSocket: port 2001, a token of 8 bytes.
    {kDistKeylinkClass, cmGetKey, false, "04000000 0A0B0C0D"},
    {kDistKeylinkClass, cmGetKey, true, "03000000 010203"},
    {kDistKeylinkClass, cmStorekey, false, "03000000 010203"},
    {kDistKeylinkClass, cmStorekey, true, "04000000 0A0B0C0D"},
    {kDistKeylinkClass, cmburnkeys, false, "01000000 04000000 4100 4200 4300 4400 00"},
    {kDistKeylinkClass, cmEnabled, true, "01"},
    {kNotificationSocketClass, cmGetNotificationPort, true, "D1070000"},
    {kNotificationSocketClass, cmRegisterNotificationSocket, false, "0102030405060708"},
    // TDistUpdatesPasser: the update stream's worked example; a value "ab";
    // a blob page of record 7, set 1, attribute 3, field 2 with terms "x".
    {kUpdatesPasserClass, cmdApplyUpdates, false,
     "01 02000000 07000000 01000000 03000000 02000000 00 00 03000000 05000000 "
     "28000000 03000000 01 00 00 01000000 4E00 00 03000000 04000000 00 "
     "01 07000000 01000000 01000000 03000000 02000000 00000000 00000000 00"},
    {kUpdatesPasserClass, cmdGetStringData, false, "01000000 5200"},
    {kUpdatesPasserClass, cmdGetStringData, true, "02000000 6162"},
    {kUpdatesPasserClass, cmdGetHTMLBlobAttribute, false,
     "07000000 01000000 03000000 02000000 01000000 7800"},
    {kUpdatesPasserClass, cmdGetHTMLBlobAttribute, true, "02000000 3C00 3E00"},
    // TKeepAlive: nothing either way.
    {kKeepAliveClass, cmdKeepAlive, false, ""},
    {kKeepAliveClass, cmdKeepAlive, true, ""},
    // TCSPasswordMaintainer: record 3 of USR; nonce "N", algorithm "S" and
    // hash "H"; a nonce "N" given, a refusal "No", an unlock done; locked.
    {kPasswordMaintainerClass, cmdGetTblIDNonce, false, "03000000 5500 5300 5200 03000000"},
    {kPasswordMaintainerClass, cmdGetTblIDNonce, true, "01 01000000 4E00"},
    {kPasswordMaintainerClass, cmdChangePwd, false,
     "03000000 5500 5300 5200 03000000 | 01000000 4E00 | 01000000 5300 | 01000000 4800"},
    {kPasswordMaintainerClass, cmdChangePwd, true, "00 02000000 4E00 6F00"},
    {kPasswordMaintainerClass, cmdUnlockPwd, false, "03000000 5500 5300 5200 03000000"},
    {kPasswordMaintainerClass, cmdUnlockPwd, true, "01 00000000"},
    {kPasswordMaintainerClass, cmdGetPwdStatus, false, "03000000 5500 5300 5200 03000000"},
    {kPasswordMaintainerClass, cmdGetPwdStatus, true, "02"},
    // TCSTableLink command 3: an undo stream of row 5 deleted, taken whole.
    {kTableLinkClass, cmdGetUndoRecords, false, ""},
    {kTableLinkClass, cmdGetUndoRecords, true, "05000000 02"},
    // TCSSQLQueryLink command 6: after the SQL object, run it with function
    // columns from 2, blob handling on; the reply of two columns, an
    // ftInteger (3) of 4 bytes at place 0 and an ftFloat (6) of 8 at 1.
    {kSQLQueryLinkClass, cmdPassSql, false, "01 02000000 01"},
    {kSQLQueryLinkClass, cmdPassSql, true,
     "01 | 03 04000000 00000000 | 06 08000000 01000000 | 0C000000"},
    // TDistributedConnection: the Unicode switch and the end of an audit
    // carry nothing; an audit "A"; script 2 with the values "x" and "y"
    // (each with its flag byte); the default filter "F" with parameters
    // "p"; acting for resource 7, answered with resource 7 and user 9.
    {kDistributedConnectionClass, cmEstablishUnicode, false, ""},
    {kDistributedConnectionClass, cmEndAudit, false, ""},
    {kDistributedConnectionClass, cmStartAudit, false, "01000000 4100"},
    {kDistributedConnectionClass, cmRunScript, false,
     "02000000 | 02000000 01000000 7800 00 01000000 7900 00"},
    {kDistributedConnectionClass, cmSetDefaultFilter, false, "01000000 4600 01000000 7000"},
    {kDistributedConnectionClass, cmSetDelegate, false, "07000000"},
    {kDistributedConnectionClass, cmSetDelegate, true, "07000000 09000000"},
    // The own password's change: nonce "N", algorithm "S", hash "H";
    // refused with "No".
    {kDistributedConnectionClass, cmChangePassword, false,
     "01000000 4E00 | 01000000 5300 | 01000000 4800"},
    {kDistributedConnectionClass, cmChangePassword, true, "00 02000000 4E00 6F00"},
    // TCSTableLink command 0: rows 1, 2 and 3 (formats.md's worked example).
    {kTableLinkClass, cmdRefreshRecords, false, "01000000 02000000 03000000"},
    // TDistributedConnection's logon: formats.md's request of "js" on "m",
    // and a portal's for the browser at "::1" acting for the user; the
    // reply for user 1, resource 11 of server "K", cache 77, with nonces
    // "N" and "M" by "S", alone and with a believed claim's salt "s".
    {kDistributedConnectionClass, cmConnect2, false,
     "81000000 01 E4040000 02000000 6A00 7300 01000000 6D00 00000000 00000000 00000000 "
     "81000000 E4040000 01000000 7500 0000 0000 0000 0000"},
    {kDistributedConnectionClass, cmConnect2, false,
     "81000000 01 E4040000 02000000 6A00 7300 01000000 6D00 00000000 00000000 00000000 "
     "81000000 E4040000 01000000 7500 0000 0000 0000 0000 | 03000000 3A00 3A00 3100 01"},
    {kDistributedConnectionClass, cmConnect2, true,
     "01 | 01000000 4B00 | 00000000 | 00000000 | 00000000 | 01000000 0B000000 | 00000000 "
     "00000000 | 00 | 4D000000 | 00000004 | 00 | 01 01000000 4E00 01000000 5300 01000000 4D00 "
     "01000000 5300 | 01 00"},
    {kDistributedConnectionClass, cmConnect2, true,
     "01 | 01000000 4B00 | 00000000 | 00000000 | 00000000 | 01000000 0B000000 | 00000000 "
     "00000000 | 00 | 4D000000 | 00000004 | 00 | 00 | 00 01 | 01 01000000 7300 01000000 5300"},
    // Command 11: the hash "H", then with the proof "P"; refused; taken,
    // with the trailer's warning "W" and delegate 31 "Ann".
    {kDistributedConnectionClass, CmSendHashedPW, false, "01000000 4800"},
    {kDistributedConnectionClass, CmSendHashedPW, false, "01000000 4800 01000000 5000"},
    {kDistributedConnectionClass, CmSendHashedPW, true, "00"},
    {kDistributedConnectionClass, CmSendHashedPW, true,
     "01 | 01000000 5700 | 01000000 1F000000 03000000 4100 6E00 6E00"},
    // Commands 12 and 13: nothing; a 3-byte token; a server's 2-byte token
    // before the end, then an empty last token and the trailer.
    {kDistributedConnectionClass, cmSetUpAuthentication, false, ""},
    {kDistributedConnectionClass, cmAuthenticate, false, "03000000 010203"},
    {kDistributedConnectionClass, cmAuthenticate, true, "00 02000000 0A0B"},
    {kDistributedConnectionClass, cmAuthenticate, true, "01 00000000 | 00000000 | 00000000"},
    // Command 1 naming ACT cached with hash 42 and RES with -1; commands 2
    // and 10 carry nothing; command 3 without events.
    {kDistributedConnectionClass, cmGetStructure, false,
     "02000000 | 03000000 4100 4300 5400 01 2A000000 | 03000000 5200 4500 5300 01 FFFFFFFF"},
    {kDistributedConnectionClass, cmStartTransaction, false, ""},
    {kDistributedConnectionClass, cmCommitTransaction, false, "00"},
    {kDistributedConnectionClass, cmGetAttributes, false, ""},
    // TCSTableLink command 2: row 5 (change count 3) updated to a block of
    // one null column, row 2 (count 7) deleted; taken, with the new IDs 101
    // and 102 of two appended rows; refused.
    {kTableLinkClass, cmdMakeTableChanges, false,
     "05000000 03000000 00 0C000000 0C000000 0C000000 | 02000000 07000000 02"},
    {kTableLinkClass, cmdMakeTableChanges, true, "01 65000000 66000000"},
    {kTableLinkClass, cmdMakeTableChanges, true, "00"},
    // TCSTableLink command 0's reply (formats.md's worked example): rows 1
    // and 3 of a three-column table with their change counts 5 and 9, row 2
    // gone; and a reply of gone rows alone.
    {kTableLinkClass, cmdRefreshRecords, true,
     "18000000 14000000 18000000 18000000 18000000 01000000 05000000 | 00000000 | "
     "18000000 14000000 18000000 18000000 18000000 03000000 09000000"},
    {kTableLinkClass, cmdRefreshRecords, true, "00000000 00000000"},
    // Command 1's reply after the definitions and scripts: no rights and the
    // deleted table ACT; the right X at value Y (override off, no acceptable
    // values, product 0, enabled) and nothing deleted.
    {kDistributedConnectionClass, cmGetStructure, true,
     "00000000 | 01000000 | 03000000 4100 4300 5400 00"},
    {kDistributedConnectionClass, cmGetStructure, true,
     "01000000 | 01000000 5800 01 | 00 01000000 5900 00000000 00000000 00 | 00000000"},
    // TCSSQLQueryLink command 2's reply (formats.md's two worked examples):
    // RES rows 2 and 1 with change counts 6 and 5 and one integer function
    // column; row 1 with change count 3, "Alpha" and 1.5.
    {kSQLQueryLinkClass, cmdGetNextXIDs, true,
     "02000000 06000000 | 10000000 0C000000 10000000 07000000 | "
     "01000000 05000000 | 10000000 0C000000 10000000 08000000"},
    {kSQLQueryLinkClass, cmdGetNextXIDs, true,
     "01000000 03000000 | 1D000000 10000000 15000000 1D000000 416C706861 000000000000F83F"},
};

class CommandCodecRoundTrip : public testing::TestWithParam<TExample> {};

TEST_P(CommandCodecRoundTrip, EncodesTheBytesItDecodedExactly) {
  const TExample& example = GetParam();
  const TCommandCodec& codec = CommandCodec(example.className, example.command, example.reply);
  EXPECT_EQ(RoundTrip(codec, example.hex), test_support::Hex(example.hex)) << codec.message;
}

INSTANTIATE_TEST_SUITE_P(FormatsExamples, CommandCodecRoundTrip, testing::ValuesIn(kExamples));

TEST(CommandCodecCatalogue, EveryCodecHasAnExample) {
  std::set<std::tuple<std::string, int32_t, bool>> covered;
  for (const TExample& example : kExamples)
    covered.emplace(example.className, example.command, example.reply);
  for (const TCommandCodec& codec : CommandCodecs())
    EXPECT_TRUE(covered.contains({codec.className, codec.command, codec.reply}))
        << codec.className << " " << codec.command << " " << codec.message;
}

struct TRefusal {
  const char* className;
  int32_t command;
  bool reply;
  const char* hex;
  // The error's message; empty for a read past the end (EReadError).
  const char* message;
};

// Input cut short or announcing more than it holds, and the limits of the
// table (command_limits.h), refused with the messages the servants and the
// portal gave before the codecs.
const TRefusal kRefusals[] = {
    {kReserveIDsClass, cmdReserveIDs, false, "40420F00",
     "A count of 1000000 reservations does not fit the message"},
    {kReserveIDsClass, cmdReserveIDs, false, "FFFFFFFF",
     "A count of -1 reservations does not fit the message"},
    {kReserveIDsClass, cmdReserveIDs, true, "05000000",
     "Invalid reply: tables count 5 does not fit the 0 bytes left"},
    {kReserveIDsClass, cmdReserveIDs, true, "01000000 01000000 4100 09000000 01000000",
     "Invalid reply: IDs count 9 does not fit the 4 bytes left"},
    {kAttachUpdaterClass, cmdSaveAttachments, false,
     "07000000 03000000 4100 4300 5400 FFFFFFFF 01000000 6100 00 09000000 6869",
     "The attachment's length 9 does not fit the request"},
    {kAttachUpdaterClass, cmdSaveAttachments, false,
     "07000000 03000000 4100 4300 5400 FFFFFFFF 01000000 6100 00 FFFFFFFF",
     "The attachment's length -1 does not fit the request"},
    {kAttachUpdaterClass, cmdSaveAttachments, false,
     "07000000 03000000 4100 4300 5400 FFFFFFFF 01000000 6100", ""},
    {kAttachUpdaterClass, cmdSaveAttachments, true, "03000000 0B000000",
     "The server answered 3 stored attachments in a reply too short for them"},
    {kAttachUpdaterClass, cmdWriteAttachmentUpload, false, "01000000 00000000 05000000 78",
     "The chunk's length 5 does not fit the request"},
    {kAttachUpdaterClass, cmdWriteAttachmentUpload, false, "01000000 0000", ""},
    {kAttachUpdaterClass, cmdReadAttachmentData, false, "05000000 00000000 00000000",
     "A read of an attachment takes from 1 to 16777216 bytes, not 0"},
    {kAttachUpdaterClass, cmdReadAttachmentData, false, "05000000 00000000 01000001",
     "A read of an attachment takes from 1 to 16777216 bytes, not 16777217"},
    {kAttachUpdaterClass, cmdReadAttachmentData, true, "0A000000 03000000 09000000 3031",
     "The attachment piece's length 9 passes the end of the reply"},
    {kAttachUpdaterClass, cmdGetAttachmentData, true, "04000000 61",
     "The attachment's length 4 passes the end of the reply"},
    {kCalcFieldEvalClass, cmdEvaluateCalcFields, false,
     "01000000 03000000 4100 4300 5400 64000000 00000000",
     "A count of 100 driving value does not fit the message"},
    {kCalcFieldEvalClass, cmdEvaluateCalcFields, false,
     "01000000 03000000 4100 4300 5400 00000000 03000000 00000000",
     "A count of 3 calculated field does not fit the message"},
    {kCalcFieldEvalClass, cmdEvaluateCalcFields, true, "03000000",
     "Invalid reply: calculated field result count 3 does not fit the 0 bytes left"},
    // A batch whose last value or result is cut short after values read
    // in place.
    {kCalcFieldEvalClass, cmdEvaluateCalcFieldsBatch, true,
     "01000000 02000000 00 05000000 0000000000000440 00 0B000000", ""},
    {kCalcFieldEvalClass, cmdEvaluateCalcFieldsBatch, false,
     "03000000 4100 4300 5400 00000000 00000000 01000000 01000000 02000000 "
     "00 03000000 05000000 00 07000000 00000000", ""},
    {kDOSPasserClass, cmdLoadPVAArray, false, "03000000 05000000",
     "The object count 3 does not fit the request"},
    {kDOSPasserClass, cmdLoadPVAArray, true, "02000000 05000000",
     "Invalid reply: object count 2 does not fit the 4 bytes left"},
    {kDOSPasserClass, cmdSavePVA, false, "03000000 5400 5800 5900 00000000", ""},
    {kDistIniFileClass, cmReadInteger, false, "01000000 5000 01000000 4200 0400", ""},
    {kSQLQueryLinkClass, cmdGetNextXIDs, false, "FFFFFFFF", "Cannot fetch -1 rows"},
    {kSQLQueryLinkClass, cmdGetFunctionFieldTypeAndSize, true, "03 0400", ""},
    {kTableLinkClass, cmdEndAudit, false, "", ""},
    {kNotificationSocketClass, cmRegisterNotificationSocket, false, "01020304050607",
     "The notification token is missing"},
    {kUpdatesPasserClass, cmdGetStringData, true, "05000000 6162",
     "The attribute value's length 5 passes the end of the reply"},
    {kPasswordMaintainerClass, cmdGetPwdStatus, true, "03", "Invalid reply: password status 3"},
    {kSQLQueryLinkClass, cmdPassSql, false, "01 02000000", ""},
    {kPasswordMaintainerClass, cmdChangePwd, false, "03000000 5500 5300 5200 03000000 01000000",
     ""},
    // The schema fetch refuses a count of cached tables the request cannot
    // hold as a read error, as it always has.
    {kDistributedConnectionClass, cmGetStructure, false, "02000000 03000000 4100 4300 5400 01", ""},
    {kDistributedConnectionClass, cmGetStructure, false, "FFFFFFFF", ""},
    // Its reply's deleted names announcing more than follows, and a right cut
    // short.
    {kDistributedConnectionClass, cmGetStructure, true, "00000000 05000000", ""},
    {kDistributedConnectionClass, cmGetStructure, true, "01000000 01000000 5800 01 00", ""},
    // A change of an unknown kind, and one whose block is empty or lacks
    // its length.
    {kTableLinkClass, cmdMakeTableChanges, false, "05000000 03000000 03",
     "Unknown change type 3 for record 5"},
    {kTableLinkClass, cmdMakeTableChanges, false, "05000000 03000000 00 00000000",
     "The change of record 5 has no data"},
    {kTableLinkClass, cmdMakeTableChanges, false, "05000000 03000000 01 0C00",
     "The change of record 5 has no data"},
    // A refreshed row whose change count is missing or cut short, and one
    // whose block names more than the reply holds (the block is then the
    // rest of the reply, and the count is missing).
    {kTableLinkClass, cmdRefreshRecords, true, "0C000000 0C000000 0C000000", ""},
    {kTableLinkClass, cmdRefreshRecords, true, "0C000000 0C000000 0C000000 0500", ""},
    {kTableLinkClass, cmdRefreshRecords, true, "20000000 0C000000 0C000000 05000000", ""},
};

class CommandCodecRefusal : public testing::TestWithParam<TRefusal> {};

TEST_P(CommandCodecRefusal, RefusesWithTheEstablishedMessage) {
  const TRefusal& refusal = GetParam();
  const TCommandCodec& codec = CommandCodec(refusal.className, refusal.command, refusal.reply);
  TCommandStream in(256);
  TCommandStream out(256);
  Fill(in, test_support::Hex(refusal.hex));
  try {
    codec.roundTrip(in, out);
    ADD_FAILURE() << codec.message << " took " << refusal.hex;
  } catch (const platform::EReadError&) {
    EXPECT_STREQ(refusal.message, "") << codec.message << " read past the end";
  } catch (const Exception& e) {
    EXPECT_EQ(e.what(), std::string(refusal.message)) << codec.message;
    // A request is the servant's input, a reply the portal's.
    if (refusal.reply)
      EXPECT_NE(dynamic_cast<const EMessageFormatError*>(&e), nullptr) << codec.message;
    else
      EXPECT_NE(dynamic_cast<const EServantInput*>(&e), nullptr) << codec.message;
  }
}

INSTANTIATE_TEST_SUITE_P(CutShortOrOversized, CommandCodecRefusal, testing::ValuesIn(kRefusals));

// Command 6's reply carries no count: it is read for the query's function
// columns, and one it cannot hold is refused before it is read.
TEST(CommandCodecRefusal, AQueryReplyWithoutTheFunctionColumnsIsRefused) {
  TCommandStream in(256);
  Fill(in, test_support::Hex("01 03 04000000 00000000 0400"));
  TPassQueryReply reply(129, 2);
  try {
    reply.Read(in);
    ADD_FAILURE() << "one column taken for two";
  } catch (const EMessageFormatError& e) {
    EXPECT_STREQ(e.what(), "Invalid reply: no type for function column 1");
  }
}

// Command 7's reply carries no count: it is read for the count asked.
TEST(CommandCodecRefusal, NewIDsFewerThanAskedAreRefused) {
  TCommandStream in(256);
  Fill(in, test_support::Hex("65000000"));
  TInsertIDsReply reply(2);
  try {
    reply.Read(in);
    ADD_FAILURE() << "one ID taken for two";
  } catch (const EMessageFormatError& e) {
    EXPECT_STREQ(e.what(), "Invalid reply: 2 new IDs asked for, 1 given");
  }
}

// The logon's trailer keeps the delegate list's own refusal: a count the
// rest of the reply cannot hold (8 bytes a delegate at least).
TEST(CommandCodecRefusal, ALogonTrailerWithMoreDelegatesThanItHoldsIsRefused) {
  TCommandStream in(256);
  Fill(in, test_support::Hex("00000000 02000000 1F000000 00000000"));
  TLogonTrailer trailer(129);
  try {
    trailer.Read(in);
    ADD_FAILURE() << "one delegate taken for two";
  } catch (const platform::EReadError& e) {
    EXPECT_STREQ(e.what(), "Delegate list of 2 entries does not fit the stream");
  }
}

// The schema fetch names a count of cached tables its request cannot hold
// (8 bytes a table at least, 9 with its flag byte from version 73).
TEST(CommandCodecRefusal, ASchemaFetchNamingMoreTablesThanItHoldsIsRefused) {
  const char* const kCases[] = {"02000000 03000000 4100 4300 5400 01 2A000000", "00000080"};
  const char* const kMessages[] = {
      "Stream read error: 2 cached tables do not fit the request",
      "Stream read error: -2147483648 cached tables do not fit the request"};
  for (size_t i = 0; i < std::size(kCases); ++i) {
    TCommandStream in(256);
    Fill(in, test_support::Hex(kCases[i]));
    TStructureRequest request;
    try {
      request.Read(in);
      ADD_FAILURE() << kCases[i] << " taken";
    } catch (const platform::EReadError& e) {
      EXPECT_STREQ(e.what(), kMessages[i]);
    }
  }
}

// A higher layer's part that writes and reads one i32 of its own.
class TMarkerPart : public TStreamPart {
 public:
  explicit TMarkerPart(int32_t marker = 0) : marker(marker) {}
  void WritePart(TCommandStream& stream) const override { core::writeIntToStream(marker, stream); }
  void ReadPart(TCommandStream& stream) override {
    marker = core::ReadIntFromStream(stream);
    ++reads;
  }
  int32_t marker;
  int reads = 0;
};

// The schema fetch's reply places the definitions and the scripts before
// the rights and the deleted names, and reads them back in that order.
TEST(CommandCodecParts, TheSchemaReplyPlacesItsLayersPartsFirst) {
  TMarkerPart definitions(7), scripts(9);
  TStructureReply sent(definitions, scripts);
  sent.rest.deleted.Add("ACT");
  TCommandStream out(256);
  out.SetStructureVersion(129);
  sent.Write(out);
  EXPECT_EQ(BodyOf(out), test_support::Hex("07000000 09000000 | 00000000 | "
                                           "01000000 03000000 4100 4300 5400 00"));

  TMarkerPart readDefinitions, readScripts;
  TStructureReply read(readDefinitions, readScripts);
  out.MoveToParameterStreamStart();
  read.Read(out);
  EXPECT_EQ(readDefinitions.marker, 7);
  EXPECT_EQ(readScripts.marker, 9);
  ASSERT_NE(read.rest.rights, nullptr);
  EXPECT_EQ(read.rest.rights->Count(), 0);
  ASSERT_EQ(read.rest.deleted.Count(), 1);
  EXPECT_EQ(read.rest.deleted.Get(0), "ACT");
}

// The commit's data events follow its flag only when it says so: without
// them the events' part is neither written nor read.
TEST(CommandCodecParts, TheCommitCarriesItsEventsOnlyAfterATrueFlag) {
  const struct {
    bool withEvents;
    const char* hex;
  } kCases[] = {{false, "00"}, {true, "01 2A000000"}};
  for (const auto& c : kCases) {
    TMarkerPart events(42);
    TCommitTransactionRequest sent(events);
    sent.flag.withEvents = c.withEvents;
    TCommandStream out(256);
    out.SetStructureVersion(129);
    sent.Write(out);
    EXPECT_EQ(BodyOf(out), test_support::Hex(c.hex)) << c.hex;

    TMarkerPart readEvents;
    TCommitTransactionRequest read(readEvents);
    out.MoveToParameterStreamStart();
    read.Read(out);
    EXPECT_EQ(read.flag.withEvents, c.withEvents) << c.hex;
    EXPECT_EQ(readEvents.reads, c.withEvents ? 1 : 0) << c.hex;
    EXPECT_EQ(out.Position(), out.Size()) << c.hex;
  }
}

// Below version 127 the trailer is the warning alone, and command 15's
// reply has no forced password change below 102.
TEST(CommandCodecRoundTripAtVersion, OlderLogonLayoutsLeaveTheirFieldsOut) {
  TCommandStream in(256);
  in.SetStructureVersion(126);
  const std::vector<uint8_t> bytes = test_support::Hex("01000000 5700 05000000");
  in.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  in.MoveToParameterStreamStart();
  TLogonTrailer trailer(126);
  trailer.Read(in);
  EXPECT_EQ(trailer.warning, "W");
  EXPECT_EQ(in.Size() - in.Position(), 4);

  TCommandStream out(256);
  out.SetStructureVersion(101);
  TLogonReply reply(101);
  reply.needsPasswordAuthentication = false;
  reply.Write(out);
  TLogonReply at129(129);
  at129.needsPasswordAuthentication = false;
  TCommandStream out129(256);
  out129.SetStructureVersion(129);
  at129.Write(out129);
  EXPECT_EQ(out129.Size() - out.Size(), 1) << "the forced change's byte";
}

// Command 0's reply is read for the IDs asked, a row at a time, where the
// reply holds it: at each version the blocks are split by their lengths,
// a gone row is its empty block alone, and a reply that ends before a row
// is refused with the ID and table, while a piece too short for a length
// reads as a gone row and stays where it is (as the stream read had it).
TEST(RefreshReplyForm, SplitsTheRowsOfEachVersionWhereTheReplyHoldsThem) {
  struct Case {
    int32_t version;
    const char* hex;
    size_t asked;
    // Per row asked: its block's length (0: gone), its change count; or
    // the refusal, with the bytes left at that row.
    std::vector<std::pair<size_t, int32_t>> rows;
    const char* refusal;
  };
  const Case cases[] = {
      {129, "0C000000 0C000000 0C000000 05000000 | 00000000", 2, {{12, 5}, {0, 0}}, ""},
      {66, "0C000000 0C000000 0C000000 | 0C000000 0C000000 0C000000", 2, {{12, 0}, {12, 0}}, ""},
      {42, "0600 0600 0600 | 0000", 2, {{6, 0}, {0, 0}}, ""},
      {129, "0C000000 0C000000 0C000000 05000000 | 0100", 3, {{12, 5}, {0, 0}, {0, 0}}, ""},
      {129, "0C000000 0C000000 0C000000 05000000", 2, {{12, 5}},
       "Invalid reply: no record data for ID 2 of table RES"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    const std::vector<uint8_t> bytes = test_support::Hex(c.hex);
    std::span<const uint8_t> rest(bytes);
    const TRefreshReplyForm form(c.version);
    std::string refusal;
    size_t row = 0;
    try {
      for (; row < c.asked; ++row) {
        const std::span<const uint8_t> block =
            form.TakeBlock(rest, static_cast<int32_t>(row + 1), "RES");
        int32_t count = 0;
        if (!block.empty()) {
          EXPECT_EQ(form.TakeChangeCount(rest, count), c.version >= 67);
        }
        ASSERT_LT(row, c.rows.size());
        EXPECT_EQ(block.size(), c.rows[row].first);
        EXPECT_EQ(count, c.rows[row].second);
      }
    } catch (const EMessageFormatError& e) {
      refusal = e.what();
    }
    EXPECT_EQ(refusal, c.refusal);
    EXPECT_EQ(row, c.rows.size());
  }
}

// What the servant writes through the form is what the reply's codec reads
// back, at both widths of a block's length.
TEST(RefreshReplyForm, WritesTheRowsTheReplyReadsBack) {
  for (const int32_t version : {42, 66, 129}) {
    SCOPED_TRACE(version);
    const TRefreshReplyForm form(version);
    const std::vector<uint8_t> block =
        test_support::Hex(version < 43 ? "0600 0600 0600" : "0C000000 0C000000 0C000000");
    std::vector<uint8_t> out;
    out.insert(out.end(), block.begin(), block.end());
    form.AppendChangeCount(7, out);
    form.AppendGone(out);
    TCommandStream in(256);
    in.SetStructureVersion(version);
    in.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
    in.MoveToParameterStreamStart();
    TRefreshRecordsReply reply(version, 2);
    reply.Read(in);
    ASSERT_EQ(reply.rows.size(), 2u);
    EXPECT_EQ(reply.rows[0].block.size(), block.size());
    EXPECT_EQ(reply.rows[0].changeCount, version >= 67 ? 7 : -1);
    EXPECT_TRUE(reply.rows[1].block.empty());
    EXPECT_EQ(in.Position(), in.Size());
  }
}

// Command 2's reply is read a row at a time where the reply holds it: a
// row's keys, then its block by the length it begins with (2 bytes
// unsigned or 4 signed), and the stream ends, with the bytes left unread,
// where a row's keys or block are cut short or a block's length is shorter
// than the length itself.
TEST(QueryRowForm, SplitsTheRowsWhereTheReplyHoldsThemAndEndsWhereOneIsCutShort) {
  struct Case {
    size_t keys;
    bool withBlock;
    int32_t version;
    const char* hex;
    // Per row read: its first key and its block's length; then the bytes
    // left unread.
    std::vector<std::pair<int32_t, size_t>> rows;
    size_t unread;
  };
  const Case cases[] = {
      {2, true, 129, "02000000 06000000 0C000000 0C000000 0C000000 | 01000000", {{2, 12}}, 4},
      {2, true, 129, "02000000 06000000 0C000000 0C000000 0C000000 | 01000000 05000000 0C00",
       {{2, 12}}, 10},
      {1, true, 129, "07000000 20000000 0C000000 0C000000", {}, 16},
      {1, true, 129, "07000000 00000000", {}, 8},
      {1, true, 129, "07000000 FCFFFFFF 0C000000", {}, 12},
      {1, true, 42, "07000000 0600 0600 0600 | 08000000 0100", {{7, 6}}, 6},
      {1, true, 42, "07000000 FFFF 0600", {}, 8},
      {3, false, 129, "01000000 02000000 03000000 | 04000000 05000000 06000000 | 07000000",
       {{1, 0}, {4, 0}}, 4},
      {0, true, 129, "08000000 08000000 | 0C000000 0C000000 0C000000", {{0, 8}, {0, 12}}, 0},
      {0, false, 129, "01000000", {}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    TCommandStream in(256);
    Fill(in, test_support::Hex(c.hex));
    in.SetStructureVersion(c.version);
    TNextRowsReply reply(TQueryRowForm::ForVersion(c.keys, c.withBlock, c.version));
    reply.Read(in);
    ASSERT_EQ(reply.rows.size(), c.rows.size());
    for (size_t r = 0; r < c.rows.size(); ++r) {
      ASSERT_EQ(reply.rows[r].keys.size(), c.keys);
      if (c.keys > 0) {
        EXPECT_EQ(reply.rows[r].keys[0], c.rows[r].first);
      }
      EXPECT_EQ(reply.rows[r].block.size(), c.rows[r].second);
    }
    EXPECT_EQ(static_cast<size_t>(in.Size() - in.Position()), c.unread);
  }
}

// What the servant writes through the form (keys put in place, its block
// writer's bytes after them) is what the reply's codec reads back, at both
// widths of a block's length and for rows of keys alone; and the whole
// reply refuses to write a row the form does not have.
TEST(QueryRowForm, WritesTheRowsTheReplyReadsBack) {
  for (const int32_t version : {42, 129}) {
    for (const bool withBlock : {true, false}) {
      SCOPED_TRACE(std::to_string(version) + (withBlock ? " with blocks" : " keys alone"));
      const TQueryRowForm form = TQueryRowForm::ForVersion(2, withBlock, version);
      EXPECT_EQ(form.BlockWidth(), version < 43 ? 2 : 4);
      const std::vector<uint8_t> block =
          test_support::Hex(version < 43 ? "0600 0600 0600" : "0C000000 0C000000 0C000000");
      std::vector<uint8_t> out;
      for (int32_t row = 1; row <= 2; ++row) {
        const size_t at = out.size();
        out.resize(at + form.KeyBytes());
        uint8_t* past = form.PutKeys(out.data() + at, [row](size_t k) {
          return row * 10 + static_cast<int32_t>(k);
        });
        EXPECT_EQ(past, out.data() + out.size());
        if (withBlock) out.insert(out.end(), block.begin(), block.end());
      }
      TCommandStream in(256);
      in.SetStructureVersion(version);
      in.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
      in.MoveToParameterStreamStart();
      TNextRowsReply reply(form);
      reply.Read(in);
      ASSERT_EQ(reply.rows.size(), 2u);
      EXPECT_EQ(reply.rows[1].keys, (std::vector<int32_t>{20, 21}));
      EXPECT_EQ(reply.rows[1].block.size(), withBlock ? block.size() : 0u);
      EXPECT_EQ(in.Position(), in.Size());

      TCommandStream again(256);
      again.SetStructureVersion(version);
      reply.Write(again);
      EXPECT_EQ(BodyOf(again), out);
      reply.rows[0].keys.pop_back();
      EXPECT_THROW(reply.Write(again), std::invalid_argument);
    }
  }
}

}  // namespace command_codecs_test
}  // namespace kov::protocol
