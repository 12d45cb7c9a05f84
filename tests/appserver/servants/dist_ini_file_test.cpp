/*
 * Reads INI files of the server's configuration folder through a remote servant. SetUp logs a
 * client on and writes the files; a test then opens one by name and passes the handle it gets to
 * the section and integer calls. Every answer lands in the shared `reply`, so a failure must be
 * read before the next request runs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/objects/streamable.h"
#include "logon_fixture.h"

namespace kov::appserver::test {
namespace {

class DistIniFile : public LogonFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LogOn("alice", "alice-pw"));
    // CRLF endings here and bare LF in SCDates.Ini; the lines expected later carry no trailing CR.
    std::ofstream(environment.configFolder + "/PwdPolicies.Ini")
        << "[policies]\r\nchangeafter=30\r\nlockout=5\r\n[other]\r\nx=1\r\n";
    // An ofstream creates no folders, so this one must exist before the file in it is written.
    std::filesystem::create_directories(environment.configFolder + "/SCDates");
    std::ofstream(environment.configFolder + "/SCDates/SCDates.Ini") << "[Periods]\nWeek=7\n";
    std::ofstream(folder / "secret.ini") << "[policies]\nchangeafter=99\n";
  }

  // Creates the remote INI file; its handle, or 0 with the failure kept.
  int32_t Open(const std::string& name) {
    Run(*CreateIni(name));
    // 0 stands for a refusal, so the tests treat any other value as a usable handle.
    return reply.CommandType() == protocol::ctReturnedResult ? reply.ObjectAddress() : 0;
  }
  std::vector<std::string> Section(int32_t handle, const std::string& section) {
    auto r = Message(protocol::ctObjectCommand, handle, 1);
    r->WriteString(section);
    Run(*r);
    EXPECT_EQ(reply.CommandType(), protocol::ctReturnedResult) << Failure().second;
    core::TStringList lines;
    core::StreamToStrings(reply, lines, nullptr);
    std::vector<std::string> out;
    for (int32_t i = 0; i < lines.Count(); ++i) out.push_back(lines.Get(i));
    return out;
  }
  int32_t Integer(int32_t handle, const std::string& section, const std::string& key,
                  int32_t fallback) {
    auto r = Message(protocol::ctObjectCommand, handle, 2);
    r->WriteString(section);
    r->WriteString(key);
    // The fallback travels with the request, and a missing key is answered with it: "history" with
    // -1 gives -1.
    core::writeIntToStream(fallback, *r);
    Run(*r);
    return core::ReadIntFromStream(reply);
  }
};

TEST_F(DistIniFile, SectionsAndIntegersComeFromTheConfigurationFolder) {
  const int32_t ini = Open("pwdpolicies.ini");  // found ignoring case
  ASSERT_NE(ini, 0) << Failure().second;
  EXPECT_EQ(Section(ini, "policies"), (std::vector<std::string>{"changeafter=30", "lockout=5"}));
  EXPECT_EQ(Integer(ini, "policies", "lockout", -1), 5);
  EXPECT_EQ(Integer(ini, "policies", "history", -1), -1);
  EXPECT_EQ(Section(ini, "missing"), std::vector<std::string>{});

  // The backslash counts as a folder separator, whatever the host uses.
  const int32_t dates = Open("SCDates\\SCDates.Ini");
  ASSERT_NE(dates, 0) << Failure().second;
  EXPECT_EQ(Integer(dates, "Periods", "Week", 0), 7);
}

TEST_F(DistIniFile, AMissingFileHasEmptySections) {
  const int32_t ini = Open("KovaniGlobal.ini");
  // A file that does not exist still opens with a real handle.
  ASSERT_NE(ini, 0) << Failure().second;
  EXPECT_EQ(Section(ini, "GLOBAL"), std::vector<std::string>{});
  EXPECT_EQ(Integer(ini, "GLOBAL", "Anything", 42), 42);
}

TEST_F(DistIniFile, NamesThatLeaveTheFolderAreRefused) {
  // The link's own name lies inside the folder; its target is what gets it refused.
  std::filesystem::create_symlink(folder / "secret.ini", environment.configFolder + "/linked.ini");
  for (const std::string& name :
       std::vector<std::string>{"../secret.ini", "..\\secret.ini", "SCDates/../../secret.ini",
                                std::string(folder / "secret.ini"), "linked.ini", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Open(name), 0);
    EXPECT_EQ(Failure(), std::make_pair(std::string("EConfigFileRefused"),
                                        "The file name " + name +
                                            " is not a file of the server's configuration folder"));
  }
}

}  // namespace
}  // namespace kov::appserver::test
