// Logons whose schema cache file holds bytes read before: they take copies
// of the definitions read then instead of reading the file again. Each
// copy is the session's own (a session's changes to its schema reach no
// other session and no later logon), the copies are what reading the file
// gives, and a file that changed (on disk, or because the server's schema
// changed) is read again.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appclient/connection/distributed_connection.h"
#include "appclient/connection/parsed_schemas.h"
#include "appserver/servants/written_definitions.h"
#include "core/stream/stream.h"
#include "core/stream/stream_version.h"
#include "datapath/clients_at_once.h"
#include "datapath/datapath_fixture.h"
#include "encrypt_cache_scope.h"
#include "schema/fields/function_field.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"

namespace kov::appserver::datapath_test {
namespace {

// A schema's tables by name: the order of a schema's tables depends on which
// definitions the server sent, which a cache file changes.
using SchemaFormList = std::map<std::string, std::vector<uint8_t>>;

std::vector<uint8_t> TableForm(schema::TTableInfo& table, int32_t version) {
  core::TMemoryStream stream;
  stream.SetStructureVersion(version);
  table.WriteToStream(stream);
  return stream.Bytes();
}

// Every table of the session's schema under its name, in the stream form.
SchemaFormList SchemaForms(database::TQ3Database& session) {
  schema::TTableStructure& structure = *session.DatabaseStructure();
  SchemaFormList forms;
  for (int32_t i = 0; i < structure.Count(); ++i)
    forms.emplace(structure.Strings(i),
                  TableForm(*structure.GetTable(i), core::InternalStructureVersion));
  return forms;
}

std::string CacheFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CopiedSchemaTest : public DataPathTest {
 protected:
  CopiedSchemaTest() { appclient::ForgetParsedSchemas(); }
  ~CopiedSchemaTest() override { appclient::ForgetParsedSchemas(); }

  std::unique_ptr<database::TQ3Database> LogOnAdministrator() {
    std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
    cacheFile_ = static_cast<appclient::Tq3DistDatabase&>(*session).Connection().CacheDirectory() +
                 "TblStructure.tch";
    return session;
  }
  // The schema of a logon of its own, closed at once (which writes the
  // cache file).
  SchemaFormList LogOnAndClose() {
    std::unique_ptr<database::TQ3Database> session = LogOnAdministrator();
    SchemaFormList forms = SchemaForms(*session);
    session->Close();
    return forms;
  }
  // Logons until the cache file's bytes are kept: the first writes the
  // file, the second reads it and keeps what it read. Answers the schema.
  SchemaFormList KeepTheCacheFile() {
    LogOnAndClose();
    SchemaFormList forms = LogOnAndClose();
    EXPECT_NE(appclient::FindParsedSchema(CacheFileBytes(cacheFile_)), nullptr);
    return forms;
  }
  ino_t CacheInode() const {
    struct stat st {};
    EXPECT_EQ(::lstat(cacheFile_.c_str(), &st), 0) << cacheFile_;
    return st.st_ino;
  }

  std::string cacheFile_;
};

TEST_P(CopiedSchemaTest, ALogonFromTheKeptSchemaHoldsWhatReadingTheFileGives) {
  LogOnAndClose();
  // Nothing kept yet: the next logon reads the file, and keeps what it read.
  const std::string file = CacheFileBytes(cacheFile_);
  EXPECT_EQ(appclient::FindParsedSchema(file), nullptr);
  std::unique_ptr<database::TQ3Database> reading = LogOnAdministrator();
  const SchemaFormList read = SchemaForms(*reading);
  reading->Close();
  EXPECT_NE(appclient::FindParsedSchema(file), nullptr);

  std::unique_ptr<database::TQ3Database> copying = LogOnAdministrator();
  const SchemaFormList copied = SchemaForms(*copying);
  EXPECT_EQ(copied, read);
  ASSERT_GT(copied.size(), 50u);
  // The close of a logon that changed nothing leaves the file as it is.
  const ino_t inode = CacheInode();
  copying->Close();
  EXPECT_EQ(CacheInode(), inode);
  EXPECT_EQ(CacheFileBytes(cacheFile_), file);
}

// Every table of the demonstration schema, as a logged-on session holds it
// (calculated fields and rights applied), copies to the same stream form
// at every structure version the cache file can be written at.
TEST_P(CopiedSchemaTest, EveryTableOfASessionCopiesToItsFormAtEveryVersion) {
  std::unique_ptr<database::TQ3Database> session = LogOnAdministrator();
  schema::TTableStructure& structure = *session->DatabaseStructure();
  ASSERT_GT(structure.Count(), 50);
  int32_t calculated = 0;
  for (int32_t i = 0; i < structure.Count(); ++i) {
    schema::TTableInfo& table = *structure.GetTable(i);
    SCOPED_TRACE(structure.Strings(i));
    calculated += table.FunctionFieldsList().Count();
    const std::unique_ptr<schema::TTableInfo> copy = table.Clone();
    for (int32_t version = core::DefaultStructureVersion; version <= core::InternalStructureVersion;
         ++version)
      ASSERT_EQ(TableForm(*copy, version), TableForm(table, version)) << "version " << version;
  }
  EXPECT_GT(calculated, 0);
  session->Close();
}

TEST_P(CopiedSchemaTest, ASessionsChangesToItsSchemaReachNoOtherLogon) {
  const SchemaFormList kept = KeepTheCacheFile();
  std::unique_ptr<database::TQ3Database> changing = LogOnAdministrator();
  {
    // What a session may change in its own schema: a table's and a column's
    // descriptions, a column's rights and links, its value rules, the
    // calculated columns.
    schema::TTableStructure& structure = *changing->DatabaseStructure();
    schema::TTableInfo& bookings = *structure.GetTableInfo("BKG");
    bookings.SetTableDescription("Changed by one session");
    schema::TTableFieldInfo& field = *bookings.Field(1);
    field.SetFieldDescription("Changed column");
    field.SetFieldUserSecurity({});
    for (int32_t i = 0; i < field.LinkCount(); ++i) field.Link(i).SetHasSecurity(true);
    field.AddDefaultForeignSecurity({}, "RES");
    auto calculated = std::make_unique<schema::TTableFunctionFieldInfo>();
    calculated->SetFieldName("ONE_SESSIONS_OWN");
    calculated->SetCalc("1");
    bookings.AddFunctionField(std::move(calculated));
    for (int32_t i = 0; i < structure.Count(); ++i)
      structure.GetTable(i)->SetTableDescription(structure.GetTable(i)->TableDescription() + "!");
  }
  ASSERT_NE(SchemaForms(*changing), kept);

  std::unique_ptr<database::TQ3Database> meanwhile = LogOnAdministrator();
  EXPECT_EQ(SchemaForms(*meanwhile), kept);
  meanwhile->Close();
  changing->Close();
  // Whatever the changed session's close left in the file, a later logon
  // holds the server's schema, and so does the one after it.
  EXPECT_EQ(LogOnAndClose(), kept);
  EXPECT_EQ(LogOnAndClose(), kept);
}

// A cache file that no longer holds the bytes kept (damaged, cut short,
// replaced, or a link in its place) gives nothing kept: the logon holds the
// server's schema as ever, and its close leaves a private file of the
// schema's bytes.
TEST_P(CopiedSchemaTest, ACacheFileChangedAfterItsSchemaWasKeptIsNotTakenForIt) {
  const SchemaFormList kept = KeepTheCacheFile();
  const std::string good = CacheFileBytes(cacheFile_);
  ASSERT_GT(good.size(), 1000u);
  const std::string elsewhere = cacheFile_ + ".elsewhere";
  struct Case {
    const char* name;
    std::function<void(const std::string& file)> change;
  };
  const auto write = [](const std::string& file, const std::string& bytes) {
    std::filesystem::remove(file);
    std::ofstream(file, std::ios::binary) << bytes;
    std::filesystem::permissions(
        file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  };
  const Case cases[] = {
      {"a byte flipped",
       [&](const std::string& file) {
         std::string bytes = good;
         bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
         write(file, bytes);
       }},
      {"cut short", [&](const std::string& file) { write(file, good.substr(0, good.size() / 3)); }},
      {"a byte more", [&](const std::string& file) { write(file, good + 'x'); }},
      {"replaced by other bytes",
       [&](const std::string& file) { write(file, std::string(good.size(), '\x01')); }},
      {"a link to a copy",
       [&](const std::string& file) {
         write(elsewhere, good);
         std::filesystem::remove(file);
         std::filesystem::create_symlink(elsewhere, file);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change(cacheFile_);
    const std::string changed = CacheFileBytes(cacheFile_);
    std::unique_ptr<database::TQ3Database> session = LogOnAdministrator();
    EXPECT_EQ(SchemaForms(*session), kept);
    session->Close();
    struct stat st {};
    ASSERT_EQ(::lstat(cacheFile_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Bytes that changed are written again (a link's are the right ones).
    if (changed != good) {
      EXPECT_NE(CacheFileBytes(cacheFile_), changed);
    }
    // What the close wrote reads as the schema, from the file or kept.
    EXPECT_EQ(LogOnAndClose(), kept);
    // The next case starts from the file whose schema is kept.
    write(cacheFile_, good);
  }
  std::filesystem::remove(elsewhere);
}

// A definition changed on the server by another program: the logon that
// copies the kept schema holds the new definition, its close writes it to
// the file, and the logons after it read and then copy the new file.
TEST_P(CopiedSchemaTest, ADefinitionChangedOnTheServerIsReadAgain) {
  KeepTheCacheFile();
  const ino_t before = CacheInode();
  server_->Sqlite3Write("UPDATE TBL SET TBL_DESCR = 'Reservations' WHERE TBL_CODE = 'BKG'");
  for (int logon = 0; logon < 3; ++logon) {
    SCOPED_TRACE(logon);
    std::unique_ptr<database::TQ3Database> session = LogOnAdministrator();
    EXPECT_EQ(session->DatabaseStructure()->GetTableInfo("BKG")->TableDescription(),
              "Reservations");
    session->Close();
    EXPECT_NE(CacheFileBytes(cacheFile_).find("R\0e\0s\0e\0r\0v\0a\0t\0i\0o\0n\0s"),
              std::string::npos);
  }
  EXPECT_NE(CacheInode(), before);
  EXPECT_NE(appclient::FindParsedSchema(CacheFileBytes(cacheFile_)), nullptr);
}

// Logons with no cache file (each test's, each new portal's) are sent the
// whole schema: the second such logon copies the definitions the first was
// sent, and holds what reading them gives; once the server's schema
// changed, the next is sent other bytes and holds the new definitions.
TEST_P(CopiedSchemaTest, ALogonWithNoCacheFileHoldsWhatTheServerSendsNow) {
  const SchemaFormList first = LogOnAndClose();
  ASSERT_GT(first.size(), 50u);
  std::filesystem::remove(cacheFile_);
  EXPECT_EQ(LogOnAndClose(), first);
  server_->Sqlite3Write("UPDATE TBL SET TBL_DESCR = 'Reservations' WHERE TBL_CODE = 'BKG'");
  for (int logon = 0; logon < 2; ++logon) {
    SCOPED_TRACE(logon);
    std::filesystem::remove(cacheFile_);
    std::unique_ptr<database::TQ3Database> session = LogOnAdministrator();
    EXPECT_EQ(session->DatabaseStructure()->GetTableInfo("BKG")->TableDescription(),
              "Reservations");
    SchemaFormList changed = SchemaForms(*session);
    session->Close();
    EXPECT_NE(changed.at("BKG"), first.at("BKG"));
    changed.erase("BKG");
    SchemaFormList others = first;
    others.erase("BKG");
    EXPECT_EQ(changed, others);
  }
}

// Clients of two users logging on at once, first with no cache files and
// nothing kept, then with both: each holds its own user's schema.
TEST_P(CopiedSchemaTest, UsersLoggingOnAtOnceWithAndWithoutCacheFiles) {
  struct Account {
    const char* logon;
    const char* password;
  };
  const Account accounts[] = {{"Administrator", kAdminPassword}, {"jsmith", kUserPassword}};
  std::vector<SchemaFormList> expected;
  std::vector<std::string> folders;
  for (const Account& account : accounts) {
    std::unique_ptr<database::TQ3Database> session = LogOn(account.logon, account.password);
    expected.push_back(SchemaForms(*session));
    folders.push_back(
        static_cast<appclient::Tq3DistDatabase&>(*session).Connection().CacheDirectory());
    session->Close();
  }
  ASSERT_NE(expected[0], expected[1]);
  // Without cache files, first with nothing kept at either end (the
  // server's writes and the client's reads race), then with the server's
  // writes kept; then with cache files.
  enum class Round { kNothingKept, kServerWritesKept, kCacheFiles };
  for (const Round round : {Round::kNothingKept, Round::kServerWritesKept, Round::kCacheFiles}) {
    SCOPED_TRACE(round == Round::kNothingKept        ? "without cache files, nothing kept"
                 : round == Round::kServerWritesKept ? "without cache files"
                                                     : "with cache files");
    if (round == Round::kNothingKept) TWrittenDefinitions::Process().Forget();
    if (round != Round::kCacheFiles) {
      appclient::ForgetParsedSchemas();
      for (const std::string& folder : folders)
        std::filesystem::remove(folder + "TblStructure.tch");
    }
    constexpr int kClients = 8;
    const std::vector<std::string> faults =
        RunClientsAtOnce(kClients, [&](int i, std::latch& start, ClientFaults& faults) {
          const Account& account = accounts[i % 2];
          start.arrive_and_wait();
          std::unique_ptr<database::TQ3Database> session = LogOn(account.logon, account.password);
          if (SchemaForms(*session) != expected[static_cast<size_t>(i % 2)])
            faults.Add(std::string(account.logon) + " " + std::to_string(i) +
                       ": not the user's schema");
          // One client of each user changes its own schema before it
          // closes, a column's caption among it, whose texts its copy
          // shared with the kept schema; no other client may see it.
          if (i < 2) {
            schema::TTableInfo& bookings = *session->DatabaseStructure()->GetTableInfo("BKG");
            bookings.SetTableDescription("mine");
            bookings.Field(1)->SetFieldDescription("mine");
          }
          session->Close();
        });
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
  }
}

// Logons with no cache file are sent the definitions the server wrote for
// the user's first: each holds what a logon with nothing kept at either end
// holds, the other user's logons between them change nothing, and a rights
// row changed between logons (jsmith loses a role, behind the server's
// back) gives the next logon the user's new schema, not the kept bytes.
TEST_P(CopiedSchemaTest, TheKeptReplyOfAUserIsNeverAnotherUsersNorAStaleOne) {
  const auto fresh = [this](const char* logon, const char* password) {
    std::unique_ptr<database::TQ3Database> session = LogOn(logon, password);
    const std::string folder =
        static_cast<appclient::Tq3DistDatabase&>(*session).Connection().CacheDirectory();
    SchemaFormList forms = SchemaForms(*session);
    session->Close();
    std::filesystem::remove(folder + "TblStructure.tch");
    return forms;
  };
  // The server's store is reached over TCP, where the server runs in the
  // test's own program; an in-process server is the server library's, whose
  // store is as new as the test's server and its schemas.
  const bool reached = DataPathServer::Unsealed(GetParam()) != Transport::InProcess;
  const auto nothingKept = [&](const char* logon, const char* password) {
    TWrittenDefinitions::Process().Forget();
    appclient::ForgetParsedSchemas();
    return fresh(logon, password);
  };
  const SchemaFormList jsmith = nothingKept("jsmith", kUserPassword);
  const SchemaFormList administrator = nothingKept("Administrator", kAdminPassword);
  ASSERT_TRUE(jsmith != administrator);
  for (int logon = 0; logon < 2; ++logon) {
    SCOPED_TRACE(logon);
    if (reached) {
      EXPECT_GE(TWrittenDefinitions::Process().Held().first, 1u);
    }
    EXPECT_TRUE(fresh("jsmith", kUserPassword) == jsmith) << "not jsmith's schema";
    EXPECT_TRUE(fresh("Administrator", kAdminPassword) == administrator)
        << "not the administrator's schema";
  }

  ASSERT_EQ(server_->Sqlite3("DELETE FROM URL WHERE URL_USR_ID = 3 AND URL_ROL_ID = 3;"), "");
  const SchemaFormList widened = fresh("jsmith", kUserPassword);
  EXPECT_TRUE(widened != jsmith) << "the old rights were served";
  EXPECT_TRUE(fresh("jsmith", kUserPassword) == widened);
  EXPECT_TRUE(nothingKept("jsmith", kUserPassword) == widened);
  EXPECT_TRUE(fresh("Administrator", kAdminPassword) == administrator)
      << "not the administrator's schema";
}

// A sealed cache file is kept by the bytes it opens to, not by its sealed
// bytes, which change with every close: the logons after the one that
// kept it copy the same schema, and a sealed file that no longer opens is
// refused and the schema fetched whole.
TEST_P(CopiedSchemaTest, ASealedCacheFileIsKeptByTheBytesItOpensTo) {
  if (GetParam() == Transport::Tcp) GTEST_SKIP() << "no file is sealed over a plain link";
  EncryptCacheScope encrypt;
  const SchemaFormList fetched = LogOnAndClose();
  const std::string sealed = cacheFile_.substr(0, cacheFile_.size() - 4) + ".TEC";
  ASSERT_TRUE(std::filesystem::exists(sealed));
  ASSERT_FALSE(std::filesystem::exists(cacheFile_));
  EXPECT_EQ(LogOnAndClose(), fetched);
  // The definitions the first logon was sent, and those of the file.
  EXPECT_EQ(appclient::ParsedSchemasHeld().first, 2u);
  for (int logon = 0; logon < 2; ++logon) {
    SCOPED_TRACE(logon);
    EXPECT_EQ(appclient::FindParsedSchema(CacheFileBytes(sealed)), nullptr);
    EXPECT_EQ(LogOnAndClose(), fetched);
    EXPECT_EQ(appclient::ParsedSchemasHeld().first, 2u);
  }
  std::string damaged = CacheFileBytes(sealed);
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x01);
  std::ofstream(sealed, std::ios::binary | std::ios::trunc) << damaged;
  EXPECT_EQ(LogOnAndClose(), fetched);
  EXPECT_NE(CacheFileBytes(sealed), damaged);
  EXPECT_EQ(LogOnAndClose(), fetched);
}

// The same bytes read the same definitions whoever's folder they are in:
// a user whose cache file holds another user's schema (kept when that
// user logged on) sends that schema's hashes, and the server's answer
// gives the user their own schema, rights and all.
TEST_P(CopiedSchemaTest, AnotherUsersCacheFileGivesTheUserTheirOwnSchema) {
  KeepTheCacheFile();
  const std::string administrators = CacheFileBytes(cacheFile_);
  std::unique_ptr<database::TQ3Database> first = LogOn("jsmith", kUserPassword);
  const SchemaFormList own = SchemaForms(*first);
  const std::string userFile =
      static_cast<appclient::Tq3DistDatabase&>(*first).Connection().CacheDirectory() +
      "TblStructure.tch";
  first->Close();
  ASSERT_NE(userFile, cacheFile_);
  ASSERT_NE(CacheFileBytes(userFile), administrators);
  for (int logon = 0; logon < 2; ++logon) {
    SCOPED_TRACE(logon);
    std::filesystem::remove(userFile);
    std::ofstream(userFile, std::ios::binary) << administrators;
    std::filesystem::permissions(
        userFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_NE(appclient::FindParsedSchema(CacheFileBytes(userFile)), nullptr);
    std::unique_ptr<database::TQ3Database> session = LogOn("jsmith", kUserPassword);
    EXPECT_EQ(SchemaForms(*session), own);
    session->Close();
    EXPECT_NE(CacheFileBytes(userFile), administrators);
  }
  // The administrator's schema kept is as it was.
  EXPECT_NE(appclient::FindParsedSchema(administrators), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Transports, CopiedSchemaTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
