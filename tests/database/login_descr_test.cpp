// The login description: read from the resource and user tables of the
// driver's database (a real SQLite database here), cached until the
// resource, user or originator changes.

#include <gtest/gtest.h>

#include "memory_driver.h"

namespace kov::database {
namespace {

using testing::MemoryDriver;

struct LoginDescrFixture : ::testing::Test {
  LoginDescrFixture() {
    db.store.Exec(
        "CREATE TABLE RES (RES_ID INTEGER, RES_DESCR VARCHAR(40));"
        "INSERT INTO RES VALUES (1, 'Ann Smith'), (2, 'Bob Jones'), (3, 'Ann Smith');"
        "CREATE TABLE USR (USR_ID INTEGER, USR_FULLNAME VARCHAR(40));"
        "INSERT INTO USR VALUES (10, 'Carl Full');");
    db.Open();
  }
  MemoryDriver db;
};

TEST_F(LoginDescrFixture, NamesWhoIsLoggedOn) {
  struct Case {
    int32_t user, res, originator;
    const char* expected;
  };
  const Case cases[] = {
      {10, 1, 1, "Ann Smith"},
      {10, 1, 2, "Bob Jones acting as Ann Smith"},
      {10, 99, 2, "Bob Jones acting as Unknown"},
      {10, 1, 98, "Unknown acting as Ann Smith"},
      {10, 99, 99, "Unknown"},
      {10, 1, -1, "Ann Smith"},
      // Two resources of the same description: nobody acts for anybody.
      {10, 1, 3, "Ann Smith"},
      {10, -1, -1, "Carl Full"},
      {10, 0, 5, "Carl Full"},
      {11, -1, -1, ""},
      {-1, -1, -1, ""},
      {0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.user) + "/" + std::to_string(c.res) + "/" +
                 std::to_string(c.originator));
    db.SetIdentities(c.user, c.res, c.originator);
    EXPECT_EQ(db.LoginDescr(), c.expected);
  }
}

TEST_F(LoginDescrFixture, IsReusedUntilAnIdentityChanges) {
  db.SetIdentities(10, 1, 2);
  const int32_t before = db.opens;
  EXPECT_EQ(db.LoginDescr(), "Bob Jones acting as Ann Smith");
  EXPECT_EQ(db.opens, before + 2);
  db.store.Exec("UPDATE RES SET RES_DESCR = 'Renamed' WHERE RES_ID = 1");
  EXPECT_EQ(db.LoginDescr(), "Bob Jones acting as Ann Smith");
  EXPECT_EQ(db.opens, before + 2);

  db.SetIdentities(10, 1, 1);  // the originator changes
  EXPECT_EQ(db.LoginDescr(), "Renamed");
  db.SetIdentities(10, -1, 1);  // the resource changes
  EXPECT_EQ(db.LoginDescr(), "Carl Full");
  db.store.Exec("UPDATE USR SET USR_FULLNAME = 'Carl Renamed'");
  db.SetIdentities(10, -1, 1);
  EXPECT_EQ(db.LoginDescr(), "Carl Full");  // nothing changed: cached
  db.SetIdentities(10, -1, 2);
  EXPECT_EQ(db.LoginDescr(), "Carl Renamed");
}

TEST_F(LoginDescrFixture, GivesItsQueriesBackToTheCache) {
  db.SetIdentities(10, 1, 2);
  db.LoginDescr();
  EXPECT_EQ(db.NoQueriesInCache(), 1);
}

}  // namespace
}  // namespace kov::database
