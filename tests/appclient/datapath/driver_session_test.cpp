// The "DST" driver's session against a real server: the three driver
// codes, the user's details, closing and reopening, the schema cache and
// inserts that take their IDs from the server.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "demo/demo_support.h"
#include "appclient/connection/distributed_connection.h"
#include "appclient/driver/dist_database.h"
#include "appclient/driver/dist_query.h"
#include "core/ini/mem_ini.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/restoring_fixture.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_structure.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::appserver::datapath_test {
namespace {

namespace fs = std::filesystem;
using appclient::Tq3DistDatabase;
using appclient::Tq3DistQuery;

// A server whose connect string cannot be used fails its own attempt only:
// the next section of the group is still tried.
TEST_P(DataPathReadTest, AConnectStringThatCannotBeUsedEndsOnlyItsOwnAttempt) {
  for (const char* refused : {"CTCP:12x_127.0.0.1:1", "CTCP:100_127.0.0.1:1",
                              "NOSUCHCOMM_127.0.0.1:1", "CTCP_127.0.0.1:1"}) {
    SCOPED_TRACE(refused);
    core::TMemIniFile aliases("");
    aliases.WriteString("G_1", "first", refused);
    aliases.WriteString("G_2", "second", server_->Group());
    std::unique_ptr<appclient::TDistributedConnection> connection =
        appclient::TDistributedConnection::CreateForGroup(aliases, "G", kAdminPassword, false,
                                                          "Administrator", "", "", false, -1);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->UserID(), 2);
    EXPECT_EQ(connection->Group(), "G");
  }
}

TEST_P(DataPathReadTest, TheThreeDriverCodesGiveTheSameLoggedOnSession) {
  for (const char* code : {"USER", "SERVER", "DST"}) {
    SCOPED_TRACE(code);
    std::unique_ptr<database::TQ3Database> session = database::GenericCreateDatabase(code);
    auto* dist = dynamic_cast<Tq3DistDatabase*>(session.get());
    ASSERT_NE(dist, nullptr);
    session->SetDatabaseName(server_->Group());
    session->SetUserName("JSMITH");
    session->SetPassword(kUserPassword);
    session->Open();
    EXPECT_TRUE(session->GetConnected());
    // The names come from USR as the database spells them.
    EXPECT_EQ(session->GetUserName(), "jsmith");
    EXPECT_EQ(session->GetUserDescription(), "John Smith");
    EXPECT_EQ(session->GetUserID(), 3);
    EXPECT_EQ(session->GetResID(), 2);
    EXPECT_EQ(dist->GetOriginatingResID(), 2);
    EXPECT_FALSE(session->GetIsDefaultUser());
    EXPECT_EQ(session->GetTransIsolation(), database::tiRepeatableRead);
    EXPECT_GT(session->DatabaseStructure()->Count(), 0);
  }
}

// The query objects the session's cache holds now (taken out and given
// back in the same order).
std::set<sql::Tq3Query*> CachedQueries(database::TQ3Database& session) {
  auto current = database::MakeCurrent(session);
  std::vector<std::unique_ptr<sql::Tq3Query>> taken;
  while (session.NoQueriesInCache() > 0) taken.push_back(session.GetQuery());
  std::set<sql::Tq3Query*> held;
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
    held.insert(it->get());
    sql::Tq3Query::FreeToCache(std::move(*it));
  }
  return held;
}

