// The portal's sessions over TLS to the server: what is refused, with which
// words, and the warning an unchecked certificate earns at every connect.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <chrono>

#include "server/settings/server_globals.h"
#include "datapath/datapath_fixture.h"
#include "support/run_command.h"

namespace kov::appserver::datapath_test {
namespace {

namespace fs = std::filesystem;
using test_support::TestPki;

// The same server reached the other way: "CTLS_h:S<port>" and
// "CTCP_h:<port>" into each other.
std::string OtherWay(const std::string& group) {
  if (group.rfind("CTLS_", 0) == 0) {
    std::string g = "CTCP_" + group.substr(5);
    // Takes out just the S and leaves the colon; the group must hold ":S" for the position to be
    // right.
    g.erase(g.find(":S") + 1, 1);
    return g;
  }
  // Whatever does not start with "CTLS_" is taken for a "CTCP_" group, without a check.
  std::string g = "CTLS_" + group.substr(5);
  g.insert(g.find(':') + 1, "S");
  return g;
}

// An empty certificate and key leave the server with its default. The section text is lines of
// "Name=value", each with its own line end.
demo_test::DemoServerOptions Options(const std::string& certificate, const std::string& key,
                                     const std::string& serverSection = "") {
  demo_test::DemoServerOptions o;
  o.name = "tlslink";
  // The tests log on as Administrator with the first password and as jsmith with the second.
  o.passwords = {{2, kAdminPassword}, {3, kUserPassword}};
  o.calculatedFields = true;
  o.tlsCertificate = certificate;
  o.tlsKey = key;
  o.serverSection = serverSection;
  return o;
}

// The certificate and key are pointers to TestPki getters, not strings, so the table of cases only
// names them and the files are asked for when a case runs.
struct RefusalCase {
  // Becomes the last part of the gtest name, so it takes letters and digits without spaces.
  const char* name;
  Transport transport;
  std::string (TestPki::*certificate)() const;  // none: the default one
  std::string (TestPki::*key)() const;
  const char* serverSection;
  bool otherWay;  // the client reaches it the other way (plain or TLS)
  // Looked for anywhere in the exception's message, so the words around it may differ.
  const char* refusal;
};

class TlsLinkRefusal : public ::testing::TestWithParam<RefusalCase> {};

// The password is the right one in each case, so what stops the log on is the link and not the
// user. The scope, the server and the folder are locals: the server goes first and the folder
// last, after both that use it.
TEST_P(TlsLinkRefusal, TheLogOnFailsAndSaysWhy) {
  const RefusalCase& c = GetParam();
  test_support::TempFolder folder("tlslink");
  PortalClientScope client(folder);
  const TestPki& pki = TestPki::Get();
  demo_test::DemoServer server(
      c.transport, folder,
      Options(c.certificate ? (pki.*c.certificate)() : "", c.key ? (pki.*c.key)() : "",
              c.serverSection));
  const std::string group = c.otherWay ? OtherWay(server.Group()) : server.Group();
  try {
    LogOnSession(group, "Administrator", kAdminPassword);
    // Reached only when no exception came; without it a session that did log on would pass the
    // test unnoticed.
    ADD_FAILURE() << "the session logged on through " << group;
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find(c.refusal), std::string::npos) << e.Message();
  }
}

// The first three cases change only the certificate and reach the server over TLS as usual. The
// last two set otherWay: a plain server's "CTCP_" group becomes a "CTLS_" one, so a TLS client
// meets a plain server, and a TLS server's group becomes a "CTCP_" one, so a plain client meets
// TLSRequired=1.
INSTANTIATE_TEST_SUITE_P(
    Cases, TlsLinkRefusal,
    ::testing::Values(
        RefusalCase{"CertificateForAnotherName", Transport::Tls, &TestPki::OtherNameCertificate,
                    &TestPki::OtherNameKey, "", false,
                    "The server's certificate was refused: IP address mismatch"},
        RefusalCase{"ExpiredCertificate", Transport::Tls, &TestPki::ExpiredCertificate,
                    &TestPki::ExpiredKey, "", false,
                    "The server's certificate was refused: certificate has expired"},
        RefusalCase{"SelfSignedCertificate", Transport::Tls, &TestPki::RogueCertificate,
                    &TestPki::RogueKey, "", false,
                    "The server's certificate was refused: self-signed certificate"},
        RefusalCase{"PlainServer", Transport::Tcp, nullptr, nullptr, "", true,
                    "Attempting SSL connection to non SSL Server"},
        RefusalCase{"PlainClientWhereTlsIsRequired", Transport::Tls, nullptr, nullptr,
                    "TLSRequired=1\n", true, "This server accepts TLS connections only"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// Uses the certificate that the SelfSignedCertificate case above sees refused; here the sessions
// must connect all the same, and the log must say so.
TEST(TlsLink, AnUncheckedCertificateIsWarnedAboutAtEveryConnect) {
  test_support::TempFolder folder("tlslink");
  PortalClientScope client(folder);
  const TestPki& pki = TestPki::Get();
  demo_test::DemoServer server(Transport::Tls, folder,
                               Options(pki.RogueCertificate(), pki.RogueKey()));
  std::string group = server.Group();
  group.replace(0, 4, "CTLSI");
  // The portal's settings object opens the portal's log from the program's
  // "Config/kvplog.ini", as at start-up.
  const fs::path program = folder.path() / "portal";
  fs::create_directories(program / "Config");
  // The pattern writes level, space and message with no time, which lets the test compare whole
  // lines below.
  test_support::TempFolder::Write((program / "Config" / "kvplog.ini").string(),
                                  "log4cplus.rootLogger=INFO, F\n"
                                  "log4cplus.appender.F=log4cplus::FileAppender\n"
                                  "log4cplus.appender.F.File=${kovani.logfolder}portal.log\n"
                                  "log4cplus.appender.F.layout=log4cplus::PatternLayout\n"
                                  "log4cplus.appender.F.layout.ConversionPattern=%p %m%n\n");
  {
    // The settings object lives only in this block, so the log is read after it and both sessions
    // are gone. Each turn's session ends before the next begins, which makes the second log on a
    // connect of its own.
    server::TKovServerGlobals globals(program.string());
    for (int i = 0; i < 2; ++i) {
      auto session = LogOnSession(group, "jsmith", kUserPassword);
      EXPECT_TRUE(session->GetConnected());
    }
  }
  // One warning per connect, in the portal's log at warning level, naming
  // the server and the setting.
  const std::string warning = "WARN the certificate of the application server 127.0.0.1:" +
                              std::to_string(server.Port()) +
                              " is not checked ([Connect] SSLInsecure): the connection is open "
                              "to anyone who can intercept it";
  std::istringstream log(test_support::TempFolder::Read((program / "portal.log").string()));
  std::vector<std::string> warnings;
  for (std::string line; std::getline(log, line);)
    if (line.find("not checked") != std::string::npos) warnings.push_back(line);
  // Compares number and text at once: a missing, repeated or reworded warning fails.
  EXPECT_EQ(warnings, std::vector<std::string>(2, warning));
}

// A TLS 1.2 client offering one suite, Python's ssl module as the oracle:
// the server takes forward-secret AEAD suites only.
TEST(TlsLink, TheServerTakesOnlyForwardSecretAeadSuites) {
  test_support::TempFolder folder("tlslink");
  PortalClientScope client(folder);
  const TestPki& pki = TestPki::Get();
  demo_test::DemoServer server(Transport::Tls, folder, Options("", ""));
  // Error output joins the answer, so a script that fails to run shows its reason in the failed
  // comparison. The line end is cut off to match the expected words exactly.
  const auto probe = [&](const std::string& suite) {
    std::string out = test_support::RunCommand(
        "python3 " KOV_SOURCE_DIR "/tests/appserver/data/tls_suite_probe.py " +
        std::to_string(server.Port()) + " " + suite + " " + pki.CaFile() + " 2>&1");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  };
  // All four suites share the ECDHE key exchange and ECDSA signatures, so only the cipher decides.
  // The last two use CBC with an HMAC, which is forward secret but not AEAD.
  const struct {
    const char* suite;
    const char* outcome;
  } cases[] = {
      {"ECDHE-ECDSA-AES128-GCM-SHA256", "accepted ECDHE-ECDSA-AES128-GCM-SHA256"},
      {"ECDHE-ECDSA-CHACHA20-POLY1305", "accepted ECDHE-ECDSA-CHACHA20-POLY1305"},
      {"ECDHE-ECDSA-AES128-SHA", "refused"},
      {"ECDHE-ECDSA-AES256-SHA384", "refused"},
  };
  for (const auto& c : cases) EXPECT_EQ(probe(c.suite), c.outcome) << c.suite;
}

// [Connect] USENONSSLHEADER=0: the client starts the handshake at once and
// the server sees it for what it is, on the same port.
class TlsWithoutHeader : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, so the "CTLSN" prefix is known by the time a
  // group uses it.
  static void SetUpTestSuite() {
    appclient::RegisterCommunicator("CTLSN", [] {
      auto comm = std::make_shared<appclient::TSocketCommunicator>();
      // Works on a copy of the communicator's settings and hands it back, so the settings not
      // named here keep their defaults.
      appclient::CommunicatorSettings settings = comm->Settings();
      settings.sslCAFile = TestPki::Get().CaFile();
      settings.useNonSSLHeader = false;
      comm->SetSettings(settings);
      // The explicit base type fixes the lambda's return type, which would otherwise be a pointer
      // to the derived class.
      return std::shared_ptr<appclient::TCommunicator>(comm);
    });
  }
  static std::string Headerless(std::string group) {
    if (group.rfind("CTCP_", 0) == 0) group = OtherWay(group);
    return group.replace(0, 4, "CTLSN");
  }
  // Declared before the client scope, which is built from it and must be gone before the folder
  // is.
  test_support::TempFolder folder_{"tlslink"};
  PortalClientScope client_{folder_};
};

TEST_F(TlsWithoutHeader, TheSessionRunsOverTlsStartedAtOnce) {
  // TLSRequired=1 is what gives the test its force: a link the server took for a plain one would
  // be refused.
  demo_test::DemoServer server(Transport::Tls, folder_, Options("", "", "TLSRequired=1\n"));
  auto session = LogOnSession(Headerless(server.Group()), "jsmith", kUserPassword);
  ASSERT_TRUE(session->GetConnected());
  // The server requires TLS: it took the link for one.
  ReadResources(*session);
}

TEST_F(TlsWithoutHeader, AServerWithoutACertificateEndsTheHandshakeAtOnce) {
  demo_test::DemoServer server(Transport::Tcp, folder_, Options("", ""));
  // The steady clock does not jump when the system time is set, so the measured wait is real.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(LogOnSession(Headerless(server.Group()), "jsmith", kUserPassword), Exception);
  // Not left waiting for a message header that never comes.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

}  // namespace
}  // namespace kov::appserver::datapath_test
