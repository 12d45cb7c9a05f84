// A table's security logic as SQL: field references become sub-queries from
// the current row or the user's own records; a logic that does not run
// gives a condition no row meets.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "security/script_evaluator.h"

namespace kov::schema {
namespace {

// A table of a session: user 5, resource 7, opened for resource 9.
class SessionTable : public TTableInfo, public ITableRecordAccess {
 public:
  // The table acts as its own record access, so the fixed ids below are the ones that turn up in
  // the generated SQL.
  ITableRecordAccess* RecordAccess() override { return this; }
  int32_t GetUserID() override { return 5; }
  int32_t GetResID() override { return 7; }
  int32_t GetOriginatorID() override { return 9; }
  // No field value is ever supplied, so a test cannot pass by reading a record; it has to get its
  // result from the SQL text.
  bool SecurityGetFieldValue(int32_t, const std::string&, core::Variant&) override {
    return false;
  }
  bool GetForeignSecurity(int32_t, const std::string&, core::TSecurity&) override { return false; }
};

// Returns the column so that a link can be added to it in the same statement.
TTableFieldInfo& AddNamedColumn(TTableInfo& table, const std::string& name) {
  auto field = std::make_unique<TTableFieldInfo>();
  field->SetFieldName(name);
  return table.AddField(std::move(field));
}

// Builds a field reference already split at its dots: CurrentUser.RES.RES_DESCR becomes three
// elements.
core::TStringList Chain(std::initializer_list<const char*> elements) {
  core::TStringList chain;
  for (const char* e : elements) chain.Add(e);
  return chain;
}

class TableSecuritySQL : public ::testing::Test {
 protected:
  void SetUp() override {
    security::RegisterSecurityLogic();
    auto usr = std::make_unique<SessionTable>();
    usr->SetTableName("USR");
    AddNamedColumn(*usr, "USR_ID");
    AddNamedColumn(*usr, "USR_RES_ID").AddLink("RES", "RES_ID", "Resource", ltManyToOne, dtDelete);
    structure.AddObject("USR", std::move(usr));
    auto res = std::make_unique<SessionTable>();
    res->SetTableName("RES");
    AddNamedColumn(*res, "RES_ID");
    AddNamedColumn(*res, "RES_DESCR");
    structure.AddObject("RES", std::move(res));
    auto bkg = std::make_unique<SessionTable>();
    bkg->SetTableName("BKG");
    AddNamedColumn(*bkg, "BKG_ID");
    // This link is described as "Res", while the one on USR is "Resource"; both lead to RES, and
    // the chains in the tests follow one or the other depending on where they start.
    AddNamedColumn(*bkg, "BKG_RES_ID").AddLink("RES", "RES_ID", "Res", ltManyToOne, dtDelete);
    auto calc = std::make_unique<TTableFunctionFieldInfo>();
    calc->SetFieldName("Grade");
    bkg->AddFunctionField(std::move(calc));
    bkg->SetOwningStructure(&structure);
    table = &structure.AddObject("BKG", std::move(bkg));
    // The tables are linked to each other by name, so each one needs the structure as its owner to
    // find the table at the other end. BKG already has it and is just set again.
    for (int32_t i = 0; i < structure.Count(); ++i)
      structure.GetTable(i)->SetOwningStructure(&structure);
  }

