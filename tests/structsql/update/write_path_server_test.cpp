// The write path's batches, failure handling, history columns, linked new
// rows, foreign keys and the entity inserter, through the JSON executor and
// the updaters to the stand-in server over the demonstration database, in
// process and over TCP; the sqlite3 CLI reads what the server's database
// holds afterwards.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/json/json.h"
#include "core/time/date_time.h"
#include "database/session.h"
#include "entity/json/entity_json_serializer.h"
#include "entity/registry/entity_registries.h"
#include "entity/store/own_transaction.h"
#include "platform/exception.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "sql/query.h"
#include "sql/sql_object.h"
#include "structsql/entities/entity_updaters.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/executor/entity_executor.h"
#include "structsql/executor/json_executor.h"
#include "structsql/update/structured_updaters.h"
#include "structsql_demo_fixture.h"

namespace kov::structsql {
namespace {

const core::Json kFlat = core::Json::parse(R"({
  "table": "BKG", "fields": ["BKG_ID", "BKG_CHANGE_COUNT", "BKG_NOTES", "BKG_START", "BKG_END",
                             "BKG_RES_ID", "BKG_JOB_ID"]})");
// Bookings with their resource (many-to-one) and their days (one-to-many).
const core::Json kNestedUpdate = core::Json::parse(R"({
  "table": "BKG", "fields": ["BKG_ID", "BKG_CHANGE_COUNT", "BKG_NOTES", "BKG_START", "BKG_END",
                             "BKG_RES_ID", "BKG_JOB_ID"],
  "tables": [{"table": "RES", "linkProperty": "resource", "join": "left",
              "fields": ["RES_ID", "RES_CHANGE_COUNT", "RES_DESCR"]},
             {"table": "SBK", "linkProperty": "days", "join": "left",
              "fields": ["SBK_ID", "SBK_CHANGE_COUNT", "SBK_TIME", "SBK_BKG_ID"]}]})");
// Resources with their diary-group history.
const core::Json kDiary = core::Json::parse(R"({
  "table": "RES", "fields": ["RES_ID", "RES_CHANGE_COUNT", "RES_DESCR",
                             {"field": "Diary Group", "alias": "diary"}]})");

class WritePathServerTest : public testing::RestoringStructSqlDemoTest {
 protected:
  WritePathServerTest() { entity::RegisterEntityTable("BKG", "BKG"); }
  ~WritePathServerTest() override { entity::GetEntityMappingRegistry().UnregisterEntityName("BKG"); }

  // Runs the request through a fresh executor; the answer's values.
  core::Json Run(TStructuredSQLUpdaterBase& updater, const core::Json& select,
                 const core::Json& values, TDataFormat format = dfDataSet) {
    return RunChange(session_.get(), updater, select, values, format);
  }
  std::string Q(const std::string& sql) const { return Sqlite3(sql); }
  std::string Notes(int id) const {
    return Q("SELECT BKG_NOTES FROM BKG WHERE BKG_ID = " + std::to_string(id) + ";");
  }
  int ChangeCount(int id) const {
    return std::stoi(Q("SELECT BKG_CHANGE_COUNT FROM BKG WHERE BKG_ID = " + std::to_string(id) + ";"));
  }
  int Bookings() const { return std::stoi(Q("SELECT COUNT(*) FROM BKG;")); }
  static core::Json FlatRow(int id, int changeCount, const std::string& notes) {
    core::Json row;
    row["BKG"]["BKG_ID"] = id;
    row["BKG"]["BKG_CHANGE_COUNT"] = changeCount;
    row["BKG"]["BKG_NOTES"] = notes;
    return row;
  }
  static core::Json NewBooking(const std::string& notes, int resource = 1) {
    core::Json row;
    row["BKG"] = {{"BKG_NOTES", notes}, {"BKG_START", "2027-04-05T09:00:00Z"},
                  {"BKG_END", "2027-04-05T17:00:00Z"}, {"BKG_RES_ID", resource}, {"BKG_JOB_ID", 1}};
    return row;
  }
  // The entity framework's form: dates as "yyyy-mm-dd hh:nn:ss".
  static core::Json EntityBooking(const std::string& notes, int resource = 1) {
    core::Json row = NewBooking(notes, resource);
    row["BKG"]["BKG_START"] = "2027-04-05 09:00:00";
    row["BKG"]["BKG_END"] = "2027-04-05 17:00:00";
    return row;
  }
};

