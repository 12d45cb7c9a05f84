/*
 * Checks the conditions under which a folder of communicator plug-ins is considered at all, and
 * how communicators are looked up by code. The fixture builds a folder with one fake plug-in and
 * removes it after the test; each refusal changes one setting or permission and expects a count of
 * 0. The registry test needs no folder and works on registrations shared by the whole process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "appclient/communicator.h"
#include "appclient/communicator_plugin.h"

using namespace kov::appclient;
namespace fs = std::filesystem;

namespace {

// A folder holding one file named like a plug-in (not a loadable library:
// loading is refused before or fails at dlopen, never runs anything).
class PluginFolder : public ::testing::Test {
 protected:
  // The process id keeps test programs running at the same time out of each other's folder.
  fs::path folder = fs::temp_directory_path() / ("kov_cdl_" + std::to_string(::getpid()));
  void SetUp() override {
    fs::create_directories(folder);
    // The temporary stream closes at the end of this statement, so the text is written before the
    // permissions are set.
    std::ofstream(folder / "Dummy.CDL") << "not a library";
    ::chmod(folder.c_str(), 0755);
    ::chmod((folder / "Dummy.CDL").c_str(), 0644);
  }
  void TearDown() override { fs::remove_all(folder); }
  CommunicatorSettings Enabled(const std::string& where) {
    CommunicatorSettings s;
    s.loadCommunicatorLibraries = true;
    s.communicatorLibraryFolder = where;
    return s;
  }
};

}  // namespace

TEST_F(PluginFolder, NothingLoadsUnlessEnabledAbsoluteAndPrivate) {
  CommunicatorSettings off = Enabled(folder.string());
  off.loadCommunicatorLibraries = false;
  EXPECT_EQ(LoadDLLCommunicators(off), 0);
  EXPECT_EQ(LoadDLLCommunicators(Enabled("relative/CommunicatorDlls")), 0);
  ::chmod(folder.c_str(), 0777);
  // The folder is writable by everyone here. Its mode is put back before the file's own mode is
  // tried, so that each refusal has a single cause.
  EXPECT_EQ(LoadDLLCommunicators(Enabled(folder.string())), 0);
  ::chmod(folder.c_str(), 0755);
  ::chmod((folder / "Dummy.CDL").c_str(), 0666);
  EXPECT_EQ(LoadDLLCommunicators(Enabled(folder.string())), 0);
  ::chmod((folder / "Dummy.CDL").c_str(), 0644);
  EXPECT_EQ(LoadDLLCommunicators(Enabled(folder.string())), 0);  // not a library: skipped
}

TEST(CommunicatorRegistry, CodesCompareWithoutCaseAndUnknownGivesNone) {
  EXPECT_EQ(CreateCommunicator("tcp")->CommunictorCode(), "TCP");
  EXPECT_EQ(CreateCommunicator("NpTcp")->CommunictorCode(), "NPTCP");
  EXPECT_EQ(CreateCommunicator("LOCALSERVER")->CommunictorCode(), "LOCALSERVER");
  EXPECT_EQ(CreateCommunicator("DLL")->CommunictorCode(), "DLL");
  EXPECT_EQ(CreateCommunicator("")->CommunictorCode(), "TCP");  // useNewProtocolByDefault is off
  EXPECT_EQ(CreateCommunicator("HTTPX"), nullptr);
  RegisterCommunicator("TCP", [] { return std::make_shared<TCommunicator>(); });
  EXPECT_EQ(CreateCommunicator("TCP")->CommunictorCode(), "TCP");  // the first registration wins
}
