#include "appclient/data/remote_query_dataset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "appclient/data/distributed_table.h"
#include "core/log/core_log.h"
#include "core/stream/stream.h"
#include "protocol/protocol_errors.h"
#include "records/record_test_support.h"
#include "remote/scripted_server.h"
#include "schema/fields/function_field.h"
#include "schema/records/query_record.h"
#include "schema/tables/table_info.h"
#include "schema_test_support.h"
#include "sql/expressions/sql_assert.h"
#include "sql/sql_object.h"
#include "support/error_of.h"
#include "support/log_level.h"

using namespace kov::appclient;
using namespace kov::protocol;
using kov::appclient::test::Bytes;
using kov::appclient::test::ScriptedServer;
using kov::appclient::test::ServerCall;
using kov::appclient::test::ServerReply;
namespace schema = kov::schema;
namespace sql = kov::sql;
namespace core = kov::core;

namespace {

int32_t I32At(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                              static_cast<uint32_t>(b[at + 3]) << 24);
}

// A session over RES (ID, name, change count; cached), DTE (ID and a
// period; cached) and LOG (no ID: never cached), all served by a scripted
// server that keeps RES rows by ID and plays the query from Rows.
class RemoteQueryTest : public ::testing::Test, public IRemoteQuerySession {
 protected:
  RemoteQueryTest() {
    res.SetTableName("RES");
    res.SetIDFieldName("RES_ID");
    res.SetHasID(true);
    res.SetHasChangeCount(true);
    schema::test::AddStoredColumn(res, "RES_ID", core::ftInteger, 4);
    schema::test::AddStoredColumn(res, "RES_NAME", core::ftString, 20);
    schema::test::AddStoredColumn(res, "RES_CHANGE_COUNT", core::ftInteger, 4);
    dte.SetTableName("DTE");
    dte.SetIDFieldName("DTE_ID");
    dte.SetHasID(true);
    dte.SetStartDateFieldName("DTE_START");
    dte.SetEndDateFieldName("DTE_END");
    schema::test::AddStoredColumn(dte, "DTE_ID", core::ftInteger, 4);
    schema::test::AddStoredColumn(dte, "DTE_START", core::ftDateTime, 8);
    schema::test::AddStoredColumn(dte, "DTE_END", core::ftDateTime, 8);
    log.SetTableName("LOG");
    schema::test::AddStoredColumn(log, "LOG_TEXT", core::ftString, 40);
    SetCurrentCommunicator(server);
    for (schema::TTableInfo* info : {&res, &dte, &log}) {
      auto table = std::make_unique<TDistributedTable>(*info);
      table->CreateLinkToServer();
      table->Open();
      tables[info->TableName()] = std::move(table);
    }
    server->On("TCSTableLink", 0, [this](const ServerCall& call) {
      const bool isDte = call.creation == Bytes().Str("DTE").b;
      if (isDte) refreshedDte.emplace_back();
      Bytes reply;
      for (size_t at = 0; at + 4 <= call.body.size(); at += 4) {
        const int32_t id = I32At(call.body, at);
        if (isDte) {
          // DTE rows: the ID alone; a found row's count follows even for a
          // table that keeps none.
          refreshedDte.back().push_back(id);
          reply.Raw(Bytes().I32(24).I32(20).I32(24).I32(24).I32(24).I32(id).I32(0).b);
          continue;
        }
        const auto& [name, cc] = resRows.at(id);
        reply.Raw(ResBlock(id, name)).I32(cc);
      }
      return ServerReply{reply.b};
    });
    server->On("TCSSQLQueryLink", 6, [this](const ServerCall& call) {
      passed.push_back(call.body);
      Bytes reply;
      reply.U8(refreshThroughTable ? 1 : 0);
      for (int i = 0; i < functionColumns; ++i) {
        const int32_t place = places.empty() ? i * 4 : places.at(static_cast<size_t>(i));
        reply.U8(static_cast<uint8_t>(core::ftInteger)).I32(4).I32(place);  // byte offsets
      }
      reply.I32(functionColumns * 4);
      return ServerReply{reply.b};
    });
    server->On("TCSSQLQueryLink", 2, [this](const ServerCall& call) {
      const int32_t wanted = I32At(call.body, 0);
      Bytes reply;
      for (int32_t n = 0; n < wanted && next < queryRows.size(); ++n) reply.Raw(queryRows[next++]);
      return ServerReply{reply.b};
    });
    server->On("TCSSQLQueryLink", 1, [](const ServerCall&) { return ServerReply{}; });
  }
  ~RemoteQueryTest() override {
    tables.clear();
    SetCurrentCommunicator(nullptr);
  }

  schema::TInternalTable* TableByName(const std::string& name) override {
    auto found = tables.find(name);
    return found == tables.end() ? nullptr : found->second.get();
  }
  std::unique_ptr<sql::Tq3SQL> GetSQLObject() override { return std::make_unique<sql::Tq3SQL>(); }

