/*
 * Checks the client's access to an ini file that lives on the server. The fixture scripts two
 * commands: 1 returns the lines of a section and 2 a single integer. Both record what was asked,
 * so a test can tell a value served from the local copy from one fetched again. TDistIniFile is
 * used directly, TExposedDistIniFile through the ini file it hands out.
 */
#include <gtest/gtest.h>

#include "appclient/connection/dist_ini_file.h"
#include "connection/scripted_server.h"
#include "core/objects/streamable.h"
#include "core/text/ascii_case.h"
#include "support/error_of.h"
#include "support/hex.h"

using namespace kov;
using namespace kov::appclient;
using namespace kov::protocol;

namespace {

class RemoteIni : public ::testing::Test {
 protected:
  void SetUp() override {
    // No logon takes place here to agree on Unicode, so both sides are set to it by hand before
    // the first string is sent.
    server->SetEstablishedUnicode(true);
    server->ClientCommandStream.SetUnicode(true);
    server->script[1] = [this](TCommandStream& request, TCommandStream& reply) {
      const std::string section = core::ReadStringFromStream(request);
      sections.push_back(section);
      core::TStringList lines;
      // Any section but Policies gets an empty list, which is still a valid answer.
      if (core::SameText(section, "Policies")) {
        lines.Add("MinLength=8");
        lines.Add("History=3");
      }
      core::StringsToStream(reply, &lines, false);
    };
    server->script[2] = [this](TCommandStream& request, TCommandStream& reply) {
      const std::string section = core::ReadStringFromStream(request);
      const std::string key = core::ReadStringFromStream(request);
      const int32_t fallback = core::ReadIntFromStream(request);
      integers.push_back(section + "/" + key + "/" + std::to_string(fallback));
      // 77 is neither a stored value nor a default used below, so it can only have come from this
      // command.
      core::writeIntToStream(77, reply);
    };
  }

  std::shared_ptr<test_support::ScriptedServer> server =
      std::make_shared<test_support::ScriptedServer>();
  std::vector<std::string> sections;
  std::vector<std::string> integers;
};

}  // namespace

TEST_F(RemoteIni, CreationNamesTheClassAndTheFile) {
  TDistIniFile ini("PwdPolicies.Ini", server);
  const auto& creation = server->received.back();
  EXPECT_EQ(creation.kind, ctCreationCommand);
  // The class name is 12 single bytes (0C); the file name is 15 UTF-16 units (0F).
  const std::vector<uint8_t> expected = test_support::Hex(
      "0C000000 5444697374496E6946696C65 | 0F000000 "
      "5000 7700 6400 5000 6F00 6C00 6900 6300 6900 6500 7300 2E00 4900 6E00 6900");
  EXPECT_EQ(creation.body, std::string(expected.begin(), expected.end()));
  EXPECT_EQ(ini.FileName(), "");  // no local copy yet
}

TEST_F(RemoteIni, SectionsAreFetchedOnceAndServedWithTheirHeader) {
  TDistIniFile ini("PwdPolicies.Ini", server);
  core::TStringList values;
  ini.ReadSectionValues("Policies", values, true);
  ini.ReadSectionValues("Policies", values, true);
  EXPECT_EQ(sections, std::vector<std::string>{"Policies"});
  // The header and two values. A count of 6 would mean that the second read added to the list
  // instead of replacing its content.
  ASSERT_EQ(values.Count(), 3);
  EXPECT_EQ(values[0], "[Policies]");
  EXPECT_EQ(values[2], "History=3");
  // Section names match without regard to case, so this is served from the copy.
  EXPECT_EQ(ini.ReadString("POLICIES", "MinLength", "0"), "8");
  EXPECT_EQ(ini.ReadString("Policies", "Missing", "dflt"), "dflt");
  EXPECT_EQ(ini.FileName(), "PwdPolicies.Ini");
  EXPECT_EQ(sections.size(), 1u);

  // Integers come from the copy once it has the section, else from the
  // server every time, without filling the copy.
  EXPECT_EQ(ini.ReadInteger("Policies", "History", 0), 3);
  // The default travels with the request, which is why 5 appears in the recorded text.
  EXPECT_EQ(ini.ReadInteger("Other", "Count", 5), 77);
  EXPECT_EQ(ini.ReadInteger("Other", "Count", 5), 77);
  EXPECT_EQ(integers, (std::vector<std::string>{"Other/Count/5", "Other/Count/5"}));
}

TEST_F(RemoteIni, ExposedFileFetchesEachSectionOnFirstRead) {
  TExposedDistIniFile ini("PwdPolicies.Ini", server);
  // Reads through this reference fetch a missing section by themselves; the test makes no explicit
  // request for one.
  core::TCustomIniFile& file = ini.IniFile();
  EXPECT_EQ(file.ReadInteger("Policies", "MinLength", 0), 8);
  EXPECT_EQ(file.ReadString("Policies", "History", ""), "3");
  EXPECT_EQ(file.ReadString("policies", "History", ""), "3");  // case differs: not fetched again
  // The server has no such section, so the caller's default returns. The empty answer is
  // remembered too: the next read of Absent sends nothing.
  EXPECT_EQ(file.ReadBool("Absent", "Flag", true), true);
  EXPECT_EQ(file.ReadString("Absent", "Other", "none"), "none");
  EXPECT_EQ(sections, (std::vector<std::string>{"Policies", "Absent"}));
  core::TStringList names;
  // Listing the sections raises an error instead of returning just those fetched so far.
  EXPECT_EQ(test_support::ErrorOf<Exception>([&] { file.ReadSections(names); }),
            "ReadSections not supported by TDualMemIniFile");
}
