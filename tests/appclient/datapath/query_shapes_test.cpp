// Every shape of result column through the data path, compared with what
// the sqlite3 program answers on the same database: aggregates with and
// without grouping, tables without an ID column, and function columns that
// the server renders in another order than the query names them; fitness
// columns the server scores; and a query's rows, read again, taken from
// the record cache. The tests only read, so they share one server.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "demo/demo_support.h"
#include "appclient/data/remote_query_dataset.h"
#include "appclient/driver/dist_query.h"
#include "datapath/datapath_fixture.h"
#include "datapath/datapath_queries.h"
#include "schema/records/query_record.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::appserver::datapath_test {
namespace {

struct QueryShape {
  const char* name;
  std::function<void(sql::Tq3SQL&)> build;
  std::vector<std::string> columns;
  const char* oracle;  // the same question for the sqlite3 program
};

const std::vector<QueryShape>& Shapes() {
  static const std::vector<QueryShape> shapes = {
      {"CountOfATableWithoutAnID",
       [](sql::Tq3SQL& q) {
         q.AddSQLTable("DGD", "DGD");
         q.AddSQLAggregateFunction("COUNT(*)", "N");
       },
       {"N"},
       "SELECT COUNT(*) FROM DGD"},
      {"RowsOfATableWithoutAnID",
       [](sql::Tq3SQL& q) {
         q.AddSQLTable("DELEGATES", "DELEGATES");
         q.AddSQLField("DELEGATES", "ORIGINATORID");
         q.AddSQLField("DELEGATES", "DELEGATEFORID");
         q.AddSQLField("DELEGATES", "DELEGATEFORDESC");
       },
       {"ORIGINATORID", "DELEGATEFORID", "DELEGATEFORDESC"},
       "SELECT ORIGINATORID, DELEGATEFORID, DELEGATEFORDESC FROM DELEGATES"},
      {"ATableWithoutAnIDJoinedToACachedOne",
       [](sql::Tq3SQL& q) {
         q.AddSQLTable("RES", "RES");
         q.AddSQLTable("DELEGATES", "DELEGATES");
         q.AddSQLJoin("RES", "RES_ID", "DELEGATES", "DELEGATEFORID");
         q.AddSQLField("DELEGATES", "ORIGINATORID");
         q.AddSQLField("RES", "RES_DESCR");
       },
       {"ORIGINATORID", "RES_DESCR"},
       "SELECT ORIGINATORID, RES_DESCR FROM RES JOIN DELEGATES ON RES_ID = DELEGATEFORID"},
      {"CountsGroupedByAColumnOfACachedTable",
       [](sql::Tq3SQL& q) {
         q.AddSQLTable("BKG", "BKG");
         q.AddSQLField("BKG", "BKG_RES_ID");
         q.AddSQLAggregateFunction("COUNT(*)", "N");
         q.AddSQLAggregateFunction("SUM(BKG.BKG_TIME)", "MINUTES");
         q.SetSortType(sql::ssGroup);
         q.AddSQLSortField("BKG", "BKG_RES_ID");
       },
       {"BKG_RES_ID", "N", "MINUTES"},
       "SELECT BKG_RES_ID, COUNT(*), SUM(BKG_TIME) FROM BKG GROUP BY BKG_RES_ID ORDER BY "
       "BKG_RES_ID"},
      {"AggregatesNamedByFieldsOfTheirOwn",
       [](sql::Tq3SQL& q) {
         q.AddSQLTable("BKG", "BKG");
         q.AddSQLField("", "N", "N");
         q.AddSQLField("BKG", "BKG_STATUS");
         q.AddSQLAggregateFunction("COUNT(*)", "N");
         q.SetSortType(sql::ssGroup);
         q.AddSQLSortField("BKG", "BKG_STATUS");
       },
       {"BKG_STATUS", "N"},
       "SELECT BKG_STATUS, COUNT(*) FROM BKG GROUP BY BKG_STATUS ORDER BY BKG_STATUS"},
      {"AggregatesOfACachedTableWithACondition",
       [](sql::Tq3SQL& q) {
         q.AddSQLTable("BKG", "BKG");
         q.AddSQLAggregateFunction("COUNT(*)", "N");
         q.AddSQLAggregateFunction("MAX(BKG.BKG_LOADING)", "TOP");
         q.AddSQLAggregateFunction("MIN(BKG.BKG_RES_ID)", "LOW");
         q.SetCondition("BKG.BKG_STATUS = 'P' AND BKG.BKG_LOADING < 100");
       },
       {"N", "TOP", "LOW"},
       "SELECT COUNT(*), CAST(MAX(BKG_LOADING) AS INTEGER), MIN(BKG_RES_ID) FROM BKG WHERE "
       "BKG_STATUS = 'P' AND BKG_LOADING < 100"},
      {"AggregatesGroupedOverAJoin",
       [](sql::Tq3SQL& q) {
         q.AddSQLTable("RES", "RES");
         q.AddSQLTable("BKG", "BKG");
         q.AddSQLJoin("RES", "RES_ID", "BKG", "BKG_RES_ID");
         q.AddSQLField("RES", "RES_OFFICE");
         q.AddSQLAggregateFunction("COUNT(*)", "N");
         q.SetSortType(sql::ssGroup);
         q.AddSQLSortField("RES", "RES_OFFICE");
       },
       {"RES_OFFICE", "N"},
       "SELECT RES_OFFICE, COUNT(*) FROM RES JOIN BKG ON RES_ID = BKG_RES_ID GROUP BY RES_OFFICE "
       "ORDER BY RES_OFFICE"},
      {"GroupedWithoutAggregates",
       [](sql::Tq3SQL& q) {
         q.AddSQLTable("BKG", "BKG");
         q.AddSQLField("BKG", "BKG_JOB_ID");
         q.SetSortType(sql::ssGroup);
         q.AddSQLSortField("BKG", "BKG_JOB_ID");
         q.SetCondition("BKG.BKG_JOB_ID IS NOT NULL");
       },
       {"BKG_JOB_ID"},
       "SELECT BKG_JOB_ID FROM BKG WHERE BKG_JOB_ID IS NOT NULL GROUP BY BKG_JOB_ID ORDER BY "
       "BKG_JOB_ID"},
      {"FunctionColumnsInAnotherOrderThanTheServerRendersThem",
       [](sql::Tq3SQL& q) {
         q.AddSQLTable("RES", "RES");
         q.AddSQLTable("GRD", "GRD", false, "", true);  // read past the cache
         q.AddSQLJoin("RES", "RES_GRD_ID", "GRD", "GRD_ID");
         q.AddSQLField("", "RES.RES_ID * 2", "TWICE");
         q.AddSQLField("RES", "RES_ID");
         q.AddSQLField("GRD", "GRD_DESCR");
         q.AddSQLField("", "GRD.GRD_ID + 100", "GRADE_CODE");
         q.AddSQLSortField("RES", "RES_ID");
       },
       {"RES_ID", "TWICE", "GRD_DESCR", "GRADE_CODE"},
       "SELECT RES_ID, RES_ID * 2, GRD_DESCR, GRD_ID + 100 FROM RES JOIN GRD ON RES_GRD_ID = GRD_ID "
       "ORDER BY RES_ID"},
  };
  return shapes;
}

// The queries only read: the tests share a server per transport.
class QueryShapesTest : public SuiteServerDataPathTest {};

TEST_P(QueryShapesTest, EveryShapeOfResultColumnAnswersAsSqliteDoes) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  for (const QueryShape& shape : Shapes()) {
    SCOPED_TRACE(shape.name);
    std::unique_ptr<sql::Tq3SQL> object = session->GetSQLObject();
    shape.build(*object);
    const std::vector<std::string> expected =
        Lines(demo_test::Sqlite3(server_->DatabasePath(), shape.oracle));
    ASSERT_FALSE(expected.empty());
    try {
      EXPECT_EQ(RunQuery(*session, *object, shape.columns).rows, expected);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// A query prepared once is opened, and opened again with other parameter
// values.
TEST_P(QueryShapesTest, APreparedQueryOpensAndReopensWithNewParameterValues) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  std::unique_ptr<sql::Tq3SQL> object = session->GetSQLObject();
  object->AddSQLTable("RES", "RES");
  object->AddSQLField("RES", "RES_ID");
  object->AddSQLField("RES", "RES_OFFICE");
  object->AddSQLSortField("RES", "RES_ID");
  object->SetCondition("RES.RES_ID <= " + object->AddParameterGetSQLToAdd("TOP", core::ftInteger));
  object->Params().ParamByName("TOP").SetAsInteger(3);

  std::unique_ptr<sql::Tq3Query> query = session->GetQuery();
  sql::TQueryReturn giveBack(query);
  query->GenerateSQLFromSqlObject(*object);
  query->Prepare();
  query->Open();
  auto& rows = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
  const std::string db = server_->DatabasePath();
  EXPECT_EQ(Rows(rows, {"RES_ID", "RES_OFFICE"}),
            Lines(demo_test::Sqlite3(db, "SELECT RES_ID, RES_OFFICE FROM RES WHERE RES_ID <= 3 "
                                         "ORDER BY RES_ID")));
  query->Close();

  rows.SqlObject().Params().ParamByName("TOP").SetAsInteger(6);
  query->Open();
  EXPECT_EQ(Rows(rows, {"RES_ID", "RES_OFFICE"}),
            Lines(demo_test::Sqlite3(db, "SELECT RES_ID, RES_OFFICE FROM RES WHERE RES_ID <= 6 "
                                         "ORDER BY RES_ID")));
  query->Close();
}

// Columns read past the cache come as calculated columns of the query's
// rows: read as numbers, as texts and as nulls, each reads the value the
// sqlite3 program answers, and the same through the value as a Variant.
TEST_P(QueryShapesTest, ColumnsReadPastTheCacheReadAsTheirValues) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  std::unique_ptr<sql::Tq3SQL> object = session->GetSQLObject();
  object->AddSQLTable("RES", "RES", false, "", true);
  object->AddSQLField("RES", "RES_ID");
  object->AddSQLField("RES", "RES_DESCR");
  object->AddSQLField("RES", "RES_GRD_ID");
  object->AddSQLSortField("RES", "RES_ID");
  std::unique_ptr<sql::Tq3Query> query = session->GetQuery();
  sql::TQueryReturn giveBack(query);
  query->GenerateSQLFromSqlObject(*object);
  query->Open();
  schema::TQ3DataSet& rows = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
  std::vector<std::string> read;
  for (schema::TQ3DataSet& row : rows.Rows()) {
    schema::TField& id = row.FieldByName("RES_ID");
    schema::TField& descr = row.FieldByName("RES_DESCR");
    schema::TField& grade = row.FieldByName("RES_GRD_ID");
    EXPECT_EQ(id.AsInteger(), id.AsVariant().AsInteger());
    EXPECT_EQ(grade.IsNull(), grade.AsVariant().IsNull());
    read.push_back(std::to_string(id.AsInteger()) + "|" + descr.AsString() + "|" +
                   (grade.IsNull() ? "null" : std::to_string(grade.AsInteger())));
  }
  query->Close();
  const std::vector<std::string> expected = Lines(demo_test::Sqlite3(
      server_->DatabasePath(),
      "SELECT RES_ID, RES_DESCR, IFNULL(RES_GRD_ID, 'null') FROM RES ORDER BY RES_ID"));
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(read, expected);
}

// Results read past the cache one after another on one query, each of
// other columns and block sizes than the one before (a later result's rows
// take the room of the blocks an earlier one dropped), each read what the
// sqlite3 program answers; and a row held past its result's close keeps
// its own block while the next result is read.
TEST_P(QueryShapesTest, TravellingResultsOneAfterAnotherOnOneQueryReadTheirOwnValues) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  struct Result {
    const char* name;
    std::function<void(sql::Tq3SQL&)> build;
    std::vector<std::string> columns;
    const char* oracle;
  };
  const Result resources = {"resources",
                            [](sql::Tq3SQL& q) {
                              q.AddSQLTable("RES", "RES", false, "", true);
                              q.AddSQLField("RES", "RES_ID");
                              q.AddSQLField("RES", "RES_DESCR");
                              q.AddSQLField("RES", "RES_OFFICE");
                              q.AddSQLSortField("RES", "RES_ID");
                            },
                            {"RES_ID", "RES_DESCR", "RES_OFFICE"},
                            "SELECT RES_ID, RES_DESCR, RES_OFFICE FROM RES ORDER BY RES_ID"};
  const Result bookings = {"bookings",
                           [](sql::Tq3SQL& q) {
                             q.AddSQLTable("BKG", "BKG", false, "", true);
                             q.AddSQLField("BKG", "BKG_ID");
                             q.AddSQLField("", "BKG.BKG_ID * 3", "THRICE");
                             q.AddSQLSortField("BKG", "BKG_ID");
                           },
                           {"BKG_ID", "THRICE"},
                           "SELECT BKG_ID, BKG_ID * 3 FROM BKG ORDER BY BKG_ID"};
  std::unique_ptr<sql::Tq3Query> query = session->GetQuery();
  sql::TQueryReturn giveBack(query);
  schema::TQ3DataSet& rows = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
  schema::TRecordRef<schema::TDataRecord> held;
  schema::TRecordBlock heldBlock;
  for (const Result* result : {&resources, &bookings, &resources, &bookings}) {
    SCOPED_TRACE(result->name);
    std::unique_ptr<sql::Tq3SQL> object = session->GetSQLObject();
    result->build(*object);
    query->GenerateSQLFromSqlObject(*object);
    query->Open();
    const std::vector<std::string> expected =
        Lines(demo_test::Sqlite3(server_->DatabasePath(), result->oracle));
    ASSERT_GT(expected.size(), 2u);
    EXPECT_EQ(Rows(rows, result->columns), expected);
    if (!held) {
      held = schema::TRecordRef<schema::TDataRecord>::Share(rows.RecordAt(1));
      ASSERT_TRUE(held);
      heldBlock = static_cast<schema::TQueryRecord&>(*held).Data;
      ASSERT_FALSE(heldBlock.empty());
    }
    query->Close();
    EXPECT_EQ(static_cast<schema::TQueryRecord&>(*held).Data, heldBlock);
  }
  EXPECT_EQ(held->ReferenceCount(), 1);
}

