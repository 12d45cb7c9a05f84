// The query metadata over the schema of a logged-on session: what it refuses,
// what it records of the schema, when two metadata objects are equal, and
// its JSON form.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/json/json.h"
#include "core/time/date_time.h"
#include "entity/json/json_writer.h"
#include "schema/fields/field_info.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/metadata/metadata_json.h"
#include "structsql/metadata/sql_metadata.h"
#include "structsql_demo_fixture.h"
#include "support/run_command.h"

namespace kov::structsql {
namespace {

using testing::RestoringStructSqlDemoTest;

// Makes a field ready to hand over, as AddField takes ownership. An empty id or alias falls back
// on the field name.
std::unique_ptr<TMetadataField> Field(const std::string& table, const std::string& tableAlias,
                                      const std::string& field, const std::string& id = {},
                                      const std::string& alias = {}) {
  return std::make_unique<TMetadataField>(table, tableAlias, field, id, alias);
}

// Two tables of one code under their aliases, BKG below RES.
class MetadataDemoTest : public RestoringStructSqlDemoTest {
 protected:
  void SetUp() override {
    // The metadata checks tables against the schema, so it needs a logged-on session before the
    // first table is added.
    metadata_ = std::make_unique<TSqlMetadata>(&LogOn());
    auto res = std::make_unique<TMetadataTable>("RES");
    // The plain pointer is taken before the move, because the unique pointer is empty afterwards.
    res_ = res.get();
    metadata_->AddTable(std::move(res));
    // RES must exist before BKG: the path points to it, and the constructor of BKG attaches itself
    // there.
    TPath path(nullptr, res_);
    auto bkg = std::make_unique<TMetadataTable>("BKG", &path);
    bkg_ = bkg.get();
    metadata_->AddTable(std::move(bkg));
    auto other = std::make_unique<TMetadataTable>("RES");
    // The alias has to be set before the table is added, since a second table under the alias RES
    // would be refused as a duplicate.
    other->SetAlias("R2");
    metadata_->AddTable(std::move(other));
  }

  std::unique_ptr<TSqlMetadata> metadata_;
  // Borrowed pointers to tables owned by metadata_, valid as long as it is.
  TMetadataTable* res_ = nullptr;
  TMetadataTable* bkg_ = nullptr;
};

TEST_P(MetadataDemoTest, RefusesWithTheEngineTextsAndStaysUnchanged) {
  // Takes the id "name" for a field of RES. The first case below asks for it again on BKG, so ids
  // must be unique across the whole query, not just within a table.
  metadata_->AddField(Field("RES", "RES", "RES_DESCR", "name"));
  struct Case {
    // Each call is wrapped in a function so that it runs inside the try block, whether it adds a
    // field or a table. The field on alias J9 fails on its table alias, and lower-case res fails
    // because table names are case-sensitive.
    std::function<void()> add;
    std::string message;
    std::string name;
  } cases[] = {
      {[&] { metadata_->AddField(Field("BKG", "BKG", "BKG_START", "name")); },
       "Field with alias: name has been added twice to query",
       "InvalidSQLQueryFieldAlreadyAddedException"},
      {[&] { metadata_->AddField(Field("JOB", "J9", "JOB_DESCR")); },
       "Table alias: J9 not found in metadata", "InvalidSQLQueryTableNotFoundInDBException"},
      {[&] { metadata_->AddTable(std::make_unique<TMetadataTable>("RES")); },
       "Duplicated table alias: RES", "InvalidSQLQueryDuplicatedTableException"},
      {[&] { metadata_->AddTable(std::make_unique<TMetadataTable>("XYZ")); },
       "Table: : XYZ not found in db schema", "InvalidSQLQueryTableNotFoundInDBException"},
      {[&] { metadata_->AddTable(std::make_unique<TMetadataTable>("res")); },
       "Table: : res not found in db schema", "InvalidSQLQueryTableNotFoundInDBException"},
  };
  for (const Case& c : cases) {
    try {
      c.add();
      ADD_FAILURE() << c.message;
    } catch (const InvalidSQLQueryException& e) {
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_STREQ(e.Name(), c.name.c_str());
    }
  }
  // One field and three tables, as before the refused calls. A refused table or field must not be
  // left half entered.
  EXPECT_EQ(metadata_->FieldCount(), 1);
  EXPECT_EQ(metadata_->TableCount(), 3);
  EXPECT_EQ(res_->GetFieldsCount(), 1);
}

TEST_P(MetadataDemoTest, KeepsTheTreeTheIdFieldAndTheSchemaEntries) {
  // The table under the alias R2 has no path, so BKG is a child of the first RES alone.
  EXPECT_EQ(res_->GetChildTablesCount(), 1);
  EXPECT_EQ(res_->GetChildTable(0), bkg_);
  EXPECT_EQ(res_->GetChildTable(1), nullptr);
  EXPECT_EQ(bkg_->ParentTable(), res_);
  EXPECT_EQ(res_->ParentTable(), nullptr);
  // A table's path holds its ancestors and not the table itself: RES is at 0, and BKG is not found
  // in its own path.
  EXPECT_EQ(bkg_->Path().IndexOf(res_), 0);
  EXPECT_EQ(bkg_->Path().IndexOf(bkg_), -1);

  // Looking up by name can give several tables, in the order they were added; looking up by alias
  // gives one.
  auto both = metadata_->FindTablesByName("RES");
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0], res_);
  EXPECT_EQ(both[1]->GetAlias(), "R2");
  // The lookup is case-sensitive too.
  EXPECT_TRUE(metadata_->FindTablesByName("res").empty());
  EXPECT_EQ(metadata_->FindTableByAlias("R2"), both[1]);

