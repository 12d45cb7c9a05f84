// The gateway's id lists over the stand-in server and a demonstration
// database of the test's own, in process and over TCP, as jsmith and as
// Administrator: the ids in the page's order (null-replaced string copy,
// then description, then id), the booking filter in its Exists form and in
// its join form giving the same ids once each, sort entries that name no
// field refused, and the conditions kept for the browser. sqlite3 is the
// oracle of the ids.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gateway/get_db_data.h"
#include "gateway_demo_fixture.h"
#include "platform/exception.h"
#include "server/settings/server_globals.h"
#include "support/temp_folder.h"

namespace kov::gateway {
namespace id_lists_demo_test {

using namespace gateway_demo_fixture;
using core::q3oAsc;
using core::q3oDesc;

// The bookings' window of the tests: December 2026 (serial dates).
constexpr double kStart = 46357.0;
constexpr double kEnd = 46388.0;

std::vector<int32_t> Ids(const std::string& lines) {
  std::vector<int32_t> ids;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) ids.push_back(std::stoi(line));
  return ids;
}

// For the join form, settings of the program folder that turn the Exists
// form off (and leave the id-list cache on); none for the Exists form, the
// default.
std::unique_ptr<server::TKovServerGlobals> FormSettings(bool join,
                                                        const test_support::TempFolder& program) {
  if (!join) return nullptr;
  auto globals = std::make_unique<server::TKovServerGlobals>(program.str(), nullptr, false);
  globals->FPlnUseExistsForFilterResTask = false;
  globals->FCacheIdListEntries = true;
  return globals;
}

class IdListsDemoTest : public GatewayDemoFixture {
 protected:
  IdListsDemoTest()
      : GatewayDemoFixture("id_lists", {"UPDATE RES SET RES_OFFICE = NULL WHERE RES_ID = 7",
                                        "UPDATE RES SET RES_OFFICE = 'London' WHERE RES_ID = 8"}) {}
};

TEST_P(IdListsDemoTest, IdsComeInThePagesOrderWithDescriptionAndIdBreakingTies) {
  struct Case {
    std::vector<RSortField> sort;
    std::string query;
    std::string oracle;
  } cases[] = {
      {{}, "", "SELECT RES_ID FROM RES ORDER BY RES_DESCR, RES_ID"},
      {{{"RES_OFFICE", "", q3oAsc}},
       "",
       "SELECT RES_ID FROM RES ORDER BY IFNULL(RES_OFFICE, ' '), RES_DESCR, RES_ID"},
      {{{"RES_OFFICE", "", q3oDesc}},
       "RES.RES_ID > 2",
       "SELECT RES_ID FROM RES WHERE RES_ID > 2 ORDER BY IFNULL(RES_OFFICE, ' ') DESC, RES_DESCR, "
       "RES_ID"},
      {{{"RES_GRD_ID", "", q3oAsc}},
       "",
       "SELECT RES_ID FROM RES LEFT JOIN GRD ON GRD_ID = RES_GRD_ID ORDER BY GRD_DESCR, "
       "RES_GRD_ID, RES_DESCR, RES_ID"},
      // An entry that names no field and carries no alias is skipped.
      {{{"NO_SUCH", "", q3oAsc}}, "", "SELECT RES_ID FROM RES ORDER BY RES_DESCR, RES_ID"},
  };
  AsEachUser([&](TGetDbData& gateway, bool) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.oracle);
      EXPECT_EQ(gateway.GetIdArray("RES", c.query, c.sort, 0, 0, "", {}, ""), Ids(Sqlite3(c.oracle)));
    }
    EXPECT_EQ(gateway.GetRecordCount("RES", "RES.RES_OFFICE = 'London'"),
              std::stoi(Sqlite3("SELECT COUNT(*) FROM RES WHERE RES_OFFICE = 'London'")));
  });
}

