// Selection lists of a table: its ID column, drop-down or default columns
// and their order, and the conditions of driven links.

#include "sql/selection_sql.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/log/core_log.h"
#include "core/text/string_list.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"

namespace kov::sql {
namespace {

using Lines = std::vector<std::string>;

// Select fields as "table.field alias width", sorts as "table.field".
Lines Fields(const Tq3SQL& sql) {
  Lines out;
  for (uint16_t i = 0; i < sql.FieldCount(); ++i) {
    const TSQLField f = sql.GetField(i);
    out.push_back(f.Table + "." + f.Field + " " + f.Alias + " " + std::to_string(f.DisplayWidth));
  }
  return out;
}
Lines Sorts(const Tq3SQL& sql) {
  Lines out;
  for (uint16_t i = 0; i < sql.SortFieldCount(); ++i) {
    const TSQLOrderField s = sql.GetSortField(i);
    out.push_back(s.Table + "." + s.Field);
  }
  return out;
}
// Lists the tables first and the joins after them. A left outer join shows as *=, and every other
// join type shows as a plain =.
Lines Tables(const Tq3SQL& sql) {
  Lines out;
  for (uint16_t i = 0; i < sql.TableCount(); ++i) {
    const TSQLTable t = sql.GetTable(i);
    out.push_back(t.Name + " " + t.Alias);
  }
  for (uint16_t i = 0; i < sql.JoinCount(); ++i) {
    const TSQLJoin j = sql.GetJoin(i);
    out.push_back(j.Table1 + "." + j.Field1 + (j.Join == sjLeftOuter ? " *= " : " = ") + j.Table2 +
                  "." + j.Field2);
  }
  return out;
}

// Builds small table structures in memory, so that a test can state a table's columns, links and
// calculated fields and compare the select statement filled from them.
class SelectionSQL : public ::testing::Test {
 protected:
  // Adds to the fixture's own structure; the static overload serves tests that need a separate
  // structure for each case.
  schema::TTableInfo& Table(const std::string& name, std::vector<std::string> columns,
                            const std::string& idField) {
    return Table(structure, name, std::move(columns), idField);
  }
  static schema::TTableInfo& Table(schema::TTableStructure& structure, const std::string& name,
                                   std::vector<std::string> columns, const std::string& idField) {
    auto table = std::make_unique<schema::TTableInfo>();
    table->SetTableName(name);
    table->SetIDFieldName(idField);
    for (const std::string& c : columns) {
      auto field = std::make_unique<schema::TTableFieldInfo>();
      field->SetFieldName(c);
      table->AddField(std::move(field));
    }
    // The structure takes ownership here, so the reference returned is valid only as long as the
    // structure lives.
    schema::TTableInfo& added = structure.AddObject(name, std::move(table));
    added.SetOwningStructure(&structure);
    return added;
  }
  // The name is given bare; select lists and drop-down columns refer to the same field with
  // Q3Calcfn_ in front.
  schema::TTableFunctionFieldInfo& Calc(schema::TTableInfo& table, const std::string& name) {
    auto calc = std::make_unique<schema::TTableFunctionFieldInfo>();
    calc->SetFieldName(name);
    return table.AddFunctionField(std::move(calc));
  }

