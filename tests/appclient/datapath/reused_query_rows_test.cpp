// One pooled query object run again and again over travelling rows: each
// result takes the rows and blocks the last one left (within their bounds),
// so a run of results of different sizes, closed whole or half read, in
// other column orders, must each read exactly what the sqlite3 program
// reads from the same file, and every typed read must agree with the value
// read the general way (AsVariant).

#include <gtest/gtest.h>

#include <cstdio>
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

// More rows than a closed result keeps, so the bounds are reached; some
// starts and dates null.
constexpr int kManyRows = 5000;

std::vector<std::string> ManyRowsSetUp() {
  return {
      "DELETE FROM SBK; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
      "WHERE i < " +
      std::to_string(kManyRows) +
      ") INSERT INTO SBK (SBK_ID, SBK_BKG_ID, SBK_DATE, SBK_TIME, SBK_START, SBK_END, "
      "SBK_CHANGE_COUNT) SELECT i, i % 97 + 1, CASE WHEN i % 11 = 0 THEN NULL ELSE 45000 + "
      "i % 365 + (i % 4) / 4.0 END, 60, CASE WHEN i % 7 = 0 THEN NULL ELSE 480 + i % 600 "
      "END, -i, i FROM n"};
}

// One run of the query: its columns in order, the rows it selects, and how
// many of them are read before it is closed (-1: all).
struct ResultRun {
  std::vector<const char*> columns;
  int upTo;
  int read;
};

const ResultRun kRuns[] = {
    {{"SBK_ID", "SBK_BKG_ID", "SBK_DATE", "SBK_TIME", "SBK_START", "SBK_END", "SBK_CHANGE_COUNT"},
     kManyRows,
     -1},
    {{"SBK_ID", "SBK_START", "SBK_DATE"}, 10, -1},
    {{"SBK_END", "SBK_ID", "SBK_DATE", "SBK_START"}, 4000, 1500},
    {{"SBK_DATE", "SBK_START", "SBK_ID"}, 3000, -1},
    {{"SBK_ID", "SBK_BKG_ID", "SBK_DATE", "SBK_TIME", "SBK_START", "SBK_END", "SBK_CHANGE_COUNT"},
     1,
     -1},
    {{"SBK_ID", "SBK_START"}, 2500, 0},
    {{"SBK_START", "SBK_ID", "SBK_END"}, 4500, -1},
};

std::string DateText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

class ReusedQueryRowsTest : public ::testing::TestWithParam<Transport> {
 protected:
  ReusedQueryRowsTest() : folder_("reused_query_rows"), client_(folder_) {
    server_ = std::make_unique<DataPathServer>(GetParam(), folder_, ManyRowsSetUp());
  }
  ~ReusedQueryRowsTest() override { server_.reset(); }

  // The rows of a run as sqlite3 reads them, one "a|b|..." line each.
  std::vector<std::string> Stored(const ResultRun& run) {
    std::string select;
    for (const char* column : run.columns) {
      if (!select.empty()) select += ", ";
      const std::string name = column;
      select += name == "SBK_DATE"
                    ? "CASE WHEN SBK_DATE IS NULL THEN 'null' ELSE printf('%.6f', SBK_DATE) END"
                    : "ifnull(" + name + ", 'null')";
    }
    std::vector<std::string> lines = Lines(demo_test::Sqlite3(
        server_->DatabasePath(), "SELECT " + select + " FROM SBK WHERE SBK_ID <= " +
                                     std::to_string(run.upTo) + " ORDER BY SBK_ID"));
    if (run.read >= 0 && static_cast<size_t>(run.read) < lines.size()) lines.resize(run.read);
    return lines;
  }

  test_support::TempFolder folder_;
  PortalClientScope client_;
  std::unique_ptr<DataPathServer> server_;
};

TEST_P(ReusedQueryRowsTest, EachResultOfAReusedQueryReadsAsStored) {
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  std::unique_ptr<sql::Tq3Query> query = session->GetQuery();
  sql::TQueryReturn giveBack(query);
  // Twice through the runs, so each follows a result of another size.
  for (int pass = 0; pass < 2; ++pass) {
    for (const ResultRun& run : kRuns) {
      SCOPED_TRACE("pass " + std::to_string(pass) + ", rows up to " + std::to_string(run.upTo));
      std::unique_ptr<sql::Tq3SQL> object = session->GetSQLObject();
      object->AddSQLTable("SBK", "SBK", false, std::string(), true);
      for (const char* column : run.columns) object->AddSQLField("SBK", column);
      object->SetCondition("SBK.SBK_ID <= " + std::to_string(run.upTo));
      object->AddSQLSortField("SBK", "SBK_ID");
      query->GenerateSQLFromSqlObject(*object);
      query->Open();
      schema::TQ3DataSet& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
      std::vector<const schema::TField*> fields;
      for (const char* column : run.columns) fields.push_back(&ds.FieldByName(column));
      std::vector<std::string> read;
      for (; !ds.Eof() && (run.read < 0 || static_cast<int>(read.size()) < run.read); ds.Next()) {
        std::string line;
        for (const schema::TField* field : fields) {
          const core::Variant value = field->AsVariant();
          EXPECT_EQ(field->IsNull(), value.IsNull());
          if (!line.empty()) line += "|";
          if (field->FieldName() == "SBK_DATE") {
            EXPECT_EQ(field->AsFloat(), value.IsNull() ? 0 : value.AsDate());
            line += field->IsNull() ? "null" : DateText(field->AsFloat());
          } else {
            EXPECT_EQ(field->AsInteger(), value.IsNull() ? 0 : value.AsInteger());
            line += field->IsNull() ? "null" : std::to_string(field->AsInteger());
          }
        }
        read.push_back(line);
      }
      query->Close();
      EXPECT_EQ(read, Stored(run));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, ReusedQueryRowsTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
