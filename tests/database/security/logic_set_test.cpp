#include "database/security/logic_set.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "record_security_seed.h"
#include "schema/tables/table_info.h"

namespace kov::database {
namespace {

using testing::SecuritySession;
using testing::SeedSecurityTables;
using testing::TestSecurityHost;

struct CombineCase {
  const char* name;
  bool existing;       // whether the key holds an entry before
  const char* before;  // its text
  Tcombinationsetting setting;
  const char* expected;
};

TEST(LogicStringsSet, CombinesNewLogicFirstWithANonEmptyEntry) {
  const CombineCase cases[] = {
      {"and", true, "A", csand, "_AndLogic(B,A)"}, {"or", true, "A", csor, "_OrLogic(B,A)"},
      {"override", true, "A", csoverride, "B"},    {"and onto absent", false, "", csand, "B"},
      {"or onto absent", false, "", csor, "B"},    {"and onto empty", true, "", csand, "B"},
      {"or onto empty", true, "", csor, "B"},
  };
  for (const CombineCase& c : cases) {
    SCOPED_TRACE(c.name);
    TLogicStringsSet set;
    if (c.existing) set.SetLogicString("BKG.Update", c.before, csoverride);
    set.SetLogicString("BKG.Update", "B", c.setting);
    EXPECT_EQ(set.GetLogic("BKG.Update", "default"), c.expected);
  }
}

TEST(LogicStringsSet, AbsentKeysGiveTheDefaultAndKeysDifferByCase) {
  TLogicStringsSet set;
  set.SetLogicString("BKG.Read", "", csoverride);
  set.SetLogicString("BKG.update", "A", csoverride);
  EXPECT_TRUE(set.HasLogic("BKG.Read"));
  EXPECT_EQ(set.GetLogic("BKG.Read", "True"), "");
  EXPECT_FALSE(set.HasLogic("BKG.Update"));
  EXPECT_EQ(set.GetLogic("BKG.Update", "True"), "True");
  EXPECT_EQ(set.GetLogic("BKG.update", "True"), "A");
}

TEST(LogicStringsSet, AndLogicStrKeepsTheOnlyNonEmptyText) {
  EXPECT_EQ(AndLogicStr("", "B"), "B");
  EXPECT_EQ(AndLogicStr("A", ""), "A");
  EXPECT_EQ(AndLogicStr("", ""), "");
  EXPECT_EQ(AndLogicStr("A", "B"), "( A ) AND ( B )");
}

class LogicSetBuild : public ::testing::Test {
 protected:
  void SetUp() override { SeedSecurityTables(db); }
  std::shared_ptr<ILogicStringsSet> Build() { return InternalCreateLogicSet(host); }

