// Calculated fields evaluated on the server for a record being edited, over
// the data path in-process and over TCP: the results equal what the
// sqlite3 program computes from the stored rows with the edited values put
// in; a run whose driving values did not change sends nothing, a changed
// value or a transaction boundary sends one request; a calculated field
// reads only the rows the user may read; names the table does not have are
// refused and values are bound, never spliced.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "../hostile/hostile_fixture.h"
#include "appclient/data/calc_field_eval.h"
#include "core/stream/value_encoding.h"
#include "core/text/ascii_case.h"
#include "core/variant/variant.h"
#include "protocol/remote_classes.h"
#include "schema/fields/function_field.h"
#include "schema/tables/table_info.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/restoring_fixture.h"

namespace kov::appserver::datapath_test {
namespace {

using appclient::TEditRecordCalcFieldEval;
using core::Variant;

// A booking's driving values as stored, with edits put over them.
struct Booking {
  int32_t id = 0;
  int32_t res = 0;
  double start = 0, end = 0, loading = 0;
  int32_t time = 0;

  Variant Value(const std::string& field) const {
    if (field == "BKG_ID") return Variant(id);
    if (field == "BKG_RES_ID") return Variant(res);
    if (field == "BKG_START") return Variant::Date(start);
    if (field == "BKG_END") return Variant::Date(end);
    if (field == "BKG_LOADING") return Variant(loading);
    if (field == "BKG_TIME") return Variant(time);
    return Variant::Null();
  }
};

// A result as the sqlite3 lines below print it: null as NULL, a text as
// it is, a number with four decimals.
std::string ShownResult(const Variant& value) {
  if (value.IsNull()) return "NULL";
  if (value.IsString()) return value.AsString();
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value.AsDouble());
  return text;
}

// A record's results so, "|" between them.
std::string ShownResults(const std::vector<Variant>& results) {
  std::string line;
  for (const Variant& value : results) line += (line.empty() ? "" : "|") + ShownResult(value);
  return line;
}

// The evaluations only read: the tests share a server.
// Keeps each request an evaluator makes, answering it with nulls.
class TTakingSource : public appclient::ICalcFieldEvalSource {
 public:
  bool Answer(const appclient::RCalcFieldRequest& r, std::vector<Variant>& results) override {
    taken.push_back(r);
    results.assign(r.Fields.size(), Variant::Null());
    return true;
  }
  std::vector<appclient::RCalcFieldRequest> taken;
};

// A record evaluated with a prefetch as the source: whether it went to the
// server beside.
struct TPrefetchCase {
  const char* name;
  Booking booking;
  bool toTheServer;
};

class CalcFieldEvalTest : public SuiteServerDataPathTest {
 protected:
  // Each case's record evaluated by the renewed evaluator with the
  // prefetch as its source: asked of the server only where the case says,
  // and with the results the stored rows give.
  void ExpectPrefetchAnswers(TEditRecordCalcFieldEval& eval,
                             appclient::TCalcFieldPrefetch& prefetch,
                             const std::vector<TPrefetchCase>& cases) const {
    for (const TPrefetchCase& c : cases) {
      SCOPED_TRACE(c.name);
      const int64_t before = gMessagesThisThread;
      eval.Renew(&prefetch);
      const std::string result = Evaluate(eval, c.booking);
      eval.EndRecord();
      EXPECT_EQ(gMessagesThisThread - before > 0, c.toTheServer);
      EXPECT_EQ(result, Expected(c.booking));
    }
  }

  // The booking as the sqlite3 program reads it.
  Booking Stored(int32_t id) const {
    std::istringstream row(server_->Sqlite3(
        "SELECT BKG_RES_ID, BKG_START, BKG_END, BKG_LOADING, BKG_TIME FROM BKG WHERE BKG_ID = " +
        std::to_string(id) + ";"));
    Booking b{id};
    char bar = 0;
    row >> b.res >> bar >> b.start >> bar >> b.end >> bar >> b.loading >> bar >> b.time;
    return b;
  }

  // What the sqlite3 program makes of the two calculated fields for the
  // booking, reading only the bookings of `onlyResource` when given (the
  // rows a user's row security lets it read).
  std::string Expected(const Booking& b, const std::string& onlyResource = "") const {
    const std::string s = std::to_string(b.start), e = std::to_string(b.end);
    const std::string res = std::to_string(b.res), id = std::to_string(b.id);
    const std::string others =
        "SELECT SUM(B2.BKG_LOADING) FROM BKG B2 WHERE B2.BKG_RES_ID = " + res +
        " AND B2.BKG_ID <> " + id + " AND B2.BKG_STATUS = 'P' AND B2.BKG_START < " + e +
        " AND B2.BKG_END > " + s +
        (onlyResource.empty() ? "" : " AND B2.BKG_RES_ID = " + onlyResource);
    const std::string minutes =
        "SELECT SUM(DGD_WORK_MINUTES) FROM DGD JOIN RSD ON RSD_DGP_ID = DGD_DGP_ID WHERE "
        "RSD_RES_ID = " + res + " AND RSD_START <= DGD_DATE AND (RSD_END IS NULL OR RSD_END > "
        "DGD_DATE) AND DGD_DATE >= CAST(" + s + " AS INTEGER) AND DGD_DATE < " + e;
    return server_->Sqlite3(
        "SELECT printf('%.4f|%.4f', " + std::to_string(b.loading) + " + COALESCE((" + others +
        "), 0), COALESCE(ROUND(100.0 * " + std::to_string(b.time) + " / NULLIF((" + minutes +
        "), 0), 2), " + std::to_string(b.loading) + "));");
  }

