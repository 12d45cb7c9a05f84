// Record and schema cache files sealed under keys the server keeps
// (".TEC"): written on close, read by the next logon, refused and discarded
// when changed or put in another cache's place, and never written where the
// key would travel in the clear.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "appclient/communicator.h"
#include "appclient/connection/distributed_connection.h"
#include "appclient/driver/dist_database.h"
#include "appclient/driver/dist_query.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/restoring_fixture.h"
#include "encrypt_cache_scope.h"
#include "datapath/held_on_pipe.h"
#include "protocol/cache_keys.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/record_settings.h"
#include "schema/records/internal_table.h"
#include "sql/query.h"
#include "sql/sql_object.h"
#include "support/run_command.h"

namespace kov::appserver::datapath_test {
namespace {

namespace fs = std::filesystem;
using appclient::Tq3DistDatabase;
using appclient::Tq3DistQuery;

// Whether resource 1 has to be fetched from the server by this session,
// met with the change count the server stores for it.
bool ResourceNeedsFetch(database::TQ3Database& session, const DataPathServer& server) {
  return RowNeedsFetch(session, server, "RES", 1);
}

std::vector<uint8_t> FileBytes(const fs::path& file) {
  const std::string text = test_support::TempFolder::Read(file.string());
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Collects the links' warnings about cache files, lines the portal writes
// to its own log, while it lives.
class WarningCapture {
 public:
  explicit WarningCapture(std::vector<std::string>& lines)
      : previous_(appclient::SetConnectionWarningSink([this, &lines](const std::string& text) {
          const std::lock_guard guard(lock_);
          if (text.find("cache file") != std::string::npos) lines.push_back(text);
        })) {}
  ~WarningCapture() { appclient::SetConnectionWarningSink(std::move(previous_)); }
  WarningCapture(const WarningCapture&) = delete;
  WarningCapture& operator=(const WarningCapture&) = delete;

 private:
  std::mutex lock_;
  appclient::ConnectionWarningSink previous_;
};

class EncryptedCacheTest : public RestoringServerDataPathTest {
 protected:
  EncryptCacheScope encrypt_;
};

TEST_P(EncryptedCacheTest, SealedFilesRoundTripAndAChangedOneIsRefusedAndRefetched) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  const fs::path folder = static_cast<Tq3DistDatabase&>(*session).Connection().CacheDirectory();
  ReadResources(*session);
  session->Close();
  ASSERT_TRUE(fs::exists(folder / "RES.TEC"));
  ASSERT_TRUE(fs::exists(folder / "USR.TEC"));
  EXPECT_FALSE(fs::exists(folder / "RES.Q3C"));
  EXPECT_FALSE(fs::exists(folder / "USR.Q3C"));

  // int32 16, the token, then nonce, ciphertext and tag; one key (and
  // token) for every file of the connection, kept by the server for this
  // user only.
  const std::vector<uint8_t> res = FileBytes(folder / "RES.TEC");
  const std::vector<uint8_t> usr = FileBytes(folder / "USR.TEC");
  ASSERT_GT(res.size(), 20u + 12 + 16);
  EXPECT_EQ(std::vector<uint8_t>(res.begin(), res.begin() + 4),
            (std::vector<uint8_t>{16, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(res.begin(), res.begin() + 20),
            std::vector<uint8_t>(usr.begin(), usr.begin() + 20));
  const std::string token =
      protocol::luKeyToString(protocol::AlookupKeyInfo(res.begin() + 4, res.begin() + 20));
  EXPECT_EQ(server_->Sqlite3("SELECT CEK_USR_ID, length(CEK_BLOB) FROM CEK WHERE CEK_TOKEN = '" +
                             token + "'"),
            "2|44");
  // The rows are not in the file in clear.
  const std::string text(res.begin(), res.end());
  EXPECT_EQ(text.find("RES_DESCR"), std::string::npos);

  // The next logon reads the rows from the sealed file.
  std::unique_ptr<database::TQ3Database> again = LogOn("Administrator", kAdminPassword);
  EXPECT_FALSE(ResourceNeedsFetch(*again, *server_));

  // One flipped byte: the file is refused, discarded, and the rows come
  // from the server.
  std::vector<uint8_t> changed = res;
  changed[changed.size() / 2] ^= 0x01;
  test_support::TempFolder::Write((folder / "RES.TEC").string(),
                                  std::string(changed.begin(), changed.end()));
  std::vector<std::string> warnings;
  const WarningCapture capture(warnings);
  std::unique_ptr<database::TQ3Database> third = LogOn("Administrator", kAdminPassword);
  EXPECT_TRUE(ResourceNeedsFetch(*third, *server_));
  EXPECT_FALSE(fs::exists(folder / "RES.TEC"));
  // The program's log hears of it, by the file's name and without the key's
  // token.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("The encrypted cache file " + (folder / "RES.TEC").string() +
                                  " was refused and removed: ",
                              0),
            0u)
      << warnings[0];
  EXPECT_EQ(warnings[0].find(token), std::string::npos) << warnings[0];
}

// A file cut short anywhere, with a token length that does not fit, or
// whose key the server no longer keeps, is refused and discarded, and the
// rows come from the server; the next close writes a good file again.
TEST_P(EncryptedCacheTest, CutShortOrKeylessFilesAreDiscardedAndRefetched) {
  fs::path folder;
  {
    std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
    folder = static_cast<Tq3DistDatabase&>(*session).Connection().CacheDirectory();
    ReadResources(*session);
  }
  using Bytes = std::vector<uint8_t>;
  struct Case {
    const char* what;
    std::function<Bytes(const Bytes&)> damage;
    bool forgetKeys = false;
  } cases[] = {
      {"empty", [](const Bytes&) { return Bytes{}; }},
      {"three bytes", [](const Bytes& b) { return Bytes(b.begin(), b.begin() + 3); }},
      {"the token alone", [](const Bytes& b) { return Bytes(b.begin(), b.begin() + 20); }},
      {"no whole nonce and tag",
       [](const Bytes& b) { return Bytes(b.begin(), b.begin() + 20 + 27); }},
      {"the tag cut by a byte", [](const Bytes& b) { return Bytes(b.begin(), b.end() - 1); }},
      {"a token length past the end",
       [](const Bytes& b) {
         Bytes c = b;
         c[0] = 0xFF, c[1] = 0xFF, c[2] = 0xFF, c[3] = 0x7F;
         return c;
       }},
      {"a negative token length",
       [](const Bytes& b) {
         Bytes c = b;
         c[3] = 0xFF;
         return c;
       }},
      {"a longer token over the ciphertext",
       [](const Bytes& b) {
         Bytes c = b;
         c[0] = 20;
         return c;
       }},
      {"its key forgotten by the server", [](const Bytes& b) { return b; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(fs::exists(folder / "RES.TEC"));
    const Bytes damaged = c.damage(FileBytes(folder / "RES.TEC"));
    test_support::TempFolder::Write((folder / "RES.TEC").string(),
                                    std::string(damaged.begin(), damaged.end()));
    if (c.forgetKeys) server_->Sqlite3Write("DELETE FROM CEK");
    std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
    EXPECT_TRUE(ResourceNeedsFetch(*session, *server_));
    EXPECT_FALSE(fs::exists(folder / "RES.TEC"));
    ReadResources(*session);
  }
  // The last close wrote it again, and it is read.
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  EXPECT_FALSE(ResourceNeedsFetch(*session, *server_));
}

// A key the server fails to look up says nothing against the file: the rows
// come from the server this time, the file stays as it was, and once the
// server answers again the next logon reads it.
TEST_P(EncryptedCacheTest, AFileWhoseKeyCouldNotBeFetchedIsKept) {
  fs::path folder;
  {
    std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
    folder = static_cast<Tq3DistDatabase&>(*session).Connection().CacheDirectory();
    ReadResources(*session);
  }
  const std::vector<uint8_t> written = FileBytes(folder / "RES.TEC");
  ASSERT_FALSE(written.empty());
  // The key table cannot be read: every key look-up fails on the server.
  server_->Sqlite3Write("ALTER TABLE CEK RENAME COLUMN CEK_BLOB TO CEK_AWAY");
  {
    std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
    EXPECT_TRUE(ResourceNeedsFetch(*session, *server_));
    ReadResources(*session);
    ASSERT_TRUE(fs::exists(folder / "RES.TEC"));
    EXPECT_EQ(FileBytes(folder / "RES.TEC"), written);
    EXPECT_TRUE(fs::exists(folder / "TblStructure.TEC"));
  }
  EXPECT_EQ(FileBytes(folder / "RES.TEC"), written) << "no key could be stored to write a new one";
  server_->Sqlite3Write("ALTER TABLE CEK RENAME COLUMN CEK_AWAY TO CEK_BLOB");
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  EXPECT_FALSE(ResourceNeedsFetch(*session, *server_));
}

// Switching encryption on: the clear files an earlier run left for a table
// go when its sealed file is written; the backup kept from then on is the
// previous sealed file.
TEST_P(EncryptedCacheTest, WritingASealedFileRemovesTheTablesClearFiles) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  const fs::path folder = static_cast<Tq3DistDatabase&>(*session).Connection().CacheDirectory();
  ReadResources(*session);
  fs::create_directories(folder);
  for (const char* clear : {"RES.Q3C", "RES.BKC"})
    test_support::TempFolder::Write((folder / clear).string(), "RES_DESCR rows in clear");
  session->Close();
  ASSERT_TRUE(fs::exists(folder / "RES.TEC"));
  EXPECT_FALSE(fs::exists(folder / "RES.Q3C"));
  EXPECT_FALSE(fs::exists(folder / "RES.BKC"));

  const std::vector<uint8_t> first = FileBytes(folder / "RES.TEC");
  std::unique_ptr<database::TQ3Database> again = LogOn("Administrator", kAdminPassword);
  ReadResources(*again);
  again->Close();
  ASSERT_TRUE(fs::exists(folder / "RES.BKC"));
  EXPECT_EQ(FileBytes(folder / "RES.BKC"), first);
  EXPECT_FALSE(fs::exists(folder / "RES.Q3C"));
}

// The largest reply the session's logon received: the schema fetch's,
// which is small when the server found the cached definitions current.
int64_t LargestLogonReply(const std::function<void()>& logOn) {
  int64_t largest = 0;
  ReplyTamperer watch(
      [&](protocol::TCommandStream& reply) { largest = std::max<int64_t>(largest, reply.Size()); });
  logOn();
  return largest;
}

TEST_P(EncryptedCacheTest, TheSchemaCacheIsSealedReadBackAndRefetchedWhenChanged) {
  std::unique_ptr<database::TQ3Database> session;
  const int64_t full = LargestLogonReply([&] { session = LogOn("Administrator", kAdminPassword); });
  const fs::path folder = static_cast<Tq3DistDatabase&>(*session).Connection().CacheDirectory();
  fs::create_directories(folder);
  test_support::TempFolder::Write((folder / "TblStructure.tch").string(), "RES_DESCR in clear");
  // A table's cache is written by a session that used it.
  ReadResources(*session);
  session->Close();
  ASSERT_TRUE(fs::exists(folder / "TblStructure.TEC"));
  EXPECT_FALSE(fs::exists(folder / "TblStructure.tch"));
  const std::vector<uint8_t> sealed = FileBytes(folder / "TblStructure.TEC");
  const std::vector<uint8_t> res = FileBytes(folder / "RES.TEC");
  ASSERT_GT(sealed.size(), 20u + 12 + 16);
  EXPECT_EQ(std::vector<uint8_t>(sealed.begin(), sealed.begin() + 20),
            std::vector<uint8_t>(res.begin(), res.begin() + 20))
      << "the connection's one token";
  EXPECT_FALSE(Carries(sealed, "RES_DESCR"));

  // The next logon sends the sealed definitions' hashes: the server resends
  // none of them.
  std::unique_ptr<database::TQ3Database> again;
  const int64_t cached = LargestLogonReply([&] { again = LogOn("Administrator", kAdminPassword); });
  EXPECT_LT(cached * 4, full);
  again.reset();

  // A changed file is refused, deleted, and the whole schema fetched.
  std::vector<uint8_t> changed = FileBytes(folder / "TblStructure.TEC");
  changed[changed.size() - 1] ^= 0x80;
  test_support::TempFolder::Write((folder / "TblStructure.TEC").string(),
                                  std::string(changed.begin(), changed.end()));
  std::unique_ptr<database::TQ3Database> third;
  EXPECT_GT(LargestLogonReply([&] { third = LogOn("Administrator", kAdminPassword); }) * 4, full);
  EXPECT_FALSE(fs::exists(folder / "TblStructure.TEC"));
  EXPECT_NE(third->GetTableInfo("RES"), nullptr);
}

// A session that leaves a table unused leaves its sealed file as it was and
// does not release the key it needs, though reading the schema cache looked
// that key up: the session after reads the file.
TEST_P(EncryptedCacheTest, AFileASessionLeftUnusedIsReadByTheNext) {
  fs::path folder;
  {
    std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
    folder = static_cast<Tq3DistDatabase&>(*session).Connection().CacheDirectory();
    ReadResources(*session);
  }
  const std::vector<uint8_t> written = FileBytes(folder / "RES.TEC");
  const std::vector<uint8_t> schema = FileBytes(folder / "TblStructure.TEC");
  ASSERT_FALSE(written.empty());
  LogOn("Administrator", kAdminPassword)->Close();
  ASSERT_NE(FileBytes(folder / "TblStructure.TEC"), schema) << "sealed again under a new key";
  ASSERT_EQ(FileBytes(folder / "RES.TEC"), written);
  std::unique_ptr<database::TQ3Database> third = LogOn("Administrator", kAdminPassword);
  EXPECT_FALSE(ResourceNeedsFetch(*third, *server_));
  EXPECT_TRUE(fs::exists(folder / "RES.TEC"));
}

// A sealed file replaced by a pipe, or by a link to one, lends no rows at
// logon, and the close (which looks at the tokens of the folder's sealed
// files) does not wait for a writer to the pipe either: the used table's
// file is sealed again as a private regular file.
TEST_P(EncryptedCacheTest, ASealedFileReplacedByAPipeHoldsNeitherLogonNorCloseUp) {
  fs::path folder;
  {
    std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
    folder = static_cast<Tq3DistDatabase&>(*session).Connection().CacheDirectory();
    ReadResources(*session);
  }
  const fs::path file = folder / "RES.TEC";
  const fs::path aside = folder / "RES.aside";
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link to a pipe" : "a pipe");
    fs::remove(file);
    fs::remove(aside);
    const fs::path pipe = link ? aside : file;
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    if (link) fs::create_symlink(aside, file);
    bool fetched = false;
    EXPECT_FALSE(HeldOnPipe(pipe.string(), [&] {
      std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
      {
        auto current = database::MakeCurrent(*session);
        fetched = ResourceNeedsFetch(*session, *server_);
      }
      ReadResources(*session);
      session->Close();
    })) << "waited on the pipe";
    EXPECT_TRUE(fetched) << "the rows came from the pipe";
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  fs::remove(aside);
  std::unique_ptr<database::TQ3Database> next = LogOn("Administrator", kAdminPassword);
  EXPECT_FALSE(ResourceNeedsFetch(*next, *server_));
}

// Every sealed file of a connection carries the same token and key: one
// that is valid in another cache's place must still be refused.
TEST_P(EncryptedCacheTest, AValidFileInAnotherCachesPlaceIsRefused) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  const fs::path folder = static_cast<Tq3DistDatabase&>(*session).Connection().CacheDirectory();
  ReadResources(*session);
  session->Close();
  ASSERT_TRUE(fs::exists(folder / "USR.TEC"));
  ASSERT_TRUE(fs::exists(folder / "TblStructure.TEC"));
  fs::copy_file(folder / "USR.TEC", folder / "RES.TEC", fs::copy_options::overwrite_existing);
  fs::copy_file(folder / "USR.TEC", folder / "TblStructure.TEC",
                fs::copy_options::overwrite_existing);

  std::unique_ptr<database::TQ3Database> again = LogOn("Administrator", kAdminPassword);
  EXPECT_TRUE(ResourceNeedsFetch(*again, *server_));
  EXPECT_FALSE(fs::exists(folder / "RES.TEC"));
  EXPECT_FALSE(fs::exists(folder / "TblStructure.TEC"));
  EXPECT_TRUE(fs::exists(folder / "USR.TEC")) << "the file in its own place is read";
}

// Python's AES-GCM, given the key the server keeps (read with the sqlite3
// CLI), opens the file as the layout in docs/formats.md describes it: int32
// N, the token, a 12-byte nonce, the ciphertext and a 16-byte tag, with the
// token, the kind byte and the table code as associated data, the rows
// inside in their zlib batches; and only with the file's own binding.
TEST_P(EncryptedCacheTest, AnIndependentAesGcmOpensTheFileAsDocumented) {
  if (test_support::RunCommand("/usr/bin/python3 -c 'import cryptography' 2>&1") != "")
    GTEST_SKIP() << "Python's cryptography package is missing";
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  const fs::path folder = static_cast<Tq3DistDatabase&>(*session).Connection().CacheDirectory();
  ReadResources(*session);
  session->Close();
  const std::vector<uint8_t> res = FileBytes(folder / "RES.TEC");
  ASSERT_GT(res.size(), 20u);
  const std::string token =
      protocol::luKeyToString(protocol::AlookupKeyInfo(res.begin() + 4, res.begin() + 20));
  const std::string blob =
      server_->Sqlite3("SELECT hex(CEK_BLOB) FROM CEK WHERE CEK_TOKEN = '" + token + "'");
  ASSERT_EQ(blob.size(), 88u) << blob;
  const std::string description = server_->Sqlite3("SELECT RES_DESCR FROM RES WHERE RES_ID = 1");
  ASSERT_FALSE(description.empty());
  static constexpr const char* kOpen = R"(
import sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
path, blob, kind, name, probe = sys.argv[1:6]
data = open(path, 'rb').read()
n = int.from_bytes(data[:4], 'little', signed=True)
token, rest = data[4:4 + n], data[4 + n:]
key = bytes.fromhex(blob)
assert key[:12] == bytes([8, 2, 0, 0, 0x10, 0x66, 0, 0, 32, 0, 0, 0])
try:
    plain = AESGCM(key[12:]).decrypt(rest[:12], rest[12:], token + bytes([int(kind)]) + name.encode())
except Exception:
    print('refused'); sys.exit()
import zlib
def inflated(i):
    try: return zlib.decompressobj().decompress(plain[i:])
    except zlib.error: return b''
rows = b''.join(inflated(i) for i in range(len(plain)) if plain[i] == 0x78)
print('opened', len(plain), any(p in rows for p in (probe.encode(), probe.encode('utf-16-le'))))
)";
  const auto open = [&](const char* kind, const char* name) {
    std::string out = test_support::RunCommand(
        "/usr/bin/python3 -c " + test_support::ShellQuoted(kOpen) + " " +
        test_support::ShellQuoted((folder / "RES.TEC").string()) + " " + blob + " " + kind + " " +
        name + " " + test_support::ShellQuoted(description) + " 2>&1");
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  };
  const std::string opened = open("1", "RES");
  EXPECT_EQ(opened.rfind("opened ", 0), 0u) << opened;
  EXPECT_NE(opened.find(" True"), std::string::npos) << "the rows are the plaintext: " << opened;
  EXPECT_EQ(open("1", "USR"), "refused");
  EXPECT_EQ(open("2", "RES"), "refused");
}

// A file kept from an earlier connection and put back after a later one
// replaced it is refused: the later connection read it, so its key was
// released when that connection wrote its own.
TEST_P(EncryptedCacheTest, AnOlderFilePutBackIsRefused) {
  std::unique_ptr<database::TQ3Database> first = LogOn("Administrator", kAdminPassword);
  const fs::path folder = static_cast<Tq3DistDatabase&>(*first).Connection().CacheDirectory();
  ReadResources(*first);
  first->Close();
  const std::vector<uint8_t> older = FileBytes(folder / "RES.TEC");
  std::unique_ptr<database::TQ3Database> second = LogOn("Administrator", kAdminPassword);
  EXPECT_FALSE(ResourceNeedsFetch(*second, *server_));
  second->Close();
  ASSERT_NE(FileBytes(folder / "RES.TEC"), older);
  test_support::TempFolder::Write((folder / "RES.TEC").string(),
                                  std::string(older.begin(), older.end()));
  std::unique_ptr<database::TQ3Database> third = LogOn("Administrator", kAdminPassword);
  EXPECT_TRUE(ResourceNeedsFetch(*third, *server_));
  EXPECT_FALSE(fs::exists(folder / "RES.TEC"));
}

// Two connections of one user close one after the other, the second
// replacing the files the first wrote before anyone read them. The first
// key then seals no file at all, yet nothing ever releases it: every such
// overlap (a portal holds many sessions of one user) leaves one more key in
// the server's table for good. Writing over a sealed file should release
// the key it was sealed under when that is not the connection's own.
TEST_P(EncryptedCacheTest, TheKeyOfAFileWrittenOverIsReleased) {
  std::unique_ptr<database::TQ3Database> first = LogOn("Administrator", kAdminPassword);
  std::unique_ptr<database::TQ3Database> second = LogOn("Administrator", kAdminPassword);
  ReadResources(*first);
  ReadResources(*second);
  first->Close();
  second->Close();
  std::unique_ptr<database::TQ3Database> third = LogOn("Administrator", kAdminPassword);
  ReadResources(*third);
  third->Close();
  // Only the key of the files on disk is still of use.
  const fs::path folder = static_cast<Tq3DistDatabase&>(*third).Connection().CacheDirectory();
  const std::vector<uint8_t> res = FileBytes(folder / "RES.TEC");
  ASSERT_GT(res.size(), 20u);
  const std::string token =
      protocol::luKeyToString(protocol::AlookupKeyInfo(res.begin() + 4, res.begin() + 20));
  EXPECT_EQ(server_->Sqlite3("SELECT group_concat(CEK_TOKEN) FROM CEK WHERE CEK_USR_ID = 2"),
            token);
}

// The cache folder is the server's, not the user's: jsmith's logon refuses
// and deletes the files the administrator sealed (his key is not jsmith's),
// so nobody ever looks the administrator's token up again, and his key
// stays in the server's table for good. Every change of user leaves one.
TEST_P(EncryptedCacheTest, AKeyWhoseFilesAnotherUserDiscardedIsNotKeptForGood) {
  std::unique_ptr<database::TQ3Database> admin = LogOn("Administrator", kAdminPassword);
  const fs::path folder = static_cast<Tq3DistDatabase&>(*admin).Connection().CacheDirectory();
  ReadResources(*admin);
  admin->Close();
  std::unique_ptr<database::TQ3Database> user = LogOn("jsmith", kUserPassword);
  ReadResources(*user);
  user->Close();
  // Each key the server still keeps for the administrator seals a file.
  std::string sealing;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::vector<uint8_t> bytes = FileBytes(entry.path());
    if (entry.path().extension() == ".TEC" && bytes.size() > 20)
      sealing +=
          "'" +
          protocol::luKeyToString(protocol::AlookupKeyInfo(bytes.begin() + 4, bytes.begin() + 20)) +
          "',";
  }
  EXPECT_EQ(
      server_->Sqlite3("SELECT count(*) FROM CEK WHERE CEK_USR_ID = 2 AND CEK_TOKEN NOT IN (" +
                       sealing + "'')"),
      "0");
}