// However the request is cut into batches, a stale row takes every row of
// the request back with it, the rows of earlier batches too.
TEST_P(WritePathServerTest, AStaleRowRollsBackTheWholeRequestWhateverTheBatchSize) {
  LogOn();
  for (const TBatchSize size : {bsAll, bsByTable, bsRootEntity, bsNestedEntity}) {
    SCOPED_TRACE(static_cast<int>(size));
    const std::string notes1 = Notes(1);
    const std::string notes2 = Notes(2);
    TStructuredSQLUpdater updater(false);
    updater.SetBatchSize(size);
    const core::Json values = core::Json::array(
        {FlatRow(1, ChangeCount(1), "first " + std::to_string(size)),
         FlatRow(2, ChangeCount(2) + 3, "second")});
    try {
      Run(updater, kFlat, values);
      ADD_FAILURE() << "a stale row was written";
    } catch (const InvalidSQLQueryEntityNotUpToDate& e) {
      EXPECT_EQ(e.Message(), "version is not up to date (values element 1, table BKG, id 2)");
    }
    EXPECT_EQ(Notes(1), notes1);
    EXPECT_EQ(Notes(2), notes2);
  }
}

// More rows than the dataset sends in one go (the database's default batch
// of 50) in one transaction: every row is written once, with its own id.
TEST_P(WritePathServerTest, ManyNewRowsAreAllWrittenInEachWriteMode) {
  LogOn();
  constexpr int kRows = 60;
  for (TWriteCahnges mode : {wcBatchTable, wcSingle}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const int before = Bookings();
    const std::string tag = "many " + std::to_string(mode) + " ";
    core::Json values = core::Json::array();
    for (int i = 0; i < kRows; ++i) values.push_back(NewBooking(tag + std::to_string(i)));
    TStructuredSQLInserter inserter;
    inserter.SetWriteChangesSetting(mode);
    const core::Json answer = Run(inserter, kFlat, values);
    ASSERT_EQ(answer.size(), static_cast<size_t>(kRows));
    EXPECT_EQ(Bookings(), before + kRows);
    std::string answered;
    std::set<int> ids;
    for (const core::Json& row : answer) {
      ids.insert(row["BKG_ID"].get<int>());
      answered += std::to_string(row["BKG_ID"].get<int>()) + "|" +
                  row["BKG_NOTES"].get<std::string>() + "\n";
    }
    EXPECT_EQ(ids.size(), static_cast<size_t>(kRows));
    EXPECT_EQ(answered, Q("SELECT BKG_ID, BKG_NOTES FROM BKG WHERE BKG_NOTES LIKE '" + tag +
                          "%' ORDER BY BKG_ID;") + "\n");
  }
}

// jsmith may book only himself: the server refuses the second row's
// resource. A column that cannot take its value stops the batch whatever
// the handling: every row goes back and the answer names the row and why.
TEST_P(WritePathServerTest, ARefusedRowTakesTheWholeBatchBackWhateverTheHandling) {
  LogOn("jsmith", testing::kUserPassword);
  for (std::optional<TEntityExceptionHandling> handling :
       {std::optional<TEntityExceptionHandling>(), std::optional(ehError), std::optional(ehWarning),
        std::optional(ehIgnore)}) {
    SCOPED_TRACE(handling ? static_cast<int>(*handling) : -1);
    const int before = Bookings();
    const core::Json values =
        core::Json::array({NewBooking("mine", 2), NewBooking("not mine", 3), NewBooking("mine too", 2)});
    TStructuredSQLInserter inserter;
    if (handling) {
      inserter.SetExceptionHandling(eoFieldUpdate, *handling);
      inserter.SetExceptionHandling(eoPost, *handling);
    }
    try {
      Run(inserter, kFlat, values);
      ADD_FAILURE() << "a refused row was answered as written";
    } catch (const StructuredSQLEntityPersistException& e) {
      EXPECT_EQ(e.Message(), "Failed to update entity field: Field \"Resource\" could not be set "
                             "because of security restrictions (values element 1, table BKG, new row)");
    }
    EXPECT_EQ(Bookings(), before);
  }
}

