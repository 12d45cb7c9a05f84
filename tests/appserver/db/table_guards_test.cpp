// The table guards the row-access layer applies, through the ordinary table
// path a client uses (the remote table link), in process and over TCP: an
// attachment row is read only where its owning record may be read, and the
// stored data events are written by no client's table changes. The sqlite3 program
// is the oracle of what was stored.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "servants/attachment_helpers.h"
#include "../datapath/datapath_fixture.h"
#include "../datapath/datapath_queries.h"
#include "../datapath/restoring_fixture.h"
#include "appclient/connection/distributed_connection.h"
#include "appclient/data/reply_reading.h"
#include "appclient/driver/dist_query.h"
#include "appclient/remote_object.h"
#include "core/stream/value_encoding.h"
#include "database/attachments/attachment_list.h"
#include "database/thread_state.h"
#include "protocol/remote_classes.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::appserver::datapath_test {
namespace table_guards_test {

constexpr const char* kSecret = "Administrator's private file";

// A remote table link of the table, asked for rows by ID as a client that
// skips every query would.
class RawTableLink : public appclient::TBaseCSObject {
 public:
  RawTableLink(database::TQ3Database& session, const std::string& table)
      : TBaseCSObject(static_cast<appclient::Tq3DistDatabase&>(session)
                          .Connection()
                          .ConnectionCommunicator()) {
    protocol::TCommandStream& s = GetCommunicator().ClientCommandStream;
    s.Clear();
    s.WriteOCString(protocol::kTableLinkClass);
    s.WriteString(table);
    Create(s);
  }
  // The reply's bytes to a refresh of the IDs.
  std::vector<uint8_t> Refresh(const std::vector<int32_t>& ids) {
    protocol::TCommandStream& s = GetCommunicator().ClientCommandStream;
    GetHandle();
    InitFunctionCall(s, protocol::cmdRefreshRecords);
    for (int32_t id : ids) core::writeIntToStream(id, s);
    protocol::TCommandStream& reply = *appclient::RequireReply(GetCommunicator().IssueCommand(s));
    return std::vector<uint8_t>(reply.Body(), reply.Body() + reply.Size());
  }
};

// The suite's tests write only rows: they share a server per transport,
// put back after each test.
class TableGuardsTest : public RestoringServerDataPathTest {
 protected:
  std::string Sqlite3(const std::string& sql) { return server_->Sqlite3(sql); }
  // Writes set-up rows with the sqlite3 program; raises when that fails.
  void Sqlite3Write(const std::string& sql) { server_->Sqlite3Write(sql); }
};

// A booking of another resource: jsmith may not read it, so neither its
// file, asked for by the file's own ID through a table link of ATT.
TEST_P(TableGuardsTest, AnAttachmentRowIsReadOnlyWhereItsRecordMayBeRead) {
  const int32_t booking = std::stoi(Sqlite3("SELECT min(BKG_ID) FROM BKG WHERE BKG_RES_ID <> 2;"));
  int32_t stored = 0;
  {
    std::unique_ptr<database::TQ3Database> admin = LogOn("Administrator", kAdminPassword);
    auto current = database::MakeCurrent(*admin);
    std::unique_ptr<database::TAttachmentList> list = admin->GetAttachmentList("BKG", booking);
    Add(*list, "private.txt", kSecret);
    list->SaveChanges();
    stored = std::stoi(Sqlite3("SELECT ATT_ID FROM ATT WHERE ATT_TBL = 'BKG' AND ATT_TBL_ID = " +
                               std::to_string(booking) + ";"));
    // The administrator, who reads the booking, reads the file this way.
    EXPECT_TRUE(Carries(RawTableLink(*admin, "ATT").Refresh({stored}), kSecret));
  }
  std::unique_ptr<database::TQ3Database> jsmith = LogOn("jsmith", kUserPassword);
  auto current = database::MakeCurrent(*jsmith);
  RawTableLink link(*jsmith, "ATT");
  EXPECT_FALSE(Carries(link.Refresh({stored}), kSecret));
  EXPECT_FALSE(Carries(link.Refresh({stored - 1, stored, stored + 1}), kSecret));
}

// Rows only the server writes: a data event is stored by a commit, signed
// with the session's user; one a client writes is a forged event, signed
// as anyone.
TEST_P(TableGuardsTest, NoClientsTableChangesWriteTheServersBookkeeping) {
  Sqlite3Write(
      "INSERT INTO EVT (EVT_ID, EVT_WHAT, EVT_WHO_USR_ID, EVT_WHO_LOGON) "
      "VALUES (900, 'BKG', 2, 'Administrator');");
  const std::string events = "SELECT EVT_ID, EVT_WHAT, EVT_WHO_USR_ID, EVT_WHO_LOGON FROM EVT;";
  const std::string eventsBefore = Sqlite3(events);
  std::unique_ptr<database::TQ3Database> admin = LogOn("Administrator", kAdminPassword);
  struct Case {
    const char* change;
    const char* table;
    std::string condition;
    std::function<void(schema::TQ3DataSet&)> run;
    const char* refusal;
  };
  const std::vector<Case> cases = {
      {"a forged event", "EVT", "EVT.EVT_ID = 0",
       [](schema::TQ3DataSet& ds) {
         ds.Append();
         ds.FieldByName("EVT_WHAT").SetAsString("BKG");
         ds.FieldByName("EVT_WHO_USR_ID").SetAsInteger(3);
         ds.FieldByName("EVT_WHO_LOGON").SetAsString("jsmith");
         ds.Post();
       },
       "The rows of table EVT are written only by the server"},
      {"a stored event signed anew", "EVT", "EVT.EVT_ID = 900",
       [](schema::TQ3DataSet& ds) {
         ds.Edit();
         ds.FieldByName("EVT_WHO_LOGON").SetAsString("jsmith");
         ds.Post();
       },
       "The rows of table EVT are written only by the server"},
      {"a stored event removed", "EVT", "EVT.EVT_ID = 900",
       [](schema::TQ3DataSet& ds) { ds.Delete(); },
       "The rows of table EVT are written only by the server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    const std::string refusal = ChangeRows(*admin, c.table, c.condition, c.run);
    EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
  }
  EXPECT_EQ(Sqlite3(events), eventsBefore);
}

INSTANTIATE_TEST_SUITE_P(Transports, TableGuardsTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace table_guards_test
}  // namespace kov::appserver::datapath_test
