// The HTTP tunnel's client against a web server whose answers the test
// scripts: what each request carries, and how each kind of bad answer is
// reported.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "appclient/ms_http_tunnel_communicator.h"
#include "platform/http/http_server.h"
#include "protocol/command_stream.h"
#include "protocol/tunnel_header.h"
#include "support/error_of.h"
#include "support/test_pki.h"

namespace kov::appclient {
namespace {

using protocol::TClientPassedCmndMessage;
using test_support::ErrorOf;

// A response body: a tunnel header (its Length the body's unless given)
// and what follows it.
std::string TunnelBody(const TClientPassedCmndMessage& request, const std::string& tail = {},
                       int32_t length = -1) {
  // The request's header is the starting point, so version, command type and handle go back as
  // they came unless the caller changed them. A negative `length` means the true size: the header
  // plus the tail, so a tail of 100 bytes gives 148. Any other value is written as given, even
  // when it disagrees with the body.
  TClientPassedCmndMessage header = request;
  header.Length = length >= 0 ? length
                              : protocol::TunnelHeaderSize + static_cast<int32_t>(tail.size());
  std::string body;
  protocol::AppendTunnelHeader(body, header);
  return body + tail;
}

// A web server on a free loopback port that keeps every request and
// answers each through `answer` (by default as a tunnel server would
// that opens session handle 7 and echoes every message).
class ScriptedWebServer {
 public:
  using Answer = std::function<void(const platform::HttpRequestData&, platform::HttpResponseData&)>;

  // With a certificate and its key, the server speaks HTTPS.
  explicit ScriptedWebServer(const std::string& certificate = {}, const std::string& key = {}) {
    platform::HttpServerOptions options;
    options.workerThreads = 2;
    if (!certificate.empty()) {
      options.tls = true;
      options.certificateFile = certificate;
      options.keyFile = key;
    }
    // The handler runs on the server's threads while the test's thread calls SetAnswer and
    // Requests, so `lock_` guards both the answer and the list of requests.
    server_ = std::make_unique<platform::HttpServer>(
        options, [this](const platform::HttpRequestData& request,
                        platform::HttpResponseData& response) {
          Answer answer;
          {
            std::lock_guard guard(lock_);
            // Recorded before it is answered, so a client that has its reply can count on finding
            // the request in Requests().
            requests_.push_back(request);
            // Copied under the lock but called after its release: an answer may block for seconds,
            // as in the time-out test, and SetAnswer and Requests must not wait for it.
            answer = answer_;
          }
          // Set before the answer runs, so that a scripted answer can replace it with 404 or 500.
          response.status = 200;
          if (answer) answer(request, response);
          else EchoingTunnel(request, response);
        });
    server_->Start();
  }
  // The server has to stop before the members go. `server_` is declared first and so destroyed
  // last, after the lock, the answer and the requests its handler uses.
  ~ScriptedWebServer() { server_->Stop(); }

  static void EchoingTunnel(const platform::HttpRequestData& request,
                            platform::HttpResponseData& response) {
    TClientPassedCmndMessage header = protocol::ReadTunnelHeader(request.body);
    // Only a connect is given the handle; any other command gets back the one it sent. The bytes
    // behind the header return unchanged, so a message of 100 bytes comes back as a reply of 100
    // bytes with the same object address.
    if (header.CPCmndType == protocol::cpcConnect) header.ClientHandle[0] = 7;
    response.body = TunnelBody(header, request.body.substr(protocol::TunnelHeaderSize));
  }

  void SetAnswer(Answer answer) {
    std::lock_guard guard(lock_);
    answer_ = std::move(answer);
  }
  std::vector<platform::HttpRequestData> Requests() {
    std::lock_guard guard(lock_);
    // The copy is made while the guard still holds the lock, so the caller's list does not change
    // when later requests arrive.
    return requests_;
  }
  // The host is the loopback address itself, which is therefore what an HTTPS client compares the
  // certificate with.
  std::string Url(const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(server_->Ports().front()) + "/app";
  }