// A history column takes its entries from an array of linked ids and
// start dates, on a change of an existing row and on a new row, in the
// change's transaction: each entry runs up to the next one's start, the
// other history column keeps its rows, and a stale row of the same batch
// takes the new entries back with it.
TEST_P(WritePathServerTest, HistoryColumnIsWrittenOnUpdateAndInsert) {
  LogOn();
  const auto diaryOf = [this](int resource) {
    return Q("SELECT RSD_DGP_ID, strftime('%Y-%m-%d', RSD_START + 2415018.5), "
             "strftime('%Y-%m-%d', RSD_END + 2415018.5) FROM RSD "
             "WHERE RSD_RES_ID = " + std::to_string(resource) + " ORDER BY RSD_START;");
  };
  const auto bandRows = [this] {
    return Q("SELECT RCB_ID, RCB_CRD_ID FROM RCB WHERE RCB_RES_ID = 3 ORDER BY RCB_ID;");
  };
  const auto countOf = [this](int resource) {
    return std::stoi(
        Q("SELECT RES_CHANGE_COUNT FROM RES WHERE RES_ID = " + std::to_string(resource) + ";"));
  };
  // The history column's member, as the query answers it.
  std::string member;
  {
    TStructuredSQLJSONExecutor select;
    select.SetDB(session_.get());
    select.SetData(core::Json::object({{"select", kDiary}}).dump());
    select.SetOutputMetadata(false);
    select.ExecuteSelect();
    const core::Json rows = core::Json::parse(select.GetOutput());
    for (const auto& item : rows.at(0).at("RES").items()) {
      if (item.value().is_array()) member = item.key();
    }
  }
  ASSERT_FALSE(member.empty());
  const std::string bands = bandRows();
  ASSERT_FALSE(bands.empty());
  const auto diaryChange = [&](int resource, int count, const char* entries) {
    core::Json change;
    change["RES"] = {{"RES_ID", resource}, {"RES_CHANGE_COUNT", count},
                     {member, core::Json::parse(entries)}};
    return change;
  };
  const char* twoEntries = R"([{"HistoryID": 2, "HistoryStart": "2027-02-01T00:00:00Z"},
                               {"HistoryID": 1, "HistoryStart": "2026-09-01T00:00:00Z"}])";
  {
    TStructuredSQLUpdater updater(true);
    Run(updater, kDiary, core::Json::array({diaryChange(3, countOf(3), twoEntries)}));
  }
  EXPECT_EQ(diaryOf(3), "1|2026-09-01|2027-02-01\n2|2027-02-01|");
  EXPECT_EQ(bandRows(), bands);

  // A stale second row: the first row's new entries go back too.
  const std::string diary4 = diaryOf(4);
  try {
    TStructuredSQLUpdater updater(true);
    Run(updater, kDiary,
        core::Json::array({diaryChange(4, countOf(4), twoEntries),
                           diaryChange(5, countOf(5) + 3, twoEntries)}));
    ADD_FAILURE() << "a stale row was written";
  } catch (const InvalidSQLQueryEntityNotUpToDate&) {
  }
  EXPECT_EQ(diaryOf(4), diary4);

  // An entry the column cannot hold is refused, not passed over.
  for (const char* entries :
       {R"([{"HistoryID": 1, "HistoryStart": "2026-09-01T00:00:00Z"}, 7])",
        R"([{"HistoryStart": "2026-09-01T00:00:00Z"}])",
        R"([{"HistoryID": 1, "HistoryStart": "first of May"}])"}) {
    SCOPED_TRACE(entries);
    TStructuredSQLUpdater updater(true);
    EXPECT_THROW(Run(updater, kDiary, core::Json::array({diaryChange(4, countOf(4), entries)})),
                 InvalidSQLQueryTypeException);
    EXPECT_EQ(diaryOf(4), diary4);
  }

  core::Json fresh;
  fresh["RES"] = {{"RES_DESCR", "With a diary"},
                  {member, core::Json::parse(R"([
                       {"HistoryID": 2, "HistoryStart": "2027-03-01T00:00:00Z"}])")}};
  TStructuredSQLInserter inserter;
  const core::Json answer = Run(inserter, kDiary, core::Json::array({fresh}));
  ASSERT_EQ(answer.size(), 1u) << answer.dump();
  const int resource = answer[0]["RES_ID"].get<int>();
  EXPECT_EQ(Q("SELECT RES_DESCR FROM RES WHERE RES_ID = " + std::to_string(resource) + ";"),
            "With a diary");
  EXPECT_EQ(diaryOf(resource), "2|2027-03-01|");
}