  // One column may be added twice under different ids. The first one stays the table's id field,
  // and the second does not replace it.
  metadata_->AddField(Field("BKG", "BKG", "BKG_ID", "first"));
  metadata_->AddField(Field("BKG", "BKG", "BKG_ID", "second"));
  // A column missing from the schema is accepted, unlike a missing table. Its schema entry is
  // null, so users of Field() must check for that.
  metadata_->AddField(Field("BKG", "BKG", "BKG_NOSUCH", "ghost"));
  EXPECT_EQ(bkg_->IDFieldID(), "first");
  ASSERT_NE(metadata_->FindFieldByID("second"), nullptr);
  ASSERT_NE(metadata_->FindFieldByID("first")->Field(), nullptr);
  EXPECT_EQ(metadata_->FindFieldByID("first")->Field()->FieldName(), "BKG_ID");
  EXPECT_EQ(metadata_->FindFieldByID("ghost")->Field(), nullptr);
  // Field ids are case-sensitive as well.
  EXPECT_EQ(metadata_->FindFieldByID("First"), nullptr);
  // The field without a schema entry counts like the others.
  EXPECT_EQ(bkg_->GetFieldsCount(), 3);
}

// Builds RES with one field; the change is applied to the field before it
// is added.
std::unique_ptr<TSqlMetadata> OneField(database::TQ3Database& db,
                                       const std::function<void(TMetadataField&)>& change) {
  auto metadata = std::make_unique<TSqlMetadata>(&db);
  metadata->AddTable(std::make_unique<TMetadataTable>("RES"));
  auto field = Field("RES", "RES", "RES_DESCR", "d", "Name");
  // Must come before the move below, after which the metadata owns the field.
  change(*field);
  metadata->AddField(std::move(field));
  return metadata;
}