// Reads every resource through the session.
TEST_P(DataPathReadTest, CloseWritesTheSchemaCacheAndAReopenKeepsTheConnection) {
  const int64_t beforeLogOn = gMessagesThisThread;
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  // The logon and the links of the tables it could use, which the reopen
  // keeps.
  LinkEveryTable(*session);
  const int64_t firstOpen = gMessagesThisThread - beforeLogOn;
  auto& dist = static_cast<Tq3DistDatabase&>(*session);
  appclient::TDistributedConnection* connection = &dist.Connection();
  const fs::path folder = connection->CacheDirectory();
  ASSERT_FALSE(folder.empty());
  EXPECT_FALSE(fs::exists(folder / "TblStructure.tch"));
  ReadResources(*session);

  session->Close();
  EXPECT_FALSE(session->GetConnected());
  ASSERT_TRUE(fs::exists(folder / "TblStructure.tch"));
  EXPECT_FALSE(fs::exists(folder / "TblStructure.bch"));
  // A session that is not open writes nothing when closed.
  fs::remove(folder / "TblStructure.tch");
  session->Close();
  EXPECT_FALSE(fs::exists(folder / "TblStructure.tch"));

  const std::set<sql::Tq3Query*> pooled = CachedQueries(*session);
  EXPECT_EQ(pooled.size(), 20u);
  const int64_t before = gMessagesThisThread;
  session->Open();
  EXPECT_TRUE(session->GetConnected());
  EXPECT_EQ(&dist.Connection(), connection);
  // No new logon and no schema fetch: the reopen costs fewer messages.
  EXPECT_LT(gMessagesThisThread - before, firstOpen);
  EXPECT_EQ(session->DatabaseStructure(), connection->StoredStructure());
  // The pooled queries live on the same connection: the reopen keeps them,
  // and they still read.
  EXPECT_EQ(CachedQueries(*session), pooled);
  ReadResources(*session);
  session->Close();
  ASSERT_TRUE(fs::exists(folder / "TblStructure.tch"));
  const auto written = fs::last_write_time(folder / "TblStructure.tch");
  const int64_t beforeSecond = gMessagesThisThread;
  session->Open();
  EXPECT_EQ(CachedQueries(*session), pooled);
  const int64_t secondOpen = gMessagesThisThread - beforeSecond;
  session->Close();
  // The schema is as the file holds it: the file is not written again.
  EXPECT_EQ(fs::last_write_time(folder / "TblStructure.tch"), written);
  EXPECT_FALSE(fs::exists(folder / "TblStructure.bch"));
  // Opening again reads the user's details; it neither frees nor makes a
  // query object on the server, which took a message or more for each.
  EXPECT_LT(secondOpen, 20);
  // Record caches of the tables the session read sit beside it.
  EXPECT_TRUE(fs::exists(folder / "USR.Q3C"));
  EXPECT_TRUE(fs::exists(folder / "RES.Q3C"));

  // The next logon reads both caches: the schema is whole and the
  // resources are there before any query asks for them.
  std::unique_ptr<database::TQ3Database> again = LogOn("Administrator", kAdminPassword);
  EXPECT_EQ(again->DatabaseStructure()->Count(), session->DatabaseStructure()->Count());
  EXPECT_FALSE(RowNeedsFetch(*again, *server_, "RES", 1));
}

// The portal's caches hold names and e-mail addresses in clear: every cache
// file is its user's alone, in folders that are too, and the folder is the
// one of this database's own server code.
TEST_P(DataPathWriteTest, CacheFilesArePrivateInTheFolderOfTheDatabasesServerCode) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  appclient::TDistributedConnection& connection =
      static_cast<Tq3DistDatabase&>(*session).Connection();
  const std::string code =
      demo_test::Sqlite3(server_->DatabasePath(), "SELECT SERVER_CODE FROM SERVER_IDENTITY");
  EXPECT_EQ(code.rfind("KOVANI-", 0), 0u) << code;
  EXPECT_EQ(connection.ServerCode(), code);
  const fs::path root = folder_.path() / "cache";
  const fs::path folder = connection.CacheDirectory();
  EXPECT_EQ(folder, root / (code + "_129") / "2" / "");
  ReadResources(*session);
  session->Close();
  session->Close();  // a second close writes nothing
  // A resource changed: the second save has new rows to write, and rotates
  // the first into ".BKC" (a cache whose rows did not change is not written
  // again, nor is the unchanged schema, so no ".bch" appears).
  server_->Sqlite3Write(
      "UPDATE RES SET RES_DESCR = RES_DESCR || '.', RES_CHANGE_COUNT = RES_CHANGE_COUNT + 1 "
      "WHERE RES_ID = 1;");
  session->Open();
  ReadResources(*session);
  session->Close();

  const auto mode = [](const fs::path& path) {
    return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::mask);
  };
  EXPECT_EQ(mode(root), 0700u);
  EXPECT_EQ(mode(folder), 0700u);
  std::vector<std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    files.push_back(entry.path().filename().string());
    EXPECT_EQ(mode(entry.path()), 0600u) << entry.path();
  }
  std::sort(files.begin(), files.end());
  for (const char* expected : {"RES.BKC", "RES.Q3C", "TblStructure.tch"})
    EXPECT_TRUE(std::binary_search(files.begin(), files.end(), std::string(expected))) << expected;
  EXPECT_FALSE(std::binary_search(files.begin(), files.end(), std::string("TblStructure.bch")));
}