// TLS whose server certificate goes unchecked ([Connect] SSLInsecure) is
// open to whoever answers in the server's place: the session neither asks
// for the key of the files a checked link sealed (they stay, unread, for a
// later connection) nor stores a key of its own, so it writes no file.
TEST_P(EncryptedCacheTest, NoKeyTravelsOverTlsWithAnUncheckedCertificate) {
  if (GetParam() != Transport::Tls) GTEST_SKIP() << "a case of the TLS link";
  std::unique_ptr<database::TQ3Database> checked = LogOn("Administrator", kAdminPassword);
  const fs::path folder = static_cast<Tq3DistDatabase&>(*checked).Connection().CacheDirectory();
  ReadResources(*checked);
  checked->Close();
  const std::vector<uint8_t> sealed = FileBytes(folder / "RES.TEC");
  ASSERT_FALSE(sealed.empty());
  ASSERT_EQ(server_->Sqlite3("SELECT count(*) FROM CEK"), "1");
  std::string group = server_->Group();
  ASSERT_EQ(group.rfind("CTLS", 0), 0u) << group;
  group.replace(0, 4, "CTLSI");
  std::unique_ptr<database::TQ3Database> unchecked =
      LogOnSession(group, "Administrator", kAdminPassword);
  EXPECT_TRUE(ResourceNeedsFetch(*unchecked, *server_));
  ReadResources(*unchecked);
  unchecked->Close();
  EXPECT_EQ(FileBytes(folder / "RES.TEC"), sealed);
  EXPECT_EQ(server_->Sqlite3("SELECT count(*) FROM CEK"), "1");
}

