// What jsmith reaches of the files of records he may not read or change, in
// process and over TCP: the attachment object's commands by stored ID, the
// list of the record, and the ATT table itself read and written through the
// ordinary query and table path. Every path must keep the record's rights.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appclient/connection/connection_settings.h"
#include "appclient/connection/distributed_connection.h"
#include "appclient/data/reply_reading.h"
#include "appclient/driver/dist_query.h"
#include "appclient/remote_object.h"
#include "attachment_helpers.h"
#include "core/stream/value_encoding.h"
#include "database/attachments/attachment_list.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/datapath_queries.h"
#include "datapath/restoring_fixture.h"
#include "protocol/remote_classes.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::appserver::datapath_test {
namespace {

constexpr const char* kSecret = "Administrator's private file";

std::string RefusalOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// The server's attachment object asked by stored ID, as a client that skips
// the list would.
class ByIDAttachUpdater : public appclient::TBaseCSObject {
 public:
  explicit ByIDAttachUpdater(database::TQ3Database& session)
      : TBaseCSObject(
            static_cast<appclient::Tq3DistDatabase&>(session).Connection().ConnectionCommunicator()) {
    Create(protocol::kAttachUpdaterClass);
  }
  // Command 1: the whole content.
  std::string Content(int32_t id) {
    protocol::TCommandStream& s = Start(protocol::cmdGetAttachmentData);
    core::writeIntToStream(id, s);
    return appclient::ReadByteString(Send(), "content");
  }
  // Command 2: answers the upload's number.
  int32_t BeginUpload(int32_t size) {
    core::writeIntToStream(size, Start(protocol::cmdBeginAttachmentUpload));
    return core::ReadIntFromStream(Send());
  }
  // Command 5: the bytes from the offset on.
  std::string Piece(int32_t id, int32_t offset) {
    protocol::TCommandStream& s = Start(protocol::cmdReadAttachmentData);
    core::writeIntToStream(id, s);
    core::writeIntToStream(offset, s);
    core::writeIntToStream(4096, s);
    protocol::TCommandStream& reply = Send();
    core::ReadIntFromStream(reply);
    core::ReadIntFromStream(reply);
    return appclient::ReadByteString(reply, "piece");
  }

