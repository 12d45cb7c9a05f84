// Values at the edges of what travelling rows carry, read in place on the
// client: integers at the 32-bit limits and null, and time stamps of the
// calendar's first and last days, times of day, days before 1899-12-30 and
// dates outside the calendar (which travel as null). Every typed read must
// give what the sqlite3 program reads from the same file, and what the
// value read the general way (AsVariant) gives.

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "demo/demo_support.h"
#include "appclient/driver/dist_query.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/datapath_queries.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::appserver::datapath_test {
namespace {

// One SBK row a case: its start (an integer column) and its date (a time
// stamp column), as SQL literals.
struct EdgeRow {
  const char* start;
  const char* date;
};
const EdgeRow kEdgeRows[] = {
    {"2147483647", "-693593"},      // 0001-01-01
    {"-2147483648", "2958465"},     // 9999-12-31
    {"NULL", "2958465.999988426"},  // 9999-12-31 23:59:59
    {"0", "-1.25"},                 // 1899-12-29 06:00
    {"-1", "0.5"},                  // noon of day 0
    {"1", "45000.75"},              // a time of day of 2023
    {"480", "45000.000000001"},     // less than a millisecond past midnight
    {"2147483646", "NULL"},         // no date
    {"-2147483647", "-693594.5"},   // noon of the day before 0001-01-01: outside
    {"7", "2958466"},               // the day after 9999-12-31: outside
    {"8", "-693594"},               // the start of the all-zero stamp's day
    {"9", "-0.0"},                  // day 0 again
    {"10", "2958465.9999999"},      // the last milliseconds of 9999-12-31
};

std::vector<std::string> EdgeRowsSetUp() {
  std::string sql = "DELETE FROM SBK;";
  for (size_t i = 0; i < std::size(kEdgeRows); ++i) {
    sql +=
        " INSERT INTO SBK (SBK_ID, SBK_BKG_ID, SBK_DATE, SBK_TIME, SBK_START, SBK_END, "
        "SBK_CHANGE_COUNT) VALUES (" +
        std::to_string(i + 1) + ", 1, " + kEdgeRows[i].date + ", 60, " + kEdgeRows[i].start +
        ", 540, 1);";
  }
  return {sql};
}

class TravellingValuesTest : public ::testing::TestWithParam<Transport> {
 protected:
  TravellingValuesTest() : folder_("travelling_values"), client_(folder_) {
    server_ = std::make_unique<DataPathServer>(GetParam(), folder_, EdgeRowsSetUp());
  }
  ~TravellingValuesTest() override { server_.reset(); }

  // The rows as "ID|start|date" lines: null as "null", the date with six
  // decimals. A date outside 0001-01-01 to 9999-12-31 (after its rounding
  // to the millisecond a time stamp holds) has no stored form: it travels
  // as null.
  std::vector<std::string> Stored() {
    return Lines(demo_test::Sqlite3(
        server_->DatabasePath(),
        "SELECT SBK_ID, ifnull(SBK_START, 'null'), CASE WHEN SBK_DATE IS NULL THEN 'null' "
        "WHEN round(SBK_DATE * 86400000) >= -693594 * 86400000.0 AND "
        "round(SBK_DATE * 86400000) < 2958466 * 86400000.0 THEN printf('%.6f', SBK_DATE) "
        "ELSE 'null' END FROM SBK ORDER BY SBK_ID"));
  }

