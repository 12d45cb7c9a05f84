// History columns written by jsmith through the engine to the stand-in
// server over the demonstration database, in process and over TCP: dated
// entries at the edges of the calendar, and link rows he cannot see.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/json/json.h"
#include "core/time/date_time.h"
#include "database/session.h"
#include "platform/exception.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "sql/query.h"
#include "sql/sql_object.h"
#include "structsql/executor/json_executor.h"
#include "structsql/update/structured_updaters.h"
#include "structsql_demo_fixture.h"

namespace kov::structsql {
namespace history_review {

const core::Json kDiary = core::Json::parse(R"({
  "table": "RES", "fields": ["RES_ID", "RES_CHANGE_COUNT", "RES_DESCR",
                             {"field": "Diary Group", "alias": "diary"}]})");

class HistoryWriteReviewTest : public testing::RestoringStructSqlDemoTest {
 protected:
  std::string Q(const std::string& sql) const { return Sqlite3(sql); }
  // A whole day as the sqlite3 CLI shows a stored date (a time of day
  // would show as a fraction).
  static std::string DayText(int year, int month, int day) {
    return std::to_string(static_cast<int64_t>(core::EncodeDate(year, month, day)));
  }
  core::Json Select() {
    TStructuredSQLJSONExecutor select;
    select.SetDB(session_.get());
    select.SetData(core::Json::object({{"select", kDiary}}).dump());
    select.SetOutputMetadata(false);
    select.ExecuteSelect();
    return core::Json::parse(select.GetOutput());
  }
  std::string Member() {
    const core::Json rows = Select();
    for (const auto& item : rows.at(0).at("RES").items())
      if (item.value().is_array()) return item.key();
    return {};
  }
  int Count(int res) {
    return std::stoi(Q("SELECT RES_CHANGE_COUNT FROM RES WHERE RES_ID = " + std::to_string(res) + ";"));
  }
  std::string Diary(int res) {
    return Q("SELECT RSD_DGP_ID, RSD_START, IFNULL(RSD_END, 'open') FROM RSD WHERE RSD_RES_ID = " +
             std::to_string(res) + " ORDER BY RSD_START;");
  }
  std::string Write(int res, const std::string& member, const char* entries) {
    core::Json change;
    change["RES"] = {{"RES_ID", res}, {"RES_CHANGE_COUNT", Count(res)},
                     {member, core::Json::parse(entries)}};
    TStructuredSQLUpdater updater(true);
    try {
      return "answer " + RunChange(session_.get(), updater, kDiary, core::Json::array({change})).dump();
    } catch (const Exception& e) {
      return std::string("refused ") + e.Message();
    } catch (const std::exception& e) {
      return std::string("raised ") + e.what();
    }
  }
};

// Entries at the calendar's edges: each is refused with the row left as
// it was, and the refusal names what was sent (the whole year, the id as
// sent). Two starts on one day share a date whatever their times.
TEST_P(HistoryWriteReviewTest, DatedEntriesAtTheEdgesAreRefusedByWhatWasSent) {
  LogOn("jsmith", testing::kUserPassword);
  const std::string member = Member();
  ASSERT_FALSE(member.empty());
  const struct {
    const char* entries;
    const char* named;
  } cases[] = {
      {R"([{"HistoryID": 1, "HistoryStart": "9999-12-31T00:00:00Z"},
           {"HistoryID": 2, "HistoryStart": "9999-12-31T00:00:00Z"}])", "9999"},
      {R"([{"HistoryID": 1, "HistoryStart": "0001-01-01T00:00:00Z"},
           {"HistoryID": 2, "HistoryStart": "0001-01-01T00:00:00Z"}])", "0001"},
      {R"([{"HistoryID": 1, "HistoryStart": "2027-01-01T08:00:00Z"},
           {"HistoryID": 2, "HistoryStart": "2027-01-01T09:00:00Z"}])", "share the same date"},
      {R"([{"HistoryID": -1, "HistoryStart": "2027-01-01T00:00:00Z"}])", "DGP -1"},
      {R"([{"HistoryID": 4294967297, "HistoryStart": "2027-01-01T00:00:00Z"}])", "4294967297"},
      {R"([{"HistoryID": 1, "HistoryStart": 1e300}])", "invalid value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries);
    const std::string before = Diary(2);
    const std::string outcome = Write(2, member, c.entries);
    EXPECT_EQ(outcome.rfind("refused ", 0), 0u) << outcome << "\n" << Diary(2);
    EXPECT_NE(outcome.find(c.named), std::string::npos) << outcome;
    EXPECT_EQ(Diary(2), before) << outcome;
  }
}

