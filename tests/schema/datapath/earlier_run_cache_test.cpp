// A record cache file is written when a session closes and read by the next
// session of the same user, perhaps in a later run of the program. Rows
// changed at the server in between (by the sqlite3 program, or by another
// session still open) must not be shown from the file as they were, nor
// written back over the newer values: a row from the file is taken as it is
// only where the server's change count vouches for it, and otherwise it is
// fetched again first.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "appclient/driver/dist_database.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "schema/dataset/move_to_dataset.h"
#include "schema/dataset/table_dataset.h"
#include "schema/records/internal_table.h"

namespace kov::appserver::datapath_test {
namespace {

schema::TInternalTable& Resources(database::TQ3Database& session) {
  schema::TInternalTable* table =
      static_cast<appclient::Tq3DistDatabase&>(session).TableByName("RES");
  if (table == nullptr) throw std::runtime_error("no RES table");
  return *table;
}

// Resource 1's name as a look-up by ID shows it (the path an entity loaded
// by its ID takes).
std::string NameById(database::TQ3Database& session) {
  auto current = database::MakeCurrent(session);
  schema::TMoveToDataSetPtr ds = Resources(session).GetMoveToDataSet();
  ds->MoveTo(1);
  return ds->FieldByName("RES_DESCR").AsString();
}

// Sets resource 1's office through a dataset of the row by its ID, as a
// save of the entity does.
void SaveOffice(database::TQ3Database& session, const std::string& office) {
  auto current = database::MakeCurrent(session);
  std::unique_ptr<schema::TTableDataSet> ds = Resources(session).GetRecords({1});
  ds->Open();
  ds->Edit();
  ds->FieldByName("RES_OFFICE").SetAsString(office);
  ds->Post();
}

using EarlierRunCacheTest = DataPathTest;

TEST_P(EarlierRunCacheTest, ARowChangedSinceTheFileWasWrittenIsShownAndSavedAsTheServerHoldsIt) {
  struct Case {
    const char* who;
    // Renames resource 1 at the server after the file was written; the
    // session it answers (if any) stays open until the case ends.
    std::function<std::unique_ptr<database::TQ3Database>(const std::string& name)> rename;
  };
  const Case cases[] = {
      {"the sqlite3 program",
       [&](const std::string& name) {
         server_->Sqlite3Write("UPDATE RES SET RES_DESCR = '" + name +
                               "', RES_CHANGE_COUNT = RES_CHANGE_COUNT + 1 WHERE RES_ID = 1;");
         return std::unique_ptr<database::TQ3Database>();
       }},
      {"another session",
       [&](const std::string& name) {
         std::unique_ptr<database::TQ3Database> other = LogOn("Administrator", kAdminPassword);
         auto current = database::MakeCurrent(*other);
         std::unique_ptr<schema::TTableDataSet> ds = Resources(*other).GetRecords({1});
         ds->Open();
         ds->Edit();
         ds->FieldByName("RES_DESCR").SetAsString(name);
         ds->Post();
         return other;
       }},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    const std::string name = "Renamed " + std::to_string(++round);
    const std::string office = "Office " + std::to_string(round);
    {
      // The file: resource 1 as it is now, read and left by a session.
      std::unique_ptr<database::TQ3Database> writer = LogOn("Administrator", kAdminPassword);
      ASSERT_NE(NameById(*writer), name);
      writer->Close();
    }
    std::unique_ptr<database::TQ3Database> renamer = c.rename(name);
    ASSERT_EQ(server_->Sqlite3("SELECT RES_DESCR FROM RES WHERE RES_ID = 1;"), name);

    std::unique_ptr<database::TQ3Database> later = LogOn("Administrator", kAdminPassword);
    EXPECT_EQ(NameById(*later), name);
    SaveOffice(*later, office);
    EXPECT_EQ(server_->Sqlite3("SELECT RES_DESCR, RES_OFFICE FROM RES WHERE RES_ID = 1;"),
              name + "|" + office);
    later->Close();
  }
}

// A row deleted at the server after the file was written is not shown from
// the file: looked up by its ID it is gone, and a save of it writes nothing
// back.
TEST_P(EarlierRunCacheTest, ARowDeletedSinceTheFileWasWrittenIsGone) {
  const std::string id = server_->Sqlite3("SELECT MAX(RES_ID) FROM RES;");
  ASSERT_FALSE(id.empty());
  {
    std::unique_ptr<database::TQ3Database> writer = LogOn("Administrator", kAdminPassword);
    ReadResources(*writer);
    writer->Close();
  }
  server_->Sqlite3Write("DELETE FROM RES WHERE RES_ID = " + id + ";");
  ASSERT_EQ(server_->Sqlite3("SELECT COUNT(*) FROM RES WHERE RES_ID = " + id + ";"), "0");
  std::unique_ptr<database::TQ3Database> later = LogOn("Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*later);
  schema::TMoveToDataSetPtr ds = Resources(*later).GetMoveToDataSet();
  ds->MoveTo(std::stoi(id));
  EXPECT_TRUE(ds->Eof()) << "resource " << id << " shown from the file";
  std::unique_ptr<schema::TTableDataSet> rows = Resources(*later).GetRecords({std::stoi(id)});
  rows->Open();
  EXPECT_TRUE(rows->Eof());
  EXPECT_EQ(server_->Sqlite3("SELECT COUNT(*) FROM RES WHERE RES_ID = " + id + ";"), "0");
}

// The file still spares the server the rows it holds as they are: a row the
// server's change count vouches for is taken from it, and only a row met
// without a count is fetched again, once.
TEST_P(EarlierRunCacheTest, ARowTheServersCountVouchesForIsTakenFromTheFile) {
  {
    std::unique_ptr<database::TQ3Database> writer = LogOn("Administrator", kAdminPassword);
    ReadResources(*writer);
    writer->Close();
  }
  std::unique_ptr<database::TQ3Database> later = LogOn("Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*later);
  EXPECT_FALSE(RowNeedsFetch(*later, *server_, "RES", 1));
  schema::TRefreshList refresh;
  Resources(*later).GetTableRecord(2, -1, refresh);
  EXPECT_EQ(refresh.size(), 1u) << "met without a count, resource 2 is fetched again";
  Resources(*later).RefreshRecords(refresh);
  schema::TRefreshList again;
  Resources(*later).GetTableRecord(2, -1, again);
  EXPECT_TRUE(again.empty()) << "fetched once, it is this run's own";
}

INSTANTIATE_TEST_SUITE_P(Transports, EarlierRunCacheTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