  // A RES block by hand: offset table (length, three column starts, end),
  // then the ID and the name's characters; the change count is null.
  static std::vector<uint8_t> ResBlock(int32_t id, const std::string& name) {
    const int32_t end = 24 + static_cast<int32_t>(name.size());
    Bytes b;
    b.I32(end).I32(20).I32(24).I32(end).I32(end).I32(id);
    for (char c : name) b.U8(static_cast<uint8_t>(c));
    return b.b;
  }
  // A function block of one integer column.
  static std::vector<uint8_t> FnBlock(int32_t value) {
    return Bytes().I32(16).I32(12).I32(16).I32(value).b;
  }
  // A row of a query over RES with one function column.
  static std::vector<uint8_t> Row(int32_t id, int32_t cc, int32_t fn) {
    return Bytes().I32(id).I32(cc).Raw(FnBlock(fn)).b;
  }
  // The passed query read back, and the arguments that follow it.
  static std::unique_ptr<sql::Tq3SQL> ReadPassed(const std::vector<uint8_t>& body,
                                                 std::vector<uint8_t>& tail) {
    core::TMemoryStream stream;
    stream.Write(body.data(), static_cast<int64_t>(body.size()));
    stream.Seek(0, core::TSeekOrigin::soBeginning);
    auto sqlObject = std::make_unique<sql::Tq3SQL>();
    sqlObject->ReadFromStream(stream);
    tail.assign(body.begin() + stream.Position(), body.end());
    return sqlObject;
  }
  std::vector<std::string> PassedFields(const sql::Tq3SQL& s) {
    std::vector<std::string> out;
    for (uint16_t f = 0; f < s.FieldCount(); ++f) {
      const sql::TSQLField field = s.GetField(f);
      out.push_back(field.Table + "." + field.Field + " " + field.Alias);
    }
    return out;
  }
  std::unique_ptr<TDistributedSQLQueryDS> ResQuery() {
    auto ds = std::make_unique<TDistributedSQLQueryDS>(*this);
    ds->SqlObject().AddSQLTable("RES", "R");
    ds->SqlObject().AddSQLField("R", "RES_NAME", "NAME");
    ds->SqlObject().AddSQLField("", "COUNT(*)", "CNT");
    return ds;
  }
  // The query of RES_NAME alone over row 1 (change count 5), open: one
  // table's rows, which a post writes.
  std::unique_ptr<TDistributedSQLQueryDS> OpenNameQuery() {
    functionColumns = 0;
    queryRows = {Bytes().I32(1).I32(5).b};
    auto ds = std::make_unique<TDistributedSQLQueryDS>(*this);
    ds->SqlObject().AddSQLTable("RES");
    ds->SqlObject().AddSQLField("RES", "RES_NAME", "");
    ds->Open();
    return ds;
  }
  // Posts the row being edited; where the server refuses (accepted false),
  // the post raises the refusal and the edit is cancelled.
  static void PostAnswered(TDistributedSQLQueryDS& ds, bool accepted) {
    if (accepted) {
      ds.Post();
      return;
    }
    EXPECT_EQ(kov::test_support::ErrorOf([&] { ds.Post(); }),
              "could not make changes to underlying data");
    if (ds.State() != schema::dsBrowse) ds.Cancel();
  }
  std::vector<std::string> Names(TDistributedSQLQueryDS& ds) {
    std::vector<std::string> out;
    for (schema::TQ3DataSet& row : ds.Rows())
      out.push_back(row.FieldByName("NAME").AsString() + "/" +
                    std::to_string(row.FieldByName("CNT").AsInteger()));
    return out;
  }

  schema::test::SettingsGuard settings;
  std::shared_ptr<ScriptedServer> server = std::make_shared<ScriptedServer>();
  schema::TTableInfo res, dte, log;
  std::map<std::string, std::unique_ptr<TDistributedTable>> tables;
  std::map<int32_t, std::pair<std::string, int32_t>> resRows{
      {1, {"Ann", 5}}, {2, {"Bob", 6}}, {3, {"Cy", 1}}};
  std::vector<std::vector<uint8_t>> queryRows;
  size_t next = 0;
  std::vector<std::vector<uint8_t>> passed;
  int functionColumns = 1;
  std::vector<int32_t> places;  // each function column's place; byte offsets when empty
  bool refreshThroughTable = true;
  std::vector<std::vector<int32_t>> refreshedDte;
};

}  // namespace

