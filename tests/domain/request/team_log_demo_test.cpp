// The team log through the stand-in server over the demonstration
// database: each entry is a TRL row tied to its parent by a link row, in
// RLL for a booking request and in TLL for any other parent. The sqlite3
// program reads what was written.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bookings/team_log/team_log.h"
#include "domain_demo_fixture.h"
#include "restoring_domain_fixture.h"
#include "entity/impl/table_entity.h"

namespace kov::domain::testing {
namespace {

class TeamLogDemoTest : public RestoringDomainDemoTest {
 protected:
  TeamLogDemoTest() { bookings::RegisterTeamLog(); }

  // The newest entry and its links: "<type>|<text>|<TSA>|RLL:<brq>|TLL:<tmr>".
  std::string Newest() const {
    return Sqlite3(
        "SELECT TRL_TYPE || '|' || TRL_LOG || '|' || TRL_TSA_ID || '|RLL:' || coalesce((SELECT "
        "group_concat(RLL_BRQ_ID) FROM RLL WHERE RLL_TRL_ID = TRL_ID), '') || '|TLL:' || "
        "coalesce((SELECT group_concat(TLL_TMR_ID) FROM TLL WHERE TLL_TRL_ID = TRL_ID), '') FROM "
        "TRL WHERE TRL_ID = (SELECT MAX(TRL_ID) FROM TRL)");
  }
};

TEST_P(TeamLogDemoTest, AnEntryIsLinkedByItsParentsKind) {
  using bookings::TTeamLog;
  EXPECT_EQ(TTeamLog::GetLogStatusChangeMessage("Approved"), "Status - Approved");
  auto request = entity::TTableEntity::findTableEntity("BRQ", 1);
  auto teamRequest = entity::TTableEntity::findTableEntity("TMR", 1);
  struct Case {
    const char* name;
    std::function<void()> write;
    std::string newest;
  };
  const std::string tsa2 = Sqlite3("SELECT TSA_DESCR FROM TSA WHERE TSA_ID = 2");
  const Case cases[] = {
      {"a booking request's status", [&] { TTeamLog::LogStatusChange(request, "Confirmed"); },
       "S|Status - Confirmed|0|RLL:1|TLL:"},
      {"a team request's status by its id", [&] { TTeamLog::LogStatusChange(2, teamRequest); },
       "S|Status - " + tsa2 + "|2|RLL:|TLL:1"},
      {"a note without a parent",
       [&] {
         auto entry = TTeamLog::GetTeamLog(TTeamLog::NewInstance());
         entry->setType("C");
         entry->setLog("A loose note");
         entry->storeToRepository(true);
       },
       "C|A loose note|0|RLL:|TLL:"},
  };
  for (const Case& c : cases) {
    c.write();
    EXPECT_EQ(Newest(), c.newest) << c.name;
  }
  // An unstored parent gets no entry.
  const std::string count = Sqlite3("SELECT COUNT(*) FROM TRL");
  TTeamLog::LogStatusChange(entity::TTableEntity::CreateTableEntity("BRQ", -1), "Submitted");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM TRL"), count);
}

TEST_P(TeamLogDemoTest, InsideTheCallersTransactionTheCallerCommitsOrRollsBack) {
  auto request = entity::TTableEntity::findTableEntity("BRQ", 1);
  const std::string count = Sqlite3("SELECT COUNT(*) FROM TRL; SELECT COUNT(*) FROM RLL");
  session_->StartTransaction(true);
  bookings::TTeamLog::LogStatusChange(request, "Ghosted");
  EXPECT_TRUE(session_->GetInTransaction());
  session_->Rollback();
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM TRL; SELECT COUNT(*) FROM RLL"), count);

  session_->StartTransaction(true);
  bookings::TTeamLog::LogStatusChange(request, "Ghosted");
  session_->Commit();
  EXPECT_EQ(Newest(), "S|Status - Ghosted|0|RLL:1|TLL:");
}

}  // namespace

KOV_DOMAIN_TRANSPORTS(TeamLogDemoTest);

}  // namespace kov::domain::testing