 private:
  std::unique_ptr<platform::HttpServer> server_;
  std::mutex lock_;
  Answer answer_;
  std::vector<platform::HttpRequestData> requests_;
};

// A message of `size` bytes in all: a call with a body of zeros.
void FillMessage(protocol::TCommandStream& message, int32_t size) {
  message.Clear();
  message.SetCommandType(protocol::ctObjectCommand);
  message.SetObjectAddress(3);
  // `size` counts the command header too and must not be smaller than it: a negative difference
  // would turn into a huge unsigned length. The length is filled in last, once the body is in the
  // stream.
  const std::string body(static_cast<size_t>(size - protocol::CommandHeaderSize), '\0');
  message.WriteBuffer(body.data(), static_cast<int64_t>(body.size()));
  message.FillInLength();
}

class HttpTunnelTest : public ::testing::Test {
 protected:
  std::shared_ptr<TMSHTTPTunnelCommunicator> Connected() {
    auto comm = std::make_shared<TMSHTTPTunnelCommunicator>();
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed connect is
    // recorded and the test goes on. Each call leaves one connect request at the server.
    EXPECT_TRUE(comm->Connect(web.Url()));
    return comm;
  }

  // As a fixture member it outlives the communicators local to a test, so the disconnect that a
  // connected one sends while being destroyed still finds the server running.
  ScriptedWebServer web;
};

TEST_F(HttpTunnelTest, EachRequestIsOnePostToThePathWithTheSessionsHandleAndTheMessageBehind) {
  auto comm = Connected();
  EXPECT_TRUE(comm->Connected());
  EXPECT_EQ(comm->ClientHandle()[0], 7);
  protocol::TCommandStream message(256);
  protocol::TCommandStream reply(256);
  FillMessage(message, 100);
  comm->SendReceiveData(message, reply);
  EXPECT_EQ(reply.Length(), 100);
  EXPECT_EQ(reply.ObjectAddress(), 3);

  const std::vector<platform::HttpRequestData> requests = web.Requests();
  // The connect comes first, then the message.
  ASSERT_EQ(requests.size(), 2u);
  for (const platform::HttpRequestData& r : requests) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/app/comm3");
    EXPECT_EQ(r.Header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(r.Header("User-Agent"), "KovaniHTTPTunnel");
  }
  const TClientPassedCmndMessage connect = protocol::ReadTunnelHeader(requests[0].body);
  // A connect is the tunnel header alone, 48 bytes, and its handle is still all zero because the
  // server has not assigned one yet.
  EXPECT_EQ(requests[0].body.size(), 48u);
  EXPECT_EQ(connect.Length, 48);
  EXPECT_EQ(connect.StreamVersion, 2);
  EXPECT_EQ(connect.CPCmndType, protocol::cpcConnect);
  EXPECT_EQ(connect.ClientHandle, protocol::TunnelHandle{});
  // A message of 100 bytes travels in a request of 148.
  const TClientPassedCmndMessage sent = protocol::ReadTunnelHeader(requests[1].body);
  EXPECT_EQ(requests[1].body.size(), 148u);
  EXPECT_EQ(sent.Length, 148);
  EXPECT_EQ(sent.CPCmndType, protocol::cpcStndComm);
  EXPECT_EQ(sent.ClientHandle, comm->ClientHandle());
}

TEST_F(HttpTunnelTest, AConnectRefusedByTheServerRaisesItsTextAndLeavesTheTunnelClosed) {
  web.SetAnswer([](const platform::HttpRequestData& request, platform::HttpResponseData& response) {
    TClientPassedCmndMessage header = protocol::ReadTunnelHeader(request.body);
    // The refusal travels inside an ordinary 200 response: the header's Error marks it and the
    // text follows the header.
    header.Error = protocol::cpConnectionFailure;
    std::string text;
    protocol::AppendTunnelErrorText(text, "The server has no room");
    response.body = TunnelBody(header, text);
  });
  auto comm = std::make_shared<TMSHTTPTunnelCommunicator>();
  EXPECT_EQ(ErrorOf([&] { comm->Connect(web.Url()); }), "The server has no room");
  EXPECT_FALSE(comm->Connected());
  // Destroyed before the requests are counted, so that a disconnect sent by the destructor would
  // show up as a second one.
  comm.reset();
  EXPECT_EQ(web.Requests().size(), 1u) << "no disconnect for a tunnel never opened";
}

// What a bad answer to a message request is reported as.
struct BadAnswer {
  // Becomes the end of the test's name, where GoogleTest accepts only letters, digits and
  // underscores.
  const char* name;
  std::function<void(const platform::HttpRequestData&, platform::HttpResponseData&)> answer;
  const char* error;
};

// HttpTunnelTest already derives from Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class HttpTunnelBadAnswer : public HttpTunnelTest,
                            public ::testing::WithParamInterface<BadAnswer> {};

TEST_P(HttpTunnelBadAnswer, FailsTheExchangeWithItsReason) {
  auto comm = Connected();
  // Set after the connect, which therefore got the normal echo; the bad answer meets the message.
  web.SetAnswer(GetParam().answer);
  protocol::TCommandStream message(256);
  protocol::TCommandStream reply(256);
  FillMessage(message, 100);
  EXPECT_EQ(ErrorOf([&] { comm->InternalSendReceiveData(message, reply); }), GetParam().error);
  // The session stays open on the client's side.
  EXPECT_TRUE(comm->Connected());
}

TClientPassedCmndMessage HeaderOf(const platform::HttpRequestData& request) {
  return protocol::ReadTunnelHeader(request.body);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HttpTunnelBadAnswer,
    ::testing::Values(
        BadAnswer{"LengthOneShort",
                  [](const auto& request, auto& response) {
                    // The body is 48 + 952 = 1000 bytes while its header says 999.
                    response.body = TunnelBody(HeaderOf(request), std::string(952, 'x'), 999);
                  },
                  "Returned Size appears to be incorrect"},
        BadAnswer{"Empty", [](const auto&, auto& response) { response.body.clear(); },
                  "Returned Size appears to be incorrect"},
        BadAnswer{"HeaderAlone",
                  [](const auto& request, auto& response) {
                    // The stated length, 48, matches the body, so the size check passes and the
                    // missing reply is what fails.
                    response.body = TunnelBody(HeaderOf(request));
                  },
                  "The tunnel's response carries no reply message"},
        BadAnswer{"NotFound",
                  [](const auto&, auto& response) {
                    response.status = 404;
                    response.body = "nothing here";
                  },
                  "HTTP Status Code = 404"},
        BadAnswer{"ServerError",
                  [](const auto& request, auto& response) {
                    // Status and length are both in order here, so the error can come only from
                    // the header's Error and the text behind it.
                    TClientPassedCmndMessage header = HeaderOf(request);
                    header.Error = protocol::cpDisconnected;
                    std::string text;
                    protocol::AppendTunnelErrorText(text, "The tunnel session has ended");
                    response.body = TunnelBody(header, text);
                  },
                  "The tunnel session has ended"}),
    [](const ::testing::TestParamInfo<BadAnswer>& info) { return info.param.name; });

TEST_F(HttpTunnelTest, DestroyingAConnectedTunnelSendsOneDisconnectAndAnUnconnectedOneNone) {
  {
    // Gives requests 0 and 1, a connect and a disconnect; neither the second Disconnect nor the
    // destructor adds another.
    auto comm = Connected();
    comm->Disconnect();
    comm->Disconnect();
  }
  {
    // Gives requests 2 and 3: the pointer is the only owner, so the destructor sends the
    // disconnect at the closing brace.
    auto comm = Connected();
  }
  { auto never = std::make_shared<TMSHTTPTunnelCommunicator>(); }
  const std::vector<platform::HttpRequestData> requests = web.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(HeaderOf(requests[1]).CPCmndType, protocol::cpcDisconnect);
  EXPECT_EQ(HeaderOf(requests[1]).ClientHandle[0], 7);
  EXPECT_EQ(HeaderOf(requests[3]).CPCmndType, protocol::cpcDisconnect);
}

TEST_F(HttpTunnelTest, AFailedDisconnectIsLoggedAndLeavesTheTunnelMarkedOpen) {
  auto comm = Connected();
  web.SetAnswer([](const auto&, auto& response) { response.status = 500; });
  EXPECT_NO_THROW(comm->Disconnect());
  EXPECT_TRUE(comm->Connected());
}

TEST(HttpTunnelTls, HttpsChecksTheCertificateAgainstTheTrustedAuthorityAndTheHost) {
  const test_support::TestPki& pki = test_support::TestPki::Get();
  ScriptedWebServer web(pki.ServerCertificate(), pki.ServerKey());
  // Without the test authority among the trusted ones the certificate is refused.
  auto untrusting = std::make_shared<TMSHTTPTunnelCommunicator>();
  const std::string refused = ErrorOf([&] { untrusting->Connect(web.Url("https")); });
  // `rfind(text, 0) == 0` tests for a prefix; what follows it is left open.
  EXPECT_EQ(refused.rfind("Request failed: ", 0), 0u) << refused;
  EXPECT_FALSE(untrusting->Connected());

  auto trusting = std::make_shared<TMSHTTPTunnelCommunicator>();
  CommunicatorSettings settings = trusting->Settings();
  settings.sslCAFile = test_support::TestPki::Get().CaFile();
  trusting->SetSettings(settings);
  EXPECT_TRUE(trusting->Connect(web.Url("https")));
  // A certificate of the trusted authority for another name is refused.
  ScriptedWebServer otherNameWeb(pki.OtherNameCertificate(), pki.OtherNameKey());
  auto otherName = std::make_shared<TMSHTTPTunnelCommunicator>();
  // The same settings, test authority included, so the host name is the only thing left to refuse.
  otherName->SetSettings(settings);
  const std::string mismatch = ErrorOf([&] { otherName->Connect(otherNameWeb.Url("https")); });
  EXPECT_EQ(mismatch.rfind("Request failed: ", 0), 0u) << mismatch;
  EXPECT_FALSE(otherName->Connected());

  // Unchecked on purpose: connects, with a warning.
  std::vector<std::string> warnings;
  const ConnectionWarningSink saved = SetConnectionWarningSink(
      [&](const std::string& text) { warnings.push_back(text); });
  auto insecure = std::make_shared<TMSHTTPTunnelCommunicator>();
  CommunicatorSettings unchecked = insecure->Settings();
  // The test authority is not set here, so the connection can succeed only because the check is
  // off.
  unchecked.sslInsecure = true;
  insecure->SetSettings(unchecked);
  EXPECT_TRUE(insecure->Connect(web.Url("https")));
  // Restored before the assertions: ASSERT_EQ may leave the test early, and the sink refers to the
  // local `warnings`.
  SetConnectionWarningSink(saved);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("is not checked"), std::string::npos) << warnings[0];
}

TEST(HttpTunnelTimeouts, ARequestThatGetsNoAnswerEndsAfterTheRequestTimeOut) {
  ScriptedWebServer web;
  // The message's answer is held back until the client has given up (or
  // the test ends), then sent too late.
  struct Hold {
    std::promise<void> promise;
    std::shared_future<void> released = promise.get_future().share();
    // Locals are destroyed in reverse order: `comm` first, whose disconnect is not held back, then
    // this, which releases a waiting answer, and then `web`, whose Stop thus need not sit out the
    // ten seconds.
    ~Hold() { promise.set_value(); }
  } hold;
  // The shared future is captured by copy, which keeps its state alive even if the handler
  // outlasts `hold`.
  web.SetAnswer([released = hold.released](const auto& request, auto& response) {
    // Only the message is held; the connect is answered at once, so the short time-out does not
    // get in its way.
    if (HeaderOf(request).CPCmndType == protocol::cpcStndComm)
      released.wait_for(std::chrono::seconds(10));
    ScriptedWebServer::EchoingTunnel(request, response);
  });
  auto comm = std::make_shared<TMSHTTPTunnelCommunicator>();
  CommunicatorSettings settings = comm->Settings();
  settings.tunnelRequestTimeout = 300;
  comm->SetSettings(settings);
  ASSERT_TRUE(comm->Connect(web.Url()));
  protocol::TCommandStream message(256);
  protocol::TCommandStream reply(256);
  FillMessage(message, 100);
  const auto started = std::chrono::steady_clock::now();
  const std::string error = ErrorOf([&] { comm->InternalSendReceiveData(message, reply); });
  EXPECT_EQ(error.rfind("Request failed: ", 0), 0u) << error;
  // Well under the ten seconds the answer may be held, so it was the client's own time-out that
  // ended the request.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1400));
}

}  // namespace
}  // namespace kov::appclient