// Rows of one request that refer to a new row take its id once it is
// written: two changed bookings share one new resource, and a new day is
// added under an existing booking.
TEST_P(WritePathServerTest, ChangedRowsTakeTheIdOfANewRowTheyReferTo) {
  LogOn();
  const int resources = std::stoi(Q("SELECT COUNT(*) FROM RES;"));
  const core::Json values = core::Json::parse(R"([
      {"BKG": {"BKG_ID": 1, "BKG_CHANGE_COUNT": )" + std::to_string(ChangeCount(1)) + R"(,
               "resource": {"RES": {"RES_ID": -7, "RES_DESCR": "Shared newcomer"}}}},
      {"BKG": {"BKG_ID": 2, "BKG_CHANGE_COUNT": )" + std::to_string(ChangeCount(2)) + R"(,
               "resource": {"RES": {"RES_ID": -7, "RES_DESCR": "Shared newcomer"}},
               "days": [{"SBK": {"SBK_TIME": 135}}]}}])");
  // New rows carry no version: the check is not mandatory here.
  TStructuredSQLUpdater updater(false);
  Run(updater, kNestedUpdate, values, dfEntities);
  EXPECT_EQ(std::stoi(Q("SELECT COUNT(*) FROM RES;")), resources + 1);
  const std::string made = Q("SELECT RES_ID FROM RES WHERE RES_DESCR = 'Shared newcomer';");
  EXPECT_EQ(Q("SELECT BKG_RES_ID FROM BKG WHERE BKG_ID IN (1, 2) ORDER BY BKG_ID;"),
            made + "\n" + made);
  EXPECT_EQ(Q("SELECT SBK_BKG_ID FROM SBK WHERE SBK_TIME = 135;"), "2");
}

