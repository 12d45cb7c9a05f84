// A session's tables are linked to their server objects when they are first
// looked up, not at logon: a logon sends no table link, a table's link and
// fields list go once however many threads meet it first, its record cache
// comes from the file its last session left (only this user's private
// regular file, read without following a link or blocking), a cache file is
// written again only when its rows changed, and a table whose link the
// server refuses raises at each use, while the others serve, until the
// server serves it.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "appclient/connection/distributed_connection.h"
#include "appclient/driver/dist_database.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/held_on_pipe.h"
#include "schema/records/internal_table.h"

namespace kov::appserver::datapath_test {
namespace {

namespace fs = std::filesystem;
using appclient::Tq3DistDatabase;

constexpr const char* kLinkClass = "TCSTableLink";

// How often the text occurs in the bytes, as UTF-8 or as UTF-16LE.
int Occurrences(const std::vector<uint8_t>& bytes, const std::string& ascii) {
  std::string wide;
  for (char c : ascii) {
    wide += c;
    wide += '\0';
  }
  const std::string all(bytes.begin(), bytes.end());
  int count = 0;
  for (const std::string& form : {ascii, wide})
    for (size_t at = all.find(form); at != std::string::npos; at = all.find(form, at + 1)) ++count;
  return count;
}

// The number of RES rows, read by the sqlite3 program.
int ResourceRows(const DataPathServer& server) {
  return std::stoi(server.Sqlite3("SELECT COUNT(*) FROM RES;"));
}

class TableFirstUseTest : public DataPathTest {
 protected:
  // Logs on, reads every resource and closes, which leaves the resources'
  // rows in their cache file; answers the file.
  fs::path WriteResourceCache() {
    std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
    const fs::path folder = static_cast<Tq3DistDatabase&>(*session).Connection().CacheDirectory();
    EXPECT_EQ(ReadResources(*session), ResourceRows(*server_));
    session->Close();
    return folder / "RES.Q3C";
  }
};

// The messages of the in-process transport are recorded as sent.
using TableLinkMessagesTest = DataPathTest;

TEST_P(TableLinkMessagesTest, ALogonLinksOnlyTheTablesItReadsAndAFirstQueryLinksItsTableOnce) {
  SentMessagesRecorder logon;
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  // The logon reads a few tables of its own; the schema names over a hundred.
  EXPECT_LT(Occurrences(logon.Bytes(), kLinkClass), 10);
  ASSERT_GT(session->DatabaseStructure()->Count(), 100) << "the schema still names every table";

  const int expected = ResourceRows(*server_);
  ASSERT_GT(expected, 0);
  {
    SentMessagesRecorder first;
    EXPECT_EQ(ReadResources(*session), expected);
    EXPECT_EQ(Occurrences(first.Bytes(), kLinkClass), 1);
  }
  SentMessagesRecorder again;
  EXPECT_EQ(ReadResources(*session), expected);
  EXPECT_EQ(Occurrences(again.Bytes(), kLinkClass), 0) << "the link is kept";
}

TEST_P(TableFirstUseTest, ThreadsThatMeetATableFirstAtOnceShareOneLink) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  auto& dist = static_cast<Tq3DistDatabase&>(*session);
  SentMessagesRecorder recorder;
  constexpr int kThreads = 8;
  std::vector<schema::TInternalTable*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] { seen[static_cast<size_t>(t)] = dist.TableByName("RES"); });
  for (std::thread& thread : threads) thread.join();
  ASSERT_NE(seen[0], nullptr);
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [&](auto* t) { return t == seen[0]; }));
  if (GetParam() == Transport::InProcess) {
    EXPECT_EQ(Occurrences(recorder.Bytes(), kLinkClass), 1);
  }
  // The table serves: its rows read as the server has them.
  EXPECT_EQ(ReadResources(*session), ResourceRows(*server_));
}

TEST_P(TableFirstUseTest, ACacheIsLoadedAtFirstUseAndAnUnusedTableKeepsItsFile) {
  const int expected = ResourceRows(*server_);
  const fs::path file = WriteResourceCache();
  ASSERT_TRUE(fs::exists(file));
  const std::string written = test_support::TempFolder::Read(file.string());
  const fs::file_time_type writtenAt = fs::last_write_time(file);
  {
    // A session that never reads RES leaves its file as it was.
    std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
    session->Close();
  }
  EXPECT_EQ(test_support::TempFolder::Read(file.string()), written);
  EXPECT_EQ(fs::last_write_time(file), writtenAt);
  {
    // Nor does one that reads the same rows again: the file holds them.
    std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
    EXPECT_EQ(ReadResources(*session), expected);
    session->Close();
  }
  EXPECT_EQ(fs::last_write_time(file), writtenAt);
  // A changed row is written at the next close.
  server_->Sqlite3Write(
      "UPDATE RES SET RES_DESCR = 'Renamed', RES_CHANGE_COUNT = RES_CHANGE_COUNT + 1 "
      "WHERE RES_ID = 1;");
  {
    std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
    EXPECT_EQ(ReadResources(*session), expected);
    session->Close();
  }
  const std::string rewritten = test_support::TempFolder::Read(file.string());
  EXPECT_NE(rewritten, written);

  // The next session that reads RES finds its rows in the file.
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  EXPECT_FALSE(RowNeedsFetch(*session, *server_, "RES", 1)) << "resource 1 came from the cache file";
  EXPECT_EQ(ReadResources(*session), expected);
}

