#include "appserver/security/password_store.h"

#include <gtest/gtest.h>

#include "support/run_command.h"
#include "support/sqlite3_program.h"
#include "support/temp_folder.h"

namespace kov::appserver {
namespace {

TEST(PasswordStore, KeepsASaltedSha256ThatPythonComputesAlike) {
  test_support::TempFolder folder("pwh");
  const std::string file = folder / "server.db";
  PasswordStore store(file);
  EXPECT_FALSE(store.Find(7));
  store.SetPassword(7, "p\xC3\xA4ss word");
  const std::optional<TPasswordRecord> first = store.Find(7);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->algorithm, "SHA256");
  EXPECT_EQ(first->salt.size(), 38u);
  // Password and salt go in as separate single-quoted shell arguments, so neither may contain a
  // single quote. Python hashes the password's UTF-8 bytes followed by the salt's, and print adds
  // the newline matched below.
  const std::string python = test_support::RunCommand(
      "/usr/bin/python3 -c \"import hashlib,sys; "
      "print(hashlib.sha256(sys.argv[1].encode() + sys.argv[2].encode()).hexdigest().upper())\" "
      "'p\xC3\xA4ss word' '" +
      first->salt + "'");
  EXPECT_EQ(first->hash + "\n", python);

  // A new password gets a new salt; the old row is replaced, not added.
  store.SetPassword(7, "p\xC3\xA4ss word");
  EXPECT_NE(store.Find(7)->salt, first->salt);
  EXPECT_EQ(test_support::RunCommand("sqlite3 '" + file + "' 'SELECT COUNT(*) FROM PWH'"), "1\n");
}

TEST(PasswordStore, AStandInIsStableAndWritesOnlyTheFirstTime) {
  test_support::TempFolder folder("pwh");
  const std::string file = folder / "server.db";
  PasswordStore::StandIn first;
  {
    // This store is gone before the trigger is added, so the later matches must come from what the
    // file holds, not from memory.
    PasswordStore store(file);
    first = store.StandInFor("nobody");
    EXPECT_EQ(first.salt.size(), 38u);
  }
  // Every later attempt to write PWH is counted: a logon must not take the
  // write lock once the secret is there.
  test_support::Sqlite3Write(file,
                             "CREATE TABLE TRIED (N INTEGER); "
                             "CREATE TRIGGER PWH_TRIED BEFORE INSERT ON PWH "
                             "BEGIN INSERT INTO TRIED VALUES (1); END;");
  PasswordStore store(file);
  // Case does not matter: NOBODY must get the salt and pickKey of nobody, while a different name
  // gets others.
  for (const char* name : {"NOBODY", "nobody", "someone else"}) {
    const PasswordStore::StandIn again = store.StandInFor(name);
    const bool same = std::string(name) != "someone else";
    EXPECT_EQ(again.salt == first.salt, same) << name;
    EXPECT_EQ(again.pickKey == first.pickKey, same) << name;
  }
  EXPECT_EQ(test_support::RunCommand("sqlite3 '" + file + "' 'SELECT COUNT(*) FROM TRIED'"), "0\n");
}

TEST(PasswordStore, DigestsAreCheckedForFormAndCompared) {
  // The size counts bytes, two digits each: 32 needs exactly 64 characters, upper-case only.
  EXPECT_TRUE(IsHexDigest(std::string(64, 'F'), 32));
  EXPECT_FALSE(IsHexDigest(std::string(64, 'f'), 32));
  EXPECT_FALSE(IsHexDigest(std::string(63, 'A'), 32));
  EXPECT_FALSE(IsHexDigest(std::string(64, 'G'), 32));
  EXPECT_TRUE(SameDigest("ABCD", "ABCD"));
  EXPECT_FALSE(SameDigest("ABCD", "ABCE"));
  // A matching prefix is not enough; differing lengths compare unequal.
  EXPECT_FALSE(SameDigest("ABCD", "ABC"));
}

}  // namespace
}  // namespace kov::appserver