TEST_P(DataPathWriteTest, AnInsertInATransactionTakesItsIDFromTheServer) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  const int highest = std::stoi(demo_test::Sqlite3(server_->DatabasePath(),
                                                   "SELECT MAX(GRD_ID) FROM GRD"));
  std::unique_ptr<sql::Tq3Query> query = session->GetQuery();
  sql::TQueryReturn giveBack(query);
  std::unique_ptr<sql::Tq3SQL> object = session->GetSQLObject();
  object->AddSQLTable("GRD", "GRD");
  object->AddSQLField("GRD", "GRD_ID");
  object->AddSQLField("GRD", "GRD_DESCR");
  object->SetCondition("GRD.GRD_ID = -1");
  query->GenerateSQLFromSqlObject(*object);
  query->Open();
  schema::TQ3DataSet& ds = static_cast<Tq3DistQuery&>(*query).Dataset();
  const int32_t ticker = session->TransactionTicker();
  session->StartTransaction(false);
  ds.Insert();
  ds.FieldByName("GRD_DESCR").SetAsString("Apprentice");
  ds.Post();
  session->Commit();
  // One tick for the start and one for the commit.
  EXPECT_EQ(session->TransactionTicker(), ticker + 2);

  EXPECT_EQ(demo_test::Sqlite3(server_->DatabasePath(),
                               "SELECT GRD_ID > " + std::to_string(highest) +
                                   ", GRD_CHANGE_COUNT FROM GRD WHERE GRD_DESCR = 'Apprentice'"),
            "1|1");
}

// The driver keeps ReserveIdRange: the run comes from the server's counter
// (any letter case of the code is the one table).
TEST_P(DataPathWriteTest, TheDriverReservesIdRangesThroughTheServer) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  const std::string counter = demo_test::Sqlite3(
      server_->DatabasePath(), "SELECT IDC_IDCOUNT FROM IDC WHERE IDC_TABLE = 'GRD'");
  int32_t low = 0, high = 0;
  session->ReserveIdRange("grd", 4, low, high);
  EXPECT_EQ(low, std::stoi(counter) + 1);
  EXPECT_EQ(high, low + 3);
  EXPECT_EQ(session->ReserveSingleTableID("GRD"), high + 1);
  EXPECT_EQ(demo_test::Sqlite3(server_->DatabasePath(),
                               "SELECT group_concat(IDC_TABLE || '=' || IDC_IDCOUNT) FROM IDC "
                               "WHERE upper(IDC_TABLE) = 'GRD'"),
            "GRD=" + std::to_string(high + 1));
}

}  // namespace
}  // namespace kov::appserver::datapath_test