TEST_F(RemoteQueryTest, RowsResolveThroughTheRecordCacheWithOneRefreshPerTable) {
  queryRows = {Row(2, 6, 7), Row(1, 5, 8)};
  auto ds = ResQuery();
  ds->Open();
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Bob/7", "Ann/8"}));

  ASSERT_EQ(passed.size(), 1u);
  std::vector<uint8_t> tail;
  auto sent = ReadPassed(passed[0], tail);
  EXPECT_EQ(PassedFields(*sent),
            (std::vector<std::string>{"R.RES_ID T0_DQ_ID", "R.RES_CHANGE_COUNT T0_DQ_CC",
                                      ".COUNT(*) CNT"}));
  EXPECT_EQ(tail, Bytes().U8(1).I32(2).U8(0).b);  // open, first function column, no blobs
  EXPECT_EQ(ds->NonFunctionFields(), 2);
  const auto refreshes = server->CallsOf("TCSTableLink", 0);
  ASSERT_EQ(refreshes.size(), 1u);
  EXPECT_EQ(refreshes[0].body, Bytes().I32(1).I32(2).b);
  ds->Close();
  EXPECT_TRUE(server->CallsOf("TCSSQLQueryLink", 1).empty());  // nothing left on the server

  // Again: the cached rows need no refresh, a moved change count does.
  resRows[1] = {"Anne", 7};
  queryRows = {Row(2, 6, 1), Row(1, 7, 2)};
  next = 0;
  ds->Open();
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Bob/1", "Anne/2"}));
  ASSERT_EQ(server->CallsOf("TCSTableLink", 0).size(), 2u);
  EXPECT_EQ(server->CallsOf("TCSTableLink", 0)[1].body, Bytes().I32(1).b);
}

TEST_F(RemoteQueryTest, PagingEndsOnAShortBatchAndCloseDropsAnUnfinishedCursor) {
  struct Case {
    size_t rows;
    size_t fetchCalls;  // GetNextXIDs calls to read everything
  };
  // Batches of 2: 3 rows end on the short second batch; 2 rows need an
  // empty third fetch to know they are all.
  for (const Case& c : {Case{3, 2}, Case{2, 2}, Case{4, 3}}) {
    queryRows.clear();
    for (size_t i = 0; i < c.rows; ++i)
      queryRows.push_back(Row(1 + static_cast<int32_t>(i % 3), 5, 0));
    next = 0;
    server->calls.clear();
    auto ds = ResQuery();
    ds->BatchSize = 2;
    ds->Open();
    EXPECT_EQ(ds->GetTrueRecordCount(), static_cast<int32_t>(c.rows)) << c.rows;
    EXPECT_EQ(server->CallsOf("TCSSQLQueryLink", 2).size(), c.fetchCalls) << c.rows;
    EXPECT_EQ(server->CallsOf("TCSSQLQueryLink", 2)[0].body, Bytes().I32(2).b);
  }
  queryRows = {Row(1, 5, 0), Row(2, 6, 0), Row(3, 1, 0)};
  next = 0;
  server->calls.clear();
  auto ds = ResQuery();
  ds->BatchSize = 2;
  ds->Open();
  ds->Close();
  EXPECT_EQ(server->CallsOf("TCSSQLQueryLink", 1).size(), 1u);
}

TEST_F(RemoteQueryTest, ClientSideSortKeepsTheSortOffTheServerUnlessAFieldCannotBeMapped) {
  queryRows = {Row(1, 5, 3), Row(3, 1, 1), Row(2, 6, 2)};
  auto ds = ResQuery();
  ds->SqlObject().AddSQLSortField("", "NAME", core::q3oDesc);
  ds->SetClientSideSort(true);
  ds->Open();
  ds->SortDS();
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Cy/1", "Bob/2", "Ann/3"}));
  std::vector<uint8_t> tail;
  EXPECT_EQ(ReadPassed(passed.back(), tail)->SortFieldCount(), 0);
  ASSERT_EQ(ds->SortArray().size(), 1u);
  EXPECT_EQ(ds->SortArray()[0].first, "NAME");

  // A sort field that names no column sends the whole sort to the server.
  auto mixed = ResQuery();
  mixed->SqlObject().AddSQLSortField("", "NAME", core::q3oDesc);
  mixed->SqlObject().AddSQLSortField("R", "RES_ID", core::q3oAsc);
  mixed->SetClientSideSort(true);
  mixed->BuildPassedSQL();
  EXPECT_TRUE(mixed->SortArray().empty());
  EXPECT_EQ(mixed->PassedSql().SortFieldCount(), 2);
}