  TTableStructure structure;
  // A plain pointer to BKG; the structure above owns the table.
  TTableInfo* table = nullptr;
};

TEST_F(TableSecuritySQL, FieldReferences) {
  struct Case {
    core::TStringList chain;
    const char* sql;
  };
  // The first element picks the starting point. CurrentUser starts at the USR record with id 5 and
  // follows its link, Res follows BKG's own link from the current row, and OwnLine and
  // CurrentResource go straight to a RES record. Only ORIGINATOR uses id 9; the others use
  // resource 7. A function column becomes an _FN call that keeps the spelling of the reference, so
  // grade stays in lower case.
  const Case cases[] = {
      {Chain({"CurrentUser", "RES", "RES_DESCR"}),
       "(Select RES_DESCR from USR U1, RES T1  where U1.USR_ID = 5 and U1.USR_RES_ID = T1.RES_ID )"},
      {Chain({"Res", "RES_DESCR"}),
       "(Select RES_DESCR from RES T0  where BKG_RES_ID = T0.RES_ID )"},
      {Chain({"OwnLine", "ORIGINATOR", "RES_DESCR"}),
       "(Select RES_DESCR from RES R1 where R1.RES_ID = 9)"},
      {Chain({"OwnLine", "RES", "RES_DESCR"}), "(Select RES_DESCR from RES R1 where R1.RES_ID = 7)"},
      {Chain({"CurrentResource", "RES_DESCR"}),
       "(Select RES_DESCR from RES R1 where R1.RES_ID = 7)"},
      {Chain({"grade"}), "_FN( grade, BKG, BaseAlias)"},
      {Chain({"BKG_RES_ID"}), "BKG_RES_ID"},
      {Chain({"ApplicationName"}), "''"},
      // Own-line paths from elsewhere reach no value.
      {Chain({"OwnLine", "JOB", "JOB_DESCR"}), "NULL"},
  };
  for (const Case& c : cases) EXPECT_EQ(table->GetSubQueryFn(c.chain), c.sql) << c.sql;
}

TEST_F(TableSecuritySQL, ApplicationNameIsQuoted) {
  SetApplicationNameFn([] { return std::string("K'W"); });
  // The quote inside the name is doubled, as an SQL text constant requires.
  EXPECT_EQ(table->GetSubQueryFn(Chain({"ApplicationName"})), "'K''W'");
  // The function is not part of the table or the fixture, so it is taken away again;
  // FieldReferences expects an empty name.
  SetApplicationNameFn(nullptr);
}

TEST_F(TableSecuritySQL, LogicBecomesCondition) {
  // Only the field references are replaced; the operators, the constants and the AND pass through
  // as written.
  table->SetReadSecurityLogic("CurrentUser.RES.RES_DESCR = 'A' AND Grade = 1");
  EXPECT_EQ(table->GetReadSecuritySQL(),
            "(Select RES_DESCR from USR U1, RES T1  where U1.USR_ID = 5 and U1.USR_RES_ID = "
            "T1.RES_ID )  = 'A' AND _FN( Grade, BKG, BaseAlias)  = 1");
  EXPECT_TRUE(table->HasReadSecurity());
}

TEST_F(TableSecuritySQL, LogicThatDoesNotRunFailsClosed) {
  // The texts fail in different ways: a doubled operator, a keyword with no condition, a missing
  // right side and an unknown function. One call sets the logic for all the rights, and each
  // getter must then refuse by itself.
  for (const char* logic : {"BKG_RES_ID = = (", "IF THEN", "A = 1 AND", "NoSuchFunction(1) = 1"}) {
    table->SetSecurityLogic(core::TSecurity::All(), logic);
    EXPECT_EQ(table->GetReadSecuritySQL(), "1=0") << logic;
    EXPECT_EQ(table->GetDeleteSecuritySQL(), "1=0") << logic;
    EXPECT_EQ(table->GetAppendSecuritySQL(), "1=0") << logic;
  }
}

TEST(TableSecurityLines, SemicolonText) {
  core::TStringList lines;
  lines.Add("a");
  lines.Add("b");
  lines.Add("c");
  // Each line is closed by a semicolon, the last one too, and reading depends on that.
  EXPECT_EQ(SLToSCSep(lines), "a;b;c;");
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a;b;c;", {"a", "b", "c"}}, {"a;b", {"a"}}, {"x = 'p;q';y;", {"x = 'p;q'", "y"}}, {"", {}}};
  for (const Case& c : cases) {
    core::TStringList read;
    // The old line must be gone afterwards, even for the empty text, which leaves no lines at all.
    read.Add("old");
    SCSepToSL(c.text, read);
    ASSERT_EQ(read.Count(), static_cast<int32_t>(c.lines.size())) << c.text;
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(read[static_cast<int32_t>(i)], c.lines[i]);
  }
}

// Error lines alone make a table read-secured, with no read logic set.
TEST(TableSecurityLines, ReadSecurityFromErrorLines) {
  TTableInfo table;
  EXPECT_FALSE(table.HasReadSecurity());
  table.ReadSecurityErrorsSL().Add("A = 1");
  EXPECT_TRUE(table.HasReadSecurity());
}

}  // namespace
}  // namespace kov::schema
