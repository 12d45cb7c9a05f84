/*
 * Runs real TLS handshakes over loopback to check which certificates, protocol versions and cipher
 * suites are accepted, and that data survives the trip. Contexts are built from the files of a
 * shared test PKI and then handed to connected sockets. Both ends of a handshake wait for each
 * other, so one end runs on a second thread or in another process (the openssl client or a Python
 * server). That thread must be joined before its results are read.
 */
#include "platform/tls.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "support/run_command.h"
#include "support/test_pki.h"

namespace kov::platform {
namespace {

using test_support::TestPki;

std::shared_ptr<const TlsContext> ServerContext(const std::string& certificate,
                                                const std::string& key) {
  return TlsContext::Server({certificate, key});
}

// The test CA is named even with verify off, so a case that passes false differs from the others
// only in whether the peer is checked.
std::shared_ptr<const TlsContext> ClientContext(bool verify = true) {
  TlsClientOptions options;
  options.caFile = TestPki::Get().CaFile();
  options.verifyPeer = verify;
  return TlsContext::Client(options);
}

// A loopback connection whose server end runs its handshake on a thread;
// the client's handshake runs on the test's thread.
struct TlsPair {
  // Port 0 lets the system pick a free port, which Handshake reads back through Port().
  Listener listener{"127.0.0.1", 0};
  Socket client;
  Socket server;
  // Written on the accepting thread and read only after the join, so it needs no lock. Handshake
  // does not rethrow it; a caller that cares has to look at it.
  std::exception_ptr serverFailure;