TEST_F(RemoteQueryTest, PassedQueryKeysDatesAndUnknownOrUncachedTables) {
  TDistributedSQLQueryDS ds(*this);
  sql::Tq3SQL& q = ds.SqlObject();
  q.AddSQLTable("NOPE", "N");                  // unknown to the schema: left out
  q.AddSQLTable("RES", "R", false, "", true);  // bypasses the cache
  q.AddSQLTable("DTE");                        // no alias, both date fields
  q.AddSQLTable("LOG", "L");                   // no ID field
  q.AddSQLField("R", "RES_NAME", "NAME");
  q.AddSQLField("DTE", "DTE_START", "");
  q.AddSQLField("L", "LOG_TEXT", "TXT");
  q.AddSQLField("N", "X", "NX");
  q.SetStartDate(45000);
  q.SetEndDate(45010);
  q.SetCondition("R.RES_ID > 0");
  ds.BuildPassedSQL();

  sql::Tq3SQL& p = ds.PassedSql();
  // Key columns are numbered by the table's place in the caller's query.
  EXPECT_EQ(PassedFields(p), (std::vector<std::string>{"DTE.DTE_ID T2_DQ_ID", "R.RES_NAME NAME",
                                                       "L.LOG_TEXT TXT", "N.X NX"}));
  EXPECT_EQ(ds.NonFunctionFields(), 1);
  ASSERT_EQ(p.TableCount(), 3);
  EXPECT_EQ(p.GetTable(0).Name, "RES");
  EXPECT_FALSE(p.GetTable(0).BypassCache);  // only the client reads past its cache
  EXPECT_EQ(p.GetTable(0).TableCondition, "");
  EXPECT_EQ(p.GetTable(1).TableCondition,
            "DTE.DTE_START <  :ImpliedDtPrm0 "
            " and DTE.DTE_END >=  :ImpliedDtPrm1 ");
  EXPECT_DOUBLE_EQ(p.Params().ParamByName("ImpliedDtPrm0").Value().AsDouble(), 45011);
  EXPECT_DOUBLE_EQ(p.Params().ParamByName("ImpliedDtPrm1").Value().AsDouble(), 45000);
  EXPECT_EQ(p.Condition(), "(R.RES_ID > 0)");
  ASSERT_EQ(ds.TablesList().size(), 3u);
  EXPECT_FALSE(ds.TablesList()[0]->AddingToCache);
  EXPECT_TRUE(ds.TablesList()[1]->AddingToCache);
  EXPECT_EQ(ds.TablesList()[1]->TableAlias, "DTE");
  EXPECT_FALSE(ds.TablesList()[2]->AddingToCache);
  // Only DTE_START comes from a cached table.
  std::vector<std::string> functionColumns;
  for (auto* column : ds.FunctionFieldsList())
    functionColumns.push_back(column->GetFieldCalcString());
  EXPECT_EQ(functionColumns, (std::vector<std::string>{"R.RES_NAME", "L.LOG_TEXT", "N.X"}));

  // Without an end date no period conditions are implied.
  q.SetEndDate(0);
  ds.BuildPassedSQL();
  EXPECT_EQ(ds.PassedSql().GetTable(1).TableCondition, "");
  EXPECT_EQ(ds.PassedSql().Params().FindParam("ImpliedDtPrm0"), nullptr);
}

TEST_F(RemoteQueryTest, AliasedFieldMacroInConditionsAndSorts) {
  TDistributedSQLQueryDS ds(*this);
  sql::Tq3SQL& q = ds.SqlObject();
  q.AddSQLTable("RES", "R");
  q.AddSQLField("R", "RES_NAME", "NAME");
  q.AddSQLField("R", "Q3CalcFn_LOAD", "LOAD");
  q.SetCondition("_aliasedfield(NAME) = 'A' or _ALIASEDFIELD(LOAD) > 1 or _ALIASEDFIELD(NONE) = 2");
  q.AddSQLSortField("R", " _ALIASEDFIELD(NAME)", core::q3oAsc);
  ds.BuildPassedSQL();
  EXPECT_EQ(ds.PassedSql().Condition(), "(R.RES_NAME = 'A' or #FNFLD(LOAD) > 1 or  = 2)");
  EXPECT_EQ(ds.PassedSql().GetSortField(0).Field, "RES_NAME");

  q.SetCondition("_ALIASEDFIELD() = 1");
  EXPECT_THROW(ds.BuildPassedSQL(), sql::EAssertionFailed);
}

TEST_F(RemoteQueryTest, ServerErrorsAndARefusedRefreshModeReachTheCaller) {
  server->On("TCSSQLQueryLink", 6, [](const ServerCall&) {
    return ServerReply{{}, "EDatabaseError", "no such column"};
  });
  auto ds = ResQuery();
  EXPECT_THROW(ds->Open(), EServerException);
  EXPECT_FALSE(ds->Active());

  refreshThroughTable = false;
  server->On("TCSSQLQueryLink", 6, [this](const ServerCall&) {
    return ServerReply{Bytes()
                           .U8(refreshThroughTable)
                           .U8(static_cast<uint8_t>(core::ftInteger))
                           .I32(4)
                           .I32(0)
                           .I32(4)
                           .b};
  });
  queryRows = {Row(1, 5, 0)};
  EXPECT_EQ(kov::test_support::ErrorOf([&] { ds->Open(); }),
            "Refresh Through Query no longer suported");
}