// The server keeps no foreign-key constraints: a key naming no row is
// refused before the batch commits, and nothing of the batch is stored.
TEST_P(WritePathServerTest, AForeignKeyNamingNoRowIsRefused) {
  LogOn();
  core::Json newBooking = NewBooking("dangling");
  newBooking["BKG"]["BKG_RES_ID"] = 999999;
  core::Json changedJob = FlatRow(1, ChangeCount(1), "job gone");
  changedJob["BKG"]["BKG_JOB_ID"] = 888888;
  const struct {
    const char* what;
    core::Json values;
    std::string message;
  } cases[] = {
      {"new row", core::Json::array({NewBooking("fine"), newBooking}),
       "Failed to update entity field: BKG_RES_ID names RES 999999, which does not exist "
       "(values element 1, table BKG, new row)"},
      {"changed row", core::Json::array({changedJob}),
       "Failed to update entity field: BKG_JOB_ID names JOB 888888, which does not exist "
       "(values element 0, table BKG, id 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = Bookings();
    const std::string job = Q("SELECT BKG_JOB_ID FROM BKG WHERE BKG_ID = 1;");
    TStructuredSQLUpdater updater(false);
    try {
      Run(updater, kFlat, c.values);
      ADD_FAILURE() << "a dangling key was stored";
    } catch (const StructuredSQLEntityPersistException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_EQ(Bookings(), before);
    EXPECT_EQ(Q("SELECT BKG_JOB_ID FROM BKG WHERE BKG_ID = 1;"), job);
  }
  // A row whose stored key already dangles can still change its other
  // columns: the request does not name the key anew.
  Sqlite3Write("UPDATE BKG SET BKG_JOB_ID = 777777 WHERE BKG_ID = 3;");
  core::Json row = FlatRow(3, ChangeCount(3), "still editable");
  row["BKG"]["BKG_JOB_ID"] = 777777;
  TStructuredSQLUpdater updater(false);
  Run(updater, kFlat, core::Json::array({row}));
  EXPECT_EQ(Notes(3), "still editable");
}

// A row another session deleted before the batch selected its rows is a
// version conflict like one gone at write time: the whole request goes
// back and the answer names the row, whatever the batch size.
TEST_P(WritePathServerTest, ARowDeletedBeforeSelectionIsAVersionConflict) {
  LogOn();
  for (TBatchSize size : {bsAll, bsRootEntity}) {
    SCOPED_TRACE(static_cast<int>(size));
    TStructuredSQLInserter inserter;
    const core::Json made =
        Run(inserter, kFlat, core::Json::array({NewBooking("kept"), NewBooking("doomed")}));
    ASSERT_EQ(made.size(), 2u);
    const int kept = made[0]["BKG_ID"].get<int>();
    const int doomed = made[1]["BKG_ID"].get<int>();
    Sqlite3Write("DELETE FROM BKG WHERE BKG_ID = " + std::to_string(doomed) + ";");
    TStructuredSQLUpdater updater(false);
    updater.SetBatchSize(size);
    try {
      Run(updater, kFlat,
          core::Json::array({FlatRow(kept, ChangeCount(kept), "changed"),
                             FlatRow(doomed, 1, "changed too")}));
      ADD_FAILURE() << "a deleted row was answered as written";
    } catch (const InvalidSQLQueryEntityNotUpToDate& e) {
      EXPECT_EQ(e.Message(), "version is not up to date (values element 1, table BKG, id " +
                                 std::to_string(doomed) + ")");
    }
    EXPECT_EQ(Notes(kept), "kept");
    EXPECT_EQ(Q("SELECT COUNT(*) FROM BKG WHERE BKG_ID = " + std::to_string(doomed) + ";"), "0");
  }
}

// A day of a selected booking deleted before the selection: the nested
// request is refused too, naming the day.
TEST_P(WritePathServerTest, ANestedRowDeletedBeforeSelectionIsAVersionConflict) {
  LogOn();
  const std::string day = Q("SELECT MIN(SBK_ID) FROM SBK WHERE SBK_BKG_ID = 1;");
  ASSERT_FALSE(day.empty());
  const std::string notes = Notes(1);
  Sqlite3Write("DELETE FROM SBK WHERE SBK_ID = " + day + ";");
  const core::Json values = core::Json::parse(R"([
      {"BKG": {"BKG_ID": 1, "BKG_CHANGE_COUNT": )" + std::to_string(ChangeCount(1)) + R"(,
               "BKG_NOTES": "nested change",
               "days": [{"SBK": {"SBK_ID": )" + day + R"(, "SBK_TIME": 99}}]}}])");
  TStructuredSQLUpdater updater(false);
  try {
    Run(updater, kNestedUpdate, values, dfEntities);
    ADD_FAILURE() << "a deleted row was answered as written";
  } catch (const InvalidSQLQueryEntityNotUpToDate& e) {
    EXPECT_EQ(e.Message(), "version is not up to date (values element 0, table SBK, id " + day + ")");
  }
  EXPECT_EQ(Notes(1), notes);
}

// An entry of a history column is a key like any other: one naming no row
// is refused with the row named, and nothing of the batch is stored.
TEST_P(WritePathServerTest, AHistoryEntryNamingNoRowIsRefused) {
  LogOn();
  std::string member;
  {
    TStructuredSQLJSONExecutor select;
    select.SetDB(session_.get());
    select.SetData(core::Json::object({{"select", kDiary}}).dump());
    select.SetOutputMetadata(false);
    select.ExecuteSelect();
    const core::Json rows = core::Json::parse(select.GetOutput());
    for (const auto& item : rows.at(0).at("RES").items()) {
      if (item.value().is_array()) member = item.key();
    }
  }
  ASSERT_FALSE(member.empty());
  const auto diaryOf = [this](int resource) {
    return Q("SELECT RSD_DGP_ID, RSD_START FROM RSD WHERE RSD_RES_ID = " +
             std::to_string(resource) + " ORDER BY RSD_START;");
  };
  const std::string diary4 = diaryOf(4);
  const std::string descr3 = Q("SELECT RES_DESCR FROM RES WHERE RES_ID = 3;");
  const int count3 = std::stoi(Q("SELECT RES_CHANGE_COUNT FROM RES WHERE RES_ID = 3;"));
  const int count4 = std::stoi(Q("SELECT RES_CHANGE_COUNT FROM RES WHERE RES_ID = 4;"));
  core::Json first;
  first["RES"] = {{"RES_ID", 3}, {"RES_CHANGE_COUNT", count3}, {"RES_DESCR", "renamed"}};
  core::Json second;
  second["RES"] = {{"RES_ID", 4}, {"RES_CHANGE_COUNT", count4},
                   {member, core::Json::parse(R"([
                       {"HistoryID": 1, "HistoryStart": "2026-09-01T00:00:00Z"},
                       {"HistoryID": 999999, "HistoryStart": "2027-02-01T00:00:00Z"}])")}};
  TStructuredSQLUpdater updater(true);
  try {
    Run(updater, kDiary, core::Json::array({first, second}));
    ADD_FAILURE() << "a dangling history entry was stored";
  } catch (const StructuredSQLEntityPersistException& e) {
    EXPECT_NE(e.Message().find("names DGP 999999, which does not exist "
                               "(values element 1, table RES, id 4)"),
              std::string::npos)
        << e.Message();
  }
  EXPECT_EQ(diaryOf(4), diary4);
  EXPECT_EQ(Q("SELECT RES_DESCR FROM RES WHERE RES_ID = 3;"), descr3);

  // A diary group the user may not read is refused the same way.
  Sqlite3Write(
      "INSERT INTO TAC (TAC_ROL_ID, TAC_TBL, TAC_LINK_TBL, TAC_FLD, TAC_FLD_VAL, TAC_LEVEL) "
      "VALUES (3, 'DGP', '', 'DGP_ID', '1', 15);");
  LogOn("jsmith", testing::kUserPassword);
  const std::string diary2 = diaryOf(2);
  core::Json hidden;
  hidden["RES"] = {{"RES_ID", 2},
                   {"RES_CHANGE_COUNT", std::stoi(Q("SELECT RES_CHANGE_COUNT FROM RES WHERE RES_ID = 2;"))},
                   {member, core::Json::parse(R"([
                       {"HistoryID": 2, "HistoryStart": "2031-01-01T00:00:00Z"}])")}};
  TStructuredSQLUpdater hiddenUpdater(true);
  try {
    Run(hiddenUpdater, kDiary, core::Json::array({hidden}));
    ADD_FAILURE() << "an unreadable history entry was stored";
  } catch (const StructuredSQLEntityPersistException& e) {
    EXPECT_NE(e.Message().find("names DGP 2, which does not exist "
                               "(values element 0, table RES, id 2)"),
              std::string::npos)
        << e.Message();
  }
  EXPECT_EQ(diaryOf(2), diary2);
}

// The server checks the entries itself, whoever writes them: a client that
// leaves out the engine's check still cannot store an entry naming no row.
TEST_P(WritePathServerTest, TheServerRefusesAHistoryEntryNamingNoRow) {
  LogOn();
  schema::TTableInfo* res = session_->GetSchemaTableInfo("RES");
  ASSERT_NE(res, nullptr);
  std::string column;
  for (int32_t i = 0; i < res->FieldCount(); ++i) {
    schema::TTableFieldInfo* field = res->Field(i);
    if (field->IsLinkedMultiValueField() && field->GetMultiValueTable() == "DGP") {
      column = field->FieldName();
    }
  }
  ASSERT_FALSE(column.empty());
  const std::string diary = Q("SELECT RSD_DGP_ID, RSD_START FROM RSD WHERE RSD_RES_ID = 4;");
  std::unique_ptr<sql::Tq3SQL> select = session_->GetSQLObject();
  select->AddSQLTable("RES", "RES");
  for (const std::string& name : {std::string("RES_ID"), std::string("RES_CHANGE_COUNT"), column}) {
    select->AddSQLField("RES", name);
  }
  select->SetCondition("RES_ID = 4");
  std::unique_ptr<sql::Tq3Query> query = session_->GetQuery();
  sql::TQueryReturn release(query);
  query->GenerateSQLFromSqlObject(*select);
  query->Open();
  auto& ds = dynamic_cast<schema::TQ3DataSet&>(query->DS());
  ASSERT_FALSE(ds.Eof());
  core::THistoryArray entries = ds.GetHistoryArray(*ds.FindField(column));
  entries.push_back({core::EncodeDate(2031, 1, 1), 999999});
  session_->StartTransaction(true);
  try {
    ds.Edit();
    ds.SetHistoryArray(*ds.FindField(column), entries);
    ds.Post();
    session_->Commit();
    ADD_FAILURE() << "a dangling history entry was stored";
  } catch (const std::exception& e) {
    if (session_->GetInTransaction()) session_->Rollback();
    EXPECT_NE(std::string(e.what()).find("The field " + column +
                                         " of record 4 of table RES names DGP 999999, which "
                                         "does not exist"),
              std::string::npos)
        << e.what();
  }
  query->Close();
  EXPECT_EQ(Q("SELECT RSD_DGP_ID, RSD_START FROM RSD WHERE RSD_RES_ID = 4;"), diary);
}

// The metadata alone: the same description that a select answers beside
// its rows, and no rows.
TEST_P(WritePathServerTest, MetadataIsTheSelectsMetadataWithoutRows) {
  LogOn();
  const std::string query = core::Json::object({{"select", kNestedUpdate}}).dump();
  TStructuredSQLJSONExecutor executor;
  executor.SetDB(session_.get());
  executor.SetData(query);
  executor.SetDataFormat(dfEntities);
  executor.ExecuteSelect();
  const core::Json selected = core::Json::parse(executor.GetOutput());
  ASSERT_FALSE(selected["values"].empty());
  executor.ExecuteMetadata();
  EXPECT_EQ(core::Json::parse(executor.GetOutput()), selected["metadata"]);
  // Entities have no query metadata.
  TStructuredSQLEntityExecutor entities("BKG", -1, std::make_shared<entity::TEntityJsonSerializer>(), -1);
  entities.SetDB(session_.get());
  EXPECT_THROW(entities.ExecuteMetadata(), EAbstractError);
}

// The entity inserter stores every entity of an array and answers them
// with their new ids; an entity that already has an id stores nothing.
TEST_P(WritePathServerTest, EntityInserterStoresEveryNewEntity) {
  LogOn();
  const auto serializer = std::make_shared<entity::TEntityJsonSerializer>();
  const int before = Bookings();
  core::Json data = core::Json::array({EntityBooking("entity one"), EntityBooking("entity two")});
  TStructuredSQLEntityInserter inserter("BKG", -1, serializer);
  inserter.SetUpdateData(&data);
  const core::Json answer = inserter.Execute();
  ASSERT_TRUE(answer.contains("entities")) << answer.dump();
  ASSERT_EQ(answer["entities"].size(), 2u) << answer.dump();
  std::string answered;
  for (const core::Json& e : answer["entities"]) {
    EXPECT_GT(e["BKG"]["BKG_ID"].get<int>(), 0) << e.dump();
    answered += std::to_string(e["BKG"]["BKG_ID"].get<int>()) + "|" +
                e["BKG"]["BKG_NOTES"].get<std::string>() + "\n";
  }
  EXPECT_EQ(answered, Q("SELECT BKG_ID, BKG_NOTES FROM BKG WHERE BKG_NOTES LIKE 'entity %' "
                        "ORDER BY BKG_ID;") + "\n");
  EXPECT_EQ(Bookings(), before + 2);

  core::Json existing = core::Json::array({EntityBooking("entity three")});
  existing[0]["BKG"]["BKG_ID"] = 4;
  existing.push_back(EntityBooking("entity four"));
  inserter.SetUpdateData(&existing);
  EXPECT_THROW(inserter.Execute(), InvalidSQLQueryNotValidEntityId);
  EXPECT_EQ(Bookings(), before + 2);
}

// The entity updaters refuse a key naming no row before the framework
// stores anything.
TEST_P(WritePathServerTest, EntityWritesRefuseAForeignKeyNamingNoRow) {
  LogOn();
  const auto serializer = std::make_shared<entity::TEntityJsonSerializer>();
  const int before = Bookings();
  core::Json data = core::Json::array({EntityBooking("entity fine"), EntityBooking("entity dangling")});
  data[1]["BKG"]["BKG_RES_ID"] = 999999;
  TStructuredSQLEntityInserter inserter("BKG", -1, serializer);
  inserter.SetUpdateData(&data);
  try {
    inserter.Execute();
    ADD_FAILURE() << "a dangling key was stored";
  } catch (const StructuredSQLEntityPersistException& e) {
    EXPECT_EQ(e.Message(),
              "Failed to update entity field: BKG_RES_ID names RES 999999, which does not exist");
  }
  EXPECT_EQ(Bookings(), before);

  const std::string job = Q("SELECT BKG_JOB_ID FROM BKG WHERE BKG_ID = 4;");
  core::Json body;
  body["BKG"] = {{"BKG_CHANGE_COUNT", ChangeCount(4)}, {"BKG_JOB_ID", 888888}};
  TStructuredSQLEntityUpdater updater("BKG", 4, serializer, true);
  updater.SetUpdateData(&body);
  EXPECT_THROW(updater.Execute(), StructuredSQLEntityPersistException);
  EXPECT_EQ(Q("SELECT BKG_JOB_ID FROM BKG WHERE BKG_ID = 4;"), job);
}

// The key check runs inside the framework's own transaction, after its
// writes: a parent deleted before then is caught, and the refusal takes
// the stored row back with it.
class CheckSpyingInserter : public TStructuredSQLEntityInserter {
 public:
  using TStructuredSQLEntityInserter::TStructuredSQLEntityInserter;
  std::optional<bool> InTransaction;

 protected:
  void CheckForeignKeys() override {
    InTransaction = entity::ThreadSession().GetInTransaction();
    TStructuredSQLEntityInserter::CheckForeignKeys();
  }
};

TEST_P(WritePathServerTest, EntityKeyCheckRunsInsideTheFrameworksTransaction) {
  LogOn();
  const auto serializer = std::make_shared<entity::TEntityJsonSerializer>();
  const int before = Bookings();
  for (int resource : {1, 999999}) {
    SCOPED_TRACE(resource);
    core::Json data = core::Json::array({EntityBooking("spied", resource)});
    CheckSpyingInserter inserter("BKG", -1, serializer);
    inserter.SetUpdateData(&data);
    if (resource == 1) {
      inserter.Execute();
    } else {
      EXPECT_THROW(inserter.Execute(), StructuredSQLEntityPersistException);
    }
    ASSERT_TRUE(inserter.InTransaction.has_value());
    EXPECT_TRUE(*inserter.InTransaction);
  }
  EXPECT_EQ(Bookings(), before + 1);
  EXPECT_EQ(Q("SELECT COUNT(*) FROM BKG WHERE BKG_NOTES = 'spied';"), "1");
}

INSTANTIATE_TEST_SUITE_P(Transports, WritePathServerTest,
                         ::testing::Values(testing::Transport::InProcess, testing::Transport::Tcp));

}  // namespace
}  // namespace kov::structsql