// A diary with link rows jsmith cannot see: his entries cannot be fitted
// around rows he does not know of, so the change is refused, the diary is
// left as it was and stays one history (no two entries in force on one day).
TEST_P(HistoryWriteReviewTest, HiddenLinkRowsDoNotLeaveOverlappingEntries) {
  LogOn();
  const std::string member = Member();
  ASSERT_FALSE(member.empty());
  ASSERT_EQ(Write(2, member, R"([{"HistoryID": 1, "HistoryStart": "2026-01-01T00:00:00Z"},
                                  {"HistoryID": 2, "HistoryStart": "2026-06-01T00:00:00Z"}])")
                .rfind("answer", 0),
            0u);
  Sqlite3Write(
      "INSERT INTO TAC (TAC_ROL_ID, TAC_TBL, TAC_LINK_TBL, TAC_FLD, TAC_FLD_VAL, TAC_LEVEL) "
      "VALUES (3, 'RSD', '', 'RSD_DGP_ID', '1', 15);");
  LogOn("jsmith", testing::kUserPassword);
  const std::string before = Diary(2);
  const std::string outcome = Write(2, member, R"([
      {"HistoryID": 1, "HistoryStart": "2026-01-01T00:00:00Z"},
      {"HistoryID": 1, "HistoryStart": "2026-09-01T00:00:00Z"}])");
  EXPECT_EQ(outcome.rfind("refused ", 0), 0u) << outcome;
  EXPECT_NE(outcome.find("of record 2 of table RES may not be changed"), std::string::npos)
      << outcome;
  EXPECT_EQ(Diary(2), before);
  // Every entry's end is at most the next entry's start.
  EXPECT_EQ(Q("SELECT COUNT(*) FROM RSD a JOIN RSD b ON a.RSD_RES_ID = b.RSD_RES_ID "
              "AND a.RSD_ID <> b.RSD_ID WHERE a.RSD_RES_ID = 2 AND b.RSD_START >= a.RSD_START "
              "AND (a.RSD_END IS NULL OR a.RSD_END > b.RSD_START);"),
            "0")
      << Diary(2);
}

// A stored link row that links to nothing is in force for no one: it
// does not make the dated column unchangeable.
TEST_P(HistoryWriteReviewTest, LinkRowsLinkingToNothingDoNotLockTheColumn) {
  LogOn();
  const std::string member = Member();
  ASSERT_FALSE(member.empty());
  Sqlite3Write(
      "INSERT INTO RSD (RSD_ID, RSD_RES_ID, RSD_DGP_ID, RSD_START) "
      "VALUES (99001, 2, NULL, 45658.0);");
  const std::string outcome = Write(2, member, R"([
      {"HistoryID": 1, "HistoryStart": "2026-01-01T00:00:00Z"},
      {"HistoryID": 2, "HistoryStart": "2026-06-01T00:00:00Z"}])");
  ASSERT_EQ(outcome.rfind("answer", 0), 0u) << outcome;
  EXPECT_EQ(Q("SELECT RSD_DGP_ID, RSD_START FROM RSD WHERE RSD_RES_ID = 2 AND RSD_DGP_ID IS NOT "
              "NULL ORDER BY RSD_START;"),
            "1|" + DayText(2026, 1, 1) + "\n2|" + DayText(2026, 6, 1));
}