TEST_F(RemoteQueryTest, PreparedQueriesPassOnceThenSendOnlyParameterValues) {
  server->On("TCSSQLQueryLink", 4, [](const ServerCall&) { return ServerReply{}; });
  server->On("TCSSQLQueryLink", 5, [](const ServerCall& call) { return ServerReply{call.body}; });
  server->On("TCSSQLQueryLink", 7, [](const ServerCall&) { return ServerReply{}; });
  auto ds = ResQuery();
  ds->SqlObject().AddParameter("WHO", core::ftInteger);
  ds->SqlObject().Params().ParamByName("WHO").SetAsInteger(2);
  ds->SetPrepared(true);
  std::vector<uint8_t> tail;
  ReadPassed(passed.at(0), tail);
  EXPECT_EQ(tail, Bytes().U8(0).I32(-1).U8(0).b);
  EXPECT_EQ(server->CallsOf("TCSSQLQueryLink", 4).at(0).body, Bytes().I32(2).b);
  EXPECT_EQ(server->CallsOf("TCSSQLQueryLink", 5).at(0).body, Bytes().U8(1).b);
  EXPECT_TRUE(ds->Prepared());
  for (int32_t who : {2, 3}) {
    ds->SqlObject().Params().ParamByName("WHO").SetAsInteger(who);
    queryRows = {Row(who, who == 2 ? 6 : 1, 0)};
    next = 0;
    ds->Close();
    ds->Open();
    EXPECT_EQ(ds->FieldByName("NAME").AsString(), who == 2 ? "Bob" : "Cy");
  }
  EXPECT_EQ(passed.size(), 1u);
  EXPECT_EQ(server->CallsOf("TCSSQLQueryLink", 7).size(), 2u);
  ds->SetPrepared(true);  // unchanged: no call
  EXPECT_EQ(server->CallsOf("TCSSQLQueryLink", 5).size(), 1u);
}

TEST_F(RemoteQueryTest, EditsPostAsTableChangesAndARefusalUndoesThem) {
  functionColumns = 0;
  queryRows = {Bytes().I32(1).I32(5).b};
  TDistributedSQLQueryDS ds(*this);
  ds.SqlObject().AddSQLTable("RES");
  ds.SqlObject().AddSQLField("RES", "RES_NAME", "");
  ds.Open();
  EXPECT_TRUE(ds.GetCanModify());
  for (bool accept : {false, true}) {
    server->On("TCSTableLink", 2,
               [accept](const ServerCall&) { return ServerReply{Bytes().U8(accept).b}; });
    ds.Edit();
    ds.FieldByName("RES_NAME").SetAsString("Ada");
    PostAnswered(ds, accept);
    const auto sent = server->CallsOf("TCSTableLink", 2).back();
    EXPECT_EQ(std::vector<uint8_t>(sent.body.begin(), sent.body.begin() + 9),
              Bytes().I32(1).I32(5).U8(0).b);  // an update of row 1 at count 5
    // The row shows its edited copy; the cache keeps the stored row until
    // the server took the change, then fetches it again on its next use.
    auto* row = dynamic_cast<schema::TQueryRecord*>(ds.RecordAt(0));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(ds.FieldByName("RES_NAME").AsString(), accept ? "Ada" : "Ann") << accept;
    EXPECT_EQ(row->TableRecordsList.at(0)->GetChangeCount(), accept ? 6 : 5) << accept;
    EXPECT_EQ(static_cast<bool>(tables["RES"]->Cache()->Get(1)), !accept) << accept;
  }
}

namespace {

// A dialect whose readable fields of a table are all its stored columns.
class ReadableFieldsSQL : public sql::Tq3SQL {
 public:
  explicit ReadableFieldsSQL(IRemoteQuerySession& session) : session_(session) {}
  void addReadableFields(const std::string& Name, const std::string& Alias) override {
    if (schema::TInternalTable* table = session_.TableByName(Name))
      for (schema::TFieldInfo* field : table->TableInfo().FieldsList().Items())
        AddSQLField(Alias, field->FieldName());
  }

 private:
  IRemoteQuerySession& session_;
};

class ReadableFieldsQueryTest : public RemoteQueryTest {
 protected:
  std::unique_ptr<sql::Tq3SQL> GetSQLObject() override {
    return std::make_unique<ReadableFieldsSQL>(*this);
  }
};

}  // namespace

TEST_F(ReadableFieldsQueryTest, AQueryWithoutFieldsSelectsTheReadableFieldsOfItsTables) {
  functionColumns = 0;
  queryRows = {Bytes().I32(3).I32(1).b};
  TDistributedSQLQueryDS ds(*this);
  ds.SqlObject().AddSQLTable("RES");
  ds.Open();
  EXPECT_EQ(ds.FieldCount(), 3);
  EXPECT_EQ(ds.FieldByName("RES_NAME").AsString(), "Cy");
  EXPECT_EQ(ds.FieldByName("RES_ID").AsInteger(), 3);
  EXPECT_TRUE(ds.FunctionFieldsList().empty());
}