  test_support::TempFolder folder_;
  PortalClientScope client_;
  std::unique_ptr<DataPathServer> server_;
};

std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

TEST_P(TravellingValuesTest, EdgeValuesReadInPlaceAsStoredAndAsTheirVariant) {
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  std::unique_ptr<sql::Tq3Query> query = session->GetQuery();
  sql::TQueryReturn giveBack(query);
  std::unique_ptr<sql::Tq3SQL> object = session->GetSQLObject();
  object->AddSQLTable("SBK", "SBK", false, std::string(), true);
  for (const char* column : {"SBK_ID", "SBK_START", "SBK_DATE"}) object->AddSQLField("SBK", column);
  object->AddSQLSortField("SBK", "SBK_ID");
  query->GenerateSQLFromSqlObject(*object);
  query->Open();
  schema::TQ3DataSet& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
  std::vector<std::string> read;
  for (schema::TQ3DataSet& row : ds.Rows()) {
    const schema::TField& id = row.FieldByName("SBK_ID");
    const schema::TField& start = row.FieldByName("SBK_START");
    const schema::TField& date = row.FieldByName("SBK_DATE");
    SCOPED_TRACE("row " + std::to_string(id.AsInteger()));
    // Each read in place against the value read the general way.
    const core::Variant startValue = start.AsVariant();
    EXPECT_EQ(start.IsNull(), startValue.IsNull());
    EXPECT_EQ(start.AsInteger(), startValue.IsNull() ? 0 : startValue.AsInteger());
    const core::Variant dateValue = date.AsVariant();
    EXPECT_EQ(date.IsNull(), dateValue.IsNull());
    const double day = dateValue.IsNull() ? 0 : dateValue.AsDate();
    EXPECT_EQ(date.AsFloat(), day);
    EXPECT_EQ(date.AsDateTime(), day);
    read.push_back(std::to_string(id.AsInteger()) + "|" +
                   (start.IsNull() ? "null" : std::to_string(start.AsInteger())) + "|" +
                   (date.IsNull() ? "null" : Number(date.AsFloat())));
  }
  query->Close();
  EXPECT_EQ(read, Stored());
}

// A travelling row's typed reads while it is edited (pending values, null
// among them, then cancelled) and after its query object is opened again
// with the columns in another order and on another row: each read shows the
// row as the dataset now has it.
TEST_P(TravellingValuesTest, AnEditedOrReopenedTravellingRowReadsAsItNowIs) {
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  std::unique_ptr<sql::Tq3Query> query = session->GetQuery();
  sql::TQueryReturn giveBack(query);
  auto open = [&](std::initializer_list<const char*> columns, int id) {
    std::unique_ptr<sql::Tq3SQL> object = session->GetSQLObject();
    object->AddSQLTable("SBK", "SBK", false, std::string(), true);
    for (const char* column : columns) object->AddSQLField("SBK", column);
    object->SetCondition("SBK.SBK_ID = " + std::to_string(id));
    query->GenerateSQLFromSqlObject(*object);
    query->Open();
    return &static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
  };
  // The row as "start|date" read in place, checked against its variants.
  auto read = [](schema::TQ3DataSet& ds) {
    const schema::TField& start = ds.FieldByName("SBK_START");
    const schema::TField& date = ds.FieldByName("SBK_DATE");
    EXPECT_EQ(start.IsNull(), start.AsVariant().IsNull());
    EXPECT_EQ(date.IsNull(), date.AsVariant().IsNull());
    EXPECT_EQ(date.AsFloat(), date.IsNull() ? 0 : date.AsVariant().AsDate());
    return (start.IsNull() ? std::string("null") : std::to_string(start.AsInteger())) + "|" +
           (date.IsNull() ? std::string("null") : Number(date.AsDateTime()));
  };
  auto stored = [&](int id) {
    return demo_test::Sqlite3(server_->DatabasePath(),
                              "SELECT ifnull(SBK_START, 'null'), ifnull(printf('%.6f', SBK_DATE), "
                              "'null') FROM SBK WHERE SBK_ID = " +
                                  std::to_string(id));
  };

  schema::TQ3DataSet* ds = open({"SBK_ID", "SBK_START", "SBK_DATE"}, 2);
  const std::string before = stored(2);
  ASSERT_EQ(read(*ds), before);
  ds->Edit();
  EXPECT_EQ(read(*ds), before) << "editing, nothing changed yet";
  ds->FieldByName("SBK_START").SetAsInteger(2147483647);
  ds->FieldByName("SBK_DATE").SetAsDateTime(-1.25);
  EXPECT_EQ(read(*ds), "2147483647|" + Number(-1.25)) << "pending";
  ds->Cancel();
  EXPECT_EQ(read(*ds), before) << "cancelled";
  ds->Edit();
  ds->FieldByName("SBK_START").Clear();
  ds->FieldByName("SBK_DATE").SetAsDateTime(45000.75);
  EXPECT_EQ(read(*ds), "null|" + Number(45000.75)) << "pending, a null among them";
  ds->FieldByName("SBK_DATE").Clear();
  EXPECT_EQ(read(*ds), "null|null") << "pending nulls";
  ds->Cancel();
  EXPECT_EQ(read(*ds), before) << "cancelled again";
  EXPECT_EQ(stored(2), before);
  query->Close();

  // The same query object, its columns in another order, another row.
  ds = open({"SBK_DATE", "SBK_START", "SBK_ID"}, 4);
  EXPECT_EQ(read(*ds), stored(4));
  EXPECT_EQ(ds->FieldByName("SBK_ID").AsInteger(), 4);
  query->Close();
}

INSTANTIATE_TEST_SUITE_P(Transports, TravellingValuesTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