TEST_P(IdListsDemoTest, SortEntriesThatNameNoFieldAreRefused) {
  TGetDbData gateway;
  Connect(gateway, true);
  auto current = gateway.MakeCurrent();
  for (const std::string& field :
       {std::string("(SELECT USR_PASSWORD FROM USR)"), std::string("1; DROP TABLE RES")}) {
    EXPECT_THROW(gateway.GetIdArray("RES", "", {{field, "X", q3oAsc}}, 0, 0, "", {}, ""),
                 kov::Exception);
  }
  // Names reach the SQL only as the schema spells them.
  EXPECT_THROW(gateway.GetIdArray("RES x", "", {}, 0, 0, "", {}, ""), kov::Exception);
  EXPECT_THROW(gateway.GetIdArray("RES", "", {}, kStart, kEnd, "BKG", {"GRD;"}, ""),
               kov::Exception);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM RES"), "8");
}

// The Exists form (the default) and the join form of the booking filter.
TEST_P(IdListsDemoTest, ExistsAndJoinFormsGiveTheSameIdsOnce) {
  const std::string oracle =
      "SELECT RES_ID FROM RES WHERE EXISTS (SELECT 1 FROM BKG JOIN JOB ON JOB_ID = BKG_JOB_ID "
      "WHERE BKG_RES_ID = RES_ID AND BKG_START < " +
      std::to_string(kEnd) + " AND BKG_END > " + std::to_string(kStart) +
      "%s) ORDER BY IFNULL(RES_OFFICE, ' '), RES_DESCR, RES_ID";
  auto oracleFor = [&](const std::string& extra) {
    std::string text = oracle;
    text.replace(text.find("%s"), 2, extra);
    return Ids(Sqlite3(text));
  };
  const std::vector<RSortField> sort = {{"RES_OFFICE", "", q3oAsc}};
  const std::vector<int32_t> all = oracleFor("");
  const std::vector<int32_t> own = oracleFor(" AND BKG_RES_ID = 2");
  ASSERT_GT(all.size(), 3u);
  for (const bool join : {false, true}) {
    test_support::TempFolder program("id_lists_program");
    const std::unique_ptr<server::TKovServerGlobals> globals = FormSettings(join, program);
    for (const bool admin : {false, true}) {
      SCOPED_TRACE(std::string(join ? "join form, " : "Exists form, ") +
                   (admin ? "Administrator" : "jsmith"));
      TGetDbData gateway;
      Connect(gateway, admin);
      auto current = gateway.MakeCurrent();
      // jsmith reads only its own bookings, so only its resource passes.
      EXPECT_EQ(gateway.GetIdArray("RES", "", sort, kStart, kEnd, "BKG", {"JOB"}, ""),
                admin ? all : own);
      EXPECT_EQ(gateway.GetIdArray("RES", "", sort, kStart, kEnd, "BKG", {"JOB"},
                                   "BKG.BKG_RES_ID > 4"),
                admin ? oracleFor(" AND BKG_RES_ID > 4") : std::vector<int32_t>{});
    }
  }
}

TEST_P(IdListsDemoTest, ConditionsKeptForTheBrowserAnswerOnlyTheirOwnKeys) {
  TGetDbData gateway;
  Connect(gateway, false);
  auto current = gateway.MakeCurrent();
  const std::string key = gateway.KeepCondition("RES.RES_OFFICE = 'London'");
  EXPECT_EQ(key.size(), 32u);
  EXPECT_NE(gateway.KeepCondition("RES.RES_OFFICE = 'London'"), key);
  EXPECT_EQ(gateway.GetIdArray("RES", gateway.KeptCondition(key), {}, 0, 0, "", {}, ""),
            Ids(Sqlite3("SELECT RES_ID FROM RES WHERE RES_OFFICE = 'London' ORDER BY RES_DESCR, RES_ID")));
  EXPECT_EQ(gateway.KeptCondition(""), "");
  // A key this session did not give, or a condition text in its place.
  TGetDbData other;
  Connect(other, false);
  EXPECT_THROW(other.KeptCondition(key), kov::Exception);
  EXPECT_THROW(gateway.KeptCondition("1=1"), kov::Exception);
}

