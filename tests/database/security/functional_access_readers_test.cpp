// The rights readers on a real SQLite database holding the function
// definitions, the roles' values and the user-role links.

#include <gtest/gtest.h>

#include "core/fn_access.h"
#include "database/security/functional_access.h"
#include "small_schema.h"
#include "sqlite_rows.h"
#include "sqlite_session.h"

namespace kov::database {
namespace {

using testing::SqliteRows;
using testing::SqliteSession;

class RightsReaders : public ::testing::Test {
 protected:
  RightsReaders() {
    for (const char* t : {"FNV", "FNA", "URL", "URG", "RGL", "USR"})
      testing::AddTable(structure, t, t);
    db.Exec(
        "CREATE TABLE FNV (FNV_FUNCTION TEXT, FNV_ACCESS_VALS TEXT, FNV_DEFAULT TEXT);"
        "CREATE TABLE FNA (FNA_ROL_ID INT, FNA_FUNCTION TEXT, FNA_ACCESS TEXT);"
        "CREATE TABLE URL (URL_USR_ID INT, URL_ROL_ID INT);"
        "CREATE TABLE URG (URG_USR_ID INT, URG_RGP_ID INT);"
        "CREATE TABLE RGL (RGL_RGP_ID INT, RGL_ROL_ID INT);"
        "CREATE TABLE USR (USR_ID INT, USR_LOGON TEXT);"
        "INSERT INTO FNV VALUES ('Rates', 'None,Read,Full', 'Read');"
        "INSERT INTO FNV VALUES ('Reports', 'No,Yes', 'No');"
        "INSERT INTO USR VALUES (1, 'Default'), (7, 'jsmith'), (8, 'other');");
  }

  std::shared_ptr<core::TFunctionalAccessList> ReadFor(int32_t user) {
    auto list = core::TFunctionalAccessList::Create();
    access.SetFunctionalAccessList(list);
    access.GetFunctionalAccess(rows, db, &structure, *list);
    access.ModifyFunctionalAccess(rows, db, &structure, user);
    return list;
  }

  SqliteSession db;
  SqliteRows rows{db};
  schema::TTableStructure structure;
  TSessionFunctionalAccess access;
};

TEST_F(RightsReaders, DefinitionsComeFromFnvWithTheirDefaults) {
  auto list = core::TFunctionalAccessList::Create();
  auto kept = std::make_shared<core::TFnAccess>();
  kept->AcceptableValues().SetCommaText("A,B");
  kept->SetDefaultAccessValue("B");
  list->AddFnAccess("reports", kept);
  access.GetFunctionalAccess(rows, db, &structure, *list);
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->GetFnAccess("Rates")->AcceptableValues().CommaText(), "None,Read,Full");
  EXPECT_EQ(list->GetAccessValue("Rates"), "Read");
  EXPECT_TRUE(list->GetFnAccess("Rates")->AllwaysOverride());
  EXPECT_EQ(list->GetFnAccess("Reports"), kept.get()) << "a function already held keeps its entry";
  EXPECT_FALSE(access.HasAllFunctionalAccess());
}

TEST_F(RightsReaders, WithoutFnvTheSessionHasAllAccess) {
  schema::TTableStructure noFnv;
  auto list = core::TFunctionalAccessList::Create();
  access.GetFunctionalAccess(rows, db, &noFnv, *list);
  EXPECT_TRUE(access.HasAllFunctionalAccess());
  EXPECT_EQ(list->Count(), 0);
  EXPECT_TRUE(db.log.empty());
}

TEST_F(RightsReaders, AReadFailureKeepsWhatWasReadBefore) {
  rows.failAfter = 1;
  auto list = core::TFunctionalAccessList::Create();
  EXPECT_NO_THROW(access.GetFunctionalAccess(rows, db, &structure, *list));
  EXPECT_EQ(list->Count(), 1);
}

TEST_F(RightsReaders, RoleValuesReplaceTheDefaultThenOnlyRaise) {
  struct Case {
    const char* name;
    const char* setup;
    int32_t user;
    const char* rates;
  };
  const Case cases[] = {
      {"no role", "", 7, "Read"},
      {"a direct role lowers the default",
       "INSERT INTO URL VALUES (7, 10); INSERT INTO FNA VALUES (10, 'Rates', 'None');", 7, "None"},
      {"a group role raises it again",
       "INSERT INTO URL VALUES (7, 10); INSERT INTO FNA VALUES (10, 'Rates', 'None');"
       "INSERT INTO URG VALUES (7, 50); INSERT INTO RGL VALUES (50, 20);"
       "INSERT INTO FNA VALUES (20, 'Rates', 'Full');",
       7, "Full"},
      {"the default user's roles count for everyone",
       "INSERT INTO URL VALUES (1, 30); INSERT INTO FNA VALUES (30, 'Rates', 'Full');", 7, "Full"},
      {"another user's roles do not",
       "INSERT INTO URL VALUES (8, 10); INSERT INTO FNA VALUES (10, 'Rates', 'Full');", 7, "Read"},
      {"a value outside the list never raises",
       "INSERT INTO URL VALUES (7, 10); INSERT INTO FNA VALUES (10, 'Rates', 'None');"
       "INSERT INTO URL VALUES (7, 11); INSERT INTO FNA VALUES (11, 'Rates', 'Admin');",
       7, "None"},
      {"an unknown function is ignored",
       "INSERT INTO URL VALUES (7, 10); INSERT INTO FNA VALUES (10, 'Ghost', 'Full');", 7, "Read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db.Exec("DELETE FROM URL; DELETE FROM URG; DELETE FROM RGL; DELETE FROM FNA;");
    db.Exec(c.setup);
    auto list = ReadFor(c.user);
    EXPECT_EQ(list->GetAccessValue("Rates"), c.rates);
    EXPECT_EQ(list->GetFnAccess("Ghost"), nullptr);
  }
}

TEST_F(RightsReaders, AFailingRoleReadDoesNotStopTheOther) {
  db.Exec(
      "INSERT INTO URG VALUES (7, 50); INSERT INTO RGL VALUES (50, 20);"
      "INSERT INTO FNA VALUES (20, 'Rates', 'Full');");
  db.Exec("DROP TABLE URL");
  EXPECT_EQ(ReadFor(7)->GetAccessValue("Rates"), "Full");
}

TEST_F(RightsReaders, WithoutAListNothingIsRead) {
  access.ModifyFunctionalAccess(rows, db, &structure, 7);
  EXPECT_TRUE(db.log.empty());
}

}  // namespace
}  // namespace kov::database
