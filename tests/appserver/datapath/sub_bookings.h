#pragma once

// Sub-bookings in numbers for the large-result tests: the demonstration
// database's SBK table grown to any number of rows, a query of its first
// rows by ID (through the cache or with every column travelling), and the
// same rows as the sqlite3 program reads them.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../demo/demo_support.h"
#include "../demo/suite_servers.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "datapath_fixture.h"
#include "datapath_queries.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_structure.h"
#include "sql/sql_object.h"

namespace kov::appserver::datapath_test {

// The set-up statement that makes SBK rows 1 to `rows`.
inline std::vector<std::string> GrowSubBookingsTo(int rows) {
  return {"DELETE FROM SBK; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
          "i < " + std::to_string(rows) +
          ") INSERT INTO SBK (SBK_ID, SBK_BKG_ID, SBK_DATE, SBK_TIME, SBK_START, SBK_END, "
          "SBK_CHANGE_COUNT) SELECT i, i % 97 + 1, 45000 + i % 365, 60, 480 + i % 600, "
          "540 + i % 600, 1 FROM n"};
}

inline const std::vector<std::string>& SubBookingColumns() {
  static const std::vector<std::string> columns{"SBK_ID", "SBK_BKG_ID", "SBK_START", "SBK_END"};
  return columns;
}

// SBK rows from the ID after `after` up to `upTo`, through the record cache
// or, bypassing it, with every column travelling in the rows.
inline std::unique_ptr<sql::Tq3SQL> SubBookingsUpTo(database::TQ3Database& session, int upTo,
                                                    int after = 0, bool bypassCache = false) {
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable("SBK", "SBK", false, std::string(), bypassCache);
  for (const std::string& column : SubBookingColumns()) object->AddSQLField("SBK", column);
  object->SetCondition("SBK.SBK_ID > " + std::to_string(after) + " AND SBK.SBK_ID <= " +
                       std::to_string(upTo));
  object->AddSQLSortField("SBK", "SBK_ID");
  return object;
}

// The same rows as "ID|booking|start|end" lines from the database file.
inline std::vector<std::string> StoredSubBookings(const std::string& db, int upTo, int after = 0) {
  return Lines(demo_test::Sqlite3(db,
                                  "SELECT SBK_ID, SBK_BKG_ID, SBK_START, SBK_END FROM SBK "
                                  "WHERE SBK_ID > " + std::to_string(after) +
                                  " AND SBK_ID <= " + std::to_string(upTo) + " ORDER BY SBK_ID"));
}

// The session's SBK table, linked to the server.
inline schema::TInternalTable& SubBookingTable(database::TQ3Database& session) {
  auto current = database::MakeCurrent(session);
  schema::TInternalTable* table =
      session.InternalTableAt(session.DatabaseStructure()->IndexOf("SBK"));
  if (!table) throw std::runtime_error("SBK is not open");
  return *table;
}

// A server on the test's transport over the demonstration database with SBK
// grown to `rows`, and the client's settings for it while the test lives.
// By default each test starts a server of its own. With
// SubBookingsServers::Suite the suite's tests share one server per
// transport and each test's writes are put back at its end
// (suite_servers.h): for a suite with enough tests per transport to gain,
// whose tests change no server setting and count nothing the server counts.
enum class SubBookingsServers { PerTest, Suite };

class SubBookingsServerTest : public ::testing::TestWithParam<Transport> {
 protected:
  SubBookingsServerTest(const char* folder, int rows,
                        SubBookingsServers use = SubBookingsServers::PerTest)
      : folder_(folder), client_(folder_) {
    if (use == SubBookingsServers::PerTest) {
      own_ = std::make_unique<DataPathServer>(GetParam(), folder_, GrowSubBookingsTo(rows));
      server_ = own_.get();
      return;
    }
    Shared& shared = SharedServers();
    if (shared.rows != rows) {
      shared.servers.Clear();
      shared.rows = rows;
    }
    server_ = &shared.servers.For(GetParam(), [&](Transport t, const test_support::TempFolder& f) {
      return std::make_unique<DataPathServer>(t, f, GrowSubBookingsTo(rows));
    });
  }
  // The test's sessions are gone by now.
  ~SubBookingsServerTest() override {
    if (own_ != nullptr)
      own_.reset();
    else
      SharedServers().servers.Restore(GetParam());
  }
  static void TearDownTestSuite() {
    SharedServers().servers.Clear();
    SharedServers().rows = -1;
  }

  std::vector<std::string> Expected(int upTo, int after = 0) {
    return StoredSubBookings(server_->DatabasePath(), upTo, after);
  }

  test_support::TempFolder folder_;
  PortalClientScope client_;
  DataPathServer* server_ = nullptr;

 private:
  struct Shared {
    int rows = -1;  // the SBK rows the servers started with
    demo_test::SuiteServers<DataPathServer> servers;
  };
  static Shared& SharedServers() {
    static Shared shared;
    return shared;
  }
  std::unique_ptr<DataPathServer> own_;
};

}  // namespace kov::appserver::datapath_test
