// The portal's start-up makes the entity framework ready: after the server
// controller started, a need stored over the stand-in server's
// demonstration database writes its row, its NED row and its transition
// (read back with the sqlite3 command-line tool).

#include <gtest/gtest.h>

#include <string>

#include "demo/booking_need.h"
#include "demo/entity_demo_fixture.h"
#include "entity/base/verb_registry.h"
#include "entity/feature/feature_registration.h"
#include "entity/need/need.h"
#include "entity/need/need_registration.h"
#include "entity/registry/entity_registries.h"
#include "server/controller/server_controller.h"
#include "server/settings/server_globals.h"
#include "server/web/web_server.h"

namespace kov::entity::testing {
namespace {

// Bookings are needs here; whatever the portal's start-up registers
// is taken back afterwards. Its one test per transport starts the
// transport's server in any case, so it takes a server of its own.
class PortalStartDemoTest : public EntityDemoFixture {
 protected:
  PortalStartDemoTest()
      : savedClasses_(EntityClassCount()),
        savedVerbs_(VerbActionCount()),
        needsBound_(GetTableMappingRegistry().getEntityClassFromTable("NED") != nullptr),
        featuresBound_(GetTableMappingRegistry().getEntityClassFromTable("MRU") != nullptr) {
    RegisterEntityClass("BKG", &TBookingNeed::StaticClass());
  }
  ~PortalStartDemoTest() override {
    GetTableMappingRegistry().UnregisterEntityClass("BKG");
    if (!needsBound_)
      for (const std::string& table : NeedEntityTables())
        GetTableMappingRegistry().UnregisterEntityClass(table);
    if (!featuresBound_) UnregisterFeatureEntities();
    ReleaseEntityClassesFrom(savedClasses_);
    ReleaseVerbActionsFrom(savedVerbs_);
  }

 private:
  size_t savedClasses_;
  size_t savedVerbs_;
  bool needsBound_;
  bool featuresBound_;
};

TEST_P(PortalStartDemoTest, ANeedStoredAfterThePortalStartedWritesItsNedRowAndTransition) {
  test_support::TempFolder program("portal");
  test_support::TempFolder::Write((program.path() / "KovaniGlobal.ini").string(), "");
  server::TKovServerGlobals globals(program.str(), nullptr, false);
  ASSERT_TRUE(globals.FSuccessFullStartup) << globals.StartupError();
  server::TKovWebServer web(server::WebServerConfigFromSettings(globals));
  {
    server::TIWServerController controller(globals, web);
    controller.Start();
  }

  LogOn("Administrator", kAdminPassword);
  std::shared_ptr<TNeed> need = TNeed::getNeed(TBookingNeed::NewInstance());
  ASSERT_NE(need, nullptr);
  need->setAttributeValue("BKG_RES_ID", core::Variant(1), false);
  need->setAttributeValue("BKG_JOB_ID", core::Variant(2), false);
  need->setAttributeValue("BKG_START", core::Variant::Date(core::EncodeDate(2027, 2, 1)), false);
  need->setAttributeValue("BKG_END", core::Variant::Date(core::EncodeDate(2027, 2, 5)), false);
  need->addTransition(1, "Created at the portal");
  need->storeToRepository(true);

  ASSERT_GT(need->getNEDId(), 0);
  const std::string ned = std::to_string(need->getNEDId());
  EXPECT_EQ(Sqlite3("SELECT NED_TBL || ' ' || NED_TBL_ID FROM NED WHERE NED_ID = " + ned),
            "BKG " + std::to_string(need->getId()));
  EXPECT_EQ(Sqlite3("SELECT TRN_WHY FROM TRN WHERE TRN_TBL = 'NED' AND TRN_TBL_ID = " + ned),
            "Created at the portal");
  // The table entity's verbs are registered once, however often it starts.
  EXPECT_EQ(getPotentialVerbActionCount(&TTableEntity::StaticClass()), 4);
}

INSTANTIATE_TEST_SUITE_P(Transports, PortalStartDemoTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace
}  // namespace kov::entity::testing
