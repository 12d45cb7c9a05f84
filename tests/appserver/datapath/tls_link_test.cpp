// The portal's sessions over TLS to the server: what is refused, with which
// words, and the warning an unchecked certificate earns at every connect.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "server/settings/server_globals.h"
#include "datapath_fixture.h"

namespace kov::appserver::datapath_test {
namespace {

namespace fs = std::filesystem;
using test_support::TestPki;

// The same server reached the other way: "CTLS_h:S<port>" and
// "CTCP_h:<port>" into each other.
std::string OtherWay(const std::string& group) {
  // A zero from rfind with start position 0 means the group begins with the prefix; any other
  // group is taken as a plain one.
  if (group.rfind("CTLS_", 0) == 0) {
    std::string g = "CTCP_" + group.substr(5);
    // Drops only the S after the colon, so "CTLS_h:S5001" becomes "CTCP_h:5001". The group must
    // contain ":S" for the position to be meaningful.
    g.erase(g.find(":S") + 1, 1);
    return g;
  }
  // Both prefixes are five characters long, so the host and port start at index 5 either way;
  // "CTCP_h:5001" becomes "CTLS_h:S5001".
  std::string g = "CTLS_" + group.substr(5);
  g.insert(g.find(':') + 1, "S");
  return g;
}

demo_test::DemoServerOptions Options(const std::string& certificate, const std::string& key,
                                     const std::string& serverSection = "") {
  demo_test::DemoServerOptions o;
  o.name = "tlslink";
  o.passwords = {{2, kAdminPassword}, {3, kUserPassword}};
  o.calculatedFields = true;
  o.tlsCertificate = certificate;
  o.tlsKey = key;
  o.serverSection = serverSection;
  return o;
}

// The certificate and key are pointers to member functions, so listing the cases calls nothing on
// TestPki; the test body makes the calls when it runs.
struct RefusalCase {
  const char* name;
  Transport transport;
  std::string (TestPki::*certificate)() const;  // none: the default one
  std::string (TestPki::*key)() const;
  const char* serverSection;
  bool otherWay;  // the client reaches it the other way (plain or TLS)
  const char* refusal;
};

class TlsLinkRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(TlsLinkRefusal, TheLogOnFailsAndSaysWhy) {
  const RefusalCase& c = GetParam();
  test_support::TempFolder folder("tlslink");
  PortalClientScope client(folder);
  const TestPki& pki = TestPki::Get();
  // A case with null certificate and key pointers passes empty strings for both.
  demo_test::DemoServer server(
      c.transport, folder,
      Options(c.certificate ? (pki.*c.certificate)() : "", c.key ? (pki.*c.key)() : "",
              c.serverSection));
  // The server keeps the case's transport; only the client's address is rewritten, which sets a
  // TLS client against a plain server or the reverse.
  const std::string group = c.otherWay ? OtherWay(server.Group()) : server.Group();
  try {
    LogOnSession(group, "Administrator", kAdminPassword);
    ADD_FAILURE() << "the session logged on through " << group;
  } catch (const Exception& e) {
    // The refusal need only occur somewhere in the message, so text around it does not fail the
    // case.
    EXPECT_NE(e.Message().find(c.refusal), std::string::npos) << e.Message();
  }
}

// The first two cases fail on the certificate the server presents, the last two on a mismatch of
// transport. Case names become part of the test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TlsLinkRefusal,
    ::testing::Values(
        RefusalCase{"CertificateForAnotherName", Transport::Tls, &TestPki::OtherNameCertificate,
                    &TestPki::OtherNameKey, "", false,
                    "The server's certificate was refused: IP address mismatch"},
        RefusalCase{"SelfSignedCertificate", Transport::Tls, &TestPki::RogueCertificate,
                    &TestPki::RogueKey, "", false,
                    "The server's certificate was refused: self-signed certificate"},
        RefusalCase{"PlainServer", Transport::Tcp, nullptr, nullptr, "", true,
                    "Attempting SSL connection to non SSL Server"},
        RefusalCase{"PlainClientWhereTlsIsRequired", Transport::Tls, nullptr, nullptr,
                    "TLSRequired=1\n", true, "This server accepts TLS connections only"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// Uses the same self-signed certificate that is refused above, but through a communicator with
// sslInsecure set, so the logons succeed and leave warnings to count.
TEST(TlsLink, AnUncheckedCertificateIsWarnedAboutAtEveryConnect) {
  appclient::RegisterCommunicator("CTLSI", [] {
    auto comm = std::make_shared<appclient::TSocketCommunicator>();
    appclient::CommunicatorSettings settings = comm->Settings();
    settings.sslInsecure = true;
    comm->SetSettings(settings);
    return std::shared_ptr<appclient::TCommunicator>(comm);
  });
  test_support::TempFolder folder("tlslink");
  PortalClientScope client(folder);
  const TestPki& pki = TestPki::Get();
  demo_test::DemoServer server(Transport::Tls, folder,
                               Options(pki.RogueCertificate(), pki.RogueKey()));
  std::string group = server.Group();
  // Replaces just the four letters "CTLS", keeping the underscore and the rest: "CTLS_h:S5001"
  // becomes "CTLSI_h:S5001".
  group.replace(0, 4, "CTLSI");
  // The portal's settings object opens the portal's log from the program's
  // "Config/kvplog.ini", as at start-up.
  const fs::path program = folder.path() / "portal";
  fs::create_directories(program / "Config");
  // The pattern puts the level first on each line, which the count below relies on, and the INFO
  // root level lets warnings through.
  test_support::TempFolder::Write((program / "Config" / "kvplog.ini").string(),
                                  "log4cplus.rootLogger=INFO, F\n"
                                  "log4cplus.appender.F=log4cplus::FileAppender\n"
                                  "log4cplus.appender.F.File=${kovani.logfolder}portal.log\n"
                                  "log4cplus.appender.F.layout=log4cplus::PatternLayout\n"
                                  "log4cplus.appender.F.layout.ConversionPattern=%p %m%n\n");
  {
    // Must exist before the first logon, or that logon's warning would miss the log.
    server::TKovServerGlobals globals(program.string());
    for (int i = 0; i < 2; ++i) {
      // The session ends with each pass, so the second pass logs on anew.
      auto session = LogOnSession(group, "jsmith", kUserPassword);
      EXPECT_TRUE(session->GetConnected());
    }
  }
  std::istringstream log(test_support::TempFolder::Read((program / "portal.log").string()));
  int warnings = 0;
  for (std::string line; std::getline(log, line);)
    if (line.rfind("WARN ", 0) == 0 && line.find("is not checked") != std::string::npos) ++warnings;
  // One warning for each of the two logons; a warning given only the first time would leave 1.
  EXPECT_EQ(warnings, 2);
}

}  // namespace
}  // namespace kov::appserver::datapath_test