namespace kov::appserver::datapath_test {
namespace {

// A session closed and opened again under another user's name and
// password reads as that user: neither the kept connection nor the queries
// kept with it carry the first user's rights into the second user's work.
TEST_P(DataPathReadTest, AReopenUnderAnotherUserReadsAsThatUser) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  ASSERT_EQ(session->GetUserID(), 2);
  ReadResources(*session);
  session->Close();
  session->SetUserName("JSMITH");
  session->SetPassword(kUserPassword);
  session->Open();
  EXPECT_EQ(session->GetUserName(), "jsmith");
  EXPECT_EQ(session->GetUserID(), 3);
  EXPECT_EQ(static_cast<Tq3DistDatabase&>(*session).Connection().UserID(), 3);
  // The session's logon name is the second user's, not the first's.
  EXPECT_EQ(session->GetNetworkName(), "jsmith");
}

// A reopen with a wrong password fails rather than going on as the kept
// logon; the right password then opens the session as the new user.
TEST_P(DataPathTest, AReopenWithAWrongPasswordFailsInsteadOfKeepingTheOldLogon) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  session->Close();
  session->SetUserName("JSMITH");
  session->SetPassword("not the password");
  EXPECT_ANY_THROW(session->Open());
  EXPECT_FALSE(session->GetConnected());
  session->SetPassword(kUserPassword);
  session->Open();
  EXPECT_EQ(session->GetUserID(), 3);
  session->Close();
  session->SetUserName("Administrator");
  session->SetPassword("not the password");
  EXPECT_ANY_THROW(session->Open());
}

// Filling a pool that is already full (as every reopen finds it) sends
// nothing: no empty batch goes to the server.
TEST_P(DataPathReadTest, FillingAFullQueryPoolSendsNoMessage) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  const int64_t before = gMessagesThisThread;
  session->PopulateQueryCache();
  EXPECT_EQ(gMessagesThisThread - before, 0);
}

// A query given back while its result was still open, with its SQL and a
// parameter set, is empty for its next user after the session reopens.
TEST_P(DataPathReadTest, AQueryGivenBackOpenIsEmptyForItsNextUserAfterAReopen) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  {
    auto current = database::MakeCurrent(*session);
    std::unique_ptr<sql::Tq3SQL> object = session->GetSQLObject();
    object->AddSQLTable("RES", "RES");
    object->AddSQLField("RES", "RES_ID");
    object->SetCondition("RES.RES_ID <= " +
                         object->AddParameterGetSQLToAdd("TOP", core::ftInteger));
    object->Params().ParamByName("TOP").SetAsInteger(3);
    std::unique_ptr<sql::Tq3Query> query = session->GetQuery();
    query->GenerateSQLFromSqlObject(*object);
    query->Open();
    sql::Tq3Query::FreeToCache(std::move(query));
  }
  session->Close();
  session->Open();
  auto current = database::MakeCurrent(*session);
  std::unique_ptr<sql::Tq3Query> next = session->GetQuery();
  sql::TQueryReturn giveBack(next);
  EXPECT_EQ(next->SQL().Count(), 0);
  EXPECT_EQ(next->Params().Count(), 0);
  EXPECT_EQ(ReadResources(*session), ReadResources(*session));
}

}  // namespace
}  // namespace kov::appserver::datapath_test

namespace kov::appserver::datapath_test {
namespace {

// A schema cache whose bytes are unchanged but that was opened to others
// meanwhile is made the user's alone again when the session closes, as a
// rewritten one would be.
TEST_P(DataPathReadTest, AnUnchangedSchemaCacheOpenedToOthersIsMadePrivateAtClose) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  const fs::path folder = static_cast<Tq3DistDatabase&>(*session).Connection().CacheDirectory();
  session->Close();
  const fs::path file = folder / "TblStructure.tch";
  ASSERT_TRUE(fs::exists(file));
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
  session->Open();
  session->Close();
  EXPECT_EQ(static_cast<unsigned>(fs::status(file).permissions() & fs::perms::mask), 0600u);
}

}  // namespace
}  // namespace kov::appserver::datapath_test