  // Connecting before accepting works on one thread because the kernel completes the connection in
  // the listener's queue. The TLS handshake has no such help, hence the thread. A client failure
  // is thrown to the caller, while a server failure is kept in serverFailure.
  void Handshake(std::shared_ptr<const TlsContext> serverContext,
                 std::shared_ptr<const TlsContext> clientContext, const std::string& host) {
    client = Socket::Connect("127.0.0.1", listener.Port(), 2000);
    server = listener.Accept(2000);
    std::thread accepting([&] {
      try {
        server.StartTlsServer(serverContext, 5000);
      } catch (...) {
        serverFailure = std::current_exception();
        // Closing here lets the client see the connection end instead of waiting out its own 5
        // seconds.
        server.Close();
      }
    });
    try {
      client.StartTlsClient(clientContext, host, 5000);
    } catch (...) {
      // Close first, so that a server still waiting for handshake data is released, then join.
      // Leaving with the thread unjoined would end the process through std::terminate.
      client.Close();
      accepting.join();
      throw;
    }
    accepting.join();
  }
};

// The files are named by pointers to members, so the table itself never calls TestPki::Get(); that
// happens when a test runs.
struct CertificateCase {
  const char* name;
  std::string (TestPki::*certificate)() const;
  std::string (TestPki::*key)() const;
  const char* host;
  bool verify;
  const char* refusal;  // empty: accepted
};

class TlsCertificateCheck : public ::testing::TestWithParam<CertificateCase> {};

TEST_P(TlsCertificateCheck, AcceptsOnlyATrustedCertificateForTheHost) {
  const CertificateCase& c = GetParam();
  const TestPki& pki = TestPki::Get();
  TlsPair pair;
  const auto serverContext = ServerContext((pki.*c.certificate)(), (pki.*c.key)());
  // An empty refusal text means the handshake must succeed. A ping is then sent through the
  // session to show that it carries data, not just that the handshake returned.
  if (*c.refusal == 0) {
    pair.Handshake(serverContext, ClientContext(c.verify), c.host);
    EXPECT_TRUE(pair.client.IsTls());
    const std::string version = pair.client.TlsVersionName();
    EXPECT_TRUE(version == "TLSv1.2" || version == "TLSv1.3") << version;
    pair.client.SendAll("ping", 4, 2000);
    char got[4];
    pair.server.ReceiveAll(got, 4, 2000);
    EXPECT_EQ(std::string(got, 4), "ping");
    return;
  }
  try {
    pair.Handshake(serverContext, ClientContext(c.verify), c.host);
    ADD_FAILURE() << "the client accepted the certificate";
  } catch (const ESslCertException& e) {
    // Matching the reason as well as the type keeps a case from passing because the certificate
    // was refused for something else.
    EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
  }
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, TlsCertificateCheck,
    ::testing::Values(
        CertificateCase{"SignedForTheAddress", &TestPki::ServerCertificate, &TestPki::ServerKey,
                        "127.0.0.1", true, ""},
        CertificateCase{"SignedForTheName", &TestPki::ServerCertificate, &TestPki::ServerKey,
                        "localhost", true, ""},
        CertificateCase{"SignedForAnotherName", &TestPki::OtherNameCertificate,
                        &TestPki::OtherNameKey, "127.0.0.1", true, "IP address mismatch"},
        CertificateCase{"SignedButNotForTheName", &TestPki::ServerCertificate,
                        &TestPki::ServerKey, "other.example", true, "hostname mismatch"},
        CertificateCase{"Expired", &TestPki::ExpiredCertificate, &TestPki::ExpiredKey,
                        "127.0.0.1", true, "certificate has expired"},
        CertificateCase{"SelfSigned", &TestPki::RogueCertificate, &TestPki::RogueKey,
                        "127.0.0.1", true, "self-signed certificate"},
        // An empty name would turn the name check off, not match nothing.
        CertificateCase{"NoHostNameToCheck", &TestPki::ServerCertificate, &TestPki::ServerKey, "",
                        true, "no host name was given"},
        CertificateCase{"SelfSignedUncheckedOnPurpose", &TestPki::RogueCertificate,
                        &TestPki::RogueKey, "127.0.0.1", false, ""}),
    [](const ::testing::TestParamInfo<CertificateCase>& info) { return info.param.name; });

TEST(Tls, CarriesLargeHeldAndSplitTransfersBothWays) {
  const TestPki& pki = TestPki::Get();
  TlsPair pair;
  pair.Handshake(ServerContext(pki.ServerCertificate(), pki.ServerKey()), ClientContext(),
                 "127.0.0.1");
  ASSERT_FALSE(pair.serverFailure);
  // Larger than one record, with a held part that must leave first.
  std::vector<uint8_t> big(100000);
  // The bytes run 3, 10, 17 and so on, and repeat only after 256, so most lost or shifted data
  // shows up in the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + 3);
  // Sending needs its own thread: 100000 bytes may not fit in the socket buffers, and the sender
  // would then block until the other end reads.
  std::thread sender([&] {
    pair.client.SendAll("head", 4, 2000, true);
    pair.client.SendAll(big.data(), big.size(), 2000);
  });
  std::vector<uint8_t> got(big.size() + 4);
  pair.server.ReceiveAll(got.data(), got.size(), 5000);
  sender.join();
  EXPECT_EQ(std::string(got.begin(), got.begin() + 4), "head");
  EXPECT_TRUE(std::equal(big.begin(), big.end(), got.begin() + 4));

  // Two small messages in one write: the second is answered from the
  // session without a wait, and the session says it holds it.
  pair.server.SendAll("abcdef", 6, 2000);
  char part[3];
  pair.client.ReceiveAll(part, 3, 2000);
  EXPECT_EQ(std::string(part, 3), "abc");
  EXPECT_GT(pair.client.ReadAheadSize(), 0u);
  // With a zero wait only data already at hand counts. "def" has left the kernel's buffer, so the
  // answer has to come from the session.
  EXPECT_TRUE(pair.client.WaitReadable(0));
  pair.client.ReceiveAll(part, 3, 2000);
  EXPECT_EQ(std::string(part, 3), "def");

  // A close is seen as one, and a silent peer as a time-out.
  uint8_t b;
  // The time-out must leave the session usable, since the next read on it has to report the close
  // as 0 bytes.
  EXPECT_THROW(pair.client.ReceiveSome(&b, 1, 50), ESocketTimeout);
  pair.server.Close();
  EXPECT_EQ(pair.client.ReceiveSome(&b, 1, 2000), 0u);
}

TEST(Tls, AServerRefusesTls11AndAcceptsTls12FromTheOpensslClient) {
  const TestPki& pki = TestPki::Get();
  for (const char* version : {"-tls1_1", "-tls1_2"}) {
    Listener listener("127.0.0.1", 0);
    std::string printed;
    // The openssl client runs on a thread because its handshake needs the server code below to
    // answer. SECLEVEL=0 lets it offer TLS 1.1 at all, and the empty standard input makes it quit
    // once connected.
    std::thread client([&] {
      printed = test_support::RunCommand(
          std::string("openssl s_client -connect 127.0.0.1:") + std::to_string(listener.Port()) +
          " " + version + " -cipher DEFAULT@SECLEVEL=0 -CAfile " + pki.CaFile() +
          " -verify_return_error </dev/null 2>&1");
    });
    Socket server = listener.Accept(5000);
    ASSERT_TRUE(server.IsOpen());
    const bool tls12 = std::string(version) == "-tls1_2";
    if (tls12) {
      server.StartTlsServer(ServerContext(pki.ServerCertificate(), pki.ServerKey()), 5000);
      EXPECT_EQ(server.TlsVersionName(), "TLSv1.2");
      server.Close();
    } else {
      EXPECT_THROW(
          server.StartTlsServer(ServerContext(pki.ServerCertificate(), pki.ServerKey()), 5000),
          ESslException);
      // Closing before the join gives the client process an end of connection, so that it can
      // finish.
      server.Close();
    }
    client.join();
    if (tls12) {
      EXPECT_NE(printed.find("Verify return code: 0 (ok)"), std::string::npos) << printed;
    }
  }
}

// Python's ssl module as a server offering TLS 1.2 only
// (tests/platform/data/tls_suite_server.py): for each list of suites in
// turn it takes one client and says what came of it.
class PythonTlsServer {
 public:
  // The script's first output line is its port. If it fails to start or prints no number, atoi
  // gives 0, which the test checks before connecting.
  explicit PythonTlsServer(const std::vector<std::string>& offers) {
    const TestPki& pki = TestPki::Get();
    std::string command = "python3 " KOV_TEST_DATA_DIR "/tls_suite_server.py " +
                          pki.ServerCertificate() + " " + pki.ServerKey();
    for (const std::string& suites : offers) command += " " + suites;
    process_ = ::popen(command.c_str(), "r");
    const std::string port = NextLine();
    port_ = static_cast<uint16_t>(std::atoi(port.c_str()));
  }
  // pclose also waits for the child process to end.
  ~PythonTlsServer() {
    if (process_ != nullptr) ::pclose(process_);
  }
  // A copy would close the same pipe twice.
  PythonTlsServer(const PythonTlsServer&) = delete;
  PythonTlsServer& operator=(const PythonTlsServer&) = delete;

