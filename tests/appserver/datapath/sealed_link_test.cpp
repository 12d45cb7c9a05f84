// Portal sessions over links that authenticate themselves with a ticket of
// the test realm and seal every message, in process and over TCP: nothing
// but authentication steps and sealed messages travel; a sealed message
// that was altered or replayed, in either direction, is refused with the
// security package's words and never served or read, and the session goes
// on over a link that authenticates afresh; the server bounds the exchange.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "appclient/socket_communicator.h"
#include "datapath_fixture.h"
#include "platform/gss/gss_context.h"
#include "protocol/auth_token.h"
#include "protocol/protocol_errors.h"
#include "support/error_of.h"
#include "support/test_kdc.h"

namespace kov::appserver::datapath_test {
namespace {

using test_support::ErrorOf;

// The kinds of the whole messages laid end to end in the bytes.
std::vector<int32_t> KindsIn(const std::vector<uint8_t>& bytes) {
  std::vector<int32_t> kinds;
  for (size_t at = 0; at + 8 <= bytes.size();) {
    int32_t length = 0, kind = 0;
    std::memcpy(&length, bytes.data() + at, 4);
    std::memcpy(&kind, bytes.data() + at + 4, 4);
    kinds.push_back(kind);
    if (length < protocol::CommandHeaderSize) break;
    at += static_cast<size_t>(length);
  }
  return kinds;
}

class SealedLinkTest : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    if (!platform::gss::Available()) GTEST_SKIP() << "This build has no GSS-API library";
    std::string reason;
    if (test_support::SharedTestKdc(reason) == nullptr) GTEST_SKIP() << "No test realm: " << reason;
    server_ = std::make_unique<DataPathServer>(GetParam(), folder_);
  }
  void TearDown() override { server_.reset(); }
  std::unique_ptr<database::TQ3Database> LogOn() {
    return LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  }

  test_support::TempFolder folder_{"sealedlink"};
  PortalClientScope client_{folder_};
  std::unique_ptr<DataPathServer> server_;
};

TEST_P(SealedLinkTest, OnlyAuthenticationStepsAndSealedMessagesTravel) {
  SentMessagesRecorder sent;
  std::unique_ptr<database::TQ3Database> session = LogOn();
  ReadResources(*session);
  const std::vector<uint8_t> bytes = sent.Bytes();
  const std::vector<int32_t> kinds = KindsIn(bytes);
  ASSERT_GT(kinds.size(), 3u);
  EXPECT_EQ(kinds.front(), protocol::ctAuthenticate);
  EXPECT_TRUE(std::all_of(kinds.begin(), kinds.end(), [](int32_t k) {
    return k == protocol::ctAuthenticate || k == protocol::ctAuthWrappedMessage;
  }));
  // The logon's user name and the query's table travel only sealed.
  EXPECT_FALSE(Carries(bytes, "Administrator"));
  EXPECT_FALSE(Carries(bytes, "RES_DESCR"));
}

struct TamperCase {
  const char* what;
  // Rewrites a sealed message: the first sealed one after arming, or for a
  // replay the second, which becomes a copy of the first.
  bool replay;
  bool request;  // the message to the server, else its reply
  const char* refusal;
};