// Whoever writes a dated column, each entry starts at the start of its
// day: a client that leaves out the engine sends times, which the server
// stores as whole days, and two starts on one day are refused by the
// dataset whatever their times.
TEST_P(HistoryWriteReviewTest, DatedStartsAreWholeDaysOnEveryPath) {
  LogOn();
  schema::TTableInfo* res = session_->GetSchemaTableInfo("RES");
  ASSERT_NE(res, nullptr);
  std::string column;
  for (int32_t i = 0; i < res->FieldCount(); ++i) {
    schema::TTableFieldInfo* field = res->Field(i);
    if (field->IsLinkedMultiValueField() && field->GetMultiValueTable() == "DGP")
      column = field->FieldName();
  }
  ASSERT_FALSE(column.empty());
  std::unique_ptr<sql::Tq3SQL> select = session_->GetSQLObject();
  select->AddSQLTable("RES", "RES");
  for (const std::string& name : {std::string("RES_ID"), std::string("RES_CHANGE_COUNT"), column})
    select->AddSQLField("RES", name);
  select->SetCondition("RES_ID = 4");
  std::unique_ptr<sql::Tq3Query> query = session_->GetQuery();
  sql::TQueryReturn release(query);
  query->GenerateSQLFromSqlObject(*select);
  query->Open();
  auto& ds = dynamic_cast<schema::TQ3DataSet&>(query->DS());
  ASSERT_FALSE(ds.Eof());
  const core::TDateTime day = core::EncodeDate(2031, 1, 1);
  ds.Edit();
  EXPECT_THROW(ds.SetHistoryArray(*ds.FindField(column), {{day + 0.25, 1}, {day + 0.5, 2}}),
               Exception);
  ds.SetHistoryArray(*ds.FindField(column), {{day + 0.25, 1}});
  session_->StartTransaction(true);
  try {
    ds.Post();
    session_->Commit();
  } catch (const std::exception& e) {
    if (session_->GetInTransaction()) session_->Rollback();
    ADD_FAILURE() << e.what();
  }
  query->Close();
  EXPECT_EQ(Q("SELECT RSD_DGP_ID, RSD_START FROM RSD WHERE RSD_RES_ID = 4;"),
            "1|" + DayText(2031, 1, 1));
}

// A record saved without touching its dated column leaves the stored link
// rows as they are, even where a stored start carries a time of day (a row
// written by a script or an import): the entries the client sends back are
// the ones it read.
TEST_P(HistoryWriteReviewTest, AnUntouchedDatedColumnWithStoredTimesIsNotRewritten) {
  LogOn();
  Sqlite3Write("UPDATE RSD SET RSD_START = RSD_START + 0.5 WHERE RSD_RES_ID = 4;");
  const std::string links = Q("SELECT RSD_ID, RSD_DGP_ID, RSD_START FROM RSD WHERE RSD_RES_ID = 4;");
  std::unique_ptr<sql::Tq3SQL> select = session_->GetSQLObject();
  select->AddSQLTable("RES", "RES");
  schema::TTableInfo* res = session_->GetSchemaTableInfo("RES");
  ASSERT_NE(res, nullptr);
  for (const std::string& name : {std::string("RES_ID"), std::string("RES_CHANGE_COUNT"),
                                  std::string("RES_DESCR")})
    select->AddSQLField("RES", name);
  for (int32_t i = 0; i < res->FieldCount(); ++i) {
    schema::TTableFieldInfo* field = res->Field(i);
    if (field->IsLinkedMultiValueField() && field->GetMultiValueTable() == "DGP")
      select->AddSQLField("RES", field->FieldName());
  }
  select->SetCondition("RES_ID = 4");
  std::unique_ptr<sql::Tq3Query> query = session_->GetQuery();
  sql::TQueryReturn release(query);
  query->GenerateSQLFromSqlObject(*select);
  query->Open();
  auto& ds = dynamic_cast<schema::TQ3DataSet&>(query->DS());
  ASSERT_FALSE(ds.Eof());
  ds.Edit();
  ds.FieldByName("RES_DESCR").SetAsString("renamed only");
  session_->StartTransaction(true);
  try {
    ds.Post();
    session_->Commit();
  } catch (const std::exception& e) {
    if (session_->GetInTransaction()) session_->Rollback();
    ADD_FAILURE() << e.what();
  }
  query->Close();
  EXPECT_EQ(Q("SELECT RES_DESCR FROM RES WHERE RES_ID = 4;"), "renamed only");
  EXPECT_EQ(Q("SELECT RSD_ID, RSD_DGP_ID, RSD_START FROM RSD WHERE RSD_RES_ID = 4;"), links);
}

INSTANTIATE_TEST_SUITE_P(Transports, HistoryWriteReviewTest,
                         ::testing::Values(testing::Transport::InProcess, testing::Transport::Tcp));

}  // namespace history_review
}  // namespace kov::structsql
