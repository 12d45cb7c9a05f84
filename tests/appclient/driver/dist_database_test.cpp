// What the application-server driver's session answers before it logs on.

#include "appclient/driver/dist_database.h"

#include <gtest/gtest.h>

#include "database/driver_registry.h"
#include "sql/query.h"

namespace kov::appclient {
namespace {

TEST(DistDatabase, TheDefaultUserIsRecognisedInAnyLetterCase) {
  struct Case {
    const char* name;
    bool isDefault;
  };
  for (const Case& c : {Case{"DEFAULT", true}, Case{"default", true}, Case{"DeFault", true},
                        Case{"defaults", false}, Case{"", false}, Case{"jsmith", false}}) {
    Tq3DistDatabase session;
    session.SetUserName(c.name);
    EXPECT_EQ(session.GetIsDefaultUser(), c.isDefault) << c.name;
  }
}

TEST(DistDatabase, TheThreeCodesMakeThisDriverAndNothingRunsBeforeLogon) {
  RegisterDistDatabaseDrivers();
  for (const char* code : {"USER", "server", "Dst"}) {
    std::unique_ptr<database::TQ3Database> session = database::GenericCreateDatabase(code);
    ASSERT_NE(dynamic_cast<Tq3DistDatabase*>(session.get()), nullptr) << code;
    EXPECT_FALSE(session->GetConnected());
    EXPECT_FALSE(session->GetInTransaction());
    EXPECT_EQ(session->DBType(), database::dbOracle);
    // The session name and the isolation level are fixed.
    session->SetSessionName("anything");
    EXPECT_EQ(session->GetSessionName(), "");
    session->SetTransIsolation(database::tiReadCommitted);
    EXPECT_EQ(session->GetTransIsolation(), database::tiRepeatableRead);
    // Closing a session that never opened does nothing.
    EXPECT_NO_THROW(session->Close());
    // Text SQL and stored procedures have no place on this path.
    EXPECT_ANY_THROW(session->Execute("DELETE FROM RES"));
    EXPECT_ANY_THROW(session->GetProc("P"));
  }
}

}  // namespace
}  // namespace kov::appclient