TEST_P(SealedLinkTest, AlteredOrReplayedSealedMessagesAreRefusedAndTheLinkStartsAfresh) {
  const TamperCase cases[] = {
      {"a flipped byte in a request", false, true, "MESSAGE ALTERED: "},
      {"a replayed request", true, true, "80090310"},
      {"a flipped byte in a reply", false, false, "MESSAGE ALTERED: "},
      {"a replayed reply", true, false, "80090310"},
  };
  std::unique_ptr<database::TQ3Database> session = LogOn();
  for (const TamperCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto saved = std::make_shared<std::vector<uint8_t>>();
    auto done = std::make_shared<bool>(false);
    auto rewrite = [c, saved, done](protocol::TCommandStream& message) {
      if (*done || message.CommandType() != protocol::ctAuthWrappedMessage) return;
      message.FillInLength();
      if (c.replay && saved->empty()) {
        saved->assign(message.Message(), message.Message() + message.MessageSize());
        return;
      }
      if (c.replay) message.ReadFromBuffer(saved->data(), saved->size());
      else message.Message()[protocol::CommandHeaderSize + message.Size() / 2] ^= 0x01;
      *done = true;
    };
    const int64_t before = gMessages;
    std::string error;
    {
      std::unique_ptr<RequestTamperer> requests;
      std::unique_ptr<ReplyTamperer> replies;
      if (c.request) requests = std::make_unique<RequestTamperer>(rewrite);
      else replies = std::make_unique<ReplyTamperer>(rewrite);
      error = ErrorOf([&] {
        ReadResources(*session);
        ReadResources(*session);
      });
    }
    EXPECT_TRUE(*done);
    EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    EXPECT_GT(gMessages, before);
    // The session goes on: its link authenticates again.
    EXPECT_NO_THROW(ReadResources(*session));
  }
}

// Raw steps go over TCP.
class RawLinkStepsTest : public SealedLinkTest {};

TEST_P(RawLinkStepsTest, AServerThatIsAskedForMoreThanFourStepsRefusesTheFifth) {
  std::string reason;
  test_support::TestKdc* kdc = test_support::SharedTestKdc(reason);
  auto comm = std::make_shared<appclient::TSocketCommunicator>();
  ASSERT_TRUE(comm->Connect(server_->Group().substr(5)));
  const std::string target = comm->GetSPNName();
  kdc->AddService(target);
  std::unique_ptr<platform::gss::GssContext> client = platform::gss::GssContext::Initiator(
      "Negotiate", target, platform::gss::kDefaultContextRequirements | platform::gss::kIscReqReplayDetect);
  protocol::TCommandStream step(256), reply(256);
  // Before a logon the server writes strings in the code page.
  reply.SetUnicode(false);
  std::vector<int32_t> kinds;
  std::string refusal;
  platform::gss::Token token = client->Step({}).output;
  for (int32_t n = 0; n < 5; ++n) {
    step.Clear();
    step.SetCommandType(protocol::ctAuthenticate);
    step.SetCommandID(n);
    protocol::WriteAuthToken(token, step);
    try {
      comm->InternalSendReceiveData(step, reply);
      kinds.push_back(reply.CommandType());
    } catch (const protocol::EServerException& e) {
      kinds.push_back(protocol::ctException);
      refusal = e.Message();
    }
    token.clear();
  }
  // The first step completes the server's side; later ones are echoed until
  // the bound.
  EXPECT_EQ(kinds, (std::vector<int32_t>{protocol::ctAuthenticate, protocol::ctAuthenticate,
                                         protocol::ctAuthenticate, protocol::ctAuthenticate,
                                         protocol::ctException}));
  EXPECT_NE(refusal.find("Authentication took too many steps"), std::string::npos) << refusal;
  comm->Disconnect();
}

TEST_P(SealedLinkTest, AClientThatCannotProveItselfIsRefusedWithThePackagesWords) {
  std::string reason;
  test_support::TestKdc* kdc = test_support::SharedTestKdc(reason);
  test_support::CredentialCacheScope nobody(kdc->EmptyCache());
  const std::string error = ErrorOf([&] { LogOn(); });
  EXPECT_NE(error.find("Failure to Acquire Credential Handle: "), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Tcp, RawLinkStepsTest, ::testing::Values(Transport::SealedTcp),
                         [](const auto& info) { return demo_test::TransportLabel(info.param); });
INSTANTIATE_TEST_SUITE_P(Transports, SealedLinkTest,
                         ::testing::Values(Transport::SealedInProcess, Transport::SealedTcp),
                         [](const auto& info) { return demo_test::TransportLabel(info.param); });

}  // namespace
}  // namespace kov::appserver::datapath_test
