/*
 * Checks which records may be seen from the record a form stands on: the record itself and those
 * its link fields point to. The first question makes TRecordVisibility query the record's own
 * table and each linked table, and it keeps the answers in a dictionary. Later questions are
 * answered from there until RecordMoved invalidates it or a table is asked for that the dictionary
 * lacks. Booking supplies the field names and values, while the seeded rows decide what a query
 * returns.
 */
#include "database/security/record_visibility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/log/core_log.h"
#include "core/text/ascii_case.h"
#include "record_security_seed.h"
#include "schema/tables/table_info.h"
#include "sql/generator/schema_table_view.h"

namespace kov::database {
namespace {

using testing::BoundRows;
using testing::SecuritySession;

TEST(LinkedTable, ThreeLettersBeforeTheIdSuffix) {
  // The link is recognised by shape alone: a prefix, exactly three letters, then _ID at the very
  // end. The letters come back in the case they were given. RES_ID has no prefix before its three
  // letters and so is a table's own key, not a link.
  const std::pair<const char*, const char*> cases[] = {
      {"BKG_RES_ID", "RES"}, {"BKG_JOB_ID", "JOB"}, {"bkg_res_id", "res"},
      {"RES_ID", ""},        {"BKG_DESCR", ""},     {"BKG_AB_ID", ""},
      {"BKG_RESX_ID", ""},   {"BKG_RES_IDX", ""},   {"", ""},
  };
  for (const auto& [field, table] : cases) EXPECT_EQ(GetLinkedTable(field), table) << field;
}

// A booking standing on one record.
class Booking : public IVisibilityRecord {
 public:
  std::string TableCode() override { return "BKG"; }
  std::optional<int32_t> CurrentRecordID() override { return id; }
  int32_t FieldCount() override { return static_cast<int32_t>(names.size()); }
  std::string FieldName(int32_t i) override { return names.at(static_cast<size_t>(i)); }
  core::Variant FieldValue(int32_t i) override { return values.at(static_cast<size_t>(i)); }

  // The members are public so that a test can move the booking. names and values are read by the
  // same index and must keep equal length and order, and a move has to change id and values
  // together.
  std::optional<int32_t> id = 5;
  std::vector<std::string> names{"BKG_ID", "BKG_RES_ID", "BKG_JOB_ID", "BKG_NOTES"};
  std::vector<core::Variant> values{core::Variant(5), core::Variant(17), core::Variant::Null(),
                                    core::Variant("text")};
};

// The session's read security is stood in for by the rows the tables
// hold: a resource the user may not see is not there.
class RecordVisibility : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resource 17 is linked from booking 5, while resource 2 and job 1 exist without being linked
    // from it. This separates "not linked" from "not returned by the query".
    db.Exec(
        "CREATE TABLE BKG (BKG_ID INTEGER, BKG_RES_ID INTEGER, BKG_JOB_ID INTEGER, BKG_NOTES TEXT);"
        "CREATE TABLE RES (RES_ID INTEGER); CREATE TABLE JOB (JOB_ID INTEGER);"
        "INSERT INTO BKG VALUES (5, 17, NULL, 'text'), (6, 18, 1, NULL);"
        "INSERT INTO RES VALUES (17), (2); INSERT INTO JOB VALUES (1);");
  }

  bool Visible(const char* table, int32_t id) {
    return visibility.IsRecordVisible(db, rows, booking, table, id);
  }

  // rows is built from db, so db has to be declared first.
  SecuritySession db;
  BoundRows rows{db};
  Booking booking;
  TRecordVisibility visibility;
};

TEST_F(RecordVisibility, LinkedRecordsVisibleOnlyWhenTheQueryReturnsThem) {
  EXPECT_TRUE(Visible("RES", 17));
  // The first question has filled the dictionary for all three tables, so the count must not move
  // from here on.
  const size_t statements = db.log.size();
  EXPECT_FALSE(Visible("RES", 2)) << "visible, but not linked from the record";
  EXPECT_TRUE(Visible("bkg", 5));
  EXPECT_FALSE(Visible("JOB", 1)) << "the link field holds no value";
  EXPECT_EQ(db.log.size(), statements) << "answered from the dictionary";
  // The record's own table comes first, then the linked ones in field order. JOB is listed
  // although its link is null: it gets a query with a condition that is never true, so its entry
  // exists and is empty.
  EXPECT_EQ(visibility.DictionaryTables(), (std::vector<std::string>{"BKG", "RES", "JOB"}));
  EXPECT_NE(std::find(db.log.begin(), db.log.end(), "SELECT JOB.JOB_ID FROM JOB JOB WHERE 1 = 0"),
            db.log.end());

  db.Exec("DELETE FROM RES WHERE RES_ID = 17;");
  // Without this call the dictionary would go on answering for booking 5, and resource 17 would
  // still count as visible. The link to 17 is kept in the new values, so the answer changes only
  // because the row is gone.
  visibility.RecordMoved(6, 1);
  booking.id = 6;
  booking.values = {core::Variant(6), core::Variant(17), core::Variant(1), core::Variant::Null()};
  EXPECT_FALSE(Visible("RES", 17)) << "no longer visible after the move";
  EXPECT_TRUE(Visible("JOB", 1));
}