TEST_P(MetadataDemoTest, EqualityLooksAtAliasesDatesAndHidingButNotTheDetailMark) {
  // SetUp has already logged on, so the tables are checked against that session for both sides of
  // each comparison.
  auto& db = *session_;
  auto base = OneField(db, [](TMetadataField&) {});
  struct Case {
    const char* what;
    std::function<void(TMetadataField&)> change;
    // Whether the changed metadata still equals the base. The detail mark and the master table
    // name may differ without making two queries unequal.
    bool equal;
  } cases[] = {
      {"same", [](TMetadataField&) {}, true},
      {"alias", [](TMetadataField& f) { f.SetAlias("Other"); }, false},
      {"start date", [](TMetadataField& f) { f.SetStartDate(45000); }, false},
      {"end date", [](TMetadataField& f) { f.SetEndDate(45000); }, false},
      {"hidden", [](TMetadataField& f) { f.SetHideFromOutput(true); }, false},
      {"detail", [](TMetadataField& f) { f.SetIsDetailField(true); }, true},
      {"master", [](TMetadataField& f) { f.SetMasterTableName("RES"); }, true},
  };
  for (const Case& c : cases) {
    // The temporary metadata lives until the end of the full expression, so the pointer stays
    // valid during the comparison.
    EXPECT_EQ(base->Equals(OneField(db, c.change).get()), c.equal) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(InProcess, MetadataDemoTest,
                         ::testing::Values(testing::Transport::InProcess));

// The metadata as JSON, read back by Python's json module.
class MetadataJsonDemoTest : public RestoringStructSqlDemoTest {};

// RES with BKG joined below it under the alias B, a history table of job
// values (with a child, so it is left out of "tables") and a plain one.
TEST_P(MetadataJsonDemoTest, FieldsAndTablesAsTheClientReadsThem) {
  TSqlMetadata metadata(&LogOn());
  auto res = std::make_unique<TMetadataTable>("RES");
  res->SetOutputProperty("resources");
  // Kept for the paths of the tables below, since ownership passes to the metadata on the next
  // line.
  TMetadataTable* resTable = res.get();
  metadata.AddTable(std::move(res));
  TPath underRes(nullptr, resTable);
  auto bkg = std::make_unique<TMetadataTable>("BKG", &underRes);
  bkg->SetAlias("B");
  bkg->SetLinkProperty("bookings");
  TMetadataTable* bkgTable = bkg.get();
  metadata.AddTable(std::move(bkg));
  auto history = std::make_unique<TMetadataTable>("JOB", &underRes);
  history->SetAlias("JH");
  history->SetMultiValueType(schema::mv_History);
  TMetadataTable* historyTable = history.get();
  metadata.AddTable(std::move(history));
  // USR sits two levels down, below the history table. It is still listed in "tables" although its
  // parent is left out.
  TPath underHistory(&underRes, historyTable);
  auto child = std::make_unique<TMetadataTable>("USR", &underHistory);
  metadata.AddTable(std::move(child));
  auto linked = std::make_unique<TMetadataTable>("CDE", &underRes);
  linked->SetAlias("S");
  // A multi-value table of the linked kind, without children, does appear in "tables"; its type
  // alone does not keep it out.
  linked->SetMultiValueType(schema::mv_Linked);
  metadata.AddTable(std::move(linked));

  // Id and alias equal the field name here and are left out of the JSON. The next field has its
  // own id and alias, so both are written.
  metadata.AddField(Field("RES", "RES", "RES_ID"));
  metadata.AddField(Field("RES", "RES", "RES_DESCR", "name", "Name"));
  metadata.AddField(Field("RES", "RES", "RES_ACTIVE_BIT"));
  // Not a column but a calculated field: it is written with a type and the mark isCalcField.
  auto utilisation = Field("RES", "RES", "Utilisation", "use");
  // Dates count in days, so 0.5 adds twelve hours: 1 March 2024 is written as
  // 2024-03-01T12:00:00Z.
  utilisation->SetStartDate(core::EncodeDate(2024, 3, 1) + 0.5);
  utilisation->SetEndDate(core::EncodeDate(2024, 4, 1));
  metadata.AddField(std::move(utilisation));
  metadata.AddField(Field("RES", "RES", "ResOverallocationThreshold", "limit"));
  auto start = Field("BKG", "B", "BKG_START");
  // A hidden field is still listed, with hideFromOutput set.
  start->SetHideFromOutput(true);
  metadata.AddField(std::move(start));
  auto job = Field("JOB", "JH", "JOB_DESCR", "job");
  // The JSON refers to the multi-value table by its alias JH, not by its name JOB.
  job->SetMultivalueTable(historyTable);
  metadata.AddField(std::move(job));
  auto detail = Field("BKG", "B", "NOT_A_COLUMN", "detail");
  // A detail field that matches no column is typed as string. The ghost field below lacks the mark
  // and gets an empty type.
  detail->SetIsDetailField(true);
  metadata.AddField(std::move(detail));
  metadata.AddField(Field("BKG", "B", "ALSO_NOT_ONE", "ghost"));
  // BKG_START, detail and ghost; the job field belongs to the history table.
  ASSERT_EQ(bkgTable->GetFieldsCount(), 3);

  const std::string text = entity::WriteJsonText(SqlMetadataToJSON(metadata));
  // Python reads the text and prints it back with its keys in order.
  const std::string parsed = test_support::RunCommand(
      "/usr/bin/python3 -c 'import json,sys; print(json.dumps(json.loads(sys.argv[1])))' " +
      test_support::ShellQuoted(text) + " 2>&1");
  // Python keeps the order of the keys, so their order is checked as well as their values. It
  // writes a space after each comma and colon and ends with a newline. An error from Python would
  // land in the same text and fail the comparison.
  EXPECT_EQ(parsed,
            R"({"fields": [)"
            R"({"field": "RES_ID", "table": "RES", "type": "integer"}, )"
            R"({"field": "RES_DESCR", "id": "name", "alias": "Name", "table": "RES", "type": "string"}, )"
            R"({"field": "RES_ACTIVE_BIT", "table": "RES", "type": "boolean"}, )"
            R"({"field": "Utilisation", "id": "use", "table": "RES", "type": "number", )"
            R"("startDate": "2024-03-01T12:00:00Z", "endDate": "2024-04-01T00:00:00Z", "isCalcField": true}, )"
            R"({"field": "ResOverallocationThreshold", "id": "limit", "table": "RES", "type": "integer", "isCalcField": true}, )"
            R"({"field": "BKG_START", "table": "BKG", "tableAlias": "B", "type": "datetime", "hideFromOutput": true}, )"
            R"({"field": "JOB_DESCR", "id": "job", "table": "JOB", "tableAlias": "JH", "type": "string", "multivalueTable": "JH"}, )"
            R"({"field": "NOT_A_COLUMN", "id": "detail", "table": "BKG", "tableAlias": "B", "type": "string"}, )"
            R"({"field": "ALSO_NOT_ONE", "id": "ghost", "table": "BKG", "tableAlias": "B", "type": ""}], )"
            R"("tables": [)"
            R"({"table": "RES", "outputProperty": "resources"}, )"
            R"({"table": "BKG", "alias": "B", "linkProperty": "bookings"}, )"
            R"({"table": "USR"}, {"table": "CDE", "alias": "S"}]})"
            "\n")
      << text;
}

TEST_P(MetadataJsonDemoTest, EmptyMetadataGivesEmptyLists) {
  TSqlMetadata metadata(&LogOn());
  // Both keys are present even when there is nothing to list. The text is compared as written,
  // without passing through Python, hence no spaces.
  EXPECT_EQ(entity::WriteJsonText(SqlMetadataToJSON(metadata)), R"({"fields":[],"tables":[]})");
}

// Runs in process only, like the suite above.
INSTANTIATE_TEST_SUITE_P(InProcess, MetadataJsonDemoTest,
                         ::testing::Values(testing::Transport::InProcess));

}  // namespace
}  // namespace kov::structsql
