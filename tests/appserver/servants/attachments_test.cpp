// Record attachments over the data path, in-process and over TCP: files
// added and committed by one session come back byte for byte to another
// (compared with what the sqlite3 program reads from ATT too); replacing
// and deleting inside a transaction; an unchanged list sends nothing; an
// attachment is reached only through the record that owns it; an empty file
// is a file, not a deletion; names that are no plain file names are refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "appclient/connection/distributed_connection.h"
#include "appclient/data/attach_updater.h"
#include "containers/objlib/objlib_memory_stream.h"
#include "database/attachments/attachment_list.h"
#include "database/thread_state.h"
#include "attachment_helpers.h"
#include "datapath/datapath_fixture.h"
#include "datapath/restoring_fixture.h"

namespace kov::appserver::datapath_test {
namespace {

using database::TAttachmentList;


// Upper-case hex, as sqlite3's hex() writes it.
std::string UpperHex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}



class AttachmentsTest : public RestoringServerDataPathTest {
 protected:
  std::string StoredHex(const std::string& fileName) {
    const std::string out = server_->Sqlite3(
        "SELECT hex(ATT_VALUE) FROM ATT WHERE ATT_TBL = 'RES' AND ATT_TBL_ID = 1 AND "
        "ATT_FILENAME = '" + fileName + "';");
    return out.substr(0, out.find('\n'));
  }
};

TEST_P(AttachmentsTest, FilesCommittedByOneSessionComeBackIdenticalToAnother) {
  const std::string allBytes = [] {
    std::string b;
    for (int i = 0; i < 256; ++i) b += static_cast<char>(i);
    return b;
  }();
  const std::string large = Bytes(3 * 1024 * 1024 + 17, 36);
  {
    std::unique_ptr<database::TQ3Database> writer = LogOn("Administrator", kAdminPassword);
    auto current = database::MakeCurrent(*writer);
    ASSERT_TRUE(writer->HasAttachmentSupport());
    std::unique_ptr<TAttachmentList> list = writer->GetAttachmentList("RES", 1);
    EXPECT_EQ(list->GetAttachmentCount(), 0);
    Add(*list, "C:\\cv\\every byte.bin", allBytes);
    Add(*list, "/tmp/large.dat", large);
    list->SaveChanges();
    // Nothing changed since: a second save sends nothing.
    std::unique_ptr<TAttachmentList> again = writer->GetAttachmentList("RES", 1);
    const int64_t before = gMessagesThisThread;
    again->SaveChanges();
    EXPECT_EQ(gMessagesThisThread, before);
  }
  EXPECT_EQ(StoredHex("every byte.bin"), UpperHex(allBytes));
  EXPECT_EQ(StoredHex("large.dat").size(), large.size() * 2);

  std::unique_ptr<database::TQ3Database> reader = LogOn("Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*reader);
  std::unique_ptr<TAttachmentList> list = reader->GetAttachmentList("RES", 1);
  ASSERT_EQ(list->GetAttachmentCount(), 2);
  EXPECT_EQ(list->getAttachment(0).FileSize, 256);
  EXPECT_EQ(list->getAttachment(0).UpdatedBy, "Administrator");
  EXPECT_FALSE(list->getAttachment(0).Filled());
  EXPECT_EQ(ContentOf(*list, "every byte.bin"), allBytes);
  EXPECT_TRUE(ContentOf(*list, "LARGE.DAT") == large);
  // Fetched and unchanged: nothing to save.
  EXPECT_TRUE(list->ChangedEntries().empty());
}

// A list saved again after its save stores nothing again: the new files
// took their stored IDs, a later change to one changes that row, and a
// deleted file is deleted once. Another session sees each file once.
TEST_P(AttachmentsTest, AListSavedTwiceStoresItsChangesOnce) {
  const std::string rows =
      "SELECT group_concat(ATT_FILENAME || ':' || ATT_ID, ',') FROM (SELECT ATT_FILENAME, ATT_ID "
      "FROM ATT WHERE ATT_TBL = 'RES' AND ATT_TBL_ID = 1 ORDER BY ATT_ID)";
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  std::unique_ptr<TAttachmentList> list = session->GetAttachmentList("RES", 1);
  Add(*list, "cv.txt", "first cv");
  Add(*list, "large.dat", Bytes(3 * 1024 * 1024 + 5, 7));  // uploaded in chunks
  list->SaveChanges();
  const std::string stored = server_->Sqlite3(rows);
  ASSERT_EQ(std::count(stored.begin(), stored.end(), ','), 1) << stored;
  // The entries carry the rows' IDs now, as a list read afresh does.
  std::unique_ptr<TAttachmentList> read = session->GetAttachmentList("RES", 1);
  ASSERT_EQ(read->GetAttachmentCount(), 2);
  for (int32_t i = 0; i < 2; ++i)
    EXPECT_EQ(list->getAttachmentByName(read->getAttachment(i).FileName()).RetrievalString(),
              read->getAttachment(i).RetrievalString());
  const int64_t before = gMessagesThisThread;
  list->SaveChanges();
  EXPECT_EQ(gMessagesThisThread, before) << "nothing is left to save";
  EXPECT_EQ(server_->Sqlite3(rows), stored);

  // A change after the save changes the stored row; a delete deletes once.
  Add(*list, "cv.txt", "second cv");
  list->DeleteAttachment("large.dat");
  list->SaveChanges();
  list->SaveChanges();
  const std::string after = server_->Sqlite3(rows);
  EXPECT_EQ(after, stored.substr(0, stored.find(','))) << after;
  EXPECT_EQ(StoredHex("cv.txt"), UpperHex("second cv"));
  EXPECT_EQ(list->GetTotalAttachmentCount(), 1);

  std::unique_ptr<database::TQ3Database> other = LogOn("Administrator", kAdminPassword);
  auto otherCurrent = database::MakeCurrent(*other);
  std::unique_ptr<TAttachmentList> seen = other->GetAttachmentList("RES", 1);
  ASSERT_EQ(seen->GetAttachmentCount(), 1);
  EXPECT_EQ(ContentOf(*seen, "cv.txt"), "second cv");
}

TEST_P(AttachmentsTest, ReplacingAndDeletingInsideATransactionTravelWithTheCommit) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  {
    std::unique_ptr<TAttachmentList> list = session->GetAttachmentList("RES", 1);
    Add(*list, "keep.txt", "old text");
    Add(*list, "drop.txt", "to be deleted");
    list->SaveChanges();
  }
  std::unique_ptr<TAttachmentList> list = session->GetAttachmentList("RES", 1);
  ASSERT_EQ(list->GetAttachmentCount(), 2);
  session->StartTransaction(true);
  Add(*list, "keep.txt", "new text");
  list->DeleteAttachment("drop.txt");
  list->SaveChanges();
  // Not yet stored: it travels with the commit.
  EXPECT_EQ(StoredHex("keep.txt"), UpperHex("old text"));
  session->Commit();
  EXPECT_EQ(StoredHex("keep.txt"), UpperHex("new text"));
  EXPECT_EQ(StoredHex("drop.txt"), "");
  std::unique_ptr<TAttachmentList> reloaded = session->GetAttachmentList("RES", 1);
  ASSERT_EQ(reloaded->GetAttachmentCount(), 1);
  EXPECT_EQ(ContentOf(*reloaded, "keep.txt"), "new text");
}

TEST_P(AttachmentsTest, AnAttachmentIsReachedOnlyThroughTheRecordThatOwnsIt) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  {
    std::unique_ptr<TAttachmentList> list = session->GetAttachmentList("RES", 1);
    Add(*list, "owned.txt", "belongs to resource 1");
    list->SaveChanges();
  }
  const std::string storedID =
      session->GetAttachmentList("RES", 1)->getAttachment(0).RetrievalString();
  // A list of another record naming that attachment may neither change nor
  // delete it.
  for (bool remove : {false, true}) {
    SCOPED_TRACE(remove);
    std::unique_ptr<TAttachmentList> forged = session->GetAttachmentList("RES", 2);
    database::TAttachmentFileData& entry = forged->getAttachment(forged->AppendAttachmentList());
    entry.SetRetrievalString(storedID);
    entry.SetFileName("owned.txt");
    entry.SetFilled(true);
    entry.SetDataAsString("taken over");
    if (remove) forged->DeleteAttachment(0);
    try {
      forged->SaveChanges();
      ADD_FAILURE() << "the forged change was accepted";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("No attachment " + storedID + " of record 2 of table RES"),
                std::string::npos)
          << e.what();
    }
  }
  EXPECT_EQ(StoredHex("owned.txt"), UpperHex("belongs to resource 1"));
}

