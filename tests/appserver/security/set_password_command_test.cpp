/*
 * Runs the server program's --set-password command through a shell and checks three things: the
 * text it prints, its exit status and the record PasswordStore then finds in the database file.
 * Each test starts with its own temporary folder and a small USR table. Passwords arrive through a
 * pipe, or in the last test through a Python helper. A stored hash is checked by hashing the plain
 * text again with the salt read back from the record.
 */
#include "appserver/security/set_password_command.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "appserver/security/password_store.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "security/password_hash.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace kov::appserver {
namespace {

// The real program, fed through a pipe as an operator's script would.
class SetPassword : public ::testing::Test {
 protected:
  void SetUp() override {
    SqliteConnection db(file);
    db.Exec("CREATE TABLE USR (USR_ID INTEGER, USR_LOGON VARCHAR(40), USR_RES_ID INTEGER)");
    db.Exec("INSERT INTO USR VALUES (5, 'Admin', 50)");
  }
  std::string Run(const std::string& input, const std::string& user, const std::string& database) {
    // The input serves as printf's format, so the two characters \n become a line end here, and a
    // percent sign or single quote would need escaping. $? is the status of the pipeline's last
    // command, the server program.
    return test_support::RunCommand("printf '" + input +
                                    "' | " KOV_SERVER_PROGRAM " --set-password " + user +
                                    " 'Database.Path=" + database + "' 2>&1; echo \"exit $?\"");
  }
  test_support::TempFolder folder{"set_password"};
  // Both paths are built from folder, which must stay declared before them.
  std::string file = folder / "server.db";
  std::string missing = folder / "missing.db";
};

TEST_F(SetPassword, StoresTheHashOfTheLineReadFromStandardInput) {
  EXPECT_EQ(Run("s3cret pw\\n", "admin", file), "Password set for Admin\nexit 0\n");
  // The key is USR_ID 5, not USR_RES_ID 50.
  const std::optional<TPasswordRecord> record = PasswordStore(file).Find(5);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->hash, security::HashPW("SHA256", "s3cret pw", record->salt, 1));
}

TEST_F(SetPassword, RefusesWhatCannotBeStored) {
  struct Case {
    // A lone line end is an empty password, while no input at all counts as none given; the
    // messages differ.
    std::string input, user, database, output;
  } cases[] = {
      {"pw\\n", "nobody", file, "Unknown user nobody\nexit 1\n"},
      {"\\n", "Admin", file, "An empty password is not allowed\nexit 1\n"},
      {"", "Admin", file, "No password was given\nexit 1\n"},
      {"pw\\n", "Admin", missing, "The server database " + missing + " does not exist\nexit 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(Run(c.input, c.user, c.database), c.output);
  }
  EXPECT_FALSE(PasswordStore(file).Find(5));
  // SQLite by default creates a file it is asked to open, so a refusal must also leave none
  // behind.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(SetPassword, ThePasswordPolicyOfTheConfigurationFolderApplies) {
  SqliteConnection(file).Exec("INSERT INTO USR VALUES (6, 'M\u00fcller', 60)");
  test_support::TempFolder::Write(folder / "PwdPolicies.Ini",
                                  "[validators]\nlen=LENGTH\nnu=NOUSER\nre=REGEX\n"
                                  "[len]\nMinLen=8\n"
                                  "[re]\nRegEx=[0-9]\nFailureMessage=password needs a digit\n");
  struct Case {
    std::string input, user, output;
    int32_t stored;  // the user whose password is then set, 0: none
  } cases[] = {
      {"x\\n", "Admin", "Password refused: password must be at least 8 characters\nexit 1\n", 0},
      {"myADMINpw9\\n", "Admin", "Password refused: password includes logon name\nexit 1\n", 0},
      {"xxM\u00dcLLER1xx\\n", "M\u00fcller",
       "Password refused: password includes logon name\nexit 1\n", 0},
      {"no digits here\\n", "Admin", "Password refused: password needs a digit\nexit 1\n", 0},
      {"s3cret pw\\n", "Admin", "Password set for Admin\nexit 0\n", 5},
  };
  // The cases share one database, so the accepted password comes last: once stored, it would make
  // Find(5) succeed for later refusals.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(test_support::RunCommand("printf '" + c.input + "' | " KOV_SERVER_PROGRAM
                                       " --set-password '" + c.user + "' 'Database.Path=" + file +
                                       "' 'Server.ConfigFolder=" + folder.str() +
                                       "' 2>&1; echo \"exit $?\""),
              c.output);
    EXPECT_EQ(PasswordStore(file).Find(5).has_value(), c.stored == 5);
    EXPECT_FALSE(PasswordStore(file).Find(6));
  }
}

TEST_F(SetPassword, ATerminalAsksTwiceAndShowsNoPassword) {
  const std::string shown = test_support::RunCommand(
      "/usr/bin/python3 " KOV_TEST_DATA_DIR "/set_password_on_tty.py " KOV_SERVER_PROGRAM " '" +
      file + "' 2>&1");
  // The exact match also shows that nothing typed is echoed after either prompt.
  EXPECT_EQ(shown,
            "New password: \nRepeat the new password: \nPassword set for Admin\nexit 0\n");
  const std::optional<TPasswordRecord> record = PasswordStore(file).Find(5);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->hash, security::HashPW("SHA256", "tty secret", record->salt, 1));
}

}  // namespace
}  // namespace kov::appserver
