#pragma once

// The client side of a query's server object: it passes the query (the SQL
// object's stream form), its parameter values and its prepared state, and
// fetches the result rows in batches as a row stream of record IDs, change
// counts and packed values of the columns no cached table supplies.
// Layouts in docs/formats.md.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "appclient/remote_object.h"
#include "core/field_type.h"

namespace kov::sql {
class Tq3SQL;
}

namespace kov::appclient {

// What the server says of one function column.
// Not thread-safe: one thread at a time. A value.
struct TFunctionColumnInfo {
  core::TFieldType FieldType = core::ftUnknown;
  int32_t Size = 0;
  int32_t Offset = 0;  // its column in the function data block
};

// The reply to a passed query.
// Not thread-safe: one thread at a time. A value.
struct TPassSqlReply {
  bool RefreshThroughTable = false;
  std::vector<TFunctionColumnInfo> Columns;  // only from stream version 11
  int32_t FunctionDataSize = 0;
};

// Not thread-safe: one thread at a time (its communicator serialises the
// exchanges).
class TCSSQLQueryLink : public TBaseCSObject {
 public:
  explicit TCSSQLQueryLink(std::shared_ptr<TCommunicator> communicator = CurrentCommunicator());

  // Passes the query; FunctionColumns is how many function columns the
  // reply describes (from stream version 11). With FirstRows above 0, an
  // open that starts a communication batch (as a query's open does) asks
  // for its first rows, at most that many, in the same batch: they are kept
  // as a batch fetched ahead (RetrievedInitialIDs), so the open and its
  // first rows take one round trip. Otherwise the rows are not asked for.
  TPassSqlReply PassSql(const sql::Tq3SQL& passedSql, bool open, int32_t firstFunctionColumn,
                        bool needsBlobHandling, int32_t functionColumns, int32_t firstRows = 0);
  void PassParameters(const sql::Tq3SQL& passedSql);
  // The next rows, at most Count, as the server's row stream. A batch
  // fetched ahead is handed out first, without a call.
  std::vector<uint8_t> GetNextXIDs(int32_t count);
  // The same rows handed to Read in place: the reply's bytes are only
  // valid during the call, and no other call may be made on the
  // communicator meanwhile. Saves copying every batch out of its reply.
  void ReadNextXIDs(int32_t count, const std::function<void(std::span<const uint8_t>)>& Read);
  // Fetches a batch now and keeps it for the next GetNextXIDs.
  void FetchInitialIDs(int32_t count);
  bool RetrievedInitialIDs() const { return fRetrievedInitialIDs; }
  // Tells the server to drop the cursor.
  void CloseQuery();
  void SetStartFunctionField(int32_t index);
  // Sends the state only when it differs from the server's; keeps the
  // server's answer.
  void SetPrepared(bool prepared);
  bool Prepared() const { return fPrepared; }
  // Type and size of a function column (servers below stream version 11).
  TFunctionColumnInfo GetFunctionFieldTypeAndSize(const std::string& columnName);

  // The structure version the rows are written under.
  int32_t StructureVersion();

 private:
  protocol::TCommandStream& StartCall(int32_t command);
  // Asks for the next rows, at most count; the reply is the communicator's.
  protocol::TCommandStream& FetchRows(int32_t count);

  // Forgets a batch fetched ahead, giving back the room it took.
  void DropInitialIDs();

  bool fPrepared = false;
  bool fRetrievedInitialIDs = false;
  // Keeps the reply's body from `start` on as the batch fetched ahead.
  void KeepInitialIDs(protocol::TCommandStream& reply, int64_t start);

  // The reply of the batch fetched ahead, taken over whole from the
  // communicator (its buffer swapped for this one's, so the rows are never
  // copied); empty once read. Its rows start at fInitialIDsStart (past the
  // rest of a pass-query reply that carried them).
  std::unique_ptr<protocol::TCommandStream> fInitialIDs;
  int64_t fInitialIDsStart = 0;
};

}  // namespace kov::appclient
