// The read transaction of a batch evaluation of calculated fields, on the
// server's own session over the demonstration database: a batch reads what
// was committed before it (here by the sqlite3 program), a batch that fails
// part way leaves the connection in no transaction, and a batch inside the
// session's own transaction reads that transaction's rows before they are
// committed.

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../demo/demo_server.h"
#include "../demo/demo_support.h"
#include "appserver/dispatch/client_context.h"
#include "appserver/dispatch/dispatcher.h"
#include "appserver/main/server_database.h"
#include "appserver/servants/default_servants.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "core/variant/variant.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "protocol/command_stream.h"
#include "protocol/commands/calc_field_eval_codec.h"
#include "protocol/remote_classes.h"
#include "protocol/wire_settings.h"
#include "security/script_evaluator.h"
#include "settings_guard.h"
#include "sql/data_layer_settings.h"

namespace kov::appserver {
namespace {

using core::Variant;
using protocol::TCommandStream;

// A day after every rate the demonstration database holds.
constexpr double kLateStart = 60000.5;

class CalcFieldSnapshotTest : public ::testing::Test {
 protected:
  CalcFieldSnapshotTest() {
    security::RegisterSecurityLogic();
    database =
        TServerDatabase::Open(demo_test::DemoDatabaseSettings(demo.path(), demo.folder().str()));
    context.unicode = true;
    context.user = {2, 1, 2, "Administrator", true};
    context.session = database->Environment()->openUserSession(context.user);
    handle = Create();
  }

  std::unique_ptr<TCommandStream> Message(int32_t kind) const {
    auto s = std::make_unique<TCommandStream>(256, protocol::WireSettings{});
    dispatcher.Prepare(*s, context);
    s->SetCommandType(kind);
    return s;
  }

  std::unique_ptr<TCommandStream> Run(TCommandStream& request) {
    auto reply = std::make_unique<TCommandStream>(256, protocol::WireSettings{});
    request.FillInLength();
    dispatcher.Process(context, request, *reply);
    reply->MoveToParameterStreamStart();
    return reply;
  }

  int32_t Create() {
    auto request = Message(protocol::ctCreationCommand);
    request->WriteOCString(protocol::kCalcFieldEvalClass);
    auto reply = Run(*request);
    EXPECT_EQ(reply->CommandType(), protocol::ctReturnedResult);
    return reply->ObjectAddress();
  }

  // The rate a booking of charge card 1 starting at each of `starts` takes
  // (BkgInitialRevRate), one batch; or the server's message when the batch
  // fails, "" for none.
  std::vector<Variant> Rates(const std::vector<Variant>& starts, std::string* failure = nullptr) {
    protocol::TEvaluateCalcFieldsBatchRequest batch;
    batch.table = "BKG";
    batch.drivingFields = {"BKG_RES_CRD_ID", "BKG_START"};
    batch.fields = {"BkgInitialRevRate"};
    for (const Variant& start : starts) batch.records.push_back({-1, {Variant(1), start}});
    auto request = Message(protocol::ctObjectCommand);
    request->SetObjectAddress(handle);
    request->SetCommandID(protocol::cmdEvaluateCalcFieldsBatch);
    batch.Write(*request);
    auto reply = Run(*request);
    std::vector<Variant> rates;
    if (reply->CommandType() == protocol::ctException) {
      reply->ReadString();
      if (failure != nullptr) *failure = reply->ReadString();
      return rates;
    }
    protocol::TEvaluateCalcFieldsBatchReply answer(static_cast<int32_t>(starts.size()), 1);
    answer.Read(*reply);
    for (const std::vector<Variant>& record : answer.results) rates.push_back(record.at(0));
    return rates;
  }

  // The one rate answered for a late start.
  double LateRate() {
    const std::vector<Variant> rates = Rates({Variant::Date(kLateStart)});
    EXPECT_EQ(rates.size(), 1u);
    return rates.empty() || rates[0].IsNull() ? -1 : rates[0].AsDouble();
  }