// Dates and numbers read past the cache, read as floats and as dates,
// are the values the sqlite3 program answers (timestamps are stored as day
// numbers), nulls read as 0, and each agrees with the value as a Variant.
TEST_P(QueryShapesTest, DatesAndNumbersReadPastTheCacheReadAsTheirValues) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  std::unique_ptr<sql::Tq3SQL> object = session->GetSQLObject();
  object->AddSQLTable("BKG", "BKG", false, "", true);
  object->AddSQLField("BKG", "BKG_ID");
  object->AddSQLField("BKG", "BKG_START");
  object->AddSQLField("BKG", "BKG_END");
  object->AddSQLField("BKG", "BKG_RATE1");
  object->AddSQLField("", "CASE WHEN BKG.BKG_ID % 2 = 0 THEN BKG.BKG_LOADING + 0.5 END", "HALF");
  object->AddSQLSortField("BKG", "BKG_ID");
  std::unique_ptr<sql::Tq3Query> query = session->GetQuery();
  sql::TQueryReturn giveBack(query);
  query->GenerateSQLFromSqlObject(*object);
  query->Open();
  schema::TQ3DataSet& rows = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
  const std::vector<std::string> expected = Lines(demo_test::Sqlite3(
      server_->DatabasePath(),
      "SELECT BKG_ID, IFNULL(BKG_START, 'null'), IFNULL(BKG_END, 'null'), IFNULL(BKG_RATE1, "
      "'null'), IFNULL(CASE WHEN BKG_ID % 2 = 0 THEN BKG_LOADING + 0.5 END, 'null') FROM BKG "
      "ORDER BY BKG_ID"));
  ASSERT_GT(expected.size(), 10u);
  size_t at = 0;
  int nulls = 0;
  for (schema::TQ3DataSet& row : rows.Rows()) {
    ASSERT_LT(at, expected.size());
    std::vector<std::string> want;
    std::string line = expected[at++];
    for (size_t bar; (bar = line.find('|')) != std::string::npos; line.erase(0, bar + 1))
      want.push_back(line.substr(0, bar));
    want.push_back(line);
    ASSERT_EQ(want.size(), 5u);
    SCOPED_TRACE(want[0]);
    EXPECT_EQ(std::to_string(row.FieldByName("BKG_ID").AsInteger()), want[0]);
    const char* names[] = {"BKG_START", "BKG_END", "BKG_RATE1", "HALF"};
    for (int c = 0; c < 4; ++c) {
      schema::TField& field = row.FieldByName(names[c]);
      const core::Variant value = field.AsVariant();
      const bool isDate = c < 2;
      if (want[static_cast<size_t>(c) + 1] == "null") {
        ++nulls;
        EXPECT_TRUE(field.IsNull()) << names[c];
        EXPECT_EQ(field.AsFloat(), 0) << names[c];
        EXPECT_EQ(field.AsDateTime(), 0) << names[c];
        continue;
      }
      const double stored = std::stod(want[static_cast<size_t>(c) + 1]);
      EXPECT_NEAR(field.AsFloat(), stored, 1e-7) << names[c];
      EXPECT_NEAR(field.AsDateTime(), stored, 1e-7) << names[c];
      EXPECT_EQ(field.AsFloat(), isDate ? value.AsDate() : value.AsDouble()) << names[c];
      EXPECT_EQ(field.AsDateTime(), value.AsDate()) << names[c];
    }
  }
  query->Close();
  EXPECT_EQ(at, expected.size());
  EXPECT_GT(nulls, 0);
}