// Rows of a query with neither cached tables nor function columns take no
// bytes; an empty reply must still end the rows instead of producing a full
// batch of empty rows on every fetch.
TEST_F(ReadableFieldsQueryTest, RowsThatTakeNoBytesEndTheQuery) {
  functionColumns = 0;
  TDistributedSQLQueryDS ds(*this);
  ds.SqlObject().AddSQLTable("NOPE");
  ds.BatchSize = 5;
  ds.Open();
  EXPECT_EQ(ds.GetTrueRecordCount(), 0);
  EXPECT_TRUE(ds.Eof());
}

TEST_F(RemoteQueryTest, InsertedRowsTakeTheServersIDAndADeletedInsertSendsNothing) {
  res.SetTableSecurity(core::TSecurity::All());
  const std::unique_ptr<TDistributedSQLQueryDS> query = OpenNameQuery();
  TDistributedSQLQueryDS& ds = *query;
  server->On("TCSTableLink", 2,
             [](const ServerCall&) { return ServerReply{Bytes().U8(1).I32(77).b}; });
  ds.Insert();
  ds.FieldByName("RES_NAME").SetAsString("Dee");
  ds.Post();
  const auto sent = server->CallsOf("TCSTableLink", 2);
  ASSERT_EQ(sent.size(), 1u);
  // ID 0, the new row's count 0, append.
  EXPECT_EQ(std::vector<uint8_t>(sent[0].body.begin(), sent[0].body.begin() + 9),
            Bytes().I32(0).I32(0).U8(1).b);
  auto* row = dynamic_cast<schema::TQueryRecord*>(ds.RecordAt(ds.RecNo()));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->TableRecordsList.at(0)->ID, 77);
  EXPECT_EQ(ds.FieldByName("RES_NAME").AsString(), "Dee");

  // An insert deleted inside a batch before the post sends nothing.
  ds.BatchEdit();
  ds.Insert();
  ds.FieldByName("RES_NAME").SetAsString("Eve");
  ds.Post();
  ds.Delete();
  ds.BatchPost();
  EXPECT_EQ(server->CallsOf("TCSTableLink", 2).size(), 1u);
}

// An insert the server refuses leaves nothing behind: the dataset shows
// the rows it had (the refused row hidden, as a cancelled insert is), and
// the next insert of the same row on the same dataset sends the same
// bytes, one append, and shows its row alone.
TEST_F(RemoteQueryTest, AnInsertAfterARefusedOneSendsOnlyItsOwnRow) {
  res.SetTableSecurity(core::TSecurity::All());
  const std::unique_ptr<TDistributedSQLQueryDS> query = OpenNameQuery();
  TDistributedSQLQueryDS& ds = *query;
  const auto shown = [&ds] {
    std::vector<std::string> names;
    for (schema::TQ3DataSet& row : ds.Rows()) names.push_back(row.FieldByName("RES_NAME").AsString());
    return names;
  };
  const std::vector<std::string> before = shown();
  for (const bool accept : {false, true}) {
    server->On("TCSTableLink", 2, [accept](const ServerCall&) {
      return accept ? ServerReply{Bytes().U8(1).I32(77).b} : ServerReply{Bytes().U8(0).b};
    });
    ds.Insert();
    ds.FieldByName("RES_NAME").SetAsString("Dee");
    PostAnswered(ds, accept);
    if (!accept) EXPECT_EQ(shown(), before);
  }
  const auto sent = server->CallsOf("TCSTableLink", 2);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].body, sent[0].body);
  std::vector<std::string> after = before;
  after.push_back("Dee");
  EXPECT_EQ(shown(), after);
  ds.Last();
  auto* row = dynamic_cast<schema::TQueryRecord*>(ds.RecordAt(ds.RecNo()));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->TableRecordsList.at(0)->ID, 77);
  EXPECT_EQ(ds.FieldByName("RES_NAME").AsString(), "Dee");
}

TEST_F(RemoteQueryTest, LookupByTheSingleTablesIDReadsTheRecordCache) {
  queryRows = {Row(2, 6, 7), Row(1, 5, 8)};
  auto ds = ResQuery();
  ds->Open();
  const size_t refreshes = server->CallsOf("TCSTableLink", 0).size();
  EXPECT_EQ(ds->Lookup("res_id", core::Variant(2), "RES_NAME").AsString(), "Bob");
  // Row 3 is in no row of the query, only in the table.
  EXPECT_EQ(ds->Lookup("RES_ID", core::Variant(3), "RES_NAME").AsString(), "Cy");
  EXPECT_EQ(server->CallsOf("TCSTableLink", 0).size(), refreshes + 1);
  // Any other key scans the query's rows.
  EXPECT_EQ(ds->Lookup("NAME", core::Variant(std::string("Ann")), "CNT").AsInteger(), 8);
}