// The kept conditions belong to one log-on: once the gateway's connection
// is closed, or it connects again, perhaps as another user, no key given
// before resolves.
TEST_P(IdListsDemoTest, KeptConditionsEndWithTheirLogOn) {
  TGetDbData gateway;
  Connect(gateway, false);
  std::string key;
  {
    auto current = gateway.MakeCurrent();
    key = gateway.KeepCondition("RES.RES_ID = 2");
    ASSERT_EQ(gateway.KeptCondition(key), "RES.RES_ID = 2");
  }
  gateway.CloseConnection();
  EXPECT_THROW(gateway.KeptCondition(key), kov::Exception);
  Connect(gateway, true);
  auto current = gateway.MakeCurrent();
  EXPECT_THROW(gateway.KeptCondition(key), kov::Exception);
  // A reconnection without a close ends the keys too.
  key = gateway.KeepCondition("RES.RES_ID = 1");
  Connect(gateway, false);
  auto again = gateway.MakeCurrent();
  EXPECT_THROW(gateway.KeptCondition(key), kov::Exception);
  EXPECT_EQ(gateway.GetIdArray("RES", "", {}, 0, 0, "", {}, ""),
            Ids(Sqlite3("SELECT RES_ID FROM RES ORDER BY RES_DESCR, RES_ID")));
}

// Descriptions that are missing or shared, and offices and grades that
// tie: the page's order, then description (missing first), then id, the
// same in the Exists form and in the join form.
class IdListTiesDemoTest : public GatewayDemoFixture {
 protected:
  IdListTiesDemoTest()
      : GatewayDemoFixture("id_list_ties",
                           {"UPDATE RES SET RES_DESCR = 'Same, Name' WHERE RES_ID IN (3, 6, 8)",
                            "UPDATE RES SET RES_DESCR = NULL WHERE RES_ID = 4",
                            "UPDATE RES SET RES_OFFICE = NULL WHERE RES_ID IN (4, 7)",
                            "UPDATE RES SET RES_OFFICE = 'Paris' WHERE RES_ID IN (3, 6, 8)"}) {}
};

TEST_P(IdListTiesDemoTest, TiesFallBackToDescriptionAndIdInBothForms) {
  const std::string window = "BKG_START < " + std::to_string(kEnd) + " AND BKG_END > " +
                             std::to_string(kStart);
  struct Case {
    std::vector<RSortField> sort;
    std::string order;
  } cases[] = {
      {{}, "RES_DESCR, RES_ID"},
      {{{"RES_OFFICE", "", q3oAsc}}, "IFNULL(RES_OFFICE, ' '), RES_DESCR, RES_ID"},
      {{{"RES_OFFICE", "", q3oDesc}}, "IFNULL(RES_OFFICE, ' ') DESC, RES_DESCR, RES_ID"},
      {{{"RES_GRD_ID", "", q3oAsc}, {"RES_OFFICE", "", q3oAsc}},
       "GRD_DESCR, RES_GRD_ID, IFNULL(RES_OFFICE, ' '), RES_DESCR, RES_ID"},
  };
  for (const bool join : {false, true}) {
    test_support::TempFolder program("id_list_ties_program");
    const std::unique_ptr<server::TKovServerGlobals> globals = FormSettings(join, program);
    AsEachUser([&](TGetDbData& gateway, bool admin) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(join ? "join form: " : "Exists form: ") + c.order);
        const std::string from = "SELECT RES_ID FROM RES LEFT JOIN GRD ON GRD_ID = RES_GRD_ID ";
        EXPECT_EQ(gateway.GetIdArray("RES", "", c.sort, 0, 0, "", {}, ""),
                  Ids(Sqlite3(from + "ORDER BY " + c.order)));
        EXPECT_EQ(gateway.GetIdArray("RES", "", c.sort, kStart, kEnd, "BKG", {}, ""),
                  Ids(Sqlite3(from + "WHERE EXISTS (SELECT 1 FROM BKG WHERE BKG_RES_ID = RES_ID AND " +
                              window + (admin ? "" : " AND BKG_RES_ID = 2") + ") ORDER BY " +
                              c.order)));
      }
    });
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, IdListTiesDemoTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

INSTANTIATE_TEST_SUITE_P(Transports, IdListsDemoTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace id_lists_demo_test
}  // namespace kov::gateway