TEST_F(RecordVisibility, UnlinkedTableIsNotVisibleAndAskedAgainEachTime) {
  // Row 1 of CMP exists, so the refusal comes from the missing link and not from missing data.
  db.Exec("CREATE TABLE CMP (CMP_ID INTEGER); INSERT INTO CMP VALUES (1);");
  EXPECT_FALSE(Visible("CMP", 1));
  const size_t statements = db.log.size();
  EXPECT_FALSE(Visible("CMP", 1));
  // A table absent from the dictionary causes a rebuild, one query each for BKG, RES and JOB, and
  // is still not added afterwards.
  EXPECT_EQ(db.log.size(), statements + 3) << "the record's three tables read again";
  EXPECT_EQ(visibility.DictionaryTables(), (std::vector<std::string>{"BKG", "RES", "JOB"}));
}

TEST_F(RecordVisibility, MovesInvalidateByRecordAndKnownChangeCount) {
  struct Step {
    int32_t id;
    std::optional<int32_t> changeCount;
    bool invalid;
  };
  // The first move is new to the object and invalidates; repeating 5 with count 1 does not. An
  // unknown count alone is no sign of change, but count 2 is, and so is another record, even when
  // its count is unknown, as in the last step.
  const Step steps[] = {
      {5, 1, true}, {5, 1, false}, {5, std::nullopt, false},
      {5, 2, true}, {6, 2, true},  {5, std::nullopt, true},
  };
  for (const Step& s : steps) {
    // Asking first rebuilds the dictionary if the previous step invalidated it, so each step
    // starts from a valid one.
    EXPECT_TRUE(Visible("RES", 17));
    EXPECT_FALSE(visibility.DictionaryInvalid());
    visibility.RecordMoved(s.id, s.changeCount);
    EXPECT_EQ(visibility.DictionaryInvalid(), s.invalid)
        << s.id << " " << s.changeCount.value_or(-1);
  }
}

// A session whose schema holds BKG, RES and JOB but no table LOG.
class SchemaSession : public SecuritySession {
 public:
  SchemaSession() {
    for (const char* code : {"BKG", "RES", "JOB"}) {
      auto info = std::make_unique<schema::TTableInfo>();
      info->SetTableName(code);
      views.push_back(std::make_unique<sql::SchemaTableView>(*info));
      // Moving the pointer leaves the table info at its address, so the object the view was made
      // from stays where it was.
      infos.push_back(std::move(info));
    }
  }
  const sql::SqlSchemaTable* GetTableInfo(const std::string& TableName) override {
    for (const auto& view : views)
      if (core::SameText(view->TableName(), TableName)) return view.get();
    return nullptr;
  }
  std::vector<std::unique_ptr<schema::TTableInfo>> infos;
  // Declared after infos and therefore destroyed before it, so the views go while their table
  // infos still exist.
  std::vector<std::unique_ptr<sql::SchemaTableView>> views;
};

// A column shaped as a link to a table the schema does not hold is no link:
// the record's other links are still answered, and the column is logged
// once however often the question is asked.
TEST(RecordVisibilityWithSchema, ColumnsNamingNoTableOfTheSchemaArePassedOver) {
  SchemaSession db;
  db.Exec(
      "CREATE TABLE BKG (BKG_ID INTEGER); CREATE TABLE RES (RES_ID INTEGER);"
      "CREATE TABLE JOB (JOB_ID INTEGER); INSERT INTO BKG VALUES (5); INSERT INTO RES VALUES "
      "(17);");
  BoundRows rows{db};
  // A column is reported once per process, so each run of this test (the
  // suite may be repeated in one process) names a table of its own.
  static int run = 0;
  // Builds a three-letter name from the run number: run 0 gives LAA, run 1 LAB and run 26 LBA,
  // repeating after 676 runs. The leading L keeps it apart from BKG, RES and JOB. No such table is
  // created, so a query against it would fail.
  const std::string missing = {'L', static_cast<char>('A' + run / 26 % 26),
                               static_cast<char>('A' + run % 26)};
  ++run;
  Booking booking;
  booking.names = {"BKG_ID", "BKG_RES_ID", "BKG_" + missing + "_ID", "BKG_JOB_ID"};
  booking.values = {core::Variant(5), core::Variant(17), core::Variant(3), core::Variant(1)};
  TRecordVisibility visibility;
  std::vector<std::string> logged;
  core::SetOnWriteNotify([&](const std::string& line) { logged.push_back(line); });
  // Two different records force the dictionary to be built more than once, which is what makes the
  // single log line below meaningful.
  for (int32_t id : {5, 6}) {
    visibility.RecordMoved(id, 1);
    EXPECT_TRUE(visibility.IsRecordVisible(db, rows, booking, "RES", 17));
    EXPECT_FALSE(visibility.IsRecordVisible(db, rows, booking, missing, 3));
  }
  // The handler captures the local vector by reference, so it is removed before that vector goes
  // out of scope.
  core::SetOnWriteNotify(nullptr);
  EXPECT_EQ(visibility.DictionaryTables(), (std::vector<std::string>{"BKG", "RES", "JOB"}));
  EXPECT_EQ(std::count(logged.begin(), logged.end(),
                       "Record visibility: BKG.BKG_" + missing + "_ID names table " + missing +
                           ", which the schema does not hold; the column is not taken as a link"),
            1);
}

TEST_F(RecordVisibility, QueryFailureReachesTheCaller) {
  // The question concerns RES only, yet it fails, because the dictionary is built for all linked
  // tables together. The error is passed on rather than turned into "not visible".
  db.Exec("DROP TABLE JOB;");
  EXPECT_THROW(Visible("RES", 17), std::exception);
}

}  // namespace
}  // namespace kov::database