TEST_P(AttachmentsTest, ReplacingAStoredFileWithAnEmptyOneStoresTheEmptyFile) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  // Whether the stored content was fetched before the file was replaced.
  for (const bool fetchedFirst : {false, true}) {
    SCOPED_TRACE(fetchedFirst);
    const std::string name = fetchedFirst ? "fetched.txt" : "unfetched.txt";
    {
      std::unique_ptr<TAttachmentList> list = session->GetAttachmentList("RES", 1);
      Add(*list, name, "some notes");
      list->SaveChanges();
    }
    {
      std::unique_ptr<TAttachmentList> list = session->GetAttachmentList("RES", 1);
      if (fetchedFirst) {
        ASSERT_EQ(ContentOf(*list, name), "some notes");
      }
      Add(*list, name, "");
      list->SaveChanges();
    }
    std::unique_ptr<TAttachmentList> reloaded = session->GetAttachmentList("RES", 1);
    std::vector<std::string> names;
    for (int32_t i = 0; i < reloaded->GetAttachmentCount(); ++i)
      names.push_back(reloaded->getAttachment(i).FileName());
    ASSERT_NE(std::find(names.begin(), names.end(), name), names.end()) << "the file was deleted";
    EXPECT_EQ(ContentOf(*reloaded, name), "") << "the old content was kept";
  }
}

TEST_P(AttachmentsTest, TheServerRefusesNamesThatAreNoPlainFileNames) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  const std::string countRows = "SELECT count(*) FROM ATT;";
  const std::string before = server_->Sqlite3(countRows);
  // Entries made past the list's own check, as a client that skips it
  // would send them.
  for (const std::string& name : {std::string(), std::string(".."), std::string("dir/"),
                                  std::string("a\0b", 3), std::string("line\nbreak")}) {
    SCOPED_TRACE(::testing::PrintToString(name));
    std::unique_ptr<TAttachmentList> list = session->GetAttachmentList("RES", 1);
    database::TAttachmentFileData& entry = list->getAttachment(list->AppendAttachmentList());
    entry.SetFileName(name);
    entry.SetFilled(true);
    entry.SetDataAsString("content");
    try {
      list->SaveChanges();
      ADD_FAILURE() << "the name was stored";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("An attachment needs a file name"), std::string::npos)
          << e.what();
    }
  }
  EXPECT_EQ(server_->Sqlite3(countRows), before);
}

INSTANTIATE_TEST_SUITE_P(Transports, AttachmentsTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp, Transport::Tls),
                         TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
