/*
 * Checks how a network logon becomes a user and a resource, and when a session must be refused.
 * LookupUserID searches the user table, then the logons kept with resources, and falls back to the
 * default user only if the settings allow it. It records the table and row of the match in the
 * identity, and RequireKnownUser later turns a user of -1 into an exception. LookupResID and
 * GetCacheID answer failed reads with -1 and 0 instead of raising.
 */
#include "database/security/user_identity.h"

#include <gtest/gtest.h>

#include <string>

#include "core/ini/mem_ini.h"
#include "record_security_seed.h"

namespace kov::database {
namespace {

using testing::SecuritySession;
using testing::SeedSecurityTables;
using testing::TestSecurityHost;

class UserIdentity : public ::testing::Test {
 protected:
  void SetUp() override { SeedSecurityTables(db); }

  // Looks the logon up for a fresh session.
  TSessionIdentity Lookup(const std::string& logon, TIdentitySettings settings) {
    TSessionIdentity identity;
    identity.NetworkLogon = logon;
    // The look-up returns only the user id, which is stored here; it fills in the resource and the
    // matching table and row itself, through the identity passed to it.
    identity.UserID = LookupUserID(host, identity, settings);
    return identity;
  }

  SecuritySession db;
  TestSecurityHost host{db};
};

TEST_F(UserIdentity, LogonNamesFoundOrRefused) {
  db.Exec(
      "INSERT INTO USR VALUES (4, 'CORP\\mjones', 3, 'Jones, Mary', NULL);"
      "INSERT INTO RES VALUES (3, 'Jones, Mary', NULL, 4, NULL),"
      " (4, 'Brown, Ann', 'abrown', 0, NULL), (5, 'Green, Tom', 'TGREEN', 2, NULL);");
  struct Case {
    const char* logon;
    bool dropDomain;
    bool allowDefault;
    int32_t user;
    int32_t res;
    const char* table;
    int32_t tableID;
  };
  // The name is tried as given first, so CORP\mjones is found with its domain although dropping is
  // off. TGREEN is known only as resource 5, which points to user 2. Resource 4 has user 0, so
  // abrown ends with user -1 even though the matching row is recorded.
  const Case cases[] = {
      {"CORP\\jsmith", true, false, 3, 2, "USR", 3},
      {"corp\\JSMITH", true, false, 3, 2, "USR", 3},
      {"CORP\\jsmith", false, false, -1, -1, "", -1},
      {"CORP\\jsmith", false, true, 1, -1, "USR", 1},
      {"CORP\\mjones", false, false, 4, 3, "USR", 4},
      {"jsmith", true, false, 3, 2, "USR", 3},
      {"nobody", true, false, -1, -1, "", -1},
      {"nobody", true, true, 1, -1, "USR", 1},
      {"", true, false, -1, -1, "", -1},
      {"x' or '1'='1", true, false, -1, -1, "", -1},
      {"CORP\\tgreen", true, false, 2, 5, "RES", 5},
      {"abrown", true, false, -1, -1, "RES", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.logon) + (c.dropDomain ? " drop" : "") +
                 (c.allowDefault ? " default" : ""));
    const TSessionIdentity identity = Lookup(c.logon, {c.dropDomain, c.allowDefault});
    EXPECT_EQ(identity.UserID, c.user);
    EXPECT_EQ(identity.ResID, c.res);
    EXPECT_EQ(identity.UserTbl, c.table);
    EXPECT_EQ(identity.UserTblID, c.tableID);
  }
}

TEST_F(UserIdentity, UnknownLogonIsRefusedUnlessTheSettingAllowsTheDefaultUser) {
  const TSessionIdentity refused = Lookup("intruder", TIdentitySettings{});
  EXPECT_EQ(refused.UserID, -1);
  EXPECT_THROW(RequireKnownUser(refused), EUnknownLogon);
  // The first value of the settings drops the domain, the second allows the default user, who is
  // user 1 in the seed.
  const TSessionIdentity lent = Lookup("intruder", {true, true});
  EXPECT_EQ(lent.UserID, 1);
  EXPECT_NO_THROW(RequireKnownUser(lent));
}

TEST_F(UserIdentity, SettingsComeFromGlobal) {
  core::TMemIniFile ini("");
  // An empty ini shows the defaults: the domain is dropped and the default logon is off, so the
  // fallback has to be switched on explicitly.
  EXPECT_TRUE(ReadIdentitySettings(ini).DropDomainString);
  EXPECT_FALSE(ReadIdentitySettings(ini).AllowDefaultLogon);
  ini.WriteBool("GLOBAL", "DropDomainString", false);
  ini.WriteBool("GLOBAL", "AllowDefaultLogon", true);
  EXPECT_FALSE(ReadIdentitySettings(ini).DropDomainString);
  EXPECT_TRUE(ReadIdentitySettings(ini).AllowDefaultLogon);
}

TEST_F(UserIdentity, WithoutUserTableNoOneIsFound) {
  db.Exec("DROP TABLE USR;");
  // The default user lives in the same table, so even with the fallback allowed there is nobody to
  // return. The failed read gives -1 and no exception.
  EXPECT_EQ(Lookup("jsmith", {true, true}).UserID, -1);
}

TEST_F(UserIdentity, ResourceOfTheUser) {
  TSessionIdentity identity;
  identity.UserID = 3;
  EXPECT_EQ(LookupResID(host, identity), 2);
  // Resource 7 differs from the 2 stored for this user, so getting 7 back proves that a resource
  // already set takes precedence over the table.
  identity.ResID = 7;
  EXPECT_EQ(LookupResID(host, identity), 7) << "a known resource stays";
  identity = TSessionIdentity{};
  identity.UserID = 1;
  EXPECT_EQ(LookupResID(host, identity), -1) << "the default user has none";
  identity.UserID = 3;
  // Renaming the column makes the query itself fail, which gives the same -1 as a user without a
  // resource.
  db.Exec("ALTER TABLE USR RENAME COLUMN USR_RES_ID TO USR_RESOURCE;");
  EXPECT_EQ(LookupResID(host, identity), -1) << "a failed read is swallowed";
}

TEST_F(UserIdentity, CacheIdentity) {
  struct Case {
    const char* rows;
    int32_t expected;
  };
  // The code is matched without regard to case and blanks around the number are accepted, but the
  // whole text must be a number: '12a' gives 0, not 12. 99999999999 does not fit into 32 bits and
  // also gives 0, the same answer as for a null value or a missing row.
  const Case cases[] = {
      {"('CCH', 'ID', '12')", 12}, {"('cch', 'id', ' 7 ')", 7},         {"('CCH', 'ID', '12a')", 0},
      {"('CCH', 'ID', NULL)", 0},  {"('CCH', 'ID', '99999999999')", 0}, {"('CCH', 'XX', '5')", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    SecuritySession fresh;
    SeedSecurityTables(fresh);
    TestSecurityHost freshHost(fresh);
    fresh.Exec(std::string("INSERT INTO CDE VALUES ") + c.rows + ";");
    EXPECT_EQ(GetCacheID(freshHost), c.expected);
  }
  db.Exec("DROP TABLE CDE;");
  EXPECT_EQ(GetCacheID(host), 0);
}

}  // namespace
}  // namespace kov::database