 private:
  protocol::TCommandStream& Start(int32_t command) {
    InitFunctionCall(GetCommunicator().ClientCommandStream, command);
    return GetCommunicator().ClientCommandStream;
  }
  protocol::TCommandStream& Send() {
    return *appclient::RequireReply(
        GetCommunicator().IssueCommand(GetCommunicator().ClientCommandStream));
  }
};

// The suite's tests write only rows (files, attachment rows): they share a
// server per transport, put back after each test.
class AttachmentReachTest : public RestoringServerDataPathTest {
 protected:
  // Administrator's file on a record; answers its stored ID.
  int32_t AdminFile(const std::string& table, int32_t id) {
    std::unique_ptr<database::TQ3Database> admin = LogOn("Administrator", kAdminPassword);
    auto current = database::MakeCurrent(*admin);
    std::unique_ptr<database::TAttachmentList> list = admin->GetAttachmentList(table, id);
    Add(*list, "private.txt", kSecret);
    list->SaveChanges();
    return std::stoi(Sqlite3("SELECT ATT_ID FROM ATT WHERE ATT_TBL = '" + table +
                             "' AND ATT_TBL_ID = " + std::to_string(id) + ";"));
  }
  std::string Sqlite3(const std::string& sql) { return server_->Sqlite3(sql); }
  // Writes set-up rows with the sqlite3 program; raises when that fails.
  void Sqlite3Write(const std::string& sql) { server_->Sqlite3Write(sql); }
};

// A booking of another resource: jsmith may read only his own.
TEST_P(AttachmentReachTest, JsmithReadsNoFileOfABookingHeMayNotRead) {
  const int32_t booking = std::stoi(Sqlite3("SELECT min(BKG_ID) FROM BKG WHERE BKG_RES_ID <> 2;"));
  const int32_t stored = AdminFile("BKG", booking);
  std::unique_ptr<database::TQ3Database> jsmith = LogOn("jsmith", kUserPassword);
  auto current = database::MakeCurrent(*jsmith);
  struct Case {
    const char* path;
    std::function<std::string()> read;
  };
  const std::vector<Case> cases = {
      {"content by stored ID", [&] { return ByIDAttachUpdater(*jsmith).Content(stored); }},
      {"first piece by stored ID", [&] { return ByIDAttachUpdater(*jsmith).Piece(stored, 0); }},
      {"later piece by stored ID", [&] { return ByIDAttachUpdater(*jsmith).Piece(stored, 5); }},
      {"the record's list",
       [&] {
         std::unique_ptr<database::TAttachmentList> list = jsmith->GetAttachmentList("BKG", booking);
         return list->GetAttachmentCount() == 0 ? std::string() : ContentOf(*list, "private.txt");
       }},
      {"a query of the ATT table",
       [&] {
         std::unique_ptr<sql::Tq3SQL> object = jsmith->GetSQLObject();
         object->AddSQLTable("ATT", "ATT");
         object->AddSQLField("ATT", "ATT_VALUE");
         object->SetCondition("ATT.ATT_ID = " + std::to_string(stored));
         const std::vector<std::string> rows = RunQuery(*jsmith, *object, {"ATT_VALUE"}).rows;
         return rows.empty() ? std::string() : rows.front();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string got;
    const std::string error = RefusalOf([&] { got = c.read(); });
    EXPECT_EQ(got.find(kSecret), std::string::npos) << "read: " << got << " / " << error;
  }
}

// Administrator's saved filter: jsmith reads it but may not change it, nor
// so its files; the ATT table's own rows must not be a way round that.
TEST_P(AttachmentReachTest, JsmithChangesNoFileOfAFilterHeMayNotChangeThroughTheAttTable) {
  const int32_t stored = AdminFile("FLT", 3);
  const std::string rows =
      "SELECT ATT_ID, ATT_TBL, ATT_TBL_ID, ATT_FILENAME, hex(ATT_VALUE) FROM ATT ORDER BY 1;";
  const std::string before = Sqlite3(rows);
  std::unique_ptr<database::TQ3Database> jsmith = LogOn("jsmith", kUserPassword);
  const std::string own = "ATT.ATT_ID = " + std::to_string(stored);
  struct Case {
    const char* change;
    std::string condition;
    std::function<void(schema::TQ3DataSet&)> run;
  };
  const std::vector<Case> cases = {
      {"replace the content", own,
       [](schema::TQ3DataSet& ds) {
         ds.Edit();
         ds.FieldByName("ATT_VALUE").SetAsString("overwritten by jsmith");
         ds.Post();
       }},
      {"move it to his own filter", own,
       [](schema::TQ3DataSet& ds) {
         ds.Edit();
         ds.FieldByName("ATT_TBL_ID").SetAsInteger(1);
         ds.Post();
       }},
      {"delete it", own, [](schema::TQ3DataSet& ds) { ds.Delete(); }},
      {"add a file to it", "ATT.ATT_ID = 0",
       [](schema::TQ3DataSet& ds) {
         ds.Append();
         ds.FieldByName("ATT_TBL").SetAsString("FLT");
         ds.FieldByName("ATT_TBL_ID").SetAsInteger(3);
         ds.FieldByName("ATT_FILENAME").SetAsString("planted.txt");
         ds.FieldByName("ATT_VALUE").SetAsString("planted by jsmith");
         ds.Post();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    const std::string error = ChangeRows(*jsmith, "ATT", c.condition, c.run);
    EXPECT_NE(error, "") << "the change was committed";
    EXPECT_EQ(Sqlite3(rows), before);
  }
}

// Row rules on ATT itself: jsmith reads every file but changes only those
// he uploaded. On his own filter, which he may change, Administrator's file
// stays as it is: the attachment object keeps ATT's rules for a change as
// it does for a read.
TEST_P(AttachmentReachTest, AttRowRulesHoldForChangesThroughTheAttachmentObject) {
  AdminFile("FLT", 1);
  Sqlite3Write(
      "INSERT INTO TAC (TAC_ROL_ID, TAC_TBL, TAC_LINK_TBL, TAC_FLD, TAC_FLD_VAL, TAC_LEVEL) "
      "VALUES (5, 'ATT', '', 'ATT_UPDATEDBY', 'jsmith', 15), "
      "(5, 'ATT', '', 'ATT_UPDATEDBY', '*', 1);");
  const std::string rows =
      "SELECT ATT_ID, ATT_TBL, ATT_TBL_ID, ATT_FILENAME, hex(ATT_VALUE) FROM ATT ORDER BY 1;";
  const std::string before = Sqlite3(rows);
  std::unique_ptr<database::TQ3Database> jsmith = LogOn("jsmith", kUserPassword);
  auto current = database::MakeCurrent(*jsmith);
  for (const char* change : {"replace", "delete"}) {
    SCOPED_TRACE(change);
    std::unique_ptr<database::TAttachmentList> list = jsmith->GetAttachmentList("FLT", 1);
    ASSERT_EQ(ContentOf(*list, "private.txt"), kSecret);
    if (std::string(change) == "replace")
      Add(*list, "private.txt", "overwritten by jsmith");
    else
      list->DeleteAttachment("private.txt");
    EXPECT_NE(RefusalOf([&] { list->SaveChanges(); }), "no error");
    EXPECT_EQ(Sqlite3(rows), before);
  }
}

// ATT's rules judge the row as written too: here jsmith may change only
// files Administrator last wrote, and any file he adds or replaces would be
// his. Neither may be kept, on his own filter either, and over a small
// content as over an uploaded one.
TEST_P(AttachmentReachTest, AttRowRulesHoldForTheRowAsWritten) {
  AdminFile("FLT", 1);
  Sqlite3Write(
      "INSERT INTO TAC (TAC_ROL_ID, TAC_TBL, TAC_LINK_TBL, TAC_FLD, TAC_FLD_VAL, TAC_LEVEL) "
      "VALUES (5, 'ATT', '', 'ATT_UPDATEDBY', 'Administrator', 15), "
      "(5, 'ATT', '', 'ATT_UPDATEDBY', '*', 1);");
  const std::string rows =
      "SELECT ATT_ID, ATT_TBL, ATT_TBL_ID, ATT_FILENAME, ATT_UPDATEDBY, hex(ATT_VALUE) "
      "FROM ATT ORDER BY 1;";
  const std::string before = Sqlite3(rows);
  std::unique_ptr<database::TQ3Database> jsmith = LogOn("jsmith", kUserPassword);
  auto current = database::MakeCurrent(*jsmith);
  struct Case {
    const char* change;
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"replace a file", "private.txt", "overwritten by jsmith"},
      {"replace a file by upload", "private.txt", Bytes(300000, 7)},
      {"add a file", "planted.txt", "planted by jsmith"},
      {"add a file by upload", "planted.bin", Bytes(300000, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    std::unique_ptr<database::TAttachmentList> list = jsmith->GetAttachmentList("FLT", 1);
    Add(*list, c.name, c.bytes);
    const std::string error = RefusalOf([&] { list->SaveChanges(); });
    EXPECT_NE(error.find("the user may"), std::string::npos) << error;
    EXPECT_EQ(Sqlite3(rows), before);
  }
}

// Each waiting upload holds an open file on the server. Empty uploads count
// nothing against the client's byte limit, so without a bound of their own
// one client could hold files open until the server has none left for
// anyone; the server must refuse long before that.
TEST_P(AttachmentReachTest, OneClientCannotHoldWaitingUploadsWithoutBound) {
  std::unique_ptr<database::TQ3Database> jsmith = LogOn("jsmith", kUserPassword);
  auto current = database::MakeCurrent(*jsmith);
  constexpr int kTries = 10000;
  ByIDAttachUpdater raw(*jsmith);
  std::string refusal;
  int begun = 0;
  for (; begun < kTries && refusal.empty(); ++begun)
    refusal = RefusalOf([&] { raw.BeginUpload(0); }) == "no error" ? "" : "refused";
  EXPECT_LT(begun, kTries) << "every one of " << kTries << " empty uploads was taken";
  // The refusal is the server's limit, not a file it failed to open.
  const std::string error = RefusalOf([&] { raw.BeginUpload(0); });
  EXPECT_EQ(error.find("Cannot create file"), std::string::npos) << error;
}

// A chunk size set above the most one read may ask for (16 MB) still
// fetches files: the portal asks for no more per read than the server gives.
TEST_P(AttachmentReachTest, AChunkSizeAboveTheLargestReadStillFetchesFiles) {
  appclient::TConnectionSettings settings = appclient::ConnectionSettings();
  settings.AttachmentChunkSize = 32 * 1024 * 1024;
  appclient::SetConnectionSettings(settings);
  const std::string content = Bytes(3000, 31);
  std::unique_ptr<database::TQ3Database> writer = LogOn("Administrator", kAdminPassword);
  {
    auto current = database::MakeCurrent(*writer);
    std::unique_ptr<database::TAttachmentList> list = writer->GetAttachmentList("RES", 1);
    Add(*list, "small.bin", content);
    list->SaveChanges();
  }
  std::unique_ptr<database::TQ3Database> reader = LogOn("Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*reader);
  std::unique_ptr<database::TAttachmentList> list = reader->GetAttachmentList("RES", 1);
  std::string got;
  const std::string error = RefusalOf([&] { got = ContentOf(*list, "small.bin"); });
  EXPECT_TRUE(got == content) << error;
}

INSTANTIATE_TEST_SUITE_P(Transports, AttachmentReachTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp),
                         [](const auto& info) {
                           return info.param == Transport::InProcess ? "InProcess" : "Tcp";
                         });

}  // namespace
}  // namespace kov::appserver::datapath_test