  uint16_t Port() const { return port_; }
  // What it says once it is done with a client.
  std::string NextLine() {
    // Returns an empty string at the end of the output, which also covers a script that died
    // early.
    char line[256] = {};
    if (process_ == nullptr || std::fgets(line, sizeof line, process_) == nullptr) return "";
    std::string text = line;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

 private:
  FILE* process_ = nullptr;
  uint16_t port_ = 0;
};

// The client takes the same suites as the server: a server that offers
// only CBC suites is refused with a message that says so; one that offers
// a good suite is spoken to.
TEST(Tls, TheClientTakesOnlyForwardSecretAeadSuitesFromAPythonServer) {
  const struct {
    const char* suites;
    const char* outcome;  // what the server saw; "accepted ..." when the client spoke
  } cases[] = {
      {"ECDHE-ECDSA-AES128-SHA", "refused"},
      {"ECDHE-ECDSA-AES256-SHA384:ECDHE-ECDSA-AES128-SHA256", "refused"},
      {"ECDHE-ECDSA-AES128-GCM-SHA256", "accepted ECDHE-ECDSA-AES128-GCM-SHA256"},
      {"ECDHE-ECDSA-CHACHA20-POLY1305", "accepted ECDHE-ECDSA-CHACHA20-POLY1305"},
  };
  // The server works through its lists in order, so the offers must follow the same order as the
  // loop over the cases.
  std::vector<std::string> offers;
  for (const auto& c : cases) offers.emplace_back(c.suites);
  PythonTlsServer server(offers);
  ASSERT_NE(server.Port(), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suites);
    Socket client = Socket::Connect("127.0.0.1", server.Port(), 2000);
    // A prefix test: rfind limited to position 0 can match only at the start.
    const bool good = std::string(c.outcome).rfind("accepted", 0) == 0;
    try {
      client.StartTlsClient(ClientContext(), "127.0.0.1", 5000);
      EXPECT_TRUE(good) << "the client took a suite it should refuse";
      EXPECT_EQ(client.TlsVersionName(), "TLSv1.2");
      client.SendAll("ping", 4, 2000);
      char echo[4];
      client.ReceiveAll(echo, 4, 2000);
      EXPECT_EQ(std::string(echo, 4), "ping");
    } catch (const ESslException& e) {
      EXPECT_FALSE(good) << e.what();
      EXPECT_NE(std::string(e.what()).find("the peer offers no TLS version or suite this side "
                                           "accepts"),
                std::string::npos)
          << e.what();
    }
    // The server reports once it is done with a client, so the connection is closed before its
    // line is read.
    client.Close();
    EXPECT_EQ(server.NextLine().substr(0, std::strlen(c.outcome)), c.outcome);
  }
}

TEST(Tls, ContextsRefuseMissingAndMismatchedFiles) {
  const TestPki& pki = TestPki::Get();
  // The key is checked against the certificate when the context is built, before there is any
  // connection.
  EXPECT_THROW(ServerContext(pki.ServerCertificate(), pki.RogueKey()), ESslCertException);
  EXPECT_THROW(ServerContext("/nonexistent/cert.pem", pki.ServerKey()), ESslCertException);
  TlsClientOptions options;
  options.caFile = "/nonexistent/ca.pem";
  EXPECT_THROW(TlsContext::Client(options), ESslCertException);
}

}  // namespace
}  // namespace kov::platform