TEST_F(RemoteQueryTest, AJoinRefreshesEachCachedTableOnceForTheBatch) {
  functionColumns = 0;
  // Rows: RES ID and count, then DTE ID (no count); DTE 10 appears twice.
  queryRows = {Bytes().I32(1).I32(5).I32(10).b, Bytes().I32(2).I32(6).I32(11).b,
               Bytes().I32(3).I32(1).I32(10).b};
  TDistributedSQLQueryDS ds(*this);
  ds.SqlObject().AddSQLTable("RES", "R");
  ds.SqlObject().AddSQLTable("DTE", "D");
  ds.SqlObject().AddSQLJoin("R", "RES_ID", "D", "DTE_ID");
  ds.SqlObject().AddSQLField("R", "RES_NAME", "NAME");
  ds.SqlObject().AddSQLField("D", "DTE_ID", "DID");
  ds.Open();
  std::vector<std::string> rows;
  for (schema::TQ3DataSet& row : ds.Rows())
    rows.push_back(row.FieldByName("NAME").AsString() + "/" + row.FieldByName("DID").AsString());
  EXPECT_EQ(rows, (std::vector<std::string>{"Ann/10", "Bob/11", "Cy/10"}));
  std::vector<uint8_t> tail;
  EXPECT_EQ(PassedFields(*ReadPassed(passed.at(0), tail)),
            (std::vector<std::string>{"R.RES_ID T0_DQ_ID", "R.RES_CHANGE_COUNT T0_DQ_CC",
                                      "D.DTE_ID T1_DQ_ID"}));
  EXPECT_EQ(tail, Bytes().U8(1).I32(3).U8(0).b);
  // One refresh per table for the batch, each row once.
  EXPECT_EQ(refreshedDte, (std::vector<std::vector<int32_t>>{{10, 11}}));
  const auto all = server->CallsOf("TCSTableLink", 0);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(ds.PassedSql().JoinCount(), 1);
}

TEST_F(RemoteQueryTest, FunctionColumnsAreReadFromTheRowBlockInSelectOrder) {
  functionColumns = 2;
  // A block of two integer columns: length 24, starts 16 and 20, end 24.
  queryRows = {Bytes().I32(1).I32(5).I32(24).I32(16).I32(20).I32(24).I32(40).I32(41).b};
  auto ds = ResQuery();
  ds->SqlObject().AddSQLField("", "SUM(RES_ID)", "SM");
  ds->Open();
  EXPECT_EQ(ds->FieldByName("CNT").AsInteger(), 40);
  EXPECT_EQ(ds->FieldByName("SM").AsInteger(), 41);
  EXPECT_EQ(ds->FieldByName("NAME").AsString(), "Ann");
  EXPECT_EQ(ds->FunctionDataSize(), 8);
}

// The server places each function column in the block: the query's second
// column first here. Places given twice cannot be read.
TEST_F(RemoteQueryTest, FunctionColumnsAreReadAtThePlacesTheServerGives) {
  functionColumns = 2;
  queryRows = {Bytes().I32(1).I32(5).I32(24).I32(16).I32(20).I32(24).I32(40).I32(41).b};
  for (const std::vector<int32_t>& given : {std::vector<int32_t>{1, 0}, {4, 0}}) {
    places = given;
    next = 0;
    auto ds = ResQuery();
    ds->SqlObject().AddSQLField("", "SUM(RES_ID)", "SM");
    ds->Open();
    EXPECT_EQ(ds->FieldByName("CNT").AsInteger(), 41);
    EXPECT_EQ(ds->FieldByName("SM").AsInteger(), 40);
  }
  places = {0, 0};
  next = 0;
  auto ds = ResQuery();
  ds->SqlObject().AddSQLField("", "SUM(RES_ID)", "SM");
  EXPECT_NE(kov::test_support::ErrorOf<EMessageFormatError>([&] { ds->Open(); })
                .find("function column 1 is placed at 0"),
            std::string::npos);
}

TEST_F(RemoteQueryTest, ARecordTheCacheCannotGiveStandsAloneAsAnEmptyDeletedRecord) {
  // RES without a cache: every record but the null row fails.
  tables["RES"] = std::make_unique<TDistributedTable>(res);
  queryRows = {Row(0, 5, 7), Row(2, 6, 8), Row(0, 1, 9)};
  auto ds = ResQuery();
  ds->Open();
  ASSERT_EQ(ds->RecordCount(), 3);
  std::vector<schema::TTableRecord*> records;
  for (int32_t i = 0; i < 3; ++i) {
    auto* row = dynamic_cast<schema::TQueryRecord*>(ds->RecordAt(i));
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->TableRecordsList.size(), 1u);
    records.push_back(row->TableRecordsList[0].Get());
  }
  const auto null = tables["RES"]->GetNullTableRecord();
  EXPECT_EQ(records[0], null.Get());
  EXPECT_EQ(records[2], null.Get());
  EXPECT_EQ(records[1]->ID, 2);
  EXPECT_TRUE(records[1]->GetDeleted());
  EXPECT_TRUE(records[1]->Data.empty());
  EXPECT_TRUE(server->CallsOf("TCSTableLink", 0).empty());  // nothing to refresh
}