  // Runs the evaluator for the booking and answers both results as the
  // sqlite3 line above prints them.
  static std::string Evaluate(TEditRecordCalcFieldEval& eval, const Booking& b) {
    eval.RunEvaluations(b.id, [&](const std::string& field, int32_t) { return b.Value(field); });
    char text[64];
    std::snprintf(text, sizeof text, "%.4f|%.4f", eval.getDoubleValue("IntEvMultiCnflct"),
                  eval.getDoubleValue("bkgtrueloading"));
    return text;
  }
};

TEST_P(CalcFieldEvalTest, ResultsEqualWhatTheStoredRowsGiveWithTheEditedValues) {
  auto session = LogOn("Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  TEditRecordCalcFieldEval eval(*session, "BKG", {"IntEvMultiCnflct", "BKGTrueLoading"});
  ASSERT_EQ(eval.GetCFCount(), 2);
  const auto edited = [&](int32_t id, auto edit) {
    Booking b = id > 0 ? Stored(id) : Booking{id, 3, 46330.375, 46340.7291666665, 100, 2000};
    edit(b);
    return b;
  };
  const std::vector<std::pair<std::string, Booking>> cases = {
      {"as stored", edited(9, [](Booking&) {})},
      {"another loading", edited(9, [](Booking& b) { b.loading = 40; })},
      {"another resource", edited(9, [](Booking& b) { b.res = 3; })},
      {"moved and shortened", edited(18, [](Booking& b) {
         b.start = 46330.375;
         b.end = 46337.7291666665;
         b.time = 1234;
       })},
      {"a new booking", edited(-1, [](Booking& b) { b.loading = 25; })},
  };
  for (const auto& [name, booking] : cases) EXPECT_EQ(Evaluate(eval, booking), Expected(booking)) << name;
}

TEST_P(CalcFieldEvalTest, OnlyChangedDrivingValuesOrATransactionBoundarySendARequest) {
  auto session = LogOn("Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  TEditRecordCalcFieldEval eval(*session, "BKG", {"IntEvMultiCnflct", "BKGTrueLoading"});
  Booking b = Stored(9);
  const auto requests = [&](const Booking& booking) {
    const int64_t before = gMessagesThisThread;
    const std::string result = Evaluate(eval, booking);
    EXPECT_EQ(result, Expected(booking));
    return gMessagesThisThread - before;
  };
  EXPECT_EQ(requests(b), 1);
  EXPECT_EQ(requests(b), 0);
  // Another record with the same driving values reuses the results too.
  Booking same = b;
  same.id = 10;
  const int64_t before = gMessagesThisThread;
  eval.RunEvaluations(same.id, [&](const std::string& field, int32_t) { return b.Value(field); });
  EXPECT_EQ(gMessagesThisThread - before, 0);
  b.time = 2000;
  EXPECT_EQ(requests(b), 1);
  EXPECT_EQ(requests(b), 0);
  b.loading = 60;
  b.res = 3;
  EXPECT_EQ(requests(b), 1);
  // A transaction started and ended after the results were read makes them
  // stale.
  session->StartTransaction(false);
  session->Rollback();
  EXPECT_EQ(requests(b), 1);
  EXPECT_EQ(requests(b), 0);
}

TEST_P(CalcFieldEvalTest, ACalculatedFieldReadsOnlyTheRowsTheUserMayRead) {
  // jsmith reads only the bookings of its own resource (2); booking 9 is
  // one of them, moved here onto resource 3, whose bookings it cannot read.
  Booking moved = Stored(9);
  moved.res = 3;
  const std::vector<std::tuple<std::string, std::string, std::string>> users = {
      {"Administrator", kAdminPassword, ""}, {"jsmith", kUserPassword, "2"}};
  for (const auto& [user, password, only] : users) {
    auto session = LogOn(user, password);
    auto current = database::MakeCurrent(*session);
    TEditRecordCalcFieldEval eval(*session, "BKG", {"IntEvMultiCnflct", "BKGTrueLoading"});
    EXPECT_EQ(Evaluate(eval, moved), Expected(moved, only)) << user;
  }
  EXPECT_NE(Expected(moved, ""), Expected(moved, "2"));
}

TEST_P(CalcFieldEvalTest, UnknownNamesAreRefusedByTheClientAndTheServer) {
  auto session = LogOn("jsmith", kUserPassword);
  auto current = database::MakeCurrent(*session);
  try {
    TEditRecordCalcFieldEval eval(*session, "BKG", {"BKG_LOADING"});
    ADD_FAILURE() << "a stored field was registered";
  } catch (const appclient::ECalcFieldEval& e) {
    EXPECT_STREQ(e.what(),
                 "Field BKG_LOADING not recognised so can not be added to list of evaluatable "
                 "fields");
  }
  TEditRecordCalcFieldEval eval(*session, "BKG", {"IntEvMultiCnflct"});
  try {
    eval.GetValue("Nothing");
    ADD_FAILURE() << "an unregistered field was read";
  } catch (const appclient::ECalcFieldEval& e) {
    EXPECT_STREQ(e.what(), "Couldn't find cached result for Nothing (TEditRecordCalcFieldEval)");
  }

  // Requests a hostile client writes itself: the table, one driving value
  // and the fields to evaluate.
  struct Case {
    std::string table, drivingField;
    Variant value;
    std::string field, expected;
  };
  const std::vector<Case> cases = {
      {"BKG", "BKG_RES_ID) OR (1=1", Variant(3), "IntEvMultiCnflct", "is not a stored field"},
      {"BKG", "PotentialCNFLCT", Variant(1), "IntEvMultiCnflct", "is not a stored field"},
      {"BKG", "BKG_RES_ID", Variant(3), "IntEvMultiCnflct, (SELECT 1)",
       "is not a calculated field"},
      {"BKG", "BKG_RES_ID", Variant(3), "BKG_LOADING", "is not a calculated field"},
      {"PWH", "PWH_ID", Variant(1), "X", "Table PWH not found"},
      // A value is bound: text that would widen a spliced condition matches
      // no resource, so no other booking counts.
      {"BKG", "BKG_RES_ID", Variant("2 OR 1=1"), "IntEvMultiCnflct", "result 100"},
  };
  hostile::RawObject raw(static_cast<appclient::Tq3DistDatabase&>(*session)
                             .Connection()
                             .ConnectionCommunicator(),
                         "TEditRecordCalcFieldEval");
  const Booking b = Stored(9);
  for (const Case& c : cases) {
    std::string outcome;
    try {
      raw.Call(
          0,
          [&](protocol::TCommandStream& s) {
            core::writeIntToStream(b.id, s);
            core::writeStringToStream(c.table, s);
            core::writeIntToStream(5, s);
            core::writeStringToStream(c.drivingField, s);
            core::writeVariantToStream(c.value, s);
            for (const char* field : {"BKG_LOADING", "BKG_START", "BKG_END", "BKG_ID"}) {
              core::writeStringToStream(field, s);
              core::writeVariantToStream(b.Value(field), s);
            }
            core::writeIntToStream(1, s);
            core::writeStringToStream(c.field, s);
          },
          [&](protocol::TCommandStream& reply) {
            core::ReadIntFromStream(reply);
            outcome = "result " + core::ReadVariantFromStream(reply).AsString();
          });
    } catch (const std::exception& e) {
      outcome = e.what();
    }
    EXPECT_NE(outcome.find(c.expected), std::string::npos) << c.drivingField << ": " << outcome;
  }
}

// Sets the result count of every reply to the count plus `delta`.
ReplyTamperer MiscountedReplies(int32_t delta) {
  return ReplyTamperer([delta](protocol::TCommandStream& reply) {
    if (reply.CompressionMechanism() != 0 || reply.MessageSize() < protocol::CommandHeaderSize + 4)
      return;
    uint8_t* count = reply.Message() + protocol::CommandHeaderSize;
    int32_t value = 0;
    std::memcpy(&value, count, sizeof value);
    value += delta;
    std::memcpy(count, &value, sizeof value);
  });
}

TEST_P(CalcFieldEvalTest, AFailedEvaluationLeavesNoResultsAndTheNextRunSendsAgain) {
  auto session = LogOn("Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  TEditRecordCalcFieldEval eval(*session, "BKG", {"IntEvMultiCnflct", "BKGTrueLoading"});
  Booking b = Stored(9);
  ASSERT_EQ(Evaluate(eval, b), Expected(b));
  const auto run = [&] {
    eval.RunEvaluations(b.id, [&](const std::string& field, int32_t) { return b.Value(field); });
  };
  for (const int32_t delta : {-1, 1}) {
    b.loading += 10;
    try {
      const ReplyTamperer tamperer = MiscountedReplies(delta);
      run();
      ADD_FAILURE() << "a reply with " << delta << " results too many was taken";
    } catch (const appclient::ECalcFieldEval& e) {
      EXPECT_EQ(std::string(e.what()),
                "Error while evaluating a calculated field: the server answered " +
                    std::to_string(2 + delta) + " results for 2 fields");
    }
    // Neither the earlier results nor half of the failed ones are kept.
    EXPECT_TRUE(eval.GetValue("IntEvMultiCnflct").IsNull()) << delta;
    EXPECT_TRUE(eval.GetValue("BKGTrueLoading").IsNull()) << delta;
    const int64_t before = gMessagesThisThread;
    EXPECT_EQ(Evaluate(eval, b), Expected(b)) << delta;
    EXPECT_EQ(gMessagesThisThread - before, 1) << delta;
  }
}

TEST_P(CalcFieldEvalTest, AFieldThatReadsParametersIsRefusedAndStaysUnevaluated) {
  auto session = LogOn("Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  // CanBookTime reads #PARAM1 and #PARAM2 (a job and minutes), which a request cannot carry.
  TEditRecordCalcFieldEval eval(*session, "BKG", {"IntEvMultiCnflct", "CanBookTime"});
  const Booking b = Stored(9);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int64_t before = gMessagesThisThread;
    try {
      eval.RunEvaluations(b.id, [&](const std::string& field, int32_t) { return b.Value(field); });
      ADD_FAILURE() << "a field with parameters was evaluated without them";
    } catch (const appclient::ECalcFieldEval& e) {
      EXPECT_NE(std::string(e.what()).find("Error while evaluating a calculated field"),
                std::string::npos);
      EXPECT_NE(std::string(e.what()).find(
                    "Field CanBookTime of table BKG takes parameters, which an evaluation "
                    "does not pass"),
                std::string::npos)
          << e.what();
    }
    EXPECT_EQ(gMessagesThisThread - before, 1) << attempt;
    EXPECT_TRUE(eval.GetValue("CanBookTime").IsNull());
    EXPECT_TRUE(eval.GetValue("IntEvMultiCnflct").IsNull());
  }
}

TEST_P(CalcFieldEvalTest, ARequestNamesEachOfTheTablesCalculatedFieldsAtMostOnce) {
  auto session = LogOn("jsmith", kUserPassword);
  auto current = database::MakeCurrent(*session);
  const int32_t known = session->GetSchemaTableInfo("BKG")->FunctionFieldsList().Count();
  ASSERT_GT(known, 2);
  hostile::RawObject raw(static_cast<appclient::Tq3DistDatabase&>(*session)
                             .Connection()
                             .ConnectionCommunicator(),
                         "TEditRecordCalcFieldEval");
  struct Case {
    std::string name;
    std::vector<std::string> fields;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a name twice", {"IntEvMultiCnflct", "BKGTrueLoading", "intevmulticnflct"},
       "Field intevmulticnflct is asked for more than once"},
      {"more names than calculated fields",
       std::vector<std::string>(static_cast<size_t>(known) + 1, "IntEvMultiCnflct"),
       "An evaluation asks for " + std::to_string(known + 1) +
           " calculated fields; table BKG has " + std::to_string(known)},
      {"each once", {"IntEvMultiCnflct", "BKGTrueLoading"}, "2 results"},
  };
  const Booking b = Stored(9);
  for (const Case& c : cases) {
    std::string outcome;
    try {
      raw.Call(
          0,
          [&](protocol::TCommandStream& s) {
            core::writeIntToStream(b.id, s);
            core::writeStringToStream("BKG", s);
            core::writeIntToStream(1, s);
            core::writeStringToStream("BKG_LOADING", s);
            core::writeVariantToStream(b.Value("BKG_LOADING"), s);
            core::writeIntToStream(static_cast<int32_t>(c.fields.size()), s);
            for (const std::string& field : c.fields) core::writeStringToStream(field, s);
          },
          [&](protocol::TCommandStream& reply) {
            outcome = std::to_string(core::ReadIntFromStream(reply)) + " results";
          });
    } catch (const std::exception& e) {
      outcome = e.what();
    }
    EXPECT_NE(outcome.find(c.expected), std::string::npos) << c.name << ": " << outcome;
  }
}

TEST_P(CalcFieldEvalTest, AReadOfTheEditedValuesThatFailsLeavesNoStaleResults) {
  auto session = LogOn("Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  TEditRecordCalcFieldEval eval(*session, "BKG", {"IntEvMultiCnflct", "BKGTrueLoading"});
  Booking b = Stored(9);
  ASSERT_EQ(Evaluate(eval, b), Expected(b));
  b.loading += 37;
  b.time += 500;
  // The edited record cannot give one of its values (a value the user
  // typed that does not convert, say) part way through the run.
  try {
    eval.RunEvaluations(b.id, [&](const std::string& field, int32_t) {
      if (field == "BKG_TIME") throw std::runtime_error("no time");
      return b.Value(field);
    });
    ADD_FAILURE() << "the failing read was not raised";
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(Evaluate(eval, b), Expected(b));
}

// Many records in one batch (command 1) get what each gets alone (command
// 0): every calculated field of BKG that takes no parameters and that the
// user may read, over stored and new records whose edited values include
// nulls, weekend and holiday dates and other resources' bookings, as
// jsmith (who reads his own resource's bookings only) and Administrator.
TEST_P(CalcFieldEvalTest, ABatchGivesEachRecordWhatItsOwnEvaluationGives) {
  for (const auto& [user, password] : std::vector<std::pair<std::string, std::string>>{
           {"jsmith", kUserPassword}, {"Administrator", kAdminPassword}}) {
    auto session = LogOn(user, password);
    auto current = database::MakeCurrent(*session);
    schema::TTableInfo& table = *session->GetSchemaTableInfo("BKG");
    std::vector<std::string> fields;
    std::vector<std::string> driving;
    for (int32_t i = 0; i < table.FunctionFieldsList().Count(); ++i) {
      auto* field = table.GetFunctionFieldInfo(table.FunctionFieldsList()[i]->FieldName());
      if (field == nullptr || field->HasParameters() ||
          !field->GetFieldUserSecurity().Contains(core::scRead))
        continue;
      fields.push_back(field->FieldName());
      const core::TStringList& reads = field->DrivingFields();
      for (int32_t j = 0; j < reads.Count(); ++j)
        if (std::find(driving.begin(), driving.end(), reads[j]) == driving.end())
          driving.push_back(reads[j]);
    }
    ASSERT_GT(fields.size(), 20u) << user;
    ASSERT_GT(driving.size(), 5u) << user;
    // Record i: a stored booking (of any resource) or a new one, its dates
    // walking over weekends and the demonstration diary's holidays, a
    // value left null now and then.
    const std::vector<int32_t> stored = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 18, 20};
    const auto value = [&](const std::string& field, int32_t i) -> Variant {
      const double start = 46340 + i * 0.75;
      if (i % 7 == 3) return Variant::Null();
      if (field == "BKG_RES_ID") return Variant(1 + i % 8);
      if (field == "BKG_START") return Variant::Date(start);
      if (field == "BKG_END") return Variant::Date(start + (i % 4) + 0.35);
      if (field == "BKG_LOADING") return i % 5 == 0 ? Variant::Null() : Variant(25.0 * (i % 6));
      if (field == "BKG_TIME") return Variant(60 * (i % 9));
      if (field == "BKG_ID") return Variant(i % 2 == 0 ? stored[i % stored.size()] : -1);
      return (i + static_cast<int32_t>(field.size())) % 3 == 0 ? Variant::Null() : Variant(i % 3);
    };
    const int32_t count = 90;
    std::vector<appclient::RBatchEvalRecord> records;
    for (int32_t i = 0; i < count; ++i) {
      appclient::RBatchEvalRecord& record = records.emplace_back();
      record.ID = i % 2 == 0 ? stored[static_cast<size_t>(i) % stored.size()] : -1;
      for (const std::string& field : driving) record.Values.push_back(value(field, i));
    }
    appclient::TCalcFieldBatchEval batch("BKG");
    batch.Evaluate(fields, driving, {records.front()});
    // Made on the server by the first request, the batch evaluator then
    // sends one request for all the records.
    const int64_t before = gMessagesThisThread;
    const std::vector<std::vector<Variant>> results = batch.Evaluate(fields, driving, records);
    EXPECT_EQ(gMessagesThisThread - before, 1) << user;
    ASSERT_EQ(results.size(), records.size()) << user;
    int32_t differing = 0;
    for (int32_t i = 0; i < count; ++i) {
      TEditRecordCalcFieldEval single(*session, "BKG", fields);
      single.RunEvaluations(records[static_cast<size_t>(i)].ID,
                            [&](const std::string& field, int32_t) { return value(field, i); });
      ASSERT_EQ(results[static_cast<size_t>(i)].size(), fields.size());
      for (size_t f = 0; f < fields.size(); ++f) {
        const Variant alone = single.GetValue(fields[f]);
        const Variant& together = results[static_cast<size_t>(i)][f];
        if (!together.SameAs(alone) && ++differing < 5)
          ADD_FAILURE() << user << " record " << i << " " << fields[f] << ": "
                        << core::VarToStr(together) << " against " << core::VarToStr(alone);
      }
    }
    EXPECT_EQ(differing, 0) << user;
  }
}

// Fields that read the stored record's own columns beside a driving value
// (the status, lock, fixed time and type of a stored booking, its rate
// with the edited minutes): each record, stored or new, gets what the
// sqlite3 program computes from its stored row, record after record of one
// request, so the row standing for the record carries every column a field
// names and each record's own values.
TEST_P(CalcFieldEvalTest, FieldsReadTheStoredColumnsTheyNameBesideTheDrivingValues) {
  auto session = LogOn("Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  const std::vector<std::string> fields = {"IsAutoFittable", "FitPriority", "BkgRevBkgCurrency"};
  const std::vector<std::string> driving = {"BKG_TIME"};
  // Provisional and confirmed bookings of either type, requests and a
  // new booking.
  const std::vector<int32_t> ids = {1, 7, 67, 68, 9, -1, 12, 69, 8};
  std::vector<appclient::RBatchEvalRecord> records;
  for (size_t i = 0; i < ids.size(); ++i) {
    const auto minutes = static_cast<int32_t>(45 * i);
    records.push_back({ids[i], {i % 4 == 3 ? Variant::Null() : Variant(minutes)}});
  }
  appclient::TCalcFieldBatchEval batch("BKG");
  const std::vector<std::vector<Variant>> results = batch.Evaluate(fields, driving, records);
  ASSERT_EQ(results.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const std::string got = ShownResults(results[i]);
    const std::string time =
        records[i].Values[0].IsNull() ? "NULL" : std::to_string(records[i].Values[0].AsInteger());
    const std::string cost = "(" + time + " / 60.0 * BKG_RATE1)";
    const std::string expected = server_->Sqlite3(
        "SELECT CASE WHEN BKG_STATUS <> 'P' OR BKG_LOCKED = 'Y' THEN 'N' WHEN BKG_FIXEDTIME = 1 "
        "THEN 'P' ELSE 'Y' END || '|' || printf('%.4f', CASE WHEN BKG_BTY_ID = 2 THEN 1 ELSE 2 "
        "END) || '|' || CASE WHEN " + cost + " IS NULL THEN 'NULL' ELSE printf('%.4f', " + cost +
        ") END FROM (SELECT 1) LEFT JOIN BKG ON BKG_ID = " + std::to_string(records[i].ID) + ";");
    EXPECT_EQ(got, expected) << "record " << records[i].ID << " of " << time << " minutes";
  }
}

// The session keeps an evaluation's statement for the next request of the
// same table, driving fields and fields: requests that name them in another
// order or case get their results in their own order, each record its
// own values, as a first request of that shape gets them.
TEST_P(CalcFieldEvalTest, RequestsOfTheSameFieldsInAnotherOrderGetTheirOwnResults) {
  auto session = LogOn("Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  const Booking stored = Stored(9);
  const Booking moved{-1, 3, 46330.375, 46340.7291666665, 50, 2000};
  const std::vector<Booking> bookings = {stored, moved, stored};
  // The two diary fields as the sqlite3 program computes them from the
  // diary rows: "minutes|loading".
  const auto expected = [&](const Booking& b) {
    const std::string sum =
        "(SELECT SUM(DGD_WORK_MINUTES) FROM DGD JOIN RSD ON RSD_DGP_ID = DGD_DGP_ID WHERE "
        "RSD_RES_ID = " + std::to_string(b.res) + " AND RSD_START <= DGD_DATE AND (RSD_END IS "
        "NULL OR RSD_END > DGD_DATE) AND DGD_DATE >= CAST(" + std::to_string(b.start) +
        " AS INTEGER) AND DGD_DATE < " + std::to_string(b.end) + ")";
    std::string out = server_->Sqlite3(
        "SELECT printf('%d|%.4f', COALESCE(CAST(ROUND(" + std::to_string(b.loading) + " * " + sum +
        " / 100.0) AS INTEGER), " + std::to_string(b.time) + "), COALESCE(ROUND(100.0 * " +
        std::to_string(b.time) + " / NULLIF(" + sum + ", 0), 2), " + std::to_string(b.loading) +
        "));");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  };
  struct Shape {
    std::vector<std::string> fields, driving;
  };
  const std::vector<std::string> driving = {"BKG_RES_ID", "BKG_START", "BKG_END", "BKG_LOADING",
                                            "BKG_TIME"};
  const std::vector<Shape> shapes = {
      {{"BKGTrueTime", "BKGTrueLoading"}, driving},
      {{"BKGTrueLoading", "BKGTrueTime"}, driving},
      {{"BKGTrueTime", "BKGTrueLoading"}, {driving.rbegin(), driving.rend()}},
      {{"bkgtruetime", "BKGTRUELOADING"},
       {"bkg_res_id", "BKG_START", "BKG_END", "BKG_LOADING", "BKG_TIME"}}};
  for (int round = 0; round < 2; ++round) {
    for (size_t s = 0; s < shapes.size(); ++s) {
      const Shape& shape = shapes[s];
      // Each record's values as its driving fields' own names ask for them.
      std::vector<appclient::RBatchEvalRecord> batch;
      for (const Booking& b : bookings) {
        appclient::RBatchEvalRecord& record = batch.emplace_back();
        record.ID = b.id;
        for (const std::string& name : shape.driving)
          record.Values.push_back(b.Value(core::UpperAscii(name)));
      }
      appclient::TCalcFieldBatchEval evaluation("BKG");
      const std::vector<std::vector<Variant>> results =
          evaluation.Evaluate(shape.fields, shape.driving, batch);
      ASSERT_EQ(results.size(), batch.size());
      const size_t time = core::SameText(shape.fields[0], "BKGTrueTime") ? 0 : 1;
      for (size_t r = 0; r < results.size(); ++r) {
        ASSERT_EQ(results[r].size(), 2u);
        char text[64];
        std::snprintf(text, sizeof text, "%d|%.4f", results[r][time].AsInteger(),
                      results[r][1 - time].AsDouble());
        EXPECT_EQ(text, expected(bookings[r]))
            << "round " << round << " shape " << s << " record " << r;
      }
    }
  }
}

// A server that answers command 1 as unknown (one older than it) is asked
// record by record with command 0, and the portal gives the same results;
// it asks so from then on. The man in the middle renames command 1 to 7.
TEST_P(CalcFieldEvalTest, AServerWithoutTheBatchCommandIsAskedRecordByRecord) {
  auto session = LogOn("Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  const std::vector<std::string> fields = {"IntEvMultiCnflct", "BKGTrueLoading"};
  const std::vector<std::string> driving = {"BKG_RES_ID", "BKG_START", "BKG_END", "BKG_LOADING",
                                            "BKG_TIME"};
  std::vector<appclient::RBatchEvalRecord> records;
  for (const int32_t id : {9, 18, -1}) {
    Booking b = id > 0 ? Stored(id) : Booking{id, 3, 46330.375, 46340.7291666665, 100, 2000};
    appclient::RBatchEvalRecord& record = records.emplace_back();
    record.ID = id;
    for (const std::string& field : driving) record.Values.push_back(b.Value(field));
  }
  appclient::TCalcFieldBatchEval knowing("BKG");
  const std::vector<std::vector<Variant>> expected = knowing.Evaluate(fields, driving, records);
  appclient::TCalcFieldBatchEval older("BKG");
  older.Evaluate(fields, driving, {records.front()});
  int32_t renamed = 0;
  const RequestTamperer rename([&](protocol::TCommandStream& request) {
    if (request.CommandType() == protocol::ctObjectCommand &&
        request.CommandID() == protocol::cmdEvaluateCalcFieldsBatch) {
      request.SetCommandID(7);
      ++renamed;
    }
  });
  for (int round = 0; round < 2; ++round) {
    const int64_t before = gMessagesThisThread;
    const std::vector<std::vector<Variant>> results = older.Evaluate(fields, driving, records);
    ASSERT_EQ(results.size(), expected.size());
    for (size_t i = 0; i < results.size(); ++i)
      for (size_t f = 0; f < fields.size(); ++f)
        EXPECT_TRUE(results[i][f].SameAs(expected[i][f])) << round << " " << i << " " << f;
    EXPECT_EQ(gMessagesThisThread - before, round == 0 ? 4 : 3) << round;
  }
  EXPECT_EQ(renamed, 1);
}

// A batch that a hostile client writes itself: refused with the single
// evaluation's words, or, for values of another type than their column's,
// answered as the single evaluation answers them (bound, never spliced).
TEST_P(CalcFieldEvalTest, ABatchTheServerCannotTakeIsRefused) {
  auto session = LogOn("jsmith", kUserPassword);
  auto current = database::MakeCurrent(*session);
  hostile::RawObject raw(static_cast<appclient::Tq3DistDatabase&>(*session)
                             .Connection()
                             .ConnectionCommunicator(),
                         "TEditRecordCalcFieldEval");
  struct Record {
    int32_t id;
    std::vector<Variant> values;
  };
  struct Case {
    std::string name, table;
    std::vector<std::string> driving, fields;
    std::vector<Record> records;
    int32_t claimedCount;  // -1: the records' own count
    std::string expected;
  };
  const std::vector<Record> one = {{9, {Variant(3)}}};
  const std::vector<Case> cases = {
      {"a huge count", "BKG", {"BKG_RES_ID"}, {"IntEvMultiCnflct"}, one, 0x7FFFFFFF,
       "A count of 2147483647 evaluated record does not fit the message"},
      {"more records than a request may carry", "BKG", {"BKG_RES_ID"}, {"IntEvMultiCnflct"},
       std::vector<Record>(1001, Record{9, {Variant(3)}}), -1,
       "A batch evaluation of 1001 records passes the most one request may carry, 1000"},
      {"a record with more values than driving fields", "BKG", {"BKG_RES_ID"},
       {"IntEvMultiCnflct"}, {{9, {Variant(3)}}, {9, {Variant(3), Variant(4)}}}, -1,
       "Record 2 of the evaluation carries 2 values for 1 driving fields"},
      {"a record with fewer", "BKG", {"BKG_RES_ID", "BKG_LOADING"}, {"IntEvMultiCnflct"},
       {{9, {Variant(3)}}}, -1, "Record 1 of the evaluation carries 1 values for 2 driving fields"},
      {"a driving field that is no stored field", "BKG", {"BKG_RES_ID) OR (1=1"},
       {"IntEvMultiCnflct"}, one, -1, "is not a stored field of table BKG"},
      {"a stored field asked as calculated", "BKG", {"BKG_RES_ID"}, {"BKG_LOADING"}, one, -1,
       "Field BKG_LOADING is not a calculated field of table BKG"},
      {"a field with parameters", "BKG", {"BKG_RES_ID"}, {"CanBookTime"}, one, -1,
       "Field CanBookTime of table BKG takes parameters"},
      {"a field twice", "BKG", {"BKG_RES_ID"}, {"BKGTrueLoading", "bkgtrueloading"}, one, -1,
       "is asked for more than once"},
      {"a table not in the user's schema", "PWH", {"PWH_ID"}, {"X"}, {{1, {Variant(1)}}}, -1,
       "Table PWH not found"},
      // Booking 9 is jsmith's resource's; on resource "2 OR 1=1" (text) no
      // other booking counts, as alone.
      {"text for a number", "BKG", {"BKG_RES_ID", "BKG_LOADING"}, {"IntEvMultiCnflct"},
       {{9, {Variant("2 OR 1=1"), Variant(100.0)}}}, -1, "results 100"},
      {"no records", "BKG", {"BKG_RES_ID"}, {"IntEvMultiCnflct"}, {}, -1, "0 records of 1"},
  };
  for (const Case& c : cases) {
    std::string outcome;
    try {
      raw.Call(
          protocol::cmdEvaluateCalcFieldsBatch,
          [&](protocol::TCommandStream& s) {
            core::writeStringToStream(c.table, s);
            core::writeIntToStream(static_cast<int32_t>(c.driving.size()), s);
            for (const std::string& name : c.driving) core::writeStringToStream(name, s);
            core::writeIntToStream(static_cast<int32_t>(c.fields.size()), s);
            for (const std::string& name : c.fields) core::writeStringToStream(name, s);
            core::writeIntToStream(
                c.claimedCount >= 0 ? c.claimedCount : static_cast<int32_t>(c.records.size()), s);
            for (const Record& record : c.records) {
              core::writeIntToStream(record.id, s);
              core::writeIntToStream(static_cast<int32_t>(record.values.size()), s);
              for (const Variant& v : record.values) core::writeVariantToStream(v, s);
            }
          },
          [&](protocol::TCommandStream& reply) {
            const int32_t records = core::ReadIntFromStream(reply);
            const int32_t fields = core::ReadIntFromStream(reply);
            outcome = std::to_string(records) + " records of " + std::to_string(fields);
            if (records > 0) outcome = "results " + core::ReadVariantFromStream(reply).AsString();
          });
    } catch (const std::exception& e) {
      outcome = e.what();
    }
    EXPECT_NE(outcome.find(c.expected), std::string::npos) << c.name << ": " << outcome;
  }
}
// A request as text: the table, the ID, the fields and each driving value
// with its type.
std::string RequestShown(const appclient::RCalcFieldRequest& r) {
  std::string text = r.Table + " " + std::to_string(r.ID) + ":";
  for (const std::string& field : r.Fields) text += " " + field;
  for (const appclient::RFieldValuePair& pair : r.DrivingValues)
    text += " " + pair.Field + "=" + std::to_string(pair.Value.VarType()) + ":" +
            core::VarToStr(pair.Value);
  return text;
}

// Keeps every request it is asked; answers those of records with an even
// ID (each result the ID and a half), and leaves the others to the server.
// The booking's true time and true loading both sum the diary minutes of
// its resource over its days, which the server computes once for the two:
// each user's batch over new and stored bookings, spans of no working day,
// part of a day, a day and many, answers what the sqlite3 program makes of
// each field's own sub-query.
TEST_P(CalcFieldEvalTest, TwoFieldsSummingTheSameDiaryMinutesGetWhatEachOwnSumGives) {
  const std::vector<double> spans = {0, 0.3, 1, 1.5, 2, 6, 9, 30, -1};
  std::vector<appclient::RBatchEvalRecord> records;
  std::string rows;
  for (int32_t i = 0; i < 72; ++i) {
    const double start = 46330 + i * 0.625;
    const double end = start + spans[i % spans.size()];
    const Variant res = i % 11 == 5 ? Variant::Null() : Variant(1 + i % 9);
    const Variant loading = i % 5 == 2 ? Variant::Null() : Variant(25.0 + i);
    const Variant time = i % 7 == 4 ? Variant::Null() : Variant(60 * (i % 9));
    records.push_back({i % 3 == 0 ? -1 : 1 + i % 40, {res, Variant::Date(start), Variant::Date(end),
                                                       loading, time}});
    const auto sql = [](const Variant& v) {
      return v.IsNull() ? std::string("NULL") : std::to_string(v.AsDouble());
    };
    rows += std::string(rows.empty() ? "" : ", ") + "(" + std::to_string(i) + ", " + sql(res) +
            ", " + std::to_string(start) + ", " + std::to_string(end) + ", " + sql(loading) +
            ", " + sql(time) + ")";
  }
  const std::string minutes =
      "(SELECT SUM(DGD_WORK_MINUTES) FROM DGD JOIN RSD ON RSD_DGP_ID = DGD_DGP_ID WHERE "
      "RSD_RES_ID = R.RES AND RSD_START <= DGD_DATE AND (RSD_END IS NULL OR RSD_END > DGD_DATE) "
      "AND DGD_DATE >= CAST(R.S AS INTEGER) AND DGD_DATE < R.E)";
  // As ShownResult shows a result (printf shows a null as 0).
  const auto shown = [](const std::string& value) {
    return "CASE WHEN (" + value + ") IS NULL THEN 'NULL' ELSE printf('%.4f', " + value + ") END";
  };
  const std::string trueTime =
      shown("COALESCE(CAST(ROUND(R.L * " + minutes + " / 100.0) AS INTEGER), R.T)");
  const std::string trueLoading =
      shown("COALESCE(ROUND(100.0 * R.T / NULLIF(" + minutes + ", 0), 2), R.L)");
  const std::string expected = server_->Sqlite3(
      "WITH R(I, RES, S, E, L, T) AS (VALUES " + rows + ") SELECT " + trueTime + " || '|' || " +
      trueLoading + " FROM R ORDER BY I;");
  for (const auto& [user, password] : std::vector<std::pair<std::string, std::string>>{
           {"jsmith", kUserPassword}, {"Administrator", kAdminPassword}}) {
    auto session = LogOn(user, password);
    auto current = database::MakeCurrent(*session);
    appclient::TCalcFieldBatchEval batch("BKG");
    const std::vector<std::vector<Variant>> results =
        batch.Evaluate({"BKGTrueTime", "BKGTrueLoading"},
                       {"BKG_RES_ID", "BKG_START", "BKG_END", "BKG_LOADING", "BKG_TIME"}, records);
    ASSERT_EQ(results.size(), records.size()) << user;
    std::string got;
    for (const std::vector<Variant>& record : results) got += ShownResults(record) + "\n";
    EXPECT_EQ(got, expected + "\n") << user;
    // The true time is a whole number of minutes.
    for (const std::vector<Variant>& record : results)
      if (!record[0].IsNull()) EXPECT_EQ(record[0].AsDouble(), std::trunc(record[0].AsDouble()));
  }
}

class TEvenIDSource : public appclient::ICalcFieldEvalSource {
 public:
  bool Answer(const appclient::RCalcFieldRequest& r, std::vector<Variant>& results) override {
    asked.push_back(RequestShown(r));
    if (r.ID % 2 != 0) return false;
    results.assign(r.Fields.size(), Variant(r.ID * 1.5));
    return true;
  }
  std::vector<std::string> asked;
};

// A writer of many records renews one evaluator for each record: each
// record must then see what a new evaluator gives it. Records whose
// driving values equal the last record's are sent again, a request the
// source does not answer goes to the server (its results those the stored
// rows give), a record without a source makes the remote object at once,
// and no remote object outlives its record.
TEST_P(CalcFieldEvalTest, ARenewedEvaluatorDoesForEachRecordWhatANewOneDoes) {
  auto session = LogOn("Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  const appclient::TCommunicator& comm = *static_cast<appclient::Tq3DistDatabase&>(*session)
                                              .Connection()
                                              .ConnectionCommunicator();
  const std::vector<std::string> fields = {"IntEvMultiCnflct", "BKGTrueLoading"};
  Booking moved = Stored(9);
  moved.id = 10;
  moved.loading = 40;
  Booking later = Stored(9);
  later.time += 300;
  struct Record {
    const char* name;
    Booking booking;
    bool withSource;
  };
  const std::vector<Record> records = {
      {"to the server", Stored(9), true},
      {"the same values again", Stored(9), true},
      {"answered by the source", Stored(18), true},
      {"another record answered", moved, true},
      {"without a source", Stored(9), false},
      {"changed, to the server", later, true},
      {"answered after the server", moved, true},
  };
  TEvenIDSource freshSource;
  TEvenIDSource renewedSource;
  const int32_t objects = comm.ObjectCount();
  TEditRecordCalcFieldEval renewed(*session, "BKG", &renewedSource);
  for (const std::string& field : fields) renewed.AddCFField(field);
  for (const Record& r : records) {
    SCOPED_TRACE(r.name);
    int64_t before = gMessagesThisThread;
    std::string fresh;
    {
      TEditRecordCalcFieldEval eval(*session, "BKG", r.withSource ? &freshSource : nullptr);
      for (const std::string& field : fields) eval.AddCFField(field);
      fresh = Evaluate(eval, r.booking);
    }
    const int64_t freshMessages = gMessagesThisThread - before;
    EXPECT_EQ(comm.ObjectCount(), objects);
    before = gMessagesThisThread;
    renewed.Renew(r.withSource ? &renewedSource : nullptr);
    EXPECT_THROW(renewed.ValueAt(0), appclient::ECalcFieldEval) << "a result before the run";
    const std::string again = Evaluate(renewed, r.booking);
    renewed.EndRecord();
    EXPECT_EQ(gMessagesThisThread - before, freshMessages);
    EXPECT_EQ(comm.ObjectCount(), objects);
    EXPECT_EQ(again, fresh);
    const bool answered = r.withSource && r.booking.id % 2 == 0;
    if (!answered) EXPECT_EQ(again, Expected(r.booking));
    // Each record is sent, by the source or the server, whatever the last
    // record's values.
    EXPECT_EQ(freshMessages > 0, !answered);
  }
  EXPECT_EQ(renewedSource.asked, freshSource.asked);
  EXPECT_EQ(freshSource.asked.size(), records.size() - 1);
}

// Results evaluated beforehand in a batch (TCalcFieldPrefetch) answer a
// renewed evaluator only for the record and driving values they were
// evaluated for: a record edited since is asked of the server, and gets
// what the stored rows give with its edited values.
TEST_P(CalcFieldEvalTest, APrefetchAnswersOnlyTheValuesItWasEvaluatedFor) {
  auto session = LogOn("Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  const std::vector<std::string> fields = {"IntEvMultiCnflct", "BKGTrueLoading"};
  const Booking planned = Stored(18);
  Booking edited = planned;
  edited.loading += 10;
  Booking otherRecord = planned;
  otherRecord.id = 20;
  // The request an evaluator makes for the planned record, taken by a
  // source that answers it with nulls.
  TTakingSource taking;
  TEditRecordCalcFieldEval eval(*session, "BKG", &taking);
  for (const std::string& field : fields) eval.AddCFField(field);
  for (const Booking& b : {planned, planned}) {
    eval.Renew(&taking);
    Evaluate(eval, b);
    eval.EndRecord();
  }
  ASSERT_EQ(taking.taken.size(), 2u);
  appclient::TCalcFieldPrefetch prefetch;
  for (const appclient::RCalcFieldRequest& r : taking.taken) prefetch.Add(r);
  prefetch.EvaluatePending();
  ExpectPrefetchAnswers(eval, prefetch,
                        {
                            {"edited since", edited, true},
                            {"another record, the same values", otherRecord, true},
                            {"as planned", planned, false},
                            {"as planned again", planned, false},
                            {"nothing left", planned, true},
                        });
  EXPECT_NE(Expected(edited), Expected(planned));
}

// A prefetch's batches one after another go to one object on the server,
// made with the first: each later batch is one message, and each record
// still gets what the stored rows give with its values.
TEST_P(CalcFieldEvalTest, APrefetchSendsEachLaterBatchAsOneMessage) {
  auto session = LogOn("Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  const std::vector<std::string> fields = {"IntEvMultiCnflct", "BKGTrueLoading"};
  TTakingSource taking;
  TEditRecordCalcFieldEval eval(*session, "BKG", &taking);
  for (const std::string& field : fields) eval.AddCFField(field);
  std::vector<Booking> bookings;
  for (const int32_t id : {18, 20, 9}) {
    bookings.push_back(Stored(id));
    bookings.back().loading += id;
    eval.Renew(&taking);
    Evaluate(eval, bookings.back());
    eval.EndRecord();
  }
  ASSERT_EQ(taking.taken.size(), bookings.size());
  appclient::TCalcFieldPrefetch prefetch;
  for (size_t i = 0; i < bookings.size(); ++i) {
    SCOPED_TRACE("batch " + std::to_string(i));
    prefetch.Add(taking.taken[i]);
    const int64_t before = gMessagesThisThread;
    prefetch.EvaluatePending();
    if (i > 0) EXPECT_EQ(gMessagesThisThread - before, 1);
    ExpectPrefetchAnswers(eval, prefetch, {{"its own values", bookings[i], false}});
  }
}

// Requests added with one shared shape (the table, fields and driving
// names) and driving values of their own are each answered by the results
// of their own values, never by another's of the same shape; values that
// do not match the shape's names are refused.
TEST_P(CalcFieldEvalTest, SharedShapeRequestsAreAnsweredByTheirOwnValues) {
  auto session = LogOn("Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  const Booking planned = Stored(18);
  Booking edited = planned;
  edited.loading += 10;
  TTakingSource taking;
  TEditRecordCalcFieldEval eval(*session, "BKG", &taking);
  for (const char* field : {"IntEvMultiCnflct", "BKGTrueLoading"}) eval.AddCFField(field);
  for (const Booking& b : {planned, edited}) {
    eval.Renew(&taking);
    Evaluate(eval, b);
    eval.EndRecord();
  }
  ASSERT_EQ(taking.taken.size(), 2u);
  const auto valuesOf = [](const appclient::RCalcFieldRequest& r) {
    std::vector<Variant> values;
    for (const appclient::RFieldValuePair& pair : r.DrivingValues) values.push_back(pair.Value);
    return values;
  };
  const auto shape = std::make_shared<const appclient::RCalcFieldRequest>(taking.taken[0]);
  appclient::TCalcFieldPrefetch prefetch;
  EXPECT_THROW(prefetch.Add(shape, shape->ID, {}), std::invalid_argument);
  prefetch.Add(shape, shape->ID, valuesOf(taking.taken[1]));
  prefetch.Add(shape, shape->ID, valuesOf(taking.taken[0]));
  prefetch.EvaluatePending();
  ExpectPrefetchAnswers(eval, prefetch,
                        {
                            {"edited", edited, false},
                            {"as planned", planned, false},
                            {"nothing left", planned, true},
                        });
  EXPECT_NE(Expected(edited), Expected(planned));
}

// The rate fields' sub-query (a card's latest rate started on or before
// the booking's start) writes rates into the rows: the index that serves it
// must pick what a scan and sort of the rates picked, also among rates of
// one start. The rates are written by the sqlite3 program, stored out of id
// order; the oracle is its own run of the sub-query without the index.
class CalcFieldRateTest : public RestoringServerDataPathTest {};

TEST_P(CalcFieldRateTest, TheRateOfABookingIsTheOneASortedScanPicks) {
  server_->Sqlite3Write(
      "INSERT INTO CRT (CRT_ID, CRT_CRD_ID1, CRT_START, CRT_RATE1, CRT_RATE2, CRT_CUR_CODE1, "
      "CRT_CUR_CODE2) VALUES (105, 1, 60100, 15, 5, 'EUR', 'USD'), (103, 1, 60100, 13, 3, 'USD', "
      "'EUR'), (104, 1, 60100, 14, 4, 'CHF', 'CHF'), (102, 1, 60000, 12, 2, 'JPY', 'SEK'), "
      "(101, 1, 60000, 11, 1, 'SEK', 'JPY'), (106, 1, NULL, 16, 6, 'NOK', 'NOK'), "
      "(107, 2, 60050.5, 17, 7, 'DKK', 'DKK');");
  const std::string plan = server_->Sqlite3(
      "EXPLAIN QUERY PLAN SELECT CRT_RATE1 FROM CRT WHERE CRT_CRD_ID1 = 1 AND CRT_START <= 60200 "
      "ORDER BY CRT_START DESC LIMIT 1;");
  ASSERT_NE(plan.find("USING INDEX CRT_CRD_START"), std::string::npos) << plan;

  auto session = LogOn("Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  const std::vector<std::string> fields = {"BkgInitialRevRate", "BkgInitialCostRate",
                                           "BkgInitialRevCur", "BkgInitialCostCur"};
  const std::vector<std::string> driving = {"BKG_RES_CRD_ID", "BKG_START"};
  const std::vector<Variant> cards = {Variant(1), Variant(2), Variant(3), Variant::Null()};
  const std::vector<double> starts = {45000, 60000, 60000.25, 60050.5, 60100, 60200};
  std::vector<appclient::RBatchEvalRecord> records;
  for (const Variant& card : cards)
    for (const double start : starts)
      records.push_back({-1, {card, Variant::Date(start)}});
  appclient::TCalcFieldBatchEval batch("BKG");
  const std::vector<std::vector<Variant>> results = batch.Evaluate(fields, driving, records);
  ASSERT_EQ(results.size(), records.size());

  for (size_t i = 0; i < records.size(); ++i) {
    const std::string card =
        records[i].Values[0].IsNull() ? "NULL" : std::to_string(records[i].Values[0].AsInteger());
    char start[32];
    std::snprintf(start, sizeof start, "%.4f", records[i].Values[1].AsDouble());
    const std::string got = ShownResults(results[i]);
    const std::string rate = "FROM CRT NOT INDEXED WHERE CRT_CRD_ID1 = " + card +
                             " AND CRT_START <= " + start + " ORDER BY CRT_START DESC LIMIT 1";
    const std::string expected = server_->Sqlite3(
        "SELECT COALESCE((SELECT printf('%.4f', CRT_RATE1) " + rate +
        "), 'NULL') || '|' || COALESCE((SELECT printf('%.4f', CRT_RATE2) " + rate +
        "), 'NULL') || '|' || COALESCE((SELECT CRT_CUR_CODE1 " + rate +
        "), 'NULL') || '|' || COALESCE((SELECT CRT_CUR_CODE2 " + rate + "), 'NULL');");
    EXPECT_EQ(got, expected) << "card " << card << " from " << start;
  }
  // Of the rates of one start, the first stored is the one picked.
  EXPECT_EQ(ShownResult(results[5][0]), "13.0000");
  EXPECT_EQ(ShownResult(results[1][0]), "11.0000");
}

INSTANTIATE_TEST_SUITE_P(Transports, CalcFieldRateTest, ::testing::Values(Transport::InProcess),
                         TransportName);

// The server keeps a client's prepared evaluation for its next request of
// the same fields, and its rendering for the other sessions of the same
// schema; each must serve only the sessions and the rights it was
// prepared under. The oracle is the sqlite3 program over the stored rows,
// reading the loadings of the other bookings only where the user may.
class CalcFieldKeptEvaluationTest : public RestoringServerDataPathTest {
 protected:
  // Booking 9 of resource 2 (jsmith's own) edited onto the days of booking
  // 10 of the same resource, whose loading IntEvMultiCnflct adds to its own;
  // the batch's records give it loadings of 50, 100 and 50.
  static constexpr int32_t kOther = 10;
  static constexpr double kLoadings[] = {50, 100, 50};

  // The batch's conflicts, one request on the session's connection.
  static std::vector<double> Conflicts(database::TQ3Database& session) {
    auto current = database::MakeCurrent(session);
    const std::vector<std::string> fields = {"IntEvMultiCnflct", "BKGTrueLoading"};
    TEditRecordCalcFieldEval names(session, "BKG", fields);
    const std::vector<std::string> driving = names.DrivingFieldNames();
    std::vector<appclient::RBatchEvalRecord> records;
    for (const double loading : kLoadings) {
      const Booking edited{9, 2, 46342.375, 46353.7291666665, loading, 5100};
      appclient::RBatchEvalRecord& record = records.emplace_back();
      record.ID = edited.id;
      for (const std::string& field : driving) record.Values.push_back(edited.Value(field));
    }
    appclient::TCalcFieldBatchEval batch("BKG");
    std::vector<double> conflicts;
    for (const std::vector<Variant>& results : batch.Evaluate(fields, driving, records))
      conflicts.push_back(results.at(0).AsDouble());
    return conflicts;
  }

  // The conflicts the stored rows give: each record's loading, and booking
  // 10's where the user reads loadings.
  std::vector<double> Expected(bool readsLoadings) const {
    const double other = std::stod(server_->Sqlite3(
        "SELECT BKG_LOADING FROM BKG WHERE BKG_ID = " + std::to_string(kOther) + ";"));
    std::vector<double> expected;
    for (const double loading : kLoadings) expected.push_back(loading + (readsLoadings ? other : 0));
    return expected;
  }
};

TEST_P(CalcFieldKeptEvaluationTest, AKeptEvaluationServesOnlyItsSessionAndTheRightsItWasMadeUnder) {
  // Sessions of two users and a second of the first, their batches one
  // after the other, each read as its user may, however often another
  // asked before.
  auto jsmith = LogOn("jsmith", kUserPassword);
  auto admin = LogOn("Administrator", kAdminPassword);
  auto jsmithToo = LogOn("jsmith", kUserPassword);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(Conflicts(*jsmith), Expected(true));
    EXPECT_EQ(Conflicts(*admin), Expected(true));
    EXPECT_EQ(Conflicts(*jsmithToo), Expected(true));
  }
  // A rule added while jsmith's sessions are idle: the staff no longer
  // read the bookings' loadings. The sessions go on under the rights they
  // logged on with (their schema and their connections' views), as they
  // did before anything was kept; jsmith's next log-on, while those
  // sessions and their schema live on, reads under the rule at its first
  // batch and every one after, and Administrator's is untouched.
  server_->Sqlite3Write(
      "INSERT INTO FAC (FAC_ROL_ID, FAC_TBL, FAC_FIELDNAME, FAC_LEVEL) VALUES (4, 'BKG', "
      "'BKG_LOADING', 0);");
  EXPECT_EQ(Conflicts(*jsmith), Expected(true));
  auto again = LogOn("jsmith", kUserPassword);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("after the rule, round " + std::to_string(round));
    EXPECT_EQ(Conflicts(*again), Expected(false));
    EXPECT_EQ(Conflicts(*jsmithToo), Expected(true));
    EXPECT_EQ(Conflicts(*admin), Expected(true));
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, CalcFieldKeptEvaluationTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

INSTANTIATE_TEST_SUITE_P(Transports, CalcFieldEvalTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp, Transport::Tls),
                         TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
