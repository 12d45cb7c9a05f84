/*
 * Drives a query that runs on the application server: it sends the SQL and its parameter values,
 * fetches result rows in batches and closes the query. Calls are written into the communicator's
 * one command stream by StartCall and exchanged while the communication lock is held. A first
 * batch can be fetched early, by PassSql or FetchInitialIDs, and is kept in fInitialIDs until
 * ReadNextXIDs hands it out once; later reads go to the server. Passing new SQL or parameters, or
 * closing the query, drops the kept batch, because its rows belong to the earlier state.
 */
#include "appclient/data/query_link.h"

#include <algorithm>

#include "appclient/data/reply_reading.h"
#include "core/db/params.h"
#include "core/log/core_log.h"
#include "core/stream/value_encoding.h"
#include "core/variant/variant.h"
#include "protocol/commands/query_link_codec.h"
#include "protocol/protocol_errors.h"
#include "protocol/remote_classes.h"
#include "sql/sql_object.h"
#include "sql/sql_object_parts.h"

namespace kov::appclient {

namespace {
// A reply buffer larger than this is given back once a batch of rows is
// taken from it.
constexpr int32_t kKeptReplyBytes = 128 * 1024;
// The log lines are only built when general logging is on.
bool Logging() { return core::LogStream().Logging; }

// Builds its strings without testing the log setting, so the caller checks Logging() first.
void LogPassedSql(const sql::Tq3SQL& passedSql) {
  core::Log("Passing SQL");
  for (uint16_t t = 0; t < passedSql.TableCount(); ++t) {
    const sql::TSQLTable table = passedSql.GetTable(t);
    core::Log("  Tables:");
    core::Log("    " + table.Name + (table.Alias.empty() ? "" : " Alias: " + table.Alias));
  }
  core::Log("  Condition: " + passedSql.Condition());
  for (int32_t p = 0; p < passedSql.Params().Count(); ++p) {
    const core::TParam& param = passedSql.Params()[p];
    core::Log(param.Name() + " = " + core::VarToStr(param.Value()));
  }
}
}  // namespace

TCSSQLQueryLink::TCSSQLQueryLink(std::shared_ptr<TCommunicator> communicator)
    : TBaseCSObject(std::move(communicator)) {
  if (Logging()) core::Log("Creating Query Link");
  Create(protocol::kSQLQueryLinkClass);
}

// The caller must hold the communication lock and keep it until the reply is read. The stream
// returned is the communicator's own, so a second StartCall writes into the same object as the
// first.
protocol::TCommandStream& TCSSQLQueryLink::StartCall(int32_t command) {
  TCommunicator& comm = GetCommunicator();
  GetHandle();
  protocol::TCommandStream& stream = comm.ClientCommandStream;
  InitFunctionCall(stream, command);
  return stream;
}

int32_t TCSSQLQueryLink::StructureVersion() {
  return core::StructureVersionOf(GetCommunicator().ClientCommandStream);
}

TPassSqlReply TCSSQLQueryLink::PassSql(const sql::Tq3SQL& passedSql, bool open,
                                       int32_t firstFunctionColumn, bool needsBlobHandling,
                                       int32_t functionColumns, int32_t firstRows) {
  if (Logging()) LogPassedSql(passedSql);
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = StartCall(protocol::TPassQueryRequest::kCommand);
  // Taken from the stream once the call is started; the request and the reply reader must be given
  // the same version, as it decides which members travel.
  const int32_t version = core::StructureVersionOf(stream);
  sql::TSQLObjectPart object(passedSql);
  protocol::TPassQueryRequest request(object, version);
  request.options.open = open;
  request.options.firstFunctionColumn = firstFunctionColumn;
  request.options.blobHandling = needsBlobHandling;
  request.Write(stream);
  // Dropped before anything is sent, so if the call fails no rows of the previous query are left
  // for ReadNextXIDs.
  DropInitialIDs();
  protocol::TPassQueryReply answer(version, functionColumns);
  // The exchange a query opens with is a batch (StartCall has sent any
  // creation still pending): the first rows' request joins the query in
  // it, so the open and the first batch are one round trip with any
  // server, which runs a batch's messages in order.
  if (open && firstRows > 0 && comm.BatchLevel > 0 && comm.BatchStream.Size() == 0) {
    // Set only after the query's reply has been read without an exception, which tells a batch
    // that ran from one that never delivered this reply.
    bool answered = false;
    comm.BatchStream.AddSubStream(stream, [&](protocol::TCommandStream& reply) {
      if (reply.CommandType() == protocol::ctException) reply.RaiseServerException();
      answer.Read(reply);
      answered = true;
    });
    // The next StartCall uses this same stream, so the query's request has to be cleared out
    // before the row request is written.
    stream.Clear();
    protocol::TCommandStream& fetch = StartCall(protocol::TNextRowsRequest::kCommand);
    protocol::TNextRowsRequest{firstRows}.Write(fetch);
    comm.BatchStream.AddSubStream(fetch, [&](protocol::TCommandStream& reply) {
      if (reply.CommandType() == protocol::ctException) reply.RaiseServerException();
      KeepInitialIDs(reply, 0);
    });
    fetch.Clear();
    // Must run before this block ends: both reply handlers capture locals by reference, and the
    // columns read below come from the answer the first one fills.
    comm.PostAllCommunicationBatches();
    if (!answered) {
      // The row request's handler may have kept a batch even though the query's own reply is
      // missing; those rows must not be handed out.
      DropInitialIDs();
      if (comm.Closing()) RequireReply(nullptr);
      throw protocol::EMessageFormatError("Invalid reply: the batch has no reply to the query");
    }
  } else {
    // No rows are fetched on this path, even when firstRows is positive. The first ReadNextXIDs
    // then asks the server for them.
    protocol::TCommandStream& reply = *RequireReply(comm.IssueCommand(stream));
    answer.Read(reply);
  }
  TPassSqlReply result;
  result.RefreshThroughTable = answer.refreshThroughTable;
  for (const protocol::TPassQueryReply::TColumn& column : answer.columns)
    result.Columns.push_back(
        {static_cast<core::TFieldType>(column.fieldType), column.size, column.place});
  result.FunctionDataSize = answer.functionDataSize;
  return result;
}

void TCSSQLQueryLink::PassParameters(const sql::Tq3SQL& passedSql) {
  if (Logging()) core::Log("Passing Parameters");
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = StartCall(protocol::TPassParametersRequest::kCommand);
  sql::TSQLParameterValuesPart values(passedSql);
  protocol::TPassParametersRequest{values}.Write(stream);
  RequireReply(comm.IssueCommand(stream));
  // The kept rows were selected with the old parameter values, so the next read has to fetch
  // again.
  DropInitialIDs();
}

std::vector<uint8_t> TCSSQLQueryLink::GetNextXIDs(int32_t count) {
  std::vector<uint8_t> rows;
  // The span is only good during the callback, so the bytes are copied out here.
  ReadNextXIDs(
      count, [&rows](std::span<const uint8_t> bytes) { rows.assign(bytes.begin(), bytes.end()); });
  return rows;
}

void TCSSQLQueryLink::KeepInitialIDs(protocol::TCommandStream& reply, int64_t start) {
  // The reply's buffer becomes the kept rows, and the kept stream's small
  // one the reply's, which the next large reply grows again.
  if (!fInitialIDs) fInitialIDs = std::make_unique<protocol::TCommandStream>("Initial IDs", 0);
  fInitialIDs->SwapContentswith(reply);
  fInitialIDsStart = start;
  fRetrievedInitialIDs = true;
}

// Also works when no batch was ever kept: the stream is then still null and only the flag and the
// offset are reset.
void TCSSQLQueryLink::DropInitialIDs() {
  fRetrievedInitialIDs = false;
  fInitialIDsStart = 0;
  // Back to the stream's smallest room: a reply's buffer is not kept here.
  if (fInitialIDs) fInitialIDs->Clear();
}

// A kept batch is handed out whole, whatever count says: after FetchInitialIDs(50),
// ReadNextXIDs(200) gives that first batch, and only the following call asks the server for 200.
// Read must not hold on to its span, since the buffer behind it is cleared or reused afterwards.
void TCSSQLQueryLink::ReadNextXIDs(int32_t count,
                                   const std::function<void(std::span<const uint8_t>)>& Read) {
  if (fRetrievedInitialIDs) {
    // Handed out once, however the reading ends.
    struct TDropAfter {
      TCSSQLQueryLink& Link;
      ~TDropAfter() { Link.DropInitialIDs(); }
    } dropAfter{*this};
    // Cleared before Read runs, so a read made from inside the callback does not get the same
    // batch again.
    fRetrievedInitialIDs = false;
    // Keeps the offset within the buffer: a start of 12 in a batch of 10 bytes becomes 10 and
    // gives an empty span, not a negative length.
    const int64_t start = std::min(fInitialIDsStart, fInitialIDs->Size());
    Read(std::span<const uint8_t>(fInitialIDs->Body() + start,
                                  static_cast<size_t>(fInitialIDs->Size() - start)));
    return;
  }
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& reply = FetchRows(count);
  // A large batch's reply is given back once its rows are read, however
  // the reading ends, so the buffer keeps no batch's size afterwards.
  struct TGiveBackLarge {
    protocol::TCommandStream& Reply;
    // giveBack is declared after guard and so is destroyed first: the buffer is cleared while the
    // communication lock is still held. A buffer of exactly 131072 bytes is kept.
    ~TGiveBackLarge() {
      if (Reply.AllocatedSize() > kKeptReplyBytes) Reply.Clear();
    }
  } giveBack{reply};
  Read(std::span<const uint8_t>(reply.Body(), static_cast<size_t>(reply.Size())));
}

// Requires the communication lock. The reply is returned by reference, so the caller must read it
// or swap it out before releasing the lock.
protocol::TCommandStream& TCSSQLQueryLink::FetchRows(int32_t count) {
  if (Logging()) core::Log("Get " + std::to_string(count) + " Records");
  protocol::TCommandStream& stream = StartCall(protocol::TNextRowsRequest::kCommand);
  protocol::TNextRowsRequest{count}.Write(stream);
  return *RequireReply(GetCommunicator().IssueCommand(stream));
}

void TCSSQLQueryLink::FetchInitialIDs(int32_t count) {
  // Dropped first, so a fetch that throws leaves no older batch behind and the next read goes to
  // the server.
  DropInitialIDs();
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& reply = FetchRows(count);
  KeepInitialIDs(reply, 0);
}

void TCSSQLQueryLink::CloseQuery() {
  if (Logging()) core::Log("Close Query");
  DropInitialIDs();
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  // The result is not passed to RequireReply as in the other calls, so closing does not insist on
  // a reply.
  comm.IssueCommand(StartCall(protocol::cmdCloseQuery));
}

void TCSSQLQueryLink::SetStartFunctionField(int32_t index) {
  if (Logging()) core::Log("Setting Start of function Fields");
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = StartCall(protocol::TFirstFunctionColumnRequest::kCommand);
  protocol::TFirstFunctionColumnRequest{index}.Write(stream);
  RequireReply(comm.IssueCommand(stream));
}

void TCSSQLQueryLink::SetPrepared(bool prepared) {
  if (prepared == fPrepared) return;
  if (Logging()) core::Log(std::string("Setting Prepared ") + (prepared ? "1" : "0"));
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = StartCall(protocol::TSetPreparedRequest::kCommand);
  protocol::TSetPreparedRequest{prepared}.Write(stream);
  protocol::TSetPreparedReply reply;
  reply.Read(*RequireReply(comm.IssueCommand(stream)));
  // The server's answer is stored, not the value asked for. If true is requested and false comes
  // back, fPrepared stays false and the next SetPrepared(true) sends the request again.
  fPrepared = reply.prepared;
}

// The answer is not remembered here, so each call costs a round trip, even for the same column.
TFunctionColumnInfo TCSSQLQueryLink::GetFunctionFieldTypeAndSize(const std::string& columnName) {
  if (Logging()) core::Log("Getting function field information");
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = StartCall(protocol::TFunctionColumnTypeRequest::kCommand);
  protocol::TFunctionColumnTypeRequest{columnName}.Write(stream);
  protocol::TFunctionColumnTypeReply reply;
  reply.Read(*RequireReply(comm.IssueCommand(stream)));
  TFunctionColumnInfo column;
  column.FieldType = static_cast<core::TFieldType>(reply.fieldType);
  column.Size = reply.size;
  return column;
}

}  // namespace kov::appclient