TEST_F(RemoteQueryTest, PassingTheQueryIsLoggedOnlyWhenLoggingIsOn) {
  for (bool on : {true, false}) {
    kov::test_support::SetLogLevel(on ? "2" : "0");
    std::vector<std::string> lines;
    core::SetOnWriteNotify([&lines](const std::string& line) { lines.push_back(line); });
    queryRows = {Row(1, 5, 7)};
    next = 0;
    auto ds = ResQuery();
    ds->SqlObject().SetCondition("R.RES_NAME <> 'x'");
    ds->Open();
    ds->Close();
    core::SetOnWriteNotify(nullptr);
    kov::test_support::SetLogLevel("0");
    const auto passing = std::find(lines.begin(), lines.end(), "Passing SQL");
    if (!on) {
      EXPECT_TRUE(lines.empty()) << lines.front();
      continue;
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Creating Query Link"), lines.end());
    ASSERT_GE(lines.end() - passing, 4);
    EXPECT_EQ(passing[1], "  Tables:");
    EXPECT_EQ(passing[2], "    RES Alias: R");
    EXPECT_EQ(passing[3].rfind("  Condition: ", 0), 0u) << passing[3];
    EXPECT_NE(passing[3].find("RES_NAME <> 'x'"), std::string::npos) << passing[3];
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "Get " + std::to_string(ds->BatchSize) + " Records"),
        lines.end());
  }
}

TEST_F(RemoteQueryTest, MovingToAnotherSessionStartsFromAnEmptyQuery) {
  auto ds = ResQuery();
  RemoteQueryTest& same = *this;
  ds->SetDatabase(same);
  EXPECT_EQ(ds->SqlObject().TableCount(), 0);
  queryRows = {Row(3, 1, 9)};
  ds->SqlObject().AddSQLTable("RES", "R");
  ds->SqlObject().AddSQLField("R", "RES_NAME", "NAME");
  ds->SqlObject().AddSQLField("", "COUNT(*)", "CNT");
  ds->Open();
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Cy/9"}));
  EXPECT_THROW(ds->SetDatabase(same), kov::Exception);
}

// A close whose call to drop the server's cursor fails still lets go of the
// result's rows: the next open of the dataset reads its own rows only, each
// with its own function column, whether the failed close kept their blocks
// for reuse or not.
TEST_F(RemoteQueryTest, AFailedCloseLeavesNoRowsToTheNextOpen) {
  bool failClose = true;
  server->On("TCSSQLQueryLink", 1, [&](const ServerCall&) {
    if (failClose) return ServerReply{{}, "EDatabaseError", "link lost"};
    return ServerReply{};
  });
  queryRows = {Row(1, 5, 10), Row(2, 6, 20), Row(3, 1, 30)};
  auto ds = ResQuery();
  ds->BatchSize = 2;
  ds->Open();
  ASSERT_EQ(ds->FieldByName("CNT").AsInteger(), 10);
  EXPECT_THROW(ds->Close(), EServerException);
  EXPECT_FALSE(ds->Active());

  failClose = false;
  queryRows = {Row(3, 1, 70)};
  next = 0;
  ds->Open();
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Cy/70"}));
}

// A closed result's rows give their function blocks to the next result's
// rows only where nothing else holds them: a row still held elsewhere keeps
// its value while the next result reads its own.
TEST_F(RemoteQueryTest, ARowHeldPastItsResultKeepsItsFunctionBlock) {
  struct HeldRowsQuery : TDistributedSQLQueryDS {
    using TDistributedSQLQueryDS::TDistributedSQLQueryDS;
    using TDistributedSQLQueryDS::RecordsList;
  };
  HeldRowsQuery ds(*this);
  ds.SqlObject().AddSQLTable("RES", "R");
  ds.SqlObject().AddSQLField("R", "RES_NAME", "NAME");
  ds.SqlObject().AddSQLField("", "COUNT(*)", "CNT");
  queryRows = {Row(1, 5, 10), Row(2, 6, 20), Row(3, 1, 30)};
  ds.Open();
  ds.GetTrueRecordCount();
  ASSERT_EQ(ds.RecordsList().size(), 3u);
  const schema::TRecordRef<schema::TDataRecord> held = ds.RecordsList()[1];
  std::vector<uint8_t> before(8, 0);
  ASSERT_TRUE(held->GetFieldData(1, before.data(), schema::hd_Now, 0));
  ASSERT_EQ(I32At(before, 0), 20);
  ds.Close();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    queryRows = {Row(3, 1, 70), Row(1, 5, 80), Row(2, 6, 90)};
    next = 0;
    ds.Open();
    EXPECT_EQ(Names(ds), (std::vector<std::string>{"Cy/70", "Ann/80", "Bob/90"}));
    std::vector<uint8_t> after(8, 0);
    ASSERT_TRUE(held->GetFieldData(1, after.data(), schema::hd_Now, 0));
    EXPECT_EQ(after, before);
    ds.Close();
  }
}