  schema::TTableStructure structure;
  Tq3SQL sql;
};

TEST_F(SelectionSQL, DropDownColumnsThroughLinksAndReplacements) {
  Table("CLT", {"CLT_ID", "CLT_DESCR", "CLT_CODE"}, "CLT_ID");
  Table("MGR", {"MGR_ID", "MGR_NAME"}, "MGR_ID");
  schema::TTableInfo& job = Table("JOB", {"JOB_ID", "JOB_CLT_ID", "JOB_MGR_ID", "JOB_DESCR"}, "");
  // The third argument names the link, and that name is what the drop-down paths below start with:
  // Client.CLT_DESCR goes through this link to table CLT.
  job.GetFieldInfo("JOB_CLT_ID")
      ->AddLink("CLT", "CLT_ID", "Client", schema::ltManyToOne, schema::dtDelete);
  job.GetFieldInfo("JOB_MGR_ID")
      ->AddLink("MGR", "MGR_ID", "Manager", schema::ltManyToOne, schema::dtDelete);
  job.IndexLinks();
  Calc(job, "Open").SetDateSensitive(false);
  // Load is date-sensitive, so the first fill leaves it out and only the second, which asks for
  // such columns, shows it.
  Calc(job, "Load").SetDateSensitive(true);
  job.AddDropDownField("JOB_DESCR", "Job", 30);
  job.AddDropDownField("Client.CLT_DESCR", "Client", 20);
  job.AddDropDownField("Manager.MGR_NAME", "Manager", 15);
  // Spelled in lower case on purpose: the link is found ignoring case and shares the joined table
  // of the other Client column.
  job.AddDropDownField("client.CLT_CODE", "Code", 5);
  job.AddDropDownField("Q3Calcfn_Open", "Open (now)", 4);
  job.AddDropDownField("Q3Calcfn_Load", "Load", 4);
  // No calculated field of this name exists. The column is dropped silently, whereas the unknown
  // link path below is also logged.
  job.AddDropDownField("Q3Calcfn_Gone", "Gone", 4);
  // A path through a link the table does not have is left out.
  job.AddDropDownField("Nowhere.X_NAME", "X", 4);
  // Replacements go by the bare column name and reach through links too: CLT_CODE of the joined
  // client table becomes CLT_SHORT. The sort list follows the replaced names.
  core::TStringList replacements;
  replacements.Add("JOB_DESCR=JOB_TITLE");
  replacements.Add("CLT_CODE=CLT_SHORT");

  std::vector<std::string> logged;
  // The callback holds a reference to the local vector, so it must be taken out again before the
  // test ends.
  core::SetOnWriteNotify([&](const std::string& line) { logged.push_back(line); });
  FillSelectionSQL(job, sql, "", false, false, &replacements);
  core::SetOnWriteNotify(nullptr);
  EXPECT_EQ(logged, (Lines{"The drop-down column Nowhere.X_NAME of table JOB names no link of the "
                           "table and is left out"}));
  // Aliases are numbered in the order in which links are first used, tbl0 for Client and tbl1 for
  // Manager. The left outer joins keep jobs that have no client or manager.
  EXPECT_EQ(Tables(sql), (Lines{"JOB JOB", "CLT tbl0", "MGR tbl1", "JOB.JOB_CLT_ID *= tbl0.CLT_ID",
                                "JOB.JOB_MGR_ID *= tbl1.MGR_ID"}));
  // The brackets in "Open (now)" become underscores in the alias.
  EXPECT_EQ(Fields(sql), (Lines{"JOB.JOB_ID ID 0", "JOB.JOB_TITLE Job 30",
                                "tbl0.CLT_DESCR Client 20", "tbl1.MGR_NAME Manager 15",
                                "tbl0.CLT_SHORT Code 5", "JOB.Q3Calcfn_Open Open _now_ 4"}));
  // The ID column is selected but not sorted on, and the calculated column is sorted by its alias.
  EXPECT_EQ(Sorts(sql), (Lines{"JOB.JOB_TITLE", "tbl0.CLT_DESCR", "tbl1.MGR_NAME", "tbl0.CLT_SHORT",
                               ".Open _now_"}));

  // Date-sensitive calculated columns only when asked for; a second fill
  // starts afresh.
  FillSelectionSQL(job, sql, "", false, true, nullptr);
  // The ID and the five columns of the first fill take indexes 0 to 5, so Load comes at 6 and the
  // count is 7. Had the second fill added to the first, the count would be higher.
  EXPECT_EQ(sql.GetField(5).Field, "Q3Calcfn_Open");
  EXPECT_EQ(sql.GetField(6).Field, "Q3Calcfn_Load");
  EXPECT_EQ(sql.FieldCount(), 7);
}

TEST_F(SelectionSQL, DefaultColumnsOfWellKnownTables) {
  // One table with its columns, and the lines that Tables, Fields and Sorts must give after
  // filling.
  struct Case {
    const char* table;
    std::vector<std::string> columns;
    // JOB: a client table; RES: the grade calculation.
    bool withExtras;
    Lines tables;
    Lines fields;
    Lines sorts;
  };
  // No case defines drop-down columns, so the defaults apply. The tables known by name get an ID,
  // a Name and, where the column or calculation exists, extras such as Office, Grade or Client.
  // The client comes in by a plain join under its own table name, not under a numbered alias as
  // with drop-down paths.
  const Case cases[] = {
      {"RES",
       {"RES_ID", "RES_DESCR"},
       false,
       {"RES RES"},
       {"RES.RES_ID ID 0", "RES.RES_DESCR Name 0"},
       {"RES.RES_DESCR"}},
      // The grade column is the resource's calculated field CurrGrade.
      {"RES",
       {"RES_ID", "RES_DESCR", "RES_OFFICE"},
       true,
       {"RES RES"},
       {"RES.RES_ID ID 0", "RES.RES_DESCR Name 0", "RES.RES_OFFICE Office 0",
        "RES.Q3Calcfn_CurrGrade Grade 0"},
       {"RES.RES_DESCR"}},
      {"JOB",
       {"JOB_ID", "JOB_DESCR", "JOB_CODE"},
       true,
       {"JOB JOB", "CLT CLT", "JOB.JOB_CLT_ID = CLT.CLT_ID"},
       {"JOB.JOB_ID ID 0", "JOB.JOB_DESCR Name 0", "JOB.JOB_CODE Job Code 0",
        "CLT.CLT_DESCR Client 0"},
       {"JOB.JOB_DESCR"}},
      {"JOB",
       {"JOB_ID", "JOB_DESCR"},
       false,
       {"JOB JOB"},
       {"JOB.JOB_ID ID 0", "JOB.JOB_DESCR Name 0"},
       {"JOB.JOB_DESCR"}},
      {"USR",
       {"USR_ID", "USR_FULLNAME"},
       false,
       {"USR USR"},
       {"USR.USR_ID ID 0", "USR.USR_FULLNAME Name 0"},
       {"USR.USR_FULLNAME"}},
      {"SKL",
       {"SKL_ID", "SKL_DESCR"},
       false,
       {"SKL SKL"},
       {"SKL.SKL_ID ID 0", "SKL.SKL_DESCR Name 0"},
       {"SKL.SKL_DESCR"}},
      // Neither drop-down columns nor a description: every column but the
      // ID and change-count columns.
      {"LOG",
       {"LOG_ID", "LOG_TEXT", "LOG_CHANGE_COUNT", "LOG_AT"},
       false,
       {"LOG LOG"},
       {"LOG.LOG_ID ID 0", "LOG.LOG_TEXT LOG_TEXT 0", "LOG.LOG_AT LOG_AT 0"},
       {"LOG.LOG_TEXT", "LOG.LOG_AT"}},
  };
  for (const Case& c : cases) {
    // JOB and RES each occur twice with different columns, so every case needs a structure of its
    // own.
    schema::TTableStructure fresh;
    // The client column depends on this table being in the structure; the JOB case without it
    // expects neither the join nor the column.
    if (c.withExtras && std::string(c.table) == "JOB")
      Table(fresh, "CLT", {"CLT_ID", "CLT_DESCR"}, "CLT_ID");
    schema::TTableInfo& table = Table(fresh, c.table, c.columns, std::string(c.table) + "_ID");
    // Likewise the Grade column appears only when the resource table has this calculated field.
    if (c.withExtras && std::string(c.table) == "RES") Calc(table, "CurrGrade");
    Tq3SQL filled;
    FillSelectionSQL(table, filled, "", false, false, nullptr);
    EXPECT_EQ(Tables(filled), c.tables) << c.table;
    EXPECT_EQ(Fields(filled), c.fields) << c.table;
    EXPECT_EQ(Sorts(filled), c.sorts) << c.table;
  }
}

TEST_F(SelectionSQL, DrivenLinksNarrowTheSelection) {
  schema::TTableInfo& job = Table("JOB", {"JOB_ID", "JOB_DESCR"}, "JOB_ID");
  schema::TTableFunctionFieldInfo& fits = Calc(job, "F");
  // The detail table and its link field decide which calculated fields take part: F and G match
  // BKG and BKG_JOB_ID, while Other belongs to RES and is passed over.
  fits.SetDetailTable("BKG");
  fits.SetDetailLinkField("BKG_JOB_ID");
  fits.SetFlags("Staff");
  auto numeric = std::make_shared<schema::TFunctionParameter>();
  numeric->SetName("P1");
  numeric->SetDetailDriverField("BKG_RES_ID");
  // The datatype decides how the driver field is written into the condition when a string callback
  // is used: _EXPANDFIELD for this integer, _EXPANDSTRINGFIELD for the string parameter below.
  numeric->SetDatatype(core::ftInteger);
  fits.AddFnParameter(numeric);
  auto text = std::make_shared<schema::TFunctionParameter>();
  text->SetName("P2");
  text->SetDetailDriverField("BKG_NOTE");
  text->SetDatatype(core::ftString);
  fits.AddFnParameter(text);
  schema::TTableFunctionFieldInfo& plain = Calc(job, "G");
  // In lower case to show that table and link field are matched ignoring case.
  plain.SetDetailTable("bkg");
  plain.SetDetailLinkField("bkg_job_id");
  Calc(job, "Other").SetDetailTable("RES");

  core::TStringList drivers;
  // Counts calls of the callback, to prove that filling only stores it.
  int asked = 0;
  FillDrivenLinkSQL(job, sql, "BKG", "BKG_JOB_ID",
                    TVariableConditionCallBack([&](const std::string&) {
                      ++asked;
                      return std::string();
                    }),
                    "", &drivers, "", nullptr);
  // Each matching field adds a test for 'Y'. Two of them are put in brackets and joined with
  // "and"; G has no parameters and so no _PARAMLIST.
  EXPECT_EQ(sql.VariableCondition(),
            "(_FN(F,JOB,JOB, _PARAMLIST(_EXPANDFIELD(BKG_RES_ID),_EXPANDSTRINGFIELD(BKG_NOTE))) = "
            "'Y') and (_FN(G,JOB,JOB) = 'Y')");
  // The driver fields are collected in parameter order, for a caller that has to know which fields
  // the condition depends on.
  EXPECT_EQ(drivers.CommaText(), "BKG_RES_ID,BKG_NOTE");
  EXPECT_TRUE(static_cast<bool>(sql.StringConditionCallback()));
  EXPECT_EQ(Fields(sql), (Lines{"JOB.JOB_ID ID 0", "JOB.JOB_DESCR Name 0"}));

  // With a variant callback the string parameter is expanded by _EXPANDFIELD as well. The flag
  // Staff keeps F and drops G, and a lone condition gets no brackets. The driver list may be null.
  Tq3SQL variant;
  FillDrivenLinkSQL(job, variant, "BKG", "BKG_JOB_ID",
                    TVariantConditionCallBack([](const std::string&) { return core::Variant(); }),
                    "", nullptr, "Staff", nullptr);
  EXPECT_EQ(variant.VariableCondition(),
            "_FN(F,JOB,JOB, _PARAMLIST(_EXPANDFIELD(BKG_RES_ID),_EXPANDFIELD(BKG_NOTE))) = 'Y'");
  EXPECT_TRUE(static_cast<bool>(variant.VariantConditionCallback()));

  // A flag no calculated field carries adds no condition and no callback.
  Tq3SQL none;
  FillDrivenLinkSQL(job, none, "BKG", "BKG_JOB_ID",
                    TVariableConditionCallBack([](const std::string&) { return std::string(); }),
                    "", nullptr, "Nope", nullptr);
  EXPECT_EQ(none.VariableCondition(), "");
  EXPECT_FALSE(static_cast<bool>(none.StringConditionCallback()));

  core::TStringList driving;
  // The fields are appended without clearing the list or removing duplicates, so two calls give
  // the same pair twice. The caller has to empty the list if it wants a fresh one.
  getDrivingFields(job, "bkg", "BKG_JOB_ID", driving);
  getDrivingFields(job, "BKG", "BKG_JOB_ID", driving);
  EXPECT_EQ(driving.CommaText(), "BKG_RES_ID,BKG_NOTE,BKG_RES_ID,BKG_NOTE");
  // Reading the condition and the driver lists has not called the callback either.
  EXPECT_EQ(asked, 0);
}

}  // namespace
}  // namespace kov::sql
