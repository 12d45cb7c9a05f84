// Attachments larger than one message, in-process and over TCP, with a
// small chunk size and a server that refuses any request larger than a few
// chunks: files saved and committed in chunks come back byte for byte to
// another session (checked against what the sqlite3 program writes out of
// ATT too) and no message carries more than a chunk; a file changed while
// it is fetched fails the fetch after its first piece; a save that breaks off
// stores nothing; chunk sequences a hostile client makes up are refused;
// and files of a record may be changed only by a user who may change the
// record.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "appclient/connection/distributed_connection.h"
#include "appclient/data/reply_reading.h"
#include "appclient/remote_object.h"
#include "containers/objlib/objlib_memory_stream.h"
#include "core/stream/value_encoding.h"
#include "database/attachments/attachment_list.h"
#include "database/thread_state.h"
#include "attachment_helpers.h"
#include "datapath/datapath_fixture.h"
#include "datapath/restoring_fixture.h"
#include "protocol/remote_classes.h"

namespace kov::appserver::datapath_test {
namespace chunked_attachments_test {

using database::TAttachmentList;

constexpr int32_t kChunk = 64 * 1024;
// The server takes no request much larger than two chunks, and files of at
// most 4 MB.
constexpr const char* kServerSection =
    "MaxRequestSize=140000\nMaxAttachmentSize=4194304\n"
    "MaxAttachmentUploadBytesPerClient=6291456\n";




std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// The largest message in what the counting communicators sent: each begins
// with its length, header included.
int32_t LargestMessage(const std::vector<uint8_t>& sent) {
  int32_t largest = 0;
  for (size_t at = 0; at + 4 <= sent.size();) {
    const int32_t length = static_cast<int32_t>(sent[at] | sent[at + 1] << 8 | sent[at + 2] << 16 |
                                                static_cast<uint32_t>(sent[at + 3]) << 24);
    if (length < 24) return -1;
    largest = std::max(largest, length);
    at += static_cast<size_t>(length);
  }
  return largest;
}

// The server's attachment object driven by hand, as a client that keeps to
// no rules would.
class RawAttachUpdater : public appclient::TBaseCSObject {
 public:
  explicit RawAttachUpdater(database::TQ3Database& session)
      : TBaseCSObject(
            static_cast<appclient::Tq3DistDatabase&>(session).Connection().ConnectionCommunicator()) {
    Create(protocol::kAttachUpdaterClass);
  }
  protocol::TCommandStream& Start(int32_t command) {
    InitFunctionCall(GetCommunicator().ClientCommandStream, command);
    return GetCommunicator().ClientCommandStream;
  }
  protocol::TCommandStream& Send(protocol::TCommandStream&) { return Send(); }
  protocol::TCommandStream& Send() {
    return *appclient::RequireReply(
        GetCommunicator().IssueCommand(GetCommunicator().ClientCommandStream));
  }
  int32_t Begin(int32_t size) {
    core::writeIntToStream(size, Start(protocol::cmdBeginAttachmentUpload));
    return core::ReadIntFromStream(Send());
  }
  void Write(int32_t number, int32_t offset, const std::string& bytes) {
    protocol::TCommandStream& s = Start(protocol::cmdWriteAttachmentUpload);
    core::writeIntToStream(number, s);
    core::writeIntToStream(offset, s);
    appclient::WriteByteString(bytes, s);
    Send();
  }
  // Saves one new file of the record (resource 1) from the upload.
  void SaveNew(const std::string& name, int32_t number, bool deleted = false,
               const std::string& table = "RES", int32_t record = 1) {
    protocol::TCommandStream& s = Start(protocol::cmdSaveUploadedAttachments);
    core::writeIntToStream(record, s);
    core::writeStringToStream(table, s);
    core::writeIntToStream(deleted ? 5 : protocol::kNewAttachmentID, s);
    core::writeStringToStream(name, s);
    core::writeBoolToStream(deleted, s);
    core::writeIntToStream(number, s);
    appclient::WriteByteString("", s);
    Send();
  }
};

// Points TMPDIR, where the server keeps the uploads waiting for their save,
// at a folder of the test's own, and counts the files open in it (an upload
// is an unnamed file, so only the process's open descriptors show it).
class UploadFolderScope {
 public:
  explicit UploadFolderScope(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    if (const char* given = std::getenv("TMPDIR")) previous_ = given;
    ::setenv("TMPDIR", folder_.c_str(), 1);
  }
  ~UploadFolderScope() {
    if (previous_)
      ::setenv("TMPDIR", previous_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  int OpenFiles() const {
    int count = 0;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
      const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
      if (!ec && target.rfind(folder_.string() + "/", 0) == 0) ++count;
    }
    return count;
  }
  // Waits up to ten seconds for the count to fall to `count` (a server over
  // TCP notices a closed client on its own thread).
  int OpenFilesAfterWaiting(int count) const {
    for (int i = 0; i < 1000 && OpenFiles() > count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return OpenFiles();
  }

 private:
  std::filesystem::path folder_;
  std::optional<std::string> previous_;
};

// The tests write only rows: the suite's tests share one server per
// transport, on the suite's [Server] settings, and each test's writes are
// put back at its end (restoring_fixture.h). The uploads a server keeps
// are its clients' own, and go with them. A test that changes the schema
// takes a server of its own (ChunkedAttachmentsSchemaTest).
class ChunkedAttachmentsTest : public RestoringServerDataPathTest {
 protected:
  explicit ChunkedAttachmentsTest(bool serverOfItsOwn = false)
      : RestoringServerDataPathTest({}, kServerSection, serverOfItsOwn) {
    appclient::TConnectionSettings settings = appclient::ConnectionSettings();
    settings.AttachmentChunkSize = kChunk;
    appclient::SetConnectionSettings(settings);
  }

  std::unique_ptr<database::TQ3Database> LogOn(const std::string& user = "Administrator",
                                               const std::string& password = kAdminPassword) {
    return LogOnSession(server_->Group(), user, password);
  }
  std::string Sqlite3(const std::string& sql) { return server_->Sqlite3(sql); }
  // Writes set-up rows with the sqlite3 program; raises when that fails.
  void Sqlite3Write(const std::string& sql) { server_->Sqlite3Write(sql); }
  // The stored bytes as the sqlite3 program writes them to a file.
  std::string StoredFile(const std::string& table, int32_t id, const std::string& name) {
    const std::string path = (folder_.path() / "written.bin").string();
    std::filesystem::remove(path);
    Sqlite3("SELECT writefile('" + path + "', ATT_VALUE) FROM ATT WHERE ATT_TBL = '" + table +
            "' AND ATT_TBL_ID = " + std::to_string(id) + " AND ATT_FILENAME = '" + name + "';");
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string StoredHexLength(const std::string& name) {
    return Sqlite3("SELECT length(ATT_VALUE), ATT_FILESIZE FROM ATT WHERE ATT_FILENAME = '" + name + "';");
  }
};

// A test that replaces a table: a server per test.
class ChunkedAttachmentsSchemaTest : public ChunkedAttachmentsTest {
 protected:
  ChunkedAttachmentsSchemaTest() : ChunkedAttachmentsTest(true) {}
};

TEST_P(ChunkedAttachmentsTest, FilesLargerThanAMessageTravelInChunksAndComeBackIdentical) {
  // Larger than the spool threshold (kept in a temporary file), larger than
  // a chunk but kept in memory, and one that fits a message.
  const std::string large = Bytes(3 * 1024 * 1024 + 17, 7);
  const std::string medium = Bytes(200 * 1024 + 3, 8);
  const std::string small = Bytes(100, 9);
  {
    SentMessagesRecorder recorder;
    std::unique_ptr<database::TQ3Database> writer = LogOn();
    auto current = database::MakeCurrent(*writer);
    std::unique_ptr<TAttachmentList> list = writer->GetAttachmentList("RES", 1);
    Add(*list, "large.bin", large);
    Add(*list, "medium.bin", medium);
    Add(*list, "small.bin", small);
    EXPECT_TRUE(list->getAttachment(0).Spooled());
    EXPECT_FALSE(list->getAttachment(1).Spooled());
    writer->StartTransaction(true);
    list->SaveChanges();
    writer->Commit();
    EXPECT_LE(LargestMessage(recorder.Bytes()), kChunk + 256);
  }
  EXPECT_TRUE(StoredFile("RES", 1, "large.bin") == large);
  EXPECT_TRUE(StoredFile("RES", 1, "medium.bin") == medium);
  EXPECT_EQ(StoredHexLength("large.bin"), "3145745|3145745");

  SentMessagesRecorder recorder;
  std::unique_ptr<database::TQ3Database> reader = LogOn();
  auto current = database::MakeCurrent(*reader);
  std::unique_ptr<TAttachmentList> list = reader->GetAttachmentList("RES", 1);
  ASSERT_EQ(list->GetAttachmentCount(), 3);
  EXPECT_TRUE(ContentOf(*list, "large.bin") == large);
  // Written straight through, not kept.
  EXPECT_FALSE(list->getAttachmentByName("large.bin").Filled());
  EXPECT_TRUE(ContentOf(*list, "medium.bin") == medium);
  EXPECT_TRUE(ContentOf(*list, "small.bin") == small);
  const std::string saved = (folder_.path() / "saved.bin").string();
  list->SaveAttachmentDataToFile("large.bin", saved);
  std::ifstream in(saved, std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == large);
  EXPECT_TRUE(list->ChangedEntries().empty());

  // Replacing the large file by another of the same name, then by a small
  // one, changes the stored row in place.
  const std::string other = Bytes(2 * 1024 * 1024, 10);
  Add(*list, "large.bin", other);
  list->SaveChanges();
  EXPECT_TRUE(StoredFile("RES", 1, "large.bin") == other);
  Add(*list, "large.bin", "now small");
  list->SaveChanges();
  EXPECT_EQ(StoredFile("RES", 1, "large.bin"), "now small");
}

// A caller's stream that runs `between` once, right after the first piece
// is written to it.
class InterruptedStream : public containers::TMemoryStream {
 public:
  explicit InterruptedStream(std::function<void()> between) : between_(std::move(between)) {}
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t n = TMemoryStream::Write(buffer, count);
    if (between_) std::exchange(between_, nullptr)();
    return n;
  }

 private:
  std::function<void()> between_;
};

TEST_P(ChunkedAttachmentsTest, AFileChangedWhileItIsFetchedFailsAfterTheFirstPiece) {
  // Larger than the spool threshold: written straight to the caller's
  // stream, which is sized from the first reply.
  const std::string original = Bytes(1536 * 1024 + 5, 21);
  std::unique_ptr<database::TQ3Database> writer = LogOn();
  std::unique_ptr<database::TQ3Database> reader = LogOn();
  const auto store = [&](const std::string& bytes) {
    auto writing = database::MakeCurrent(*writer);
    std::unique_ptr<TAttachmentList> list = writer->GetAttachmentList("RES", 1);
    Add(*list, "large.bin", bytes);
    list->SaveChanges();
  };
  store(original);
  // Larger and smaller than the first reply said, and as large with other
  // bytes (only the change count tells).
  for (const size_t size : {size_t{3 * 1024 * 1024}, size_t{100 * 1024}, original.size()}) {
    SCOPED_TRACE(size);
    auto current = database::MakeCurrent(*reader);
    std::unique_ptr<TAttachmentList> list = reader->GetAttachmentList("RES", 1);
    InterruptedStream out([&] { store(Bytes(size, 22)); });
    const std::string error = ErrorOf([&] { list->SaveAttachmentDataToStream("large.bin", out); });
    EXPECT_NE(error.find("was changed while it was read"), std::string::npos) << error;
    // The first piece and nothing after it.
    ASSERT_EQ(out.Size(), kChunk);
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(out.Memory()), kChunk) ==
                original.substr(0, kChunk));
    store(original);
  }
}

TEST_P(ChunkedAttachmentsTest, ASaveThatBreaksOffStoresNothing) {
  std::unique_ptr<database::TQ3Database> session = LogOn();
  auto current = database::MakeCurrent(*session);
  {
    std::unique_ptr<TAttachmentList> list = session->GetAttachmentList("RES", 1);
    Add(*list, "kept.bin", "the stored content");
    list->SaveChanges();
  }
  const std::string rows = "SELECT ATT_ID, ATT_FILENAME, hex(ATT_VALUE), ATT_CHANGE_COUNT FROM ATT ORDER BY 1;";
  const std::string before = Sqlite3(rows);
  const std::string content = Bytes(1024 * 1024, 11);
  // The client stops half-way: the objects go, their uploads with them.
  for (int attempt = 0; attempt < 3; ++attempt) {
    RawAttachUpdater raw(*session);
    const int32_t number = raw.Begin(static_cast<int32_t>(content.size()));
    raw.Write(number, 0, content.substr(0, kChunk));
    raw.Write(number, kChunk, content.substr(kChunk, kChunk));
    // A save naming the unfinished upload is refused.
    EXPECT_NE(ErrorOf([&] { raw.SaveNew("half.bin", number); }).find("is incomplete"),
              std::string::npos);
  }
  EXPECT_EQ(Sqlite3(rows), before);
  // Refused at the save, after every chunk came: nothing of it is stored
  // (the record is not one of the user's schema).
  {
    std::unique_ptr<TAttachmentList> list = session->GetAttachmentList("RES", 1);
    list->SetTbl("XYZ");
    Add(*list, "kept.bin", content);
    EXPECT_NE(ErrorOf([&] { list->SaveChanges(); }), "no error");
  }
  EXPECT_EQ(Sqlite3(rows), before);
  // Inside a transaction that is rolled back, the uploads went but the
  // save never did.
  {
    std::unique_ptr<TAttachmentList> list = session->GetAttachmentList("RES", 1);
    session->StartTransaction(true);
    Add(*list, "kept.bin", content);
    list->SaveChanges();
    session->Rollback();
  }
  EXPECT_EQ(Sqlite3(rows), before);
  // The uploads left behind no longer count against the client: a file as
  // large again as the server lets it hold is taken.
  std::unique_ptr<TAttachmentList> list = session->GetAttachmentList("RES", 1);
  Add(*list, "kept.bin", Bytes(4 * 1024 * 1024, 12));
  list->SaveChanges();
  EXPECT_EQ(StoredHexLength("kept.bin"), "4194304|4194304");
}

// Every way a save can fail drops the uploads waiting for it: their files
// are closed and their bytes no longer count against the client, while the
// object that holds them lives on.
TEST_P(ChunkedAttachmentsTest, AFailedSaveLeavesNoUploadWaiting) {
  const UploadFolderScope uploads(folder_.path() / "uploads");
  std::unique_ptr<database::TQ3Database> admin = LogOn();
  std::unique_ptr<database::TQ3Database> jsmith = LogOn("jsmith", kUserPassword);
  const std::string chunk(1000, 'x');
  const std::string rows = "SELECT count(*) FROM ATT;";
  const std::string before = Sqlite3(rows);
  struct Case {
    const char* name;
    database::TQ3Database* session;
    std::function<void(RawAttachUpdater&)> run;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"refused rights", jsmith.get(),
       [&](RawAttachUpdater& raw) {
         const int32_t n = raw.Begin(1000);
         raw.Write(n, 0, chunk);
         // Filter 3 is resource 1's: jsmith reads it but may not change it.
         raw.SaveNew("theirs.bin", n, false, "FLT", 3);
       },
       "No record 3 of table FLT that the user may change"},
      {"unknown table", admin.get(),
       [&](RawAttachUpdater& raw) {
         const int32_t n = raw.Begin(1000);
         raw.Write(n, 0, chunk);
         raw.SaveNew("kept.bin", n, false, "XYZ");
       },
       "XYZ"},
      {"an incomplete upload among others", admin.get(),
       [&](RawAttachUpdater& raw) {
         const int32_t whole = raw.Begin(1000);
         raw.Write(whole, 0, chunk);
         const int32_t half = raw.Begin(2000);
         raw.Write(half, 0, chunk);
         raw.SaveNew("half.bin", half);
       },
       "is incomplete"},
      {"broken chunk sequence", admin.get(),
       [&](RawAttachUpdater& raw) {
         const int32_t n = raw.Begin(3000);
         raw.Write(n, 0, chunk);
         raw.Write(n, 2000, chunk);
       },
       "does not follow its last byte at 1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto current = database::MakeCurrent(*c.session);
    RawAttachUpdater raw(*c.session);
    const std::string error = ErrorOf([&] { c.run(raw); });
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(uploads.OpenFiles(), 0);
    // The whole share of the client is free again on the same object.
    EXPECT_EQ(ErrorOf([&] {
                raw.Begin(4 * 1024 * 1024);
                raw.Begin(2 * 1024 * 1024);
              }),
              "no error");
  }
  EXPECT_EQ(Sqlite3(rows), before);

  // A batch the server refuses at its commit: the uploads went ahead of it.
  {
    auto current = database::MakeCurrent(*admin);
    admin->StartTransaction(true);
    std::unique_ptr<TAttachmentList> refused = admin->GetAttachmentList("RES", 1);
    refused->SetTbl("XYZ");
    Add(*refused, "refused.bin", "small");
    refused->SaveChanges();
    std::unique_ptr<TAttachmentList> list = admin->GetAttachmentList("RES", 1);
    Add(*list, "kept.bin", Bytes(300 * 1024, 14));
    list->SaveChanges();
    EXPECT_NE(ErrorOf([&] { admin->Commit(); }).find("Commit failed"), std::string::npos);
  }
  EXPECT_EQ(uploads.OpenFilesAfterWaiting(0), 0);
  EXPECT_EQ(Sqlite3(rows), before);

  // A client that goes away with uploads waiting, its object never freed.
  std::unique_ptr<RawAttachUpdater> left;
  {
    auto current = database::MakeCurrent(*jsmith);
    left = std::make_unique<RawAttachUpdater>(*jsmith);
    const int32_t n = left->Begin(3000);
    left->Write(n, 0, chunk);
    ASSERT_EQ(uploads.OpenFiles(), 1);
  }
  jsmith.reset();
  EXPECT_EQ(uploads.OpenFilesAfterWaiting(0), 0);
  // Its free finds no connection; that is only logged.
  left.reset();
}

TEST_P(ChunkedAttachmentsTest, ChunkSequencesOutsideTheRulesAreRefused) {
  std::unique_ptr<database::TQ3Database> session = LogOn();
  std::unique_ptr<database::TQ3Database> other = LogOn();
  auto current = database::MakeCurrent(*session);
  const std::string chunk(1000, 'x');
  const std::string rows = "SELECT count(*) FROM ATT;";
  const std::string before = Sqlite3(rows);
  struct Case {
    const char* name;
    std::function<void(RawAttachUpdater&)> run;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"skips ahead", [&](RawAttachUpdater& raw) { raw.Write(raw.Begin(3000), 1000, chunk); },
       "does not follow its last byte at 0"},
      {"goes back",
       [&](RawAttachUpdater& raw) {
         const int32_t n = raw.Begin(3000);
         raw.Write(n, 0, chunk);
         raw.Write(n, 0, chunk);
       },
       "does not follow its last byte at 1000"},
      {"passes the size",
       [&](RawAttachUpdater& raw) {
         const int32_t n = raw.Begin(1500);
         raw.Write(n, 0, chunk);
         raw.Write(n, 1000, chunk);
       },
       "runs past the size 1500"},
      {"names no upload", [&](RawAttachUpdater& raw) { raw.Write(7, 0, chunk); },
       "No attachment upload 7 on this object"},
      {"is larger than the server takes",
       [&](RawAttachUpdater& raw) { raw.Begin(4 * 1024 * 1024 + 1); },
       "larger than the server's limit of 4194304 bytes"},
      {"is negative", [&](RawAttachUpdater& raw) { raw.Begin(-5); }, "cannot have -5 bytes"},
      {"waits beyond the client's share",
       [&](RawAttachUpdater& raw) {
         raw.Begin(4 * 1024 * 1024);
         raw.Begin(4 * 1024 * 1024);
       },
       "would exceed the server's limit of 6291456 bytes"},
      {"names an upload from a deleted entry",
       [&](RawAttachUpdater& raw) {
         const int32_t n = raw.Begin(1000);
         raw.Write(n, 0, chunk);
         raw.SaveNew("gone.bin", n, true);
       },
       "is named by an entry that is deleted"},
      {"uses another session's upload",
       [&](RawAttachUpdater& raw) {
         auto otherCurrent = database::MakeCurrent(*other);
         RawAttachUpdater theirs(*other);
         const int32_t n = theirs.Begin(1000);
         theirs.Write(n, 0, chunk);
         // This session's object has no such upload (its first is 1).
         raw.Write(raw.Begin(10) + n, 0, chunk);
       },
       "on this object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawAttachUpdater raw(*session);
    const std::string error = ErrorOf([&] { c.run(raw); });
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  EXPECT_EQ(Sqlite3(rows), before);
}

TEST_P(ChunkedAttachmentsTest, OnlyAUserWhoMayChangeTheRecordChangesItsFiles) {
  // jsmith reads every saved filter but changes only those of his own
  // resource (2): filter 3 is resource 1's, filter 1 his own.
  {
    std::unique_ptr<database::TQ3Database> admin = LogOn();
    auto current = database::MakeCurrent(*admin);
    std::unique_ptr<TAttachmentList> list = admin->GetAttachmentList("FLT", 3);
    Add(*list, "theirs.txt", "resource 1's notes");
    list->SaveChanges();
  }
  const std::string rows = "SELECT ATT_ID, ATT_FILENAME, hex(ATT_VALUE) FROM ATT ORDER BY 1;";
  const std::string before = Sqlite3(rows);
  std::unique_ptr<database::TQ3Database> jsmith = LogOn("jsmith", kUserPassword);
  auto current = database::MakeCurrent(*jsmith);
  std::unique_ptr<TAttachmentList> theirs = jsmith->GetAttachmentList("FLT", 3);
  ASSERT_EQ(theirs->GetAttachmentCount(), 1);
  EXPECT_EQ(ContentOf(*theirs, "theirs.txt"), "resource 1's notes");
  for (const char* change : {"add", "replace", "delete", "add large"}) {
    SCOPED_TRACE(change);
    std::unique_ptr<TAttachmentList> list = jsmith->GetAttachmentList("FLT", 3);
    const std::string what = change;
    if (what == "add") Add(*list, "mine.txt", "jsmith's notes");
    if (what == "add large") Add(*list, "mine.bin", Bytes(300 * 1024, 13));
    if (what == "replace") Add(*list, "theirs.txt", "overwritten");
    if (what == "delete") list->DeleteAttachment("theirs.txt");
    const std::string error = ErrorOf([&] { list->SaveChanges(); });
    EXPECT_NE(error.find("No record 3 of table FLT that the user may change"), std::string::npos)
        << error;
  }
  EXPECT_EQ(Sqlite3(rows), before);
  // His own filter takes files.
  std::unique_ptr<TAttachmentList> own = jsmith->GetAttachmentList("FLT", 1);
  Add(*own, "mine.txt", "jsmith's notes");
  own->SaveChanges();
  EXPECT_EQ(Sqlite3("SELECT ATT_TBL_ID FROM ATT WHERE ATT_FILENAME = 'mine.txt';"), "1");
}

// A batch that saves a file, reads a piece of it and then fails is rolled
// back whole: a read on the same object afterwards answers the stored
// change count, not the one of the change that was never committed. (The
// count is what tells a reader that a file changed between its pieces.)
TEST_P(ChunkedAttachmentsTest, AReadAfterARolledBackBatchAnswersTheStoredChangeCount) {
  std::unique_ptr<database::TQ3Database> session = LogOn();
  auto current = database::MakeCurrent(*session);
  {
    std::unique_ptr<TAttachmentList> list = session->GetAttachmentList("RES", 1);
    Add(*list, "kept.bin", "the stored content");
    list->SaveChanges();
  }
  const int32_t id = std::stoi(Sqlite3("SELECT ATT_ID FROM ATT WHERE ATT_FILENAME = 'kept.bin';"));
  const int32_t stored =
      std::stoi(Sqlite3("SELECT ATT_CHANGE_COUNT FROM ATT WHERE ATT_ID = " + std::to_string(id) + ";"));
  RawAttachUpdater raw(*session);
  auto& connection = static_cast<appclient::Tq3DistDatabase&>(*session).Connection();
  const auto save = [&](const std::string& table,
                        const std::string& bytes) -> protocol::TCommandStream& {
    protocol::TCommandStream& s = raw.Start(protocol::cmdSaveAttachments);
    core::writeIntToStream(1, s);
    core::writeStringToStream(table, s);
    core::writeIntToStream(id, s);
    core::writeStringToStream("kept.bin", s);
    core::writeBoolToStream(false, s);
    appclient::WriteByteString(bytes, s);
    return s;
  };
  const auto read = [&]() -> protocol::TCommandStream& {
    protocol::TCommandStream& s = raw.Start(protocol::cmdReadAttachmentData);
    core::writeIntToStream(id, s);
    core::writeIntToStream(0, s);
    core::writeIntToStream(1000, s);
    return s;
  };
  session->StartTransaction(true);
  connection.AddToTransactionBatch(save("RES", "changed, never committed"));
  connection.AddToTransactionBatch(read());
  // Refused: the batch fails at its commit and is rolled back.
  connection.AddToTransactionBatch(save("XYZ", "refused"));
  EXPECT_NE(ErrorOf([&] { session->Commit(); }), "no error");
  ASSERT_EQ(Sqlite3("SELECT ATT_CHANGE_COUNT, CAST(ATT_VALUE AS TEXT) FROM ATT WHERE ATT_ID = " +
                    std::to_string(id) + ";"),
            std::to_string(stored) + "|the stored content");

  const auto sizeAndCount = [&] {
    protocol::TCommandStream& reply = raw.Send(read());
    const int32_t size = core::ReadIntFromStream(reply);
    return std::make_pair(size, core::ReadIntFromStream(reply));
  };
  const std::pair<int32_t, int32_t> first = sizeAndCount();
  EXPECT_EQ(first, std::make_pair(18, stored));
  // Another session then stores other bytes of the same size: a reader
  // between two pieces must see the count change, or it joins the pieces
  // of two files.
  {
    std::unique_ptr<database::TQ3Database> other = LogOn();
    auto writing = database::MakeCurrent(*other);
    std::unique_ptr<TAttachmentList> list = other->GetAttachmentList("RES", 1);
    Add(*list, "kept.bin", "other content, too");
    list->SaveChanges();
  }
  EXPECT_NE(sizeAndCount(), first);
}

// Pieces of a file are read and written in place by the row's rowid. Over
// an ATT whose ATT_ID is not that rowid, a row's ID would reach another
// row's bytes: pieces are refused, and nothing is stored.
TEST_P(ChunkedAttachmentsSchemaTest, PiecesAreRefusedWhereAttIdIsNotTheRowid) {
  Sqlite3Write(
      "ALTER TABLE ATT RENAME TO ATT_KEPT; "
      "CREATE TABLE ATT (ATT_ID INT PRIMARY KEY, ATT_TBL VARCHAR(3), ATT_TBL_ID INTEGER, "
      "ATT_FILENAME VARCHAR(255), ATT_FILESIZE INTEGER, ATT_UPDATEDBY VARCHAR(50), "
      "ATT_UPDATEDON TIMESTAMP, ATT_VALUE BLOB, ATT_CHANGE_COUNT INTEGER DEFAULT 1); "
      "INSERT INTO ATT SELECT * FROM ATT_KEPT; DROP TABLE ATT_KEPT; "
      "INSERT INTO ATT (ATT_ID, ATT_TBL, ATT_TBL_ID, ATT_FILENAME, ATT_FILESIZE, ATT_VALUE) "
      "VALUES (900, 'RES', 1, 'stored.bin', 200000, randomblob(200000));");
  const std::string rows =
      "SELECT ATT_ID, ATT_TBL_ID, ATT_FILENAME, hex(ATT_VALUE) FROM ATT ORDER BY 1;";
  const std::string before = Sqlite3(rows);
  ASSERT_NE(Sqlite3("SELECT rowid FROM ATT WHERE ATT_ID = 900;"), "900");
  std::unique_ptr<database::TQ3Database> session = LogOn();
  auto current = database::MakeCurrent(*session);
  const std::string refusal = "ATT_ID is not the INTEGER PRIMARY KEY of table ATT";
  {
    std::unique_ptr<TAttachmentList> list = session->GetAttachmentList("RES", 1);
    const std::string error = ErrorOf([&] { ContentOf(*list, "stored.bin"); });
    EXPECT_NE(error.find(refusal), std::string::npos) << error;
  }
  std::unique_ptr<TAttachmentList> list = session->GetAttachmentList("RES", 1);
  Add(*list, "uploaded.bin", Bytes(200 * 1024 + 3, 8));
  const std::string error = ErrorOf([&] { list->SaveChanges(); });
  EXPECT_NE(error.find(refusal), std::string::npos) << error;
  EXPECT_EQ(Sqlite3(rows), before);
}

INSTANTIATE_TEST_SUITE_P(Transports, ChunkedAttachmentsTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                           return info.param == Transport::InProcess ? "InProcess" : "Tcp";
                         });
INSTANTIATE_TEST_SUITE_P(Transports, ChunkedAttachmentsSchemaTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                           return info.param == Transport::InProcess ? "InProcess" : "Tcp";
                         });

}  // namespace chunked_attachments_test
}  // namespace kov::appserver::datapath_test