  bool InTransaction() {
    auto& sqlite = dynamic_cast<TSqliteDatabase&>(*context.session);
    return sqlite3_get_autocommit(sqlite.Connection().Handle()) == 0;
  }

  // A rate of card 1 from the day before the late start, written by the
  // sqlite3 program, a writer of its own.
  void AddLateRate(int32_t id, double rate) const {
    demo.Sqlite3Write("INSERT INTO CRT (CRT_ID, CRT_CRD_ID1, CRT_START, CRT_RATE1, CRT_RATE2, "
                      "CRT_CUR_CODE1, CRT_CUR_CODE2) VALUES (" +
                      std::to_string(id) + ", 1, " + std::to_string(kLateStart - id) + ", " +
                      std::to_string(rate) + ", 1, 'EUR', 'EUR');");
  }

  demo_test::DemoFile demo{"calc_field_snapshot"};
  sql::testing::ScopedDataLayerSettings settings{demo_test::DemoDataLayerSettings(demo)};
  std::shared_ptr<TServerDatabase> database;
  TDispatcher dispatcher{DefaultServantRegistry(), protocol::WireSettings{}};
  ClientContext context;
  int32_t handle = 0;
};

TEST_F(CalcFieldSnapshotTest, EachBatchReadsWhatWasCommittedBeforeIt) {
  const double before = LateRate();
  ASSERT_FALSE(InTransaction());
  AddLateRate(9002, 71.5);
  EXPECT_EQ(LateRate(), 71.5);
  AddLateRate(9001, 72.5);
  EXPECT_EQ(LateRate(), 72.5);
  EXPECT_NE(before, 71.5);
  EXPECT_FALSE(InTransaction());
}

// The second record's start is no date: the batch fails after the first
// record has read, and the read transaction ends with it.
TEST_F(CalcFieldSnapshotTest, ABatchThatFailsPartWayLeavesNoTransactionOpen) {
  std::string failure;
  const std::vector<Variant> rates =
      Rates({Variant::Date(kLateStart), Variant("no date"), Variant::Date(kLateStart)}, &failure);
  EXPECT_TRUE(rates.empty());
  EXPECT_FALSE(failure.empty());
  EXPECT_FALSE(InTransaction());
  // A snapshot left behind would hide this commit from the next batch.
  AddLateRate(9001, 73.25);
  EXPECT_EQ(LateRate(), 73.25);
}

TEST_F(CalcFieldSnapshotTest, ABatchInTheSessionsTransactionReadsItsUncommittedRows) {
  database::TQ3Database& session = *context.session;
  const double before = LateRate();
  {
    const database::CurrentSessionScope current = database::MakeCurrent(session);
    session.StartTransaction(true);
  }
  // The dispatcher rolls back a batch transaction left open at the end of a
  // message; the session's transaction is not marked as one, so that it
  // outlives the evaluation's message here.
  session.Execute(
      "INSERT INTO CRT (CRT_ID, CRT_CRD_ID1, CRT_START, CRT_RATE1, CRT_RATE2, CRT_CUR_CODE1, "
      "CRT_CUR_CODE2) VALUES (9001, 1, 59999, 74.75, 1, 'EUR', 'EUR')");
  const std::vector<Variant> rates =
      Rates({Variant::Date(kLateStart), Variant::Date(kLateStart - 2)});
  ASSERT_EQ(rates.size(), 2u);
  EXPECT_EQ(rates[0].AsDouble(), 74.75);
  EXPECT_EQ(rates[1].IsNull() ? -1 : rates[1].AsDouble(), before);
  // The evaluation neither ended the transaction nor committed its row.
  EXPECT_TRUE(InTransaction());
  EXPECT_EQ(demo.Query("SELECT COUNT(*) FROM CRT WHERE CRT_ID = 9001;"), "0");
  {
    const database::CurrentSessionScope current = database::MakeCurrent(session);
    session.Rollback();
  }
  EXPECT_EQ(LateRate(), before);
}

}  // namespace
}  // namespace kov::appserver