  SecuritySession db;
  TestSecurityHost host{db};
};

TEST_F(LogicSetBuild, EntityRulesOfEveryRoleAreAllRequired) {
  // jsmith holds USERS directly and PLANNERS through a role group; the
  // direct role's rule is stored first, the group's joins it.
  db.Exec(
      "INSERT INTO URG VALUES (3, 10); INSERT INTO RGL VALUES (10, 5);"
      "INSERT INTO EVL VALUES (2, 'TBooking', 'Update', 'A'), (5, 'TBooking', 'Update', 'B'),"
      " (1, 'TBooking', 'Delete', 'AdminOnly'), (5, 'BKG', 'Read', 'R');");
  const auto set = Build();
  EXPECT_EQ(set->GetLogic("TBooking.Update", "none"), "_AndLogic(B,A)");
  EXPECT_FALSE(set->HasLogic("TBooking.Delete")) << "another role's rule";
  EXPECT_EQ(set->GetLogic("BKG.Read", "none"), "R");
}

TEST_F(LogicSetBuild, TwoDirectRolesJoinTheirEntityRules) {
  db.Exec(
      "INSERT INTO URL VALUES (3, 5);"
      "INSERT INTO EVL VALUES (2, 'TBooking', 'Update', 'A'), (5, 'TBooking', 'Update', 'B');");
  const std::string logic = Build()->GetLogic("TBooking.Update", "none");
  EXPECT_TRUE(logic == "_AndLogic(B,A)" || logic == "_AndLogic(A,B)") << logic;
}

TEST_F(LogicSetBuild, ReportRulesOfOneTableAreAndedAndDirectRolesReplaceGroups) {
  db.Exec(
      "INSERT INTO URL VALUES (3, 5);"
      "INSERT INTO URG VALUES (3, 10); INSERT INTO RGL VALUES (10, 6);"
      "INSERT INTO TLS (TLS_ROL_ID, TLS_TBL, TLS_REPORTS_READ) VALUES"
      " (6, 'BKG', 'G'), (6, 'JOB', 'GJ'),"
      " (2, 'BKG', '  '), (2, 'BKG', 'A'), (5, 'BKG', 'B'),"
      " (1, 'RES', 'AdminOnly'), (2, 'XYZ', 'Unknown table');");
  const auto set = Build();
  EXPECT_EQ(set->GetLogic("Reports.BKG", "none"), "( A ) AND ( B )");
  EXPECT_EQ(set->GetLogic("Reports.JOB", "none"), "GJ");
  EXPECT_FALSE(set->HasLogic("Reports.RES"));
  EXPECT_FALSE(set->HasLogic("Reports.XYZ"));
}

TEST_F(LogicSetBuild, SkillViewsAndTableLogicAreKeyed) {
  db.Exec(
      "INSERT INTO URG VALUES (3, 10); INSERT INTO RGL VALUES (10, 5);"
      "INSERT INTO SKS VALUES (2, 1, ' V1 '), (5, 1, 'V2'), (1, 2, 'AdminEdit');");
  host.SecurityStructure()->GetTableInfo("BKG")->SetReadSecurityLogic("BKG_RES_ID = 2");
  const auto set = Build();
  EXPECT_EQ(set->GetLogic("Skills.Visible", "True"), "_AndLogic(V2,V1)");
  EXPECT_EQ(set->GetLogic("Skills.Edit", "True"), "True");
  EXPECT_EQ(set->GetLogic("BKG.Read", "none"), "BKG_RES_ID = 2");
  for (const char* verb : {".Append", ".Update", ".Updatable", ".Delete"})
    EXPECT_EQ(set->GetLogic(std::string("JOB") + verb, "none"), "") << verb;
}

TEST_F(LogicSetBuild, LargeTextCompanionWins) {
  db.Exec(
      "ALTER TABLE EVL ADD COLUMN EVL_LOGIC_CLOB TEXT;"
      "INSERT INTO EVL VALUES (2, 'TBooking', 'Read', 'short', '  the whole text  ');");
  EXPECT_EQ(Build()->GetLogic("TBooking.Read", "none"), "the whole text");
}

TEST_F(LogicSetBuild, MissingReportTableIsSwallowedMissingEntityTableRaises) {
  db.Exec("DROP TABLE TLS; INSERT INTO EVL VALUES (2, 'TBooking', 'Read', 'A');");
  EXPECT_EQ(Build()->GetLogic("TBooking.Read", "none"), "A");
  db.Exec("DROP TABLE EVL;");
  EXPECT_THROW(Build(), std::exception);
}

TEST_F(LogicSetBuild, SessionBuildsOnceAndRetriesAfterAFailure) {
  TSessionLogicSet session;
  int builds = 0;
  const auto builder = [&] {
    ++builds;
    return Build();
  };
  db.Exec("ALTER TABLE SKS RENAME TO SKS_OLD;");
  EXPECT_THROW(session.GetLogicSet(builder), std::exception);
  EXPECT_FALSE(session.Built());
  db.Exec("ALTER TABLE SKS_OLD RENAME TO SKS;");
  const auto first = session.GetLogicSet(builder);
  const auto second = session.GetLogicSet(builder);
  EXPECT_EQ(first, second);
  EXPECT_EQ(builds, 2);
}

}  // namespace
}  // namespace kov::database
