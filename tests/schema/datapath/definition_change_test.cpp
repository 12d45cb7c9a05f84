// A table definition that changes on the server while clients hold it in
// their schema caches: the server answers each cached definition by its
// hash, and both ends keep hashes between logons, so a kept hash that
// outlived its definition would leave the client on the old one.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appclient/connection/distributed_connection.h"
#include "core/stream/stream.h"
#include "datapath/datapath_fixture.h"
#include "datapath/held_on_pipe.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"

namespace kov::appserver::datapath_test {
namespace {

class DefinitionChangeTest : public DataPathTest {
 protected:
  // Logs on, notes the tables' descriptions as the client's schema has
  // them, and closes, which writes the schema cache.
  std::vector<std::string> LogOnAndClose(const std::vector<std::string>& tables) {
    std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
    std::vector<std::string> descriptions;
    for (const std::string& name : tables) {
      schema::TTableInfo* table = session->DatabaseStructure()->GetTableInfo(name);
      descriptions.push_back(table ? table->TableDescription() : "(missing)");
    }
    cacheFile_ = static_cast<appclient::Tq3DistDatabase&>(*session).Connection().CacheDirectory() +
                 "TblStructure.tch";
    session->Close();
    return descriptions;
  }

  // The schema cache file's inode: a file written again is a new one, put
  // in place by rename.
  ino_t CacheInode() const {
    struct stat st {};
    EXPECT_EQ(::stat(cacheFile_.c_str(), &st), 0) << cacheFile_;
    return st.st_ino;
  }
  bool CacheCarries(const std::string& text) const {
    std::ifstream in(cacheFile_, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    return Carries(bytes, text);
  }
  bool PreviousCacheExists() const {
    return std::filesystem::exists(cacheFile_.substr(0, cacheFile_.size() - 3) + "bch");
  }

  // Renames BKG by another connection to the file; the user's rights stay
  // as they are.
  void RenameBookings(const std::string& description) {
    server_->Sqlite3Write("UPDATE TBL SET TBL_DESCR = '" + description +
                          "' WHERE TBL_CODE = 'BKG'");
  }

  std::string cacheFile_;
};

TEST_P(DefinitionChangeTest, ADefinitionChangedOnTheServerReachesTheNextLogonFromTheCache) {
  const std::vector<std::string> tables = {"BKG", "JOB"};
  // The first logon fetches every definition and leaves them in the cache;
  // the second names them by their hashes, which both ends then keep.
  EXPECT_EQ(LogOnAndClose(tables), (std::vector<std::string>{"Bookings", "Jobs"}));
  const ino_t first = CacheInode();
  EXPECT_EQ(LogOnAndClose(tables), (std::vector<std::string>{"Bookings", "Jobs"}));
  // Nothing changed: the file is the one the first close wrote.
  EXPECT_EQ(CacheInode(), first);
  EXPECT_FALSE(PreviousCacheExists());

  RenameBookings("Reservations");
  EXPECT_EQ(LogOnAndClose(tables), (std::vector<std::string>{"Reservations", "Jobs"}));
  // The changed definition is written, the file before it kept.
  const ino_t second = CacheInode();
  EXPECT_NE(second, first);
  EXPECT_TRUE(PreviousCacheExists());
  EXPECT_TRUE(CacheCarries("Reservations"));
  EXPECT_EQ(LogOnAndClose(tables), (std::vector<std::string>{"Reservations", "Jobs"}));
  EXPECT_EQ(CacheInode(), second);

  // Back to the first definition: the cache holds the second one, whose
  // hash is not the first one's, whatever either end kept.
  RenameBookings("Bookings");
  EXPECT_EQ(LogOnAndClose(tables), (std::vector<std::string>{"Bookings", "Jobs"}));
  EXPECT_EQ(LogOnAndClose(tables), (std::vector<std::string>{"Bookings", "Jobs"}));
}

// A cache file changed on disk while a session is open (one byte flipped,
// one byte added, or cut short) is written again at its close, to the
// bytes an untouched close leaves.
TEST_P(DefinitionChangeTest, ACacheFileChangedOnDiskIsWrittenAgainAtClose) {
  const std::vector<std::string> tables = {"BKG"};
  LogOnAndClose(tables);
  const auto read = [this] {
    std::ifstream in(cacheFile_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string good = read();
  ASSERT_GT(good.size(), 100u);
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string flipped = good;
  flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x20);
  const std::vector<Case> cases = {{"a byte flipped", flipped},
                                   {"a byte added", good + '\0'},
                                   {"cut short", good.substr(0, 50)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
    {
      std::ofstream out(cacheFile_, std::ios::binary | std::ios::trunc);
      out << c.bytes;
    }
    const ino_t changed = CacheInode();
    session->Close();
    EXPECT_NE(CacheInode(), changed);
    EXPECT_EQ(read(), good);
  }
}

// A cache file holding the right bytes but no longer this user's private
// regular file (open to others, or a link to a copy elsewhere) is not left
// as it is at close: the close leaves a private regular file of those
// bytes, and a link's target is not written through.
TEST_P(DefinitionChangeTest, ACacheFileOfTheRightBytesButNotPrivateIsWrittenAgainAtClose) {
  LogOnAndClose({"BKG"});
  const auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string good = read(cacheFile_);
  ASSERT_GT(good.size(), 100u);
  const std::string elsewhere = cacheFile_ + ".elsewhere";
  struct Case {
    const char* name;
    void (*change)(const std::string& file, const std::string& elsewhere);
  };
  const Case cases[] = {
      {"readable by others",
       [](const std::string& file, const std::string&) { ::chmod(file.c_str(), 0644); }},
      {"a link to a copy",
       [](const std::string& file, const std::string& copy) {
         std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
         std::filesystem::remove(file);
         std::filesystem::create_symlink(copy, file);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
    c.change(cacheFile_, elsewhere);
    session->Close();
    struct stat st {};
    ASSERT_EQ(::lstat(cacheFile_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read(cacheFile_), good);
  }
  if (std::filesystem::exists(elsewhere)) {
    EXPECT_EQ(read(elsewhere), good);
    std::filesystem::remove(elsewhere);
  }
}

// A cache file replaced during the session by a pipe, or by a link to one,
// holds no schema: the close writes the file again without waiting for a
// writer to the pipe.
TEST_P(DefinitionChangeTest, ACacheFileReplacedByAPipeDoesNotHoldTheCloseUp) {
  LogOnAndClose({"BKG"});
  const auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string good = read(cacheFile_);
  const std::string pipe = cacheFile_ + ".pipe";
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link to a pipe" : "a pipe");
    std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
    const std::string made = link ? pipe : cacheFile_;
    std::filesystem::remove(cacheFile_);
    std::filesystem::remove(pipe);
    ASSERT_EQ(::mkfifo(made.c_str(), 0600), 0);
    if (link) std::filesystem::create_symlink(pipe, cacheFile_);
    EXPECT_FALSE(HeldOnPipe(made, [&] { session->Close(); })) << "the close waited on the pipe";
    struct stat st {};
    ASSERT_EQ(::lstat(cacheFile_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read(cacheFile_), good);
    std::filesystem::remove(pipe);
  }
}

// A schema cache file that is not this user's private regular file at
// logon (a link to a good copy, a pipe, a link to a pipe) is passed over
// without waiting on it: the logon fetches the whole schema, as with no
// file.
TEST_P(DefinitionChangeTest, ACacheFileThatIsNotPrivateAndRegularIsPassedOverAtLogon) {
  std::unique_ptr<database::TQ3Database> session;
  const auto largestReply = [&] {
    int64_t largest = 0;
    ReplyTamperer watch([&](protocol::TCommandStream& reply) {
      largest = std::max<int64_t>(largest, reply.Size());
    });
    session = LogOn("Administrator", kAdminPassword);
    return largest;
  };
  const int64_t full = largestReply();
  cacheFile_ = static_cast<appclient::Tq3DistDatabase&>(*session).Connection().CacheDirectory() +
               "TblStructure.tch";
  session->Close();
  const int64_t cached = largestReply();
  session->Close();
  // The oracle tells the two apart: a current cache brings a small reply.
  ASSERT_LT(cached * 4, full);
  const auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string good = read(cacheFile_);
  const std::string aside = cacheFile_ + ".aside";
  struct Case {
    const char* name;
    bool link;
    bool pipe;
  };
  for (const Case& c : {Case{"a link to a copy", true, false}, Case{"a pipe", false, true},
                        Case{"a link to a pipe", true, true}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(aside);
    if (c.pipe) {
      std::filesystem::remove(cacheFile_);
      ASSERT_EQ(::mkfifo((c.link ? aside : cacheFile_).c_str(), 0600), 0);
    } else {
      std::filesystem::rename(cacheFile_, aside);
    }
    if (c.link) std::filesystem::create_symlink(aside, cacheFile_);
    const std::string pipe = c.link ? aside : cacheFile_;
    int64_t largest = 0;
    const auto logOn = [&] { largest = largestReply(); };
    if (c.pipe)
      EXPECT_FALSE(HeldOnPipe(pipe, logOn)) << "the logon waited on the pipe";
    else
      logOn();
    EXPECT_EQ(largest, full) << "the schema was not fetched whole";
    // The close puts a private regular file of the schema in its place.
    session->Close();
    struct stat st {};
    ASSERT_EQ(::lstat(cacheFile_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read(cacheFile_), good);
  }
  std::filesystem::remove(aside);
}

// Two users of different rights log on in turn, each from the schema cache
// its last close wrote, through a definition changed on the server and
// cache files damaged or swapped between logons. The definitions' hashes
// are kept by the bytes they were read from, for every connection of the
// process; each logon must still end with the schema a logon without any
// cache file gives that user: no other user's definition, no stale one.
TEST_P(DefinitionChangeTest, UsersInTurnGetTheSchemaAFetchWithoutACacheGives) {
  struct User {
    const char* name;
    const char* password;
  };
  const User users[] = {{"Administrator", kAdminPassword}, {"jsmith", kUserPassword}};
  std::string files[2];
  int64_t largestReply = 0;
  // Every table's definition in the user's schema, as its stream form; the
  // logon's largest reply is noted.
  const auto schemaOf = [&](size_t u) {
    largestReply = 0;
    std::unique_ptr<database::TQ3Database> session;
    {
      ReplyTamperer watch([&](protocol::TCommandStream& reply) {
        largestReply = std::max<int64_t>(largestReply, reply.Size());
      });
      session = LogOn(users[u].name, users[u].password);
    }
    schema::TTableStructure& structure = *session->DatabaseStructure();
    std::map<std::string, std::string> forms;
    for (int32_t i = 0; i < structure.Count(); ++i) {
      core::TMemoryStream form;
      structure.GetTable(i)->WriteToStream(form);
      forms[structure.Strings(i)] = std::string(reinterpret_cast<const char*>(form.Memory()),
                                                static_cast<size_t>(form.Size()));
    }
    files[u] = static_cast<appclient::Tq3DistDatabase&>(*session).Connection().CacheDirectory() +
               "TblStructure.tch";
    session->Close();
    return forms;
  };
  const auto withoutCache = [&](size_t u) {
    std::filesystem::remove(files[u]);
    return schemaOf(u);
  };
  // The tables whose definitions differ, or that only one schema has.
  const auto differ = [](const std::map<std::string, std::string>& got,
                         const std::map<std::string, std::string>& want) {
    std::string names;
    for (const auto& [name, form] : got) {
      const auto found = want.find(name);
      if (found == want.end())
        names += name + "(extra) ";
      else if (found->second != form)
        names += name + " ";
    }
    for (const auto& entry : want)
      if (got.count(entry.first) == 0) names += entry.first + "(missing) ";
    return names;
  };
  std::map<std::string, std::string> fresh[2];
  int64_t fullReply[2] = {0, 0};
  for (size_t u = 0; u < 2; ++u) {
    fresh[u] = schemaOf(u);
    fullReply[u] = largestReply;
  }
  ASSERT_NE(files[0], files[1]);
  // The users' rights give them schemas that differ.
  ASSERT_NE(differ(fresh[0], fresh[1]), "");
  const auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const auto write = [](const std::string& path, const std::string& bytes) {
    std::filesystem::remove(path);
    std::ofstream(path, std::ios::binary) << bytes;
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  };
  const auto inTurn = [&](const char* step) {
    SCOPED_TRACE(step);
    for (int round = 0; round < 2; ++round)
      for (size_t u = 0; u < 2; ++u) EXPECT_EQ(differ(schemaOf(u), fresh[u]), "") << users[u].name;
  };
  inTurn("from the caches");
  // Unchanged definitions are named by their hashes and not sent again,
  // whichever user's logon kept a hash first.
  for (size_t u = 0; u < 2; ++u) {
    schemaOf(u);
    EXPECT_LT(largestReply * 4, fullReply[u]) << users[u].name;
  }

  RenameBookings("Reservations");
  for (size_t u = 0; u < 2; ++u) {
    const auto cached = schemaOf(u);
    fresh[u] = withoutCache(u);
    EXPECT_EQ(differ(cached, fresh[u]), "") << users[u].name;
  }
  inTurn("after a definition changed");

  struct Damage {
    const char* name;
    std::function<void(size_t u)> apply;
  };
  const std::vector<Damage> damages = {
      {"cut short in the middle",
       [&](size_t u) {
         const std::string b = read(files[u]);
         write(files[u], b.substr(0, b.size() / 2));
       }},
      {"cut short by a byte",
       [&](size_t u) {
         const std::string b = read(files[u]);
         write(files[u], b.substr(0, b.size() - 1));
       }},
      {"a description's letter changed",
       [&](size_t u) {
         // The text as UTF-8 or as UTF-16LE: its second letter is made upper case.
         std::string b = read(files[u]);
         size_t at = b.find("Reservations");
         if (at != std::string::npos) {
           b[at + 1] = 'E';
         } else {
           at = b.find(std::string("R\0e\0s\0e\0r\0v", 11));
           ASSERT_NE(at, std::string::npos);
           b[at + 2] = 'E';
         }
         write(files[u], b);
       }},
      {"the other user's file", [&](size_t u) { write(files[u], read(files[1 - u])); }},
      {"a link to the other user's file",
       [&](size_t u) {
         std::filesystem::remove(files[u]);
         std::filesystem::create_symlink(files[1 - u], files[u]);
       }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    for (size_t u = 0; u < 2; ++u) {
      damage.apply(u);
      EXPECT_EQ(differ(schemaOf(u), fresh[u]), "") << users[u].name;
      // The close wrote the user's own file back.
      EXPECT_EQ(differ(schemaOf(u), fresh[u]), "") << users[u].name;
    }
  }
  inTurn("after the damage");
}

INSTANTIATE_TEST_SUITE_P(Transports, DefinitionChangeTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
