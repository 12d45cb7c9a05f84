#include "database/security/delegation.h"

#include <gtest/gtest.h>

#include "database/security/user_identity.h"
#include "record_security_seed.h"

namespace kov::database {
namespace {

using testing::SecuritySession;
using testing::SeedSecurityTables;
using testing::TestSecurityHost;

TEST(Delegation, SwitchesOnlyToListedResources) {
  struct Case {
    const char* name;
    int32_t originator;
    int32_t delegateTo;
    int32_t user, res, delegateAs, delegateAsUser;
  };
  // The administrator (resource 1, user 2) may act for John Smith
  // (resource 2, user 3) and for a resource without a user (3).
  const Case cases[] = {
      {"listed, with a user", 1, 2, 3, 2, 2, 3},
      {"listed, without a user", 1, 3, 2, 3, 3, 2},
      {"not listed", 1, 4, 2, 1, -1, -1},
      {"listed for another originator", 2, 1, 2, 1, 1, 2},
      {"own resource, listed only for another originator", 1, 1, 2, 1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SecuritySession db;
    SeedSecurityTables(db);
    db.Exec(
        "CREATE TABLE DELEGATES (ORIGINATORID INTEGER, DELEGATEFORID INTEGER,"
        " DELEGATEFORDESC VARCHAR(80));"
        "INSERT INTO RES VALUES (3, 'Meeting room', NULL, 0, NULL), (4, 'Other', NULL, 9, NULL);"
        "INSERT INTO DELEGATES VALUES (1, 2, 'Smith, John'), (1, 3, 'Meeting room'),"
        " (2, 1, 'Administrator');");
    TestSecurityHost host(db);
    TSessionIdentity identity;
    identity.UserID = identity.OriginatorUserID = 2;
    identity.ResID = identity.OriginatorID = 1;
    if (c.originator == 2) identity.OriginatorID = 2;
    int recreated = 0;
    SetDelegate(host, identity, c.delegateTo, [&] { ++recreated; });
    EXPECT_EQ(recreated, 1) << "the rights always follow the user";
    EXPECT_EQ(identity.UserID, c.user);
    EXPECT_EQ(identity.ResID, c.res);
    EXPECT_EQ(identity.DelegateAsID, c.delegateAs);
    EXPECT_EQ(identity.DelegateAsUserID, c.delegateAsUser);
    EXPECT_EQ(identity.OriginatorUserID, 2) << "the originator never changes";
  }
}

TEST(Delegation, NothingWithoutTheTable) {
  SecuritySession db;
  SeedSecurityTables(db);
  TestSecurityHost host(db);
  TSessionIdentity identity;
  identity.UserID = 2;
  identity.ResID = identity.OriginatorID = 1;
  int recreated = 0;
  SetDelegate(host, identity, 2, [&] { ++recreated; });
  EXPECT_EQ(identity.ResID, 1);
  EXPECT_EQ(recreated, 0);
}

}  // namespace
}  // namespace kov::database
