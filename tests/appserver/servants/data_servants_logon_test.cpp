// Every data servant refuses a client that has not logged on, both when it
// is created and when a client whose logon no longer holds calls it.

#include <gtest/gtest.h>

#include "core/stream/value_encoding.h"
#include "data_servant_fixture.h"

namespace kov::appserver::testing {
namespace {

class DataServantsLogon : public DataServantTest {
 protected:
  void SetUp() override {
    DataServantTest::SetUp();
    Sqlite3Write(kCreateActivities);
  }
};

TEST_F(DataServantsLogon, ClientsThatHaveNotLoggedOnAreRefused) {
  struct Case {
    const char* className;
    int32_t command;
  };
  for (const Case& c : {Case{"TCSReserveIDs", 0}, Case{"TCSTableLink", 1},
                        Case{"TCSSQLQueryLink", 0}}) {
    SCOPED_TRACE(c.className);
    auto writeTable = [&](TCommandStream& s) {
      if (std::string(c.className) == "TCSTableLink") s.WriteString("ACT");
    };
    ClientContext stranger;
    auto create = Message(stranger, protocol::ctCreationCommand);
    create->WriteOCString(c.className);
    writeTable(*create);
    EXPECT_EQ(Failure(*Run(stranger, *create)), "ENotLoggedOn: Not logged on");

    auto client = Logon();
    const int32_t handle = Create(client->context, c.className, writeTable);
    client->context.user.authenticated = false;
    auto reply = Call(client->context, handle, c.command,
                      [](TCommandStream& s) { core::writeIntToStream(0, s); });
    EXPECT_EQ(Failure(*reply), "ENotLoggedOn: Not logged on");
  }
}

}  // namespace
}  // namespace kov::appserver::testing
