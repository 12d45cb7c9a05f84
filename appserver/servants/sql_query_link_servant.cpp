#include "appserver/servants/sql_query_link_servant.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appserver/db/cell_blocks.h"
#include "appserver/db/client_session.h"
#include "appserver/db/read_only_select.h"
#include "appserver/db/table_rows.h"
#include "appserver/dispatch/client_context.h"
#include "appserver/dispatch/server_limits.h"
#include "appserver/servants/servant_input.h"
#include "appserver/servants/session_rendering_key.h"
#include "appserver/sqlite/held_bytes_budget.h"
#include "appserver/sqlite/kept_queries.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "core/stream/stream.h"
#include "core/stream/stream_version.h"
#include "core/text/ascii_case.h"
#include "protocol/command_stream.h"
#include "protocol/commands/query_link_codec.h"
#include "protocol/remote_classes.h"
#include "schema/record_settings.h"
#include "schema/records/field_buffer.h"
#include "sql/data_layer_settings.h"
#include "sql/generator/generator.h"
#include "sql/sql_object.h"
#include "sql/sql_object_parts.h"

namespace kov::appserver {

namespace {

// Texts longer than this travel as memo columns.
constexpr int32_t kMaxInferredStringSize = 8192;

struct TFunctionColumn {
  std::string name;
  core::TFieldType type = core::ftString;
  uint16_t size = 1;
  int32_t column = 0;  // the result column it reads
  int32_t place = 0;   // its column in the row's function block
};

// The key columns the portal puts first in a query: T<n>_DQ_ID and
// T<n>_DQ_CC.
bool IsKeyAlias(const std::string& alias) {
  const std::string upper = core::UpperAscii(alias);
  if (upper.size() < 8 || upper[0] != 'T') return false;
  const std::string_view tail = std::string_view(upper).substr(upper.size() - 6);
  if (tail != "_DQ_ID" && tail != "_DQ_CC") return false;
  const std::string_view digits = std::string_view(upper).substr(1, upper.size() - 7);
  return !digits.empty() &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The result column of each select field of the passed query, matched by
// the name the column gets (its alias, else its field's name) to the first
// column of that name not yet taken. The rendered select list need not be
// in the object's order (aggregates come first, expressions after the
// columns of tables). Empty when some field has no such column.
std::vector<int32_t> ResultColumnsOf(const sql::Tq3SQL& passed, TSqliteDataSet& rows) {
  const int32_t columns = rows.FieldCount();
  std::vector<bool> taken(static_cast<size_t>(columns), false);
  std::vector<int32_t> result;
  for (uint16_t f = 0; f < passed.FieldCount(); ++f) {
    const sql::TSQLField field = passed.GetField(f);
    const std::string& name = field.Alias.empty() ? field.Field : field.Alias;
    int32_t found = -1;
    for (int32_t c = 0; c < columns && found < 0; ++c)
      if (!taken[static_cast<size_t>(c)] &&
          core::SameText(rows.ColumnName(static_cast<size_t>(c)), name))
        found = c;
    if (found < 0) return {};
    taken[static_cast<size_t>(found)] = true;
    result.push_back(found);
  }
  return result;
}

// The type of a column without a declared type (an expression), from the
// values of its first batch of rows: whole numbers, numbers, or text as long
// as its longest value. When more rows follow, a text column travels as a
// memo, since a later value may be longer.
TFunctionColumn InferredColumn(TSqliteDataSet& rows, int32_t c, bool complete) {
  bool anyText = false;
  bool anyFloat = false;
  bool anyLarge = false;
  int32_t longest = 1;
  for (size_t r = 0; r < rows.RowCount(); ++r) {
    if (rows.IsNull(r, c)) continue;
    const core::Variant v = rows.Value(r, c);
    switch (v.BaseType()) {
      case core::varInteger:
        break;
      case core::varInt64:
        anyLarge = true;
        break;
      case core::varDouble:
        anyFloat = true;
        break;
      default:
        anyText = true;
        longest = std::max(longest, schema::FieldValueLength(core::ftString, v));
    }
  }
  TFunctionColumn column{rows.FieldName(c)};
  if (anyText) {
    if (longest > kMaxInferredStringSize || !complete) {
      column.type = core::ftMemo;
      column.size = 0;
    } else {
      column.size = static_cast<uint16_t>(longest);
    }
  } else if (anyFloat) {
    column.type = core::ftFloat;
    column.size = 8;
  } else if (anyLarge) {
    column.type = core::ftLargeint;
    column.size = 8;
  } else if (rows.RowCount() > 0) {
    column.type = core::ftInteger;
    column.size = 4;
  }
  return column;
}

// The key a passed query is kept under in the session (kept_queries.h):
// what reading and rendering its bytes depends on besides the schema, then
// the request's bytes from the SQL object on. Empty when it is not kept: a
// request larger than the bound, or a schema shared by other users'
// sessions, on which each lays its own security.
std::string KeptQueryKey(TSqliteDatabase& session, protocol::TCommandStream& params,
                         int32_t version) {
  const int64_t at = params.Position();
  const int64_t size = params.Size() - at;
  if (size <= 0 || static_cast<uint64_t>(size) > kMostKeptQueryBytes) return {};
  std::string key;
  if (!AppendSessionRenderingKey(session, key)) return {};
  const std::array<int64_t, 5> parts = {version, core::StructureVersionOf(params),
                                        core::StreamStructureVersion(), params.Unicode() ? 1 : 0,
                                        params.CodePage()};
  key.append(reinterpret_cast<const char*>(parts.data()), sizeof parts);
  key.append(reinterpret_cast<const char*>(params.Body()) + at, static_cast<size_t>(size));
  return key;
}

// Rows are read from the statement a batch at a time as fetches ask for
// them; the rows held are counted in the server's held query rows.
class TSQLQueryLinkServant : public TServant {
 public:
  // The rows' buffers are counted in the client's query memory, when given,
  // and left in its spare between results.
  TSQLQueryLinkServant(std::shared_ptr<ServerCounters> counters,
                       std::shared_ptr<THeldBytesBudget> queryMemory,
                       std::shared_ptr<TRowBufferSpare> spare)
      : counters_(std::move(counters)) {
    rows_.CountIn(std::move(queryMemory));
    rows_.KeepSpareIn(std::move(spare));
  }
  ~TSQLQueryLinkServant() override { Close(); }

  void Command(int32_t commandId, protocol::TCommandStream& params, protocol::TCommandStream& reply,
               ClientContext& context) override {
    const TClientSessionScope scope(context);
    TSqliteDatabase& session = scope.Session();
    // An open cursor reads on this session in later commands too; the one
    // it replaces lets its own session go only after it has closed.
    std::shared_ptr<database::TQ3Database> previous;
    if (commandId == protocol::cmdPassSql || commandId == protocol::cmdPassParameters)
      previous = std::exchange(keepSession_, context.session);
    const int32_t version = context.streamVersion;
    switch (commandId) {
      case protocol::cmdOpenData:
        protocol::TQueryOpenReply{open_}.Write(reply);
        break;
      case protocol::cmdCloseQuery:
        Close();
        break;
      case protocol::cmdGetNextXIDs:
        GetNextXIDs(session, params, reply, version);
        break;
      case protocol::cmdGetFunctionFieldTypeAndSize: {
        protocol::TFunctionColumnTypeRequest request;
        request.Read(params);
        const std::string& name = request.column;
        const auto it =
            std::find_if(functionColumns_.begin(), functionColumns_.end(),
                         [&](const TFunctionColumn& c) { return core::SameText(c.name, name); });
        if (it == functionColumns_.end())
          throw EServantInput("The query has no function column " + name);
        protocol::TFunctionColumnTypeReply{static_cast<uint8_t>(it->type), it->size}.Write(
            reply);
        break;
      }
      case protocol::cmdSetStartFunctionField: {
        protocol::TFirstFunctionColumnRequest request;
        request.Read(params);
        SetFirstFunctionColumn(request.index);
        break;
      }
      case protocol::cmdSetPrepared: {
        protocol::TSetPreparedRequest request;
        request.Read(params);
        prepared_ = request.prepared;
        protocol::TSetPreparedReply{prepared_}.Write(reply);
        break;
      }
      case protocol::cmdPassSql:
        PassSql(session, params, reply, version);
        break;
      case protocol::cmdPassParameters:
        if (!passed_) throw EServantInput("No query has been passed");
        ReadParameters(session, params);
        Run(session, false);
        break;
      default:
        throw EUnknownCommand(UnknownCommandMessage(protocol::kSQLQueryLinkClass, commandId));
    }
  }

 private:
  // Ends the query and gives back the memory its rows held.
  void Close() {
    cursor_.reset();
    rows_.Clear();
    rows_.FreeRows();
    CountHeldRows();
    open_ = false;
    next_ = 0;
  }

  void CountHeldRows() {
    const auto held = static_cast<int64_t>(rows_.RowCount());
    const auto bytes = static_cast<int64_t>(rows_.HeldBytes());
    // Every client's queries count in the same counters: unchanged counts
    // are not written.
    if (counters_ && (held != countedRows_ || bytes != countedBytes_)) {
      counters_->heldQueryRows += held - countedRows_;
      counters_->heldQueryBytes += bytes - countedBytes_;
    }
    countedRows_ = held;
    countedBytes_ = bytes;
  }

  // A batch that fails (past a limit, or the memory the client's or the
  // server's open queries may hold) ends the query, so that what it held is
  // given back.
  void ReadNextBatch(TSqliteDatabase& session) {
    next_ = 0;
    const StatementLimits& limits = session.Limits();
    try {
      cursor_->ReadBatch(rows_, static_cast<size_t>(std::max(limits.batchRows, 1)),
                         static_cast<size_t>(std::max(limits.batchBytes, 1)));
    } catch (...) {
      Close();
      throw;
    }
    CountHeldRows();
  }

  // The new values go into the link's own object: one the session keeps
  // for later passes of the same bytes (or another link holds) is copied
  // first. (A failed read leaves the object as it was.)
  void ReadParameters(TSqliteDatabase& session, protocol::TCommandStream& params) {
    std::shared_ptr<sql::Tq3SQL> target;
    if (passed_.use_count() > 1) {
      target = session.GetSQLObject();
      target->AssignStreamForm(*passed_);
    } else {
      target = passed_;
    }
    sql::TSQLParameterValuesPart values(*target);
    protocol::TPassParametersRequest{values}.Read(params);
    passed_ = std::move(target);
  }

  void PassSql(TSqliteDatabase& session, protocol::TCommandStream& params,
               protocol::TCommandStream& reply, int32_t version) {
    // The same bytes under the same schema and session read as the same
    // object and render the same statement: a kept one is taken for them.
    const std::shared_ptr<const void> schemaNow = session.DatabaseStructure();
    const int64_t start = params.Position();
    const std::string key = schemaNow ? KeptQueryKey(session, params, version) : std::string();
    const TKeptQuery* kept = key.empty() ? nullptr : session.KeptQueries().Find(key, schemaNow);
    protocol::TPassQueryOptions options(version);
    std::shared_ptr<sql::Tq3SQL> passed;
    if (kept != nullptr) {
      passed = kept->passed;
      options.open = kept->open;
      options.firstFunctionColumn = kept->firstFunctionColumn;
      options.blobHandling = kept->blobHandling;
      params.Seek(start + kept->consumed, core::TSeekOrigin::soBeginning);
    } else {
      passed = session.GetSQLObject();
      sql::TSQLObjectPart object(*passed);
      protocol::TPassQueryRequest request(object, version);
      request.Read(params);
      options = request.options;
    }
    // Blob columns always travel in the function data; the flag is taken
    // and kept only.
    if (version >= protocol::kBlobHandlingVersion) blobHandling_ = options.blobHandling;
    if (passed->Action() != sql::saSelect) throw ERefusedStatement("A query may only select rows");
    Close();
    passed_ = passed;
    firstFunctionColumn_ = options.firstFunctionColumn;
    if (kept != nullptr) {
      Run(session, !options.open, kept);
    } else {
      TKeptQuery made{passed, options.open, options.firstFunctionColumn, options.blobHandling,
                      params.Position() - start, {}, {}, schemaNow};
      // The user's last session on this connection may have rendered the
      // same request under the same schema: its statement is taken.
      TKeptRenderings& renderings = session.Connection().PassedRenderings();
      const TKeptRendering* rendered = key.empty() ? nullptr : renderings.Find(key, schemaNow);
      if (rendered != nullptr) {
        made.text = rendered->text;
        made.params = rendered->params;
        Run(session, !options.open, &made);
      } else {
        Run(session, !options.open, nullptr, key.empty() ? nullptr : &made);
        if (!made.text.empty()) renderings.Keep(key, {made.text, made.params, schemaNow});
      }
      // Kept once it ran: a query refused on the way is read again.
      if (!made.text.empty()) session.KeptQueries().Keep(key, std::move(made));
    }

    // Rows of cached tables refresh through their tables.
    protocol::TPassQueryReply answer(version);
    answer.refreshThroughTable = true;
    for (const TFunctionColumn& column : functionColumns_) {
      answer.columns.push_back({static_cast<uint8_t>(column.type), column.size, column.place});
      answer.functionDataSize += column.size;
    }
    answer.Write(reply);
  }

  // Runs (or, describing only, compiles) a secured copy of the passed
  // query, so that the passed object keeps the client's own parameters for
  // later values; or the statement kept from an earlier pass of the same
  // bytes. A rendering that may be kept is given to `keep`.
  void Run(TSqliteDatabase& session, bool describeOnly, const TKeptQuery* kept = nullptr,
           TKeptQuery* keep = nullptr) {
    Close();
    if (kept != nullptr) {
      cursor_ = std::make_unique<TReadOnlyCursor>(session, kept->text, kept->params, describeOnly);
    } else {
      std::unique_ptr<sql::Tq3SQL> secured = session.GetSQLObject();
      secured->AssignStreamForm(*passed_);
      // A table is always read as the named table of the user's schema (a
      // virtual table gets its text from the schema with the security), and
      // keeps its zero record only when its security says so.
      for (uint16_t i = 0; i < secured->TableCount(); ++i) {
        sql::TSQLTable table = secured->GetTable(i);
        table.TableSQL.clear();
        table.IncludeZeroRecord = false;
        secured->SetTable(i, table);
      }
      secured->AddSecurityToSQLObject();
      TRenderedStatement rendered = RenderSqlObject(session, *secured);
      cursor_ =
          std::make_unique<TReadOnlyCursor>(session, rendered.text, rendered.params, describeOnly);
      const auto* generator = dynamic_cast<const sql::TQ3DBSQL*>(secured.get());
      if (keep != nullptr && generator != nullptr && generator->RendersRepeatably()) {
        keep->text = std::move(rendered.text);
        keep->params = std::move(rendered.params);
      }
    }
    if (describeOnly) {
      cursor_->Describe(rows_);
      cursor_.reset();
    } else {
      ReadNextBatch(session);
    }
    open_ = !describeOnly;
    try {
      SetFirstFunctionColumn(firstFunctionColumn_);
    } catch (...) {
      Close();
      throw;
    }
  }

  // The key columns are the passed query's first `first` select fields
  // (without a number, its leading key fields) and the function columns the
  // fields after them, in that order, each found in the result by name.
  // A query whose fields cannot all be found is read by position: the
  // first `first` result columns are keys, the rest function columns.
  void SetFirstFunctionColumn(int32_t first) {
    const int32_t columns = rows_.FieldCount();
    if (first > columns)
      throw EServantInput("The first function column " + std::to_string(first) +
                          " is outside the query's " + std::to_string(columns) + " columns");
    firstFunctionColumn_ = first;
    std::vector<int32_t> places =
        passed_ ? ResultColumnsOf(*passed_, rows_) : std::vector<int32_t>{};
    size_t keys = 0;
    if (first >= 0) {
      keys = static_cast<size_t>(first);
    } else {
      while (keys < places.size() &&
             IsKeyAlias(passed_->GetField(static_cast<uint16_t>(keys)).Alias))
        ++keys;
    }
    if (keys > places.size()) places.clear();
    if (places.empty()) {
      keys = static_cast<size_t>(std::max(first, 0));
      for (int32_t c = 0; c < columns; ++c) places.push_back(c);
    }
    keyColumns_.assign(places.begin(), places.begin() + static_cast<std::ptrdiff_t>(keys));
    functionColumns_.clear();
    for (size_t f = keys; f < places.size(); ++f) {
      const int32_t c = places[f];
      TFunctionColumn column =
          rows_.Declared(c) || !open_
              ? TFunctionColumn{rows_.FieldName(c), rows_.FieldDataType(c), rows_.FieldSize(c)}
              : InferredColumn(rows_, c, !cursor_ || cursor_->AtEnd());
      column.column = c;
      functionColumns_.push_back(std::move(column));
    }
    // The block holds the function columns in result order.
    blockOrder_.resize(functionColumns_.size());
    for (size_t i = 0; i < blockOrder_.size(); ++i) blockOrder_[i] = i;
    std::sort(blockOrder_.begin(), blockOrder_.end(), [&](size_t a, size_t b) {
      return functionColumns_[a].column < functionColumns_[b].column;
    });
    for (size_t b = 0; b < blockOrder_.size(); ++b)
      functionColumns_[blockOrder_[b]].place = static_cast<int32_t>(b);
  }

  void GetNextXIDs(TSqliteDatabase& session, protocol::TCommandStream& params,
                   protocol::TCommandStream& reply, int32_t version) {
    protocol::TNextRowsRequest request;
    request.Read(params);
    const int32_t wanted = request.wanted;
    if (!open_) throw EServantInput("The query is not open");
    size_t left = static_cast<size_t>(wanted);
    while (left > 0) {
      if (next_ >= rows_.RowCount()) {
        if (!cursor_ || cursor_->AtEnd()) break;
        ReadNextBatch(session);
        if (rows_.RowCount() == 0) break;
      }
      const size_t before = next_;
      WriteRows(reply, version, std::min(rows_.RowCount(), next_ + left));
      left -= next_ - before;
    }
    // Every row has been sent: the rows' memory goes back now, not when the
    // client closes the query (a client that read to the end need not).
    // The last batch may have been read empty: its buffers still hold the
    // capacity of the full one before it.
    if (next_ >= rows_.RowCount() && (!cursor_ || cursor_->AtEnd())) {
      rows_.FreeRows();
      next_ = 0;
      CountHeldRows();
    }
  }

  // Writes the held rows from next_ up to end, each through the row
  // stream's form: its keys, then its function block. The rows gather in
  // one buffer that goes to the reply when it passes kRowFlushBytes and at
  // the end: a stream write per many rows instead of one or two per row,
  // and no allocation per block. (A failing row fails the whole reply, so
  // nothing buffered is owed to it.)
  void WriteRows(protocol::TCommandStream& reply, int32_t version, size_t end) {
    const protocol::TQueryRowForm form =
        protocol::TQueryRowForm::ForVersion(keyColumns_.size(), !functionColumns_.empty(), version);
    if (!form.WithBlock() && WriteKeyRows(reply, form, end)) return;
    constexpr size_t kRowFlushBytes = 64 * 1024;
    const size_t keyBytes = form.KeyBytes();
    std::vector<uint8_t>& pending = rowBytes_;
    pending.clear();
    // Where each buffered row with a function block starts, and the row the
    // buffer starts with.
    std::vector<size_t>& starts = rowStarts_;
    starts.clear();
    size_t firstPending = next_;
    auto flush = [&] {
      if (pending.empty()) return;
      try {
        reply.WriteBuffer(pending.data(), static_cast<int64_t>(pending.size()));
      } catch (...) {
        if (starts.empty()) throw;
        WriteRowByRow(reply, pending, starts, keyBytes, firstPending);
      }
      pending.clear();
      starts.clear();
    };
    // Rows of keys alone have one size: the buffer is sized once for them.
    if (!form.WithBlock()) pending.reserve((end - std::min(next_, end)) * keyBytes);
    // Each function block is written straight into the buffer, its offset
    // table first and its columns' bytes after it in block order.
    std::vector<TCellBlockWriter::Column> columns;
    columns.reserve(blockOrder_.size());
    for (size_t b = 0; b < blockOrder_.size(); ++b) {
      const TFunctionColumn& column = functionColumns_[blockOrder_[b]];
      columns.push_back(
          {{static_cast<int32_t>(b), column.type, column.size, false}, column.column});
    }
    const auto blockColumns = static_cast<int32_t>(columns.size());
    TCellBlockWriter blocks(blockColumns, form.BlockWidth(), std::move(columns));
    const auto keyOf = [this](size_t k) { return rows_.AsIntegerOrZero(next_, keyColumns_[k]); };
    for (; next_ < end; ++next_) {
      const size_t at = pending.size();
      if (form.WithBlock()) {
        if (starts.empty()) firstPending = next_;
        starts.push_back(at);
      }
      pending.resize(at + keyBytes);
      form.PutKeys(pending.data() + at, keyOf);
      if (!form.WithBlock()) continue;
      blocks.Append(rows_, next_, pending);
      if (pending.size() >= kRowFlushBytes) flush();
    }
    flush();
    // A buffer grown past the usual flush by a large row (up to the largest
    // message) or a long run of keys is given back rather than kept for the
    // servant's life outside every budget of held query memory.
    if (pending.capacity() > 2 * kRowFlushBytes) pending = {};
    if (starts.capacity() > kRowFlushBytes / sizeof(size_t)) starts = {};
  }

  // Rows of keys alone, from next_ up to end, written through the form
  // straight into the reply, which grows once for them: the bytes WriteRows
  // writes, with the same failure past the largest message (next_ then at
  // end, as there). False, with nothing written, when some key is neither
  // a 32-bit integer nor null or lies outside the row: WriteRows converts
  // it, or fails at its row.
  bool WriteKeyRows(protocol::TCommandStream& reply, const protocol::TQueryRowForm& form,
                    size_t end) {
    using Kind = TSqliteDataSet::CellKind;
    if (next_ >= end) return true;
    const size_t columns = rows_.ColumnCount();
    const int32_t* const keys = keyColumns_.data();
    const size_t keyCount = keyColumns_.size();
    const TSqliteDataSet::Cell* const first = rows_.RowCells(next_);
    const size_t count = end - next_;
    rows_.RowCells(end - 1);  // every row is there
    for (size_t k = 0; k < keyCount; ++k)
      if (keys[k] < 0 || static_cast<size_t>(keys[k]) >= columns) return false;
    for (size_t r = 0; r < count; ++r) {
      const TSqliteDataSet::Cell* cells = first + r * columns;
      for (size_t k = 0; k < keyCount; ++k) {
        const Kind kind = cells[keys[k]].kind;
        if (kind != Kind::Integer && kind != Kind::Null) return false;
      }
    }
    next_ = end;
    uint8_t* out = reply.WriteRoom(static_cast<int64_t>(count * form.KeyBytes()));
    for (size_t r = 0; r < count; ++r) {
      const TSqliteDataSet::Cell* cells = first + r * columns;
      out = form.PutKeys(out, [cells, keys](size_t k) {
        const TSqliteDataSet::Cell& cell = cells[keys[k]];
        return cell.kind == Kind::Null ? 0 : static_cast<int32_t>(cell.i);
      });
    }
    return true;
  }

  // Writes the buffered rows again one at a time, each row's keys and then
  // its block, after writing them at once failed (a reply outgrowing the
  // largest message). The write that overflows then fails as it would had
  // the rows never been gathered, and next_ is left at its row, so that a
  // client fetching again resumes at that row.
  void WriteRowByRow(protocol::TCommandStream& reply, const std::vector<uint8_t>& pending,
                     const std::vector<size_t>& starts, size_t keyBytes, size_t firstPending) {
    const size_t resume = next_;
    for (size_t r = 0; r < starts.size(); ++r) {
      next_ = firstPending + r;
      const size_t from = starts[r];
      const size_t to = r + 1 < starts.size() ? starts[r + 1] : pending.size();
      if (keyBytes > 0) reply.WriteBuffer(pending.data() + from, static_cast<int64_t>(keyBytes));
      reply.WriteBuffer(pending.data() + from + keyBytes,
                        static_cast<int64_t>(to - from - keyBytes));
    }
    next_ = resume;
  }

  // The passed object; shared with the session's kept queries when it
  // keeps this one.
  std::shared_ptr<sql::Tq3SQL> passed_;
  int32_t firstFunctionColumn_ = 0;
  bool blobHandling_ = false;
  bool prepared_ = false;
  bool open_ = false;
  std::shared_ptr<ServerCounters> counters_;
  std::shared_ptr<database::TQ3Database> keepSession_;
  std::unique_ptr<TReadOnlyCursor> cursor_;
  // The batch of rows held, the next of them to send, and how many of them
  // the server's counter has.
  TSqliteDataSet rows_;
  size_t next_ = 0;
  int64_t countedRows_ = 0;
  int64_t countedBytes_ = 0;
  std::vector<int32_t> keyColumns_;               // the result column of each key
  std::vector<TFunctionColumn> functionColumns_;  // in the portal's order
  std::vector<size_t> blockOrder_;                // function columns in block order
  std::vector<uint8_t> rowBytes_;  // WriteRows' buffer, kept for its capacity up to a bound
  std::vector<size_t> rowStarts_;  // where its rows start, kept alike
};

}  // namespace

void RegisterSQLQueryLinkServant(ServantRegistry& registry) {
  registry.Register(
      protocol::kSQLQueryLinkClass,
      [](protocol::TCommandStream&, ClientContext& context) {
        context.RequireSession();
        if (!context.rowBufferSpare) context.rowBufferSpare = std::make_shared<TRowBufferSpare>();
        return std::make_unique<TSQLQueryLinkServant>(context.servants.Counters(),
                                                      context.queryMemory, context.rowBufferSpare);
      },
      {{{protocol::cmdOpenData, "OpenData", CommandGuard::LoggedOn},
        {protocol::cmdCloseQuery, "CloseQuery", CommandGuard::LoggedOn},
        {protocol::cmdGetNextXIDs, "GetNextXIDs", CommandGuard::LoggedOn},
        {protocol::cmdGetFunctionFieldTypeAndSize, "GetFunctionFieldTypeAndSize",
         CommandGuard::LoggedOn},
        {protocol::cmdSetStartFunctionField, "SetStartFunctionField", CommandGuard::LoggedOn},
        {protocol::cmdSetPrepared, "SetPrepared", CommandGuard::LoggedOn},
        {protocol::cmdPassSql, "PassSql", CommandGuard::LoggedOn},
        {protocol::cmdPassParameters, "PassParameters", CommandGuard::LoggedOn}}});
}

}  // namespace kov::appserver