// A record cache file that is not this user's private regular file (a link
// to a good copy, a file open to others, a pipe, a link to a pipe) lends no
// rows and holds the session up no longer than a missing file: the rows come
// from the server, and the close puts a private regular file of them in its
// place.
TEST_P(TableFirstUseTest, ARecordCacheThatIsNotPrivateAndRegularIsPassedOver) {
  const int expected = ResourceRows(*server_);
  const fs::path file = WriteResourceCache();
  const fs::path aside = file.parent_path() / "RES.aside";
  const std::string written = test_support::TempFolder::Read(file.string());
  // Logs on, reads the resources and closes; answers whether resource 1
  // came from the cache file (no refresh asked of the server).
  const auto fromCache = [&] {
    std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
    const bool fetched = RowNeedsFetch(*session, *server_, "RES", 1);
    EXPECT_EQ(ReadResources(*session), expected);
    session->Close();
    return !fetched;
  };
  // The oracle tells the two apart: the file as written lends its rows.
  ASSERT_TRUE(fromCache());

  enum class Put { LinkToCopy, OpenToOthers, Pipe, LinkToPipe };
  struct Case {
    const char* name;
    Put put;
  };
  for (const Case& c : {Case{"a link to a copy", Put::LinkToCopy},
                        Case{"a copy open to others", Put::OpenToOthers}, Case{"a pipe", Put::Pipe},
                        Case{"a link to a pipe", Put::LinkToPipe}}) {
    SCOPED_TRACE(c.name);
    fs::remove(aside);
    const bool pipe = c.put == Put::Pipe || c.put == Put::LinkToPipe;
    const bool link = c.put == Put::LinkToCopy || c.put == Put::LinkToPipe;
    if (pipe) {
      fs::remove(file);
      ASSERT_EQ(::mkfifo((link ? aside : file).c_str(), 0600), 0);
    } else {
      fs::rename(file, aside);
    }
    if (c.put == Put::OpenToOthers) {
      fs::permissions(aside, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
      fs::rename(aside, file);
    }
    if (link) fs::create_symlink(aside, file);
    bool cached = true;
    const auto session = [&] { cached = fromCache(); };
    if (pipe)
      EXPECT_FALSE(HeldOnPipe((link ? aside : file).string(), session)) << "waited on the pipe";
    else
      session();
    EXPECT_FALSE(cached) << "the rows came from the file";
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(test_support::TempFolder::Read(file.string()), written);
  }
  fs::remove(aside);
  // The file put back lends its rows again.
  EXPECT_TRUE(fromCache());
}

// Renames the table a TCSTableLink creation names from RES to REZ, which
// the server does not know.
void RefuseResourceLinks(protocol::TCommandStream& request) {
  uint8_t* bytes = request.Message();
  const size_t size = static_cast<size_t>(request.MessageSize());
  const std::vector<uint8_t> all(bytes, bytes + size);
  if (Occurrences(all, kLinkClass) == 0) return;
  for (const std::string& tail : {std::string("RES"), std::string("R\0E\0S\0", 6)}) {
    if (size >= tail.size() && std::memcmp(bytes + size - tail.size(), tail.data(), tail.size()) == 0)
      bytes[size - tail.size() + (tail.size() == 3 ? 2 : 4)] = 'Z';
  }
}

TEST_P(TableLinkMessagesTest, ATableTheServerRefusesRaisesAtEachUseUntilItIsServed) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  auto& dist = static_cast<Tq3DistDatabase&>(*session);
  {
    RequestTamperer refuse(RefuseResourceLinks);
    EXPECT_ANY_THROW(dist.TableByName("RES"));
    EXPECT_ANY_THROW(dist.TableByName("RES")) << "each use tries again and raises again";
    EXPECT_ANY_THROW(ReadResources(*session));
    EXPECT_NE(dist.TableByName("BKG"), nullptr);
  }
  // Once the server serves the table, the session's next use links it.
  EXPECT_EQ(ReadResources(*session), ResourceRows(*server_));
  EXPECT_NO_THROW(session->Close());
}

INSTANTIATE_TEST_SUITE_P(Transports, TableLinkMessagesTest, ::testing::Values(Transport::InProcess),
                         TransportName);
INSTANTIATE_TEST_SUITE_P(Transports, TableFirstUseTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
