// The current row of an open query read again while it changes under the
// dataset that shows it, without that dataset moving: its own edit, cancel
// and post, and a refresh of its cached table row by another query of the
// same session after another session changed the row, through texts that
// change the row's block (null, empty, non-ASCII, full length) and so its
// offsets. Each read must show the row as it is now; the sqlite3 program is
// the oracle.

#include <gtest/gtest.h>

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

constexpr int kDocuments = 40;
constexpr int kWatched = 30;
const std::string kFull(100, 'L');
const std::string kAccented = "Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m \xe2\x9c\x93";

std::vector<std::string> Documents() {
  return {
      "DELETE FROM DCS; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
      "WHERE i < " +
      std::to_string(kDocuments) +
      ") INSERT INTO DCS (DCS_ID, DCS_DESCR, DCS_TYPE, DCS_RES_ID, DCS_CHANGE_COUNT) "
      "SELECT i, printf('doc %03d', i), 'txt', i % 5 + 1, 1 FROM n"};
}

const std::vector<std::string>& Columns() {
  static const std::vector<std::string> columns{"DCS_ID", "DCS_DESCR", "DCS_TYPE", "DCS_RES_ID"};
  return columns;
}

std::unique_ptr<sql::Tq3SQL> Watched(database::TQ3Database& session) {
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable("DCS", "DCS");
  for (const std::string& column : Columns()) object->AddSQLField("DCS", column);
  object->SetCondition("DCS.DCS_ID = " + std::to_string(kWatched));
  return object;
}

// The current row's columns as "|"-joined texts, and its ID and resource
// read as integers and as null tests, which take other reading paths.
std::string CurrentRow(schema::TQ3DataSet& ds) {
  std::string line;
  for (size_t i = 0; i < Columns().size(); ++i) {
    if (i > 0) line += "|";
    line += ds.FieldByName(Columns()[i]).AsString();
  }
  schema::TField& resource = ds.FieldByName("DCS_RES_ID");
  const std::string resourceText = resource.IsNull() ? "" : std::to_string(resource.AsInteger());
  return line + " " + std::to_string(ds.FieldByName("DCS_ID").AsInteger()) + "/" + resourceText;
}

class CurrentRowReadsTest : public ::testing::TestWithParam<Transport> {
 protected:
  CurrentRowReadsTest() : folder_("current_row_reads"), client_(folder_) {
    server_ = std::make_unique<DataPathServer>(GetParam(), folder_, Documents());
  }
  ~CurrentRowReadsTest() override { server_.reset(); }

  // The watched row as the database holds it, in CurrentRow's form.
  std::string Stored() {
    const std::string line =
        demo_test::Sqlite3(server_->DatabasePath(),
                           "SELECT DCS_ID, DCS_DESCR, DCS_TYPE, DCS_RES_ID FROM DCS WHERE "
                           "DCS_ID = " +
                               std::to_string(kWatched));
    return line + " " + std::to_string(kWatched) + "/" + line.substr(line.rfind('|') + 1);
  }

  test_support::TempFolder folder_;
  PortalClientScope client_;
  std::unique_ptr<DataPathServer> server_;
};

// Another session writes the watched row's text; the reading session reads
// the row through a second query, which refreshes the row its cache holds
// in place; the first query, still on the row, reads it as it now is.
TEST_P(CurrentRowReadsTest, ARowRefreshedUnderAnOpenQueryReadsAsItNowIs) {
  std::unique_ptr<database::TQ3Database> editor =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  std::unique_ptr<database::TQ3Database> reader =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  auto watched = Watched(*reader);
  auto current = database::MakeCurrent(*reader);
  std::unique_ptr<sql::Tq3Query> held = reader->GetQuery();
  sql::TQueryReturn giveBack(held);
  held->GenerateSQLFromSqlObject(*watched);
  held->Open();
  schema::TQ3DataSet& row = static_cast<appclient::Tq3DistQuery&>(*held).Dataset();
  ASSERT_EQ(CurrentRow(row), Stored());

  struct Step {
    const char* what;
    bool null;
    std::string text;
  };
  const Step steps[] = {{"null", true, ""},
                        {"empty", false, ""},
                        {"non-ASCII", false, kAccented},
                        {"as long as the column takes", false, kFull},
                        {"the usual length again", false, "doc 0!0"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    {
      auto editing = database::MakeCurrent(*editor);
      std::unique_ptr<sql::Tq3Query> query = editor->GetQuery();
      sql::TQueryReturn back(query);
      auto one = Watched(*editor);
      query->GenerateSQLFromSqlObject(*one);
      query->Open();
      schema::TQ3DataSet& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
      ds.Edit();
      if (step.null)
        ds.FieldByName("DCS_DESCR").Clear();
      else
        ds.FieldByName("DCS_DESCR").SetAsString(step.text);
      ds.Post();
      query->Close();
    }
    auto again = Watched(*reader);
    const std::vector<std::string> fresh = RunQuery(*reader, *again, Columns()).rows;
    ASSERT_EQ(fresh.size(), 1u);
    const std::string stored = Stored();
    EXPECT_EQ(fresh[0], stored.substr(0, stored.rfind(' '))) << "the second query's row";
    EXPECT_EQ(CurrentRow(row), stored) << "the held query's current row";
  }
  held->Close();
}

// The current row read before, during and after its own edit: a pending
// value shows at once, a cancelled one goes, a posted one stays and reaches
// the database.
TEST_P(CurrentRowReadsTest, TheCurrentRowReadsItsOwnEditCancelAndPost) {
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  auto watched = Watched(*session);
  auto current = database::MakeCurrent(*session);
  std::unique_ptr<sql::Tq3Query> query = session->GetQuery();
  sql::TQueryReturn giveBack(query);
  query->GenerateSQLFromSqlObject(*watched);
  query->Open();
  schema::TQ3DataSet& row = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
  const std::string before = Stored();
  ASSERT_EQ(CurrentRow(row), before);

  const std::string edited = std::to_string(kWatched) + "|" + kAccented + "|txt|" +
                             before.substr(before.rfind('/') + 1) + " " + std::to_string(kWatched) +
                             "/" + before.substr(before.rfind('/') + 1);
  row.Edit();
  EXPECT_EQ(CurrentRow(row), before) << "editing, nothing changed yet";
  row.FieldByName("DCS_DESCR").SetAsString(kAccented);
  EXPECT_EQ(CurrentRow(row), edited) << "a pending change";
  row.Cancel();
  EXPECT_EQ(CurrentRow(row), before) << "cancelled";

  row.Edit();
  row.FieldByName("DCS_DESCR").SetAsString(kAccented);
  row.FieldByName("DCS_RES_ID").Clear();
  row.Post();
  const std::string posted = Stored();
  EXPECT_EQ(posted,
            std::to_string(kWatched) + "|" + kAccented + "|txt| " + std::to_string(kWatched) + "/");
  EXPECT_EQ(CurrentRow(row), posted) << "posted";
  query->Close();
}

INSTANTIATE_TEST_SUITE_P(Transports, CurrentRowReadsTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