TEST_P(QueryShapesTest, AnSqlObjectsRowsResolveThroughTheRecordCacheWithOneRefreshPerTable) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  EXPECT_EQ(session->GetUserName(), "Administrator");
  std::unique_ptr<sql::Tq3SQL> object = ResourcesWithGrades(*session);
  const std::vector<std::string> columns{"RES_ID", "RES_DESCR", "GRD_DESCR", "SHOUT", "TENFOLD"};
  // Tables are linked at their first use: linked beforehand, the two runs
  // differ by the refreshes alone.
  LinkEveryTable(*session);

  const QueryRun first = RunQuery(*session, *object, columns);
  const std::vector<std::string> expected = Lines(demo_test::Sqlite3(
      server_->DatabasePath(),
      "SELECT RES_ID, RES_DESCR, GRD_DESCR, RES_OFFICE || '!', RES_ID * 10 FROM RES JOIN GRD ON "
      "RES_GRD_ID = GRD_ID ORDER BY RES_ID"));
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(first.rows, expected);

  // The same query again finds every record in the cache: exactly the two
  // refreshes (RES and GRD) of the first run are not repeated.
  const QueryRun second = RunQuery(*session, *object, columns);
  EXPECT_EQ(second.rows, expected);
  EXPECT_EQ(first.messages - second.messages, 2);
}