INSTANTIATE_TEST_SUITE_P(Transports, EncryptedCacheTest,
                         ::testing::Values(Transport::InProcess, Transport::Tls, Transport::Tunnel,
                                           Transport::SealedTcp),
                         TransportName);

class PlainLinkCacheTest : public DataPathTest {
 protected:
  EncryptCacheScope encrypt_;
};

// Over plain TCP the client sends no key: its own link is not secure, so
// it gives up once for every table. Nothing is written, in
// clear or sealed, and the server keeps no key.
TEST_P(PlainLinkCacheTest, NoKeyCrossesAPlainLinkAndNothingIsWritten) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  const fs::path folder = static_cast<Tq3DistDatabase&>(*session).Connection().CacheDirectory();
  ReadResources(*session);
  SentMessagesRecorder sent;
  const int64_t before = gMessagesThisThread;
  session->Close();
  const int64_t closingMessages = gMessagesThisThread - before;
  // A key blob on the wire: its byte count 44, then type 8, version 2,
  // reserved 0, the AES-256 algorithm id and the key length 32.
  const std::vector<uint8_t> blobHead{44, 0, 0, 0, 8, 2, 0, 0, 0x10, 0x66, 0, 0, 32, 0, 0, 0};
  // The close may send nothing at all: the client asks no key of a link it
  // did not secure itself.
  const std::vector<uint8_t> bytes = sent.Bytes();
  EXPECT_EQ(std::search(bytes.begin(), bytes.end(), blobHead.begin(), blobHead.end()), bytes.end());
  // The link question and the release of looked-up keys, not one request
  // per table.
  EXPECT_LE(closingMessages, 2);
  EXPECT_FALSE(fs::exists(folder / "RES.TEC"));
  EXPECT_FALSE(fs::exists(folder / "RES.Q3C"));
  EXPECT_FALSE(fs::exists(folder / "TblStructure.TEC"));
  EXPECT_FALSE(fs::exists(folder / "TblStructure.tch"));
  EXPECT_EQ(server_->Sqlite3("SELECT count(*) FROM CEK"), "0");
}

INSTANTIATE_TEST_SUITE_P(Transports, PlainLinkCacheTest, ::testing::Values(Transport::Tcp),
                         TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