// Fitness columns are scored by the server: without criteria every row
// scores fully, with criteria by how well it matches them.
TEST_P(QueryShapesTest, FitnessColumnsAreScoredByTheServer) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  std::unique_ptr<sql::Tq3SQL> object = session->GetSQLObject();
  object->AddSQLTable("RES", "RES");
  object->AddSQLField("RES", "RES_ID");
  object->AddSQLField("RES", "Q3Calcfn_FITNESS", "PLAIN");
  object->AddSQLField("RES", "Q3Calcfn_FITNESS1", "FIT", 0, 0, "_Vital(RES_ID, <=, 2)");
  // The driver takes the fitness names in any letter case.
  object->AddSQLField("RES", "q3calcfn_fitness1", "LOWER");
  // A required criterion, the control calls joined by "+" like the rest.
  object->AddSQLField("RES", "Q3Calcfn_FITNESS", "REQUIRED", 0, 0,
                      "_MINREQ(Vital) + _Vital(RES_ID, <=, 2) + _ENSUREPOSITIVE()");
  object->AddSQLSortField("RES", "RES_ID");
  const QueryRun run =
      RunQuery(*session, *object, {"RES_ID", "PLAIN", "FIT", "LOWER", "REQUIRED"});
  const std::vector<std::string> expected = Lines(demo_test::Sqlite3(
      server_->DatabasePath(),
      "SELECT RES_ID, 100, CASE WHEN RES_ID <= 2 THEN 100 ELSE 0 END, 100, "
      "CASE WHEN RES_ID <= 2 THEN 100 ELSE 0 END FROM RES ORDER BY RES_ID"));
  ASSERT_GT(expected.size(), 2u);
  EXPECT_EQ(run.rows, expected);

  // Criteria that would change the statement are refused by the server.
  object->SetField(2, [&] {
    sql::TSQLField field = object->GetField(2);
    field.ParametersString = "_Vital(RES_ID, <=, 2) + 0) union select 1, 2, 3 --";
    return field;
  }());
  try {
    RunQuery(*session, *object, {"RES_ID", "PLAIN", "FIT", "LOWER", "REQUIRED"});
    ADD_FAILURE() << "the server ran the query";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("The fitness criteria of the field FIT"), std::string::npos)
        << e.Message();
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, QueryShapesTest, ::testing::ValuesIn(kEveryTransport),
                         TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
