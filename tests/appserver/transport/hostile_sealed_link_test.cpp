// Hostile peers of a server whose links must authenticate and seal, over
// TCP: a man in the middle who injects plain messages into a sealed link,
// or who spoils one sealed reply so that the client goes on in the clear;
// a sealed message as large as the server says it takes; and the steps and
// sealed messages a raw client may send out of turn.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "appclient/socket_communicator.h"
#include "datapath/datapath_fixture.h"
#include "https_post.h"
#include "platform/gss/gss_context.h"
#include "protocol/auth_token.h"
#include "protocol/framing.h"
#include "protocol/protocol_errors.h"
#include "protocol/sealed_message.h"
#include "protocol/tunnel_header.h"
#include "support/error_of.h"
#include "support/test_kdc.h"

namespace kov::appserver::datapath_test {
namespace {

using test_support::ErrorOf;

// The kinds of the whole messages laid end to end in the bytes.
std::vector<int32_t> KindsOfMessagesIn(const std::vector<uint8_t>& bytes) {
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

// "WTCP": seals every message once it holds an authenticator, but
// authenticates only when the server asks (CommunicationAuth off).
void RegisterSealOnDemandCommunicator() {
  static const bool once = [] {
    appclient::RegisterCommunicator("WTCP", [] {
      appclient::CommunicatorSettings settings = appclient::ClientCommunicatorSettings();
      auto comm = SealingCommunicator<appclient::TSocketCommunicator>::Make(settings);
      settings = comm->Settings();
      settings.communicationAuth = false;
      settings.wrapMessages = true;
      comm->SetSettings(settings);
      return comm;
    });
    return true;
  }();
  (void)once;
}

// A plain creation command for a class no server has: before a logon the
// server answers it "Not logged on".
void CreationOf(protocol::TCommandStream& message, const std::string& className) {
  message.Clear();
  message.SetCommandType(protocol::ctCreationCommand);
  message.WriteOCString(className);
  message.FillInLength();
}

// The body of the answer to an HTTPS POST from a client of its own, which
// trusts the test authority.
std::string PostOver(const std::string& url, const std::string& body) {
  bool answered = false;
  std::string answer = PostOverHttps(url, body, &answered);
  EXPECT_TRUE(answered);
  return answer;
}

// The body of a tunnel request of the type under the handle, the content
// after its header: what anyone who saw the handle can post.
std::string TunnelRequest(const protocol::TunnelHandle& handle, protocol::TCPCmndType type,
                          const std::string& content = "") {
  protocol::TClientPassedCmndMessage header;
  header.Length = protocol::TunnelHeaderSize + static_cast<int32_t>(content.size());
  header.StreamVersion = 2;
  header.ClientHandle = handle;
  header.CPCmndType = type;
  std::string body;
  protocol::AppendTunnelHeader(body, header);
  return body + content;
}

// The message's bytes as the stream holds them.
std::string BytesOf(const protocol::TCommandStream& message) {
  return std::string(reinterpret_cast<const char*>(message.Message()),
                     static_cast<size_t>(message.MessageSize()));
}

// The error code of a tunnel answer's header; cpCompleteCrap for an answer
// too short to hold one.
int TunnelErrorOf(const std::string& answer) {
  if (answer.size() < static_cast<size_t>(protocol::TunnelHeaderSize))
    return static_cast<int>(protocol::cpCompleteCrap);
  return static_cast<int>(protocol::ReadTunnelHeader(answer).Error);
}

class HostileSealedLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::gss::Available()) GTEST_SKIP() << "This build has no GSS-API library";
    std::string reason;
    kdc_ = test_support::SharedTestKdc(reason);
    if (kdc_ == nullptr) GTEST_SKIP() << "No test realm: " << reason;
  }
  void Start(const std::string& serverSection = "") {
    server_ = std::make_unique<DataPathServer>(Transport::SealedTcp, folder_,
                                               std::vector<std::string>{}, serverSection);
  }
  std::string Address() const { return server_->Group().substr(5); }
  // A tunnel server whose links must authenticate; answers its address.
  std::string StartSealedTunnel() {
    server_ = std::make_unique<DataPathServer>(
        Transport::Tunnel, folder_, std::vector<std::string>{},
        "\n[Logon]\nLinkAuthentication=1\nNegotiateKeytab=" + kdc_->ServiceKeytab() + "\n");
    return server_->Group().substr(6);
  }
  // A tunnel client that authenticates its link and seals every message,
  // connected to `url`.
  static std::shared_ptr<SealingCommunicator<appclient::TMSHTTPTunnelCommunicator>>
  SealingTunnelClient(const std::string& url) {
    appclient::CommunicatorSettings settings = appclient::ClientCommunicatorSettings();
    settings.sslCAFile = test_support::TestPki::Get().CaFile();
    settings.communicationAuth = true;
    settings.wrapMessages = true;
    auto client = std::make_shared<SealingCommunicator<appclient::TMSHTTPTunnelCommunicator>>();
    client->SetSettings(settings);
    EXPECT_TRUE(client->Connect(url));
    return client;
  }

  // A raw link that ran the whole kind-12 exchange as alice; `gss` is the
  // client's complete context.
  // `first`, when given, receives the client's first token.
  std::shared_ptr<appclient::TSocketCommunicator> Authenticate(
      std::unique_ptr<platform::gss::GssContext>& gss, platform::gss::Token* first = nullptr) {
    auto comm = std::make_shared<appclient::TSocketCommunicator>();
    EXPECT_TRUE(comm->Connect(Address()));
    AuthenticateOn(*comm, gss, first);
    return comm;
  }
  void AuthenticateOn(appclient::TSocketCommunicator& link,
                      std::unique_ptr<platform::gss::GssContext>& gss,
                      platform::gss::Token* first = nullptr) {
    appclient::TSocketCommunicator* comm = &link;
    const std::string target = comm->GetSPNName();
    kdc_->AddService(target);
    gss = platform::gss::GssContext::Initiator(
        "Negotiate", target,
        platform::gss::kDefaultContextRequirements | platform::gss::kIscReqReplayDetect);
    protocol::TCommandStream step(256), reply(256);
    reply.SetUnicode(false);
    platform::gss::Token token = gss->Step({}).output;
    if (first != nullptr) *first = token;
    for (int32_t n = 0; !gss->Complete() && n < 4; ++n) {
      step.Clear();
      step.SetCommandType(protocol::ctAuthenticate);
      step.SetCommandID(n);
      protocol::WriteAuthToken(token, step);
      step.FillInLength();
      comm->InternalSendReceiveData(step, reply);
      EXPECT_EQ(reply.CommandType(), protocol::ctAuthenticate);
      reply.MoveToParameterStreamStart();
      token = gss->Step(protocol::ReadAuthToken(reply)).output;
    }
    EXPECT_TRUE(gss->Complete());
  }

  // What the server answered a message: "kind N" for a message, or the
  // class and text of the exception the link raised.
  // A recoverable client's session answers "busy" while the thread that
  // served its last message has not yet let go of it (it does so just
  // after writing the reply): the message is then sent again, as the
  // client's own link does.
  static std::string Answer(appclient::TSocketCommunicator& comm, protocol::TCommandStream& message,
                            protocol::TCommandStream& reply) {
    reply.SetUnicode(false);
    try {
      protocol::TCommandStream again(256);
      again.CopyFromCmdStream(message);
      comm.InternalSendReceiveData(message, reply);
      for (int tries = 0; reply.ReturnID() == protocol::ReturnBusy && tries < 100; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        message.CopyFromCmdStream(again);
        comm.InternalSendReceiveData(message, reply);
      }
      return "kind " + std::to_string(reply.CommandType());
    } catch (const protocol::EServerException& e) {
      return e.ExceptionClassName() + ": " + e.ExceptionMessage();
    } catch (const std::exception& e) {
      return std::string("link failed: ") + e.what();
    }
  }

  // Puts the footer of the recoverable client `guid`, numbered `msgid`,
  // behind the message, for a link that sends it as that client.
  static void Footed(protocol::TCommandStream& message, const std::array<uint8_t, 16>& guid,
                     int32_t msgid) {
    protocol::RComunicationfooter footer;
    footer.msgid = msgid;
    footer.clientID = guid;
    message.Seek(0, core::TSeekOrigin::soEnd);
    protocol::WriteFooter(footer, message);
    message.FillInLength();
  }
  static void StepOf(protocol::TCommandStream& step, int32_t n, const platform::gss::Token& token) {
    step.Clear();
    step.SetCommandType(protocol::ctAuthenticate);
    step.SetCommandID(n);
    protocol::WriteAuthToken(token, step);
    step.FillInLength();
  }
  // Runs the kind-12 exchange for `target` with the current credentials
  // over `link`; `foot` puts each step's footer on, when the link sends as
  // a recoverable client. Answers the last answer ("kind 12" when every
  // step was taken).
  std::string ExchangeOver(appclient::TSocketCommunicator& link, const std::string& target,
                           std::unique_ptr<platform::gss::GssContext>& gss,
                           const std::function<void(protocol::TCommandStream&)>& foot = {}) {
    gss = platform::gss::GssContext::Initiator(
        "Negotiate", target,
        platform::gss::kDefaultContextRequirements | platform::gss::kIscReqReplayDetect);
    protocol::TCommandStream step(256), reply(256);
    platform::gss::Token token = gss->Step({}).output;
    std::string answer;
    for (int32_t n = 0; n < 4 && !gss->Complete(); ++n) {
      StepOf(step, n, token);
      if (foot) foot(step);
      answer = Answer(link, step, reply);
      if (answer != "kind " + std::to_string(protocol::ctAuthenticate)) break;
      reply.MoveToParameterStreamStart();
      token = gss->Step(protocol::ReadAuthToken(reply)).output;
    }
    return answer;
  }
  // What a sealed creation command of an unknown class meets on the link:
  // "sealed: " and the error inside a sealed reply, or the plain answer.
  std::string SealedAnswer(appclient::TSocketCommunicator& link, platform::gss::GssContext& gss,
                           const std::function<void(protocol::TCommandStream&)>& foot = {}) {
    protocol::TCommandStream plain(256), wrapped(256), reply(256), inner(256);
    inner.SetUnicode(false);
    CreationOf(plain, "NoSuchClass");
    protocol::WrapCommandStream(gss, plain, wrapped);
    if (foot) foot(wrapped);
    const std::string answer = Answer(link, wrapped, reply);
    if (answer != "kind 14") return answer;
    protocol::UnwrapCommandStream(gss, reply, inner);
    return "sealed: " + ErrorOf([&] { inner.RaiseServerException(); });
  }

  test_support::TestKdc* kdc_ = nullptr;
  test_support::TempFolder folder_{"hostilelink"};
  PortalClientScope client_{folder_};
  std::unique_ptr<DataPathServer> server_;
};

// Once a link seals its messages, a plain message on it can only come from
// someone else on the wire: the server must demand authentication, not
// serve it as the authenticated client's.
TEST_F(HostileSealedLinkTest, APlainMessageInjectedIntoASealedLinkIsNotServed) {
  Start();
  std::unique_ptr<platform::gss::GssContext> gss;
  std::shared_ptr<appclient::TSocketCommunicator> comm = Authenticate(gss);
  protocol::TCommandStream plain(256), wrapped(256), reply(256), inner(256);
  CreationOf(plain, "NoSuchClass");
  protocol::WrapCommandStream(*gss, plain, wrapped);
  ASSERT_EQ(Answer(*comm, wrapped, reply), "kind 14");
  protocol::UnwrapCommandStream(*gss, reply, inner);
  EXPECT_EQ(inner.CommandType(), protocol::ctException);

  CreationOf(plain, "NoSuchClass");
  EXPECT_EQ(Answer(*comm, plain, reply), "kind " + std::to_string(protocol::ctNeedAuthenicationException));
  comm->Disconnect();
}

// What a sealed creation command of an unknown class meets when it is served.
const char* const kServedSealed = "sealed: SERVER EXCEPTION: ENotLoggedOn: Not logged on";

// A link whose messages carry a recoverable client's id in the clear.
class ClientIdForger : public appclient::TSocketCommunicator {
 protected:
  bool SendNegativeLength() override { return true; }
};

// A recoverable client's id travels in the clear behind every message,
// sealed or not. Someone who saw it must not be served in the client's
// authenticated session from a link of their own.
TEST_F(HostileSealedLinkTest, AnEavesdropperIsNotServedInARecoverableSealedSession) {
  Start();
  auto victim = std::make_shared<appclient::TNewProtocolSocketCommunicator>();
  ASSERT_TRUE(victim->Connect(Address()));
  std::unique_ptr<platform::gss::GssContext> gss;
  AuthenticateOn(*victim, gss);
  protocol::TCommandStream plain(256), reply(256);
  ASSERT_EQ(SealedAnswer(*victim, *gss), kServedSealed);

  ClientIdForger eavesdropper;
  ASSERT_TRUE(eavesdropper.Connect(Address()));
  CreationOf(plain, "NoSuchClass");
  protocol::RComunicationfooter footer;
  footer.msgid = victim->NextMessageID();
  footer.clientID = victim->GUID();
  plain.Seek(0, core::TSeekOrigin::soEnd);
  protocol::WriteFooter(footer, plain);
  plain.FillInLength();
  EXPECT_EQ(Answer(eavesdropper, plain, reply),
            "kind " + std::to_string(protocol::ctNeedAuthenicationException));

  // Proving an identity of their own does not let them into the session.
  {
    test_support::CredentialCacheScope mallory(kdc_->CacheOf("mallory"));
    std::unique_ptr<platform::gss::GssContext> own = platform::gss::GssContext::Initiator(
        "Negotiate", victim->GetSPNName(),
        platform::gss::kDefaultContextRequirements | platform::gss::kIscReqReplayDetect);
    protocol::TCommandStream step(256);
    platform::gss::Token token = own->Step({}).output;
    std::string answer;
    for (int32_t n = 0; n < 4 && !own->Complete(); ++n) {
      step.Clear();
      step.SetCommandType(protocol::ctAuthenticate);
      step.SetCommandID(n);
      protocol::WriteAuthToken(token, step);
      footer.msgid = victim->NextMessageID() + 1 + n;
      protocol::WriteFooter(footer, step);
      step.FillInLength();
      answer = Answer(eavesdropper, step, reply);
      if (answer != "kind " + std::to_string(protocol::ctAuthenticate)) break;
      reply.MoveToParameterStreamStart();
      token = own->Step(protocol::ReadAuthToken(reply)).output;
    }
    EXPECT_NE(answer.find("belongs to another client"), std::string::npos) << answer;
  }
  // None of it moved the session or its message numbers: the victim goes on
  // over its own link.
  EXPECT_EQ(SealedAnswer(*victim, *gss), kServedSealed);
  eavesdropper.Disconnect();
  victim->Disconnect();
}

// The same client back over a link of its own (as after a lost
// connection) proves itself there, and only then does the session move:
// until its exchange is complete, the session stays with its first link.
TEST_F(HostileSealedLinkTest, ARecoverableClientOnANewLinkProvesItselfBeforeTheSessionMoves) {
  Start();
  auto victim = std::make_shared<appclient::TNewProtocolSocketCommunicator>();
  ASSERT_TRUE(victim->Connect(Address()));
  std::unique_ptr<platform::gss::GssContext> gss;
  AuthenticateOn(*victim, gss);
  const std::array<uint8_t, 16> guid = victim->GUID();
  int32_t msgid = victim->NextMessageID() + 100;
  const auto foot = [&](protocol::TCommandStream& m) { Footed(m, guid, msgid++); };

  ClientIdForger back;
  ASSERT_TRUE(back.Connect(Address()));
  std::unique_ptr<platform::gss::GssContext> renewed;
  // A sealed message before the proof meets a demand and moves nothing:
  // the same message is then served over the session's own link.
  protocol::TCommandStream plain(256), wrapped(256), resent(256), reply(256), inner(256);
  inner.SetUnicode(false);
  CreationOf(plain, "NoSuchClass");
  protocol::WrapCommandStream(*gss, plain, wrapped);
  resent.CopyFromCmdStream(wrapped);
  foot(resent);
  EXPECT_EQ(Answer(back, resent, reply),
            "kind " + std::to_string(protocol::ctNeedAuthenicationException));
  ASSERT_EQ(Answer(*victim, wrapped, reply), "kind 14");
  protocol::UnwrapCommandStream(*gss, reply, inner);
  EXPECT_EQ(ErrorOf([&] { inner.RaiseServerException(); }), "SERVER EXCEPTION: ENotLoggedOn: Not logged on");

  EXPECT_EQ(ExchangeOver(back, victim->GetSPNName(), renewed, foot),
            "kind " + std::to_string(protocol::ctAuthenticate));
  ASSERT_TRUE(renewed->Complete());
  EXPECT_EQ(SealedAnswer(back, *renewed, foot), kServedSealed);
  back.Disconnect();
  victim->Disconnect();
}

// A sealing recoverable client whose connection is lost comes back over a
// new one: the server demands that the link authenticate there (the
// message was not served), and the client does so and goes on, the
// message served once.
TEST_F(HostileSealedLinkTest, ASealingRecoverableClientWhoseConnectionDropsGoesOn) {
  Start();
  appclient::CommunicatorSettings settings = appclient::ClientCommunicatorSettings();
  settings.recoverconnectionWait = 10;
  auto client = SealingCommunicator<appclient::TNewProtocolSocketCommunicator>::Make(settings);
  auto& link = dynamic_cast<appclient::TNewProtocolSocketCommunicator&>(*client);
  ASSERT_TRUE(link.Connect(Address()));
  protocol::TCommandStream plain(256), reply(256);
  const auto send = [&] {
    CreationOf(plain, "NoSuchClass");
    return ErrorOf([&] {
      link.SendReceiveData(plain, reply);
      // Before a logon the server writes strings in the code page.
      reply.SetUnicode(false);
      if (reply.CommandType() == protocol::ctException) reply.RaiseServerException();
    });
  };
  const std::string served = "SERVER EXCEPTION: ENotLoggedOn: Not logged on";
  ASSERT_EQ(send(), served);
  link.recoverabledisconnect();
  EXPECT_EQ(send(), served);
  link.Disconnect();
}

// A sealing recoverable client that loses its connection, once, around the
// first step of its link's first exchange; `meanwhile` runs just before the
// connection goes, while the exchange is pending on it.
class DroppingMidExchange : public SealingCommunicator<appclient::TNewProtocolSocketCommunicator> {
 public:
  enum class When { BeforeTheFirstStep, AfterTheFirstStep };
  DroppingMidExchange(When when, std::function<void()> meanwhile)
      : when_(when), meanwhile_(std::move(meanwhile)) {
    appclient::CommunicatorSettings settings = appclient::ClientCommunicatorSettings();
    settings.recoverconnectionWait = 10;
    settings.communicationAuth = true;
    settings.wrapMessages = true;
    SetSettings(settings);
  }
  void InternalSendData(protocol::TCommandStream& stream) override {
    const bool cut = stream.CommandType() == protocol::ctAuthenticate && !dropped_;
    if (cut && when_ == When::BeforeTheFirstStep) Drop();
    SealingCommunicator::InternalSendData(stream);
    if (cut && when_ == When::AfterTheFirstStep) Drop();
  }
  bool Dropped() const { return dropped_; }

 private:
  void Drop() {
    dropped_ = true;
    meanwhile_();
    recoverabledisconnect();
  }
  When when_;
  std::function<void()> meanwhile_;
  bool dropped_ = false;
};

class HostileSealedLinkDropTest : public HostileSealedLinkTest,
                                  public ::testing::WithParamInterface<DroppingMidExchange::When> {};

// The session's first exchange belongs to the connection it began on while
// that is open: a stranger's exchange under the client's id meanwhile is
// refused. Once the connection is lost, the client starts the exchange
// afresh on its new one and its session goes on there.
TEST_P(HostileSealedLinkDropTest, ARecoverableClientThatLosesItsLinkMidExchangeAuthenticatesAfresh) {
  Start();
  std::shared_ptr<DroppingMidExchange> client;
  std::string stranger;
  client = std::make_shared<DroppingMidExchange>(GetParam(), [&] {
    test_support::CredentialCacheScope mallory(kdc_->CacheOf("mallory"));
    ClientIdForger eavesdropper;
    ASSERT_TRUE(eavesdropper.Connect(Address()));
    int32_t msgid = client->NextMessageID() + 100;
    std::unique_ptr<platform::gss::GssContext> own;
    stranger = ExchangeOver(eavesdropper, client->GetSPNName(), own,
                            [&](protocol::TCommandStream& m) { Footed(m, client->GUID(), msgid++); });
    eavesdropper.Disconnect();
  });
  ASSERT_TRUE(client->Connect(Address()));
  protocol::TCommandStream plain(256), reply(256);
  // The session begins with a plain message, refused before the link
  // authenticates.
  CreationOf(plain, "NoSuchClass");
  EXPECT_EQ(Answer(*client, plain, reply),
            "kind " + std::to_string(protocol::ctNeedAuthenicationException));
  ASSERT_FALSE(client->Dropped());
  const auto send = [&] {
    CreationOf(plain, "NoSuchClass");
    return ErrorOf([&] {
      client->SendReceiveData(plain, reply);
      reply.SetUnicode(false);
      if (reply.CommandType() == protocol::ctException) reply.RaiseServerException();
    });
  };
  const std::string served = "SERVER EXCEPTION: ENotLoggedOn: Not logged on";
  // The link's exchange before the message is cut.
  EXPECT_EQ(send(), served);
  ASSERT_TRUE(client->Dropped());
  EXPECT_NE(stranger, "kind " + std::to_string(protocol::ctAuthenticate));
  EXPECT_NE(stranger.find("EAuthenticationException"), std::string::npos) << stranger;
  EXPECT_EQ(send(), served);
  // Still the one session: the client went on in it.
  EXPECT_EQ(server_->Counters()->recoverableSessions.load(), 1);
  client->Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Drops, HostileSealedLinkDropTest,
                         ::testing::Values(DroppingMidExchange::When::BeforeTheFirstStep,
                                           DroppingMidExchange::When::AfterTheFirstStep));

// A stranger whose exchange under a client's id began (and failed) while
// the client's first connection was closed keeps its link state on its own
// connection; once the client came back and proved itself, an exchange
// there must still prove that client, not whoever the stranger is.
TEST_F(HostileSealedLinkTest, AStrangersExchangeBegunBeforeTheClientCameBackDoesNotTakeItsSession) {
  Start();
  const std::array<uint8_t, 16> guid{0x37, 0xc0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  const std::string step = "kind " + std::to_string(protocol::ctAuthenticate);
  protocol::TCommandStream message(256), reply(256);
  ClientIdForger first, back, stranger;
  ASSERT_TRUE(first.Connect(Address()));
  const std::string target = first.GetSPNName();
  kdc_->AddService(target);
  // The client's session begins with a plain message, refused before its
  // link authenticates, and its connection is lost.
  CreationOf(message, "NoSuchClass");
  Footed(message, guid, 0);
  ASSERT_EQ(Answer(first, message, reply),
            "kind " + std::to_string(protocol::ctNeedAuthenicationException));
  first.Disconnect();
  // Meanwhile a stranger who saw the id sends a step that goes nowhere.
  ASSERT_TRUE(stranger.Connect(Address()));
  StepOf(message, 0, platform::gss::Token{'n', 'o', 'n', 'e'});
  Footed(message, guid, 1000);
  EXPECT_NE(Answer(stranger, message, reply), step);
  // The client comes back and proves itself: its session goes on there.
  std::unique_ptr<platform::gss::GssContext> gss;
  int32_t msgid = 1;
  const auto foot = [&](protocol::TCommandStream& m) { Footed(m, guid, msgid++); };
  {
    test_support::CredentialCacheScope alice(kdc_->CacheOf("alice"));
    ASSERT_TRUE(back.Connect(Address()));
    ASSERT_EQ(ExchangeOver(back, target, gss, foot), step);
  }
  ASSERT_EQ(SealedAnswer(back, *gss, foot), kServedSealed);
  // The stranger now runs a whole exchange of its own on its connection.
  std::unique_ptr<platform::gss::GssContext> own;
  int32_t strangerId = 1001;
  const auto forged = [&](protocol::TCommandStream& m) { Footed(m, guid, strangerId++); };
  std::string answer;
  {
    test_support::CredentialCacheScope mallory(kdc_->CacheOf("mallory"));
    answer = ExchangeOver(stranger, target, own, forged);
  }
  EXPECT_NE(answer.find("belongs to another client"), std::string::npos) << answer;
  if (own->Complete()) {
    EXPECT_NE(SealedAnswer(stranger, *own, forged), kServedSealed)
        << "the stranger is served in the client's session";
  }
  // The client still is.
  EXPECT_EQ(SealedAnswer(back, *gss, foot), kServedSealed);
  stranger.Disconnect();
  back.Disconnect();
}

// A recoverable client's disconnect notice carries nothing but its id:
// from a link other than the one its session authenticated on it does not
// end the session.
TEST_F(HostileSealedLinkTest, ADisconnectNoticeFromAnotherLinkDoesNotEndASealedSession) {
  Start();
  auto victim = std::make_shared<appclient::TNewProtocolSocketCommunicator>();
  ASSERT_TRUE(victim->Connect(Address()));
  std::unique_ptr<platform::gss::GssContext> gss;
  AuthenticateOn(*victim, gss);
  ASSERT_EQ(SealedAnswer(*victim, *gss), kServedSealed);
  const int64_t sessions = server_->Counters()->recoverableSessions.load();

  ClientIdForger eavesdropper;
  ASSERT_TRUE(eavesdropper.Connect(Address()));
  protocol::TCommandStream notice(256);
  protocol::RComunicationfooter footer;
  footer.recoverypoint = protocol::rpDisconnect;
  footer.clientID = victim->GUID();
  protocol::WriteFooter(footer, notice);
  eavesdropper.InternalSendData(notice);
  // The server closes the link that sent the notice.
  protocol::TCommandStream none(256);
  EXPECT_NE(ErrorOf([&] { eavesdropper.InternalReceiveData(none); }), test_support::kNoError);
  EXPECT_EQ(server_->Counters()->recoverableSessions.load(), sessions);
  EXPECT_EQ(SealedAnswer(*victim, *gss), kServedSealed);
  victim->Disconnect();
}

// A new recoverable session belongs to the link it began on: another
// link's exchange under its id is refused, not finished first.
TEST_F(HostileSealedLinkTest, AnotherLinksExchangeDoesNotTakeANewRecoverableSession) {
  Start();
  auto victim = std::make_shared<appclient::TNewProtocolSocketCommunicator>();
  ASSERT_TRUE(victim->Connect(Address()));
  // The session begins with a plain message, refused before the link
  // authenticates.
  protocol::TCommandStream plain(256), reply(256);
  CreationOf(plain, "NoSuchClass");
  EXPECT_EQ(Answer(*victim, plain, reply),
            "kind " + std::to_string(protocol::ctNeedAuthenicationException));
  const std::string target = victim->GetSPNName();
  kdc_->AddService(target);
  {
    test_support::CredentialCacheScope mallory(kdc_->CacheOf("mallory"));
    ClientIdForger eavesdropper;
    ASSERT_TRUE(eavesdropper.Connect(Address()));
    int32_t msgid = victim->NextMessageID();
    std::unique_ptr<platform::gss::GssContext> own;
    const std::string answer = ExchangeOver(eavesdropper, target, own, [&](protocol::TCommandStream& m) {
      Footed(m, victim->GUID(), msgid++);
    });
    EXPECT_NE(answer.find("authenticates on another connection"), std::string::npos) << answer;
    eavesdropper.Disconnect();
  }
  std::unique_ptr<platform::gss::GssContext> gss;
  AuthenticateOn(*victim, gss);
  EXPECT_EQ(SealedAnswer(*victim, *gss), kServedSealed);
  victim->Disconnect();
}

// A step out of turn, from anyone on the wire, is refused and leaves the
// link's authentication as it was.
TEST_F(HostileSealedLinkTest, AnOutOfTurnStepLeavesTheLinkAuthenticated) {
  Start();
  std::unique_ptr<platform::gss::GssContext> gss;
  std::shared_ptr<appclient::TSocketCommunicator> comm = Authenticate(gss);
  protocol::TCommandStream step(256), reply(256);
  for (const int32_t n : {7, 5, -1}) {
    StepOf(step, n, platform::gss::Token(16, 0x60));
    const std::string answer = Answer(*comm, step, reply);
    EXPECT_NE(answer.find("came where step"), std::string::npos) << n << ": " << answer;
  }
  EXPECT_EQ(SealedAnswer(*comm, *gss), kServedSealed);
  comm->Disconnect();
}

// The tunnel's session handle rides in every request: on a session that
// seals, a plain message posted under it by someone else is not served.
TEST_F(HostileSealedLinkTest, APlainMessageUnderASealedTunnelSessionsHandleIsNotServed) {
  test_support::CredentialCacheScope alice(kdc_->CacheOf("alice"));
  const std::string url = StartSealedTunnel();
  auto victim = SealingTunnelClient(url);
  protocol::TCommandStream message(256), reply(256);
  reply.SetUnicode(false);
  // Served (refused before a logon) inside the sealed session.
  CreationOf(message, "NoSuchClass");
  const std::string served = ErrorOf([&] {
    victim->SendReceiveData(message, reply);
    reply.RaiseServerException();
  });
  EXPECT_NE(served.find("Not logged on"), std::string::npos) << served;

  CreationOf(message, "NoSuchClass");
  const std::string answer = PostOver(
      url + "comm3", TunnelRequest(victim->ClientHandle(), protocol::cpcStndComm, BytesOf(message)));
  ASSERT_GT(answer.size(), static_cast<size_t>(protocol::TunnelHeaderSize));
  reply.ReadFromBuffer(reinterpret_cast<const uint8_t*>(answer.data()) + protocol::TunnelHeaderSize,
                       answer.size() - protocol::TunnelHeaderSize);
  ASSERT_EQ(reply.CommandType(), protocol::ctException);
  EXPECT_TRUE(reply.TakeAuthenticationDemand())
      << ErrorOf([&] { reply.RaiseServerException(); });

  // Nor does a disconnect posted under the handle end the session.
  const std::string refused =
      PostOver(url + "comm3", TunnelRequest(victim->ClientHandle(), protocol::cpcDisconnect));
  ASSERT_GE(refused.size(), static_cast<size_t>(protocol::TunnelHeaderSize));
  EXPECT_EQ(protocol::ReadTunnelHeader(refused).Error, protocol::cpConnectionFailure);
  CreationOf(message, "NoSuchClass");
  const std::string still = ErrorOf([&] {
    victim->SendReceiveData(message, reply);
    reply.RaiseServerException();
  });
  EXPECT_NE(still.find("Not logged on"), std::string::npos) << still;
  victim->Disconnect();
}

// The tunnel's own client ends its sealed session: its disconnect carries
// the end notice sealed with the link. The same request with a sealed
// message of the client's replayed in place of the notice is refused, and
// the session goes on.
TEST_F(HostileSealedLinkTest, ASealedTunnelSessionIsEndedOnlyByItsClientsSealedDisconnect) {
  test_support::CredentialCacheScope alice(kdc_->CacheOf("alice"));
  const std::string url = StartSealedTunnel();
  auto victim = SealingTunnelClient(url);
  protocol::TCommandStream message(256), reply(256);
  const auto send = [&] {
    CreationOf(message, "NoSuchClass");
    return ErrorOf([&] {
      victim->SendReceiveData(message, reply);
      reply.SetUnicode(false);
      reply.RaiseServerException();
    });
  };
  std::string seen;
  {
    RequestTamperer recorder([&seen](protocol::TCommandStream& request) {
      if (!seen.empty() || request.CommandType() != protocol::ctAuthWrappedMessage) return;
      request.FillInLength();
      seen = BytesOf(request);
    });
    ASSERT_NE(send().find("Not logged on"), std::string::npos);
  }
  ASSERT_FALSE(seen.empty());
  const auto post = [&](protocol::TCPCmndType type, const std::string& content) {
    const std::string answer =
        PostOver(url + "comm3", TunnelRequest(victim->ClientHandle(), type, content));
    EXPECT_GE(answer.size(), static_cast<size_t>(protocol::TunnelHeaderSize));
    return TunnelErrorOf(answer);
  };
  EXPECT_EQ(post(protocol::cpcDisconnect, seen), static_cast<int>(protocol::cpConnectionFailure));
  EXPECT_NE(send().find("Not logged on"), std::string::npos);

  victim->Disconnect();
  CreationOf(message, "NoSuchClass");
  EXPECT_EQ(post(protocol::cpcStndComm, BytesOf(message)),
            static_cast<int>(protocol::cpDisconnected));
}

// Another authenticated client's end notice, sealed with its own link and
// posted under the victim's handle, whole or cut short, does not end the
// victim's session; the notice ends only the session whose link sealed it.
TEST_F(HostileSealedLinkTest, AnotherSessionsSealedEndNoticeDoesNotEndASession) {
  test_support::CredentialCacheScope alice(kdc_->CacheOf("alice"));
  const std::string url = StartSealedTunnel();
  auto victim = SealingTunnelClient(url);
  auto attacker = SealingTunnelClient(url);
  protocol::TCommandStream message(256), reply(256);
  const auto send = [&](appclient::TCommunicator& client) {
    CreationOf(message, "NoSuchClass");
    return ErrorOf([&] {
      client.SendReceiveData(message, reply);
      reply.SetUnicode(false);
      reply.RaiseServerException();
    });
  };
  for (auto* client : {victim.get(), attacker.get()})
    ASSERT_NE(send(*client).find("Not logged on"), std::string::npos);
  const auto post = [&](const protocol::TunnelHandle& handle, const std::string& content) {
    return TunnelErrorOf(
        PostOver(url + "comm3", TunnelRequest(handle, protocol::cpcDisconnect, content)));
  };
  const auto sealedNotice = [&] {
    protocol::TCommandStream notice(256), sealed(256);
    protocol::WriteTunnelEndNotice(notice);
    attacker->Authenticator()->WrapCmndStream(notice, sealed);
    sealed.FillInLength();
    return BytesOf(sealed);
  };
  const std::string whole = sealedNotice();
  EXPECT_EQ(post(victim->ClientHandle(), whole), static_cast<int>(protocol::cpConnectionFailure));
  const std::string cut = sealedNotice();
  EXPECT_EQ(post(victim->ClientHandle(), cut.substr(0, cut.size() - 1)),
            static_cast<int>(protocol::cpConnectionFailure));
  EXPECT_NE(send(*victim).find("Not logged on"), std::string::npos);
  // The first notice, refused under the victim's handle, is still the next
  // of its own link: it ends the attacker's session.
  EXPECT_EQ(post(attacker->ClientHandle(), whole), static_cast<int>(protocol::cpSuccess));
  victim->Disconnect();
  EXPECT_EQ(post(victim->ClientHandle(), ""), static_cast<int>(protocol::cpDisconnected));
}

// A first authentication step posted under a sealed tunnel session's
// handle by someone else must not throw away the link the client
// authenticated: its next message is still served.
TEST_F(HostileSealedLinkTest, AFirstStepUnderASealedTunnelSessionsHandleLeavesItsLink) {
  test_support::CredentialCacheScope alice(kdc_->CacheOf("alice"));
  const std::string url = StartSealedTunnel();
  auto victim = SealingTunnelClient(url);
  protocol::TCommandStream message(256), reply(256);
  const auto send = [&] {
    CreationOf(message, "NoSuchClass");
    return ErrorOf([&] {
      victim->SendReceiveData(message, reply);
      reply.SetUnicode(false);
      reply.RaiseServerException();
    });
  };
  ASSERT_NE(send().find("Not logged on"), std::string::npos);

  // A step 0 whose token is garbage, as anyone who saw the handle can send.
  StepOf(message, 0, platform::gss::Token{1, 2, 3, 4});
  PostOver(url + "comm3",
           TunnelRequest(victim->ClientHandle(), protocol::cpcStndComm, BytesOf(message)));

  const std::string still = send();
  EXPECT_NE(still.find("Not logged on"), std::string::npos) << still;
  victim->Disconnect();
}

// On a link that seals, a plain reply can only come from someone else on
// the wire (the server seals its results): the client must not take it as
// the server's answer.
TEST_F(HostileSealedLinkTest, AForgedPlainResultOnASealedLinkIsNotTakenAsTheServersAnswer) {
  Start();
  std::shared_ptr<appclient::TCommunicator> comm =
      SealingCommunicator<appclient::TSocketCommunicator>::Make(
          appclient::ClientCommunicatorSettings());
  ASSERT_TRUE(comm->Connect(Address()));
  protocol::TCommandStream message(256), reply(256);
  reply.SetUnicode(false);
  CreationOf(message, "NoSuchClass");
  bool forged = false;
  std::string outcome;
  {
    ReplyTamperer tamperer([&forged](protocol::TCommandStream& answer) {
      if (answer.CommandType() != protocol::ctAuthWrappedMessage) return;
      answer.Clear();
      answer.SetCommandType(protocol::ctReturnedResult);
      answer.SetObjectAddress(41);
      answer.FillInLength();
      forged = true;
    });
    try {
      comm->SendReceiveData(message, reply);
      outcome = "taken: kind " + std::to_string(reply.CommandType()) + ", object " +
                std::to_string(reply.ObjectAddress());
    } catch (const std::exception& e) {
      outcome = std::string("refused: ") + e.what();
    }
  }
  ASSERT_TRUE(forged);
  EXPECT_EQ(outcome.rfind("refused: ", 0), 0u) << outcome;
  comm->Disconnect();
}

// With [Logon] LinkServicePrincipals set, a link's ticket must be for one of
// the names listed, not for just any "KovaniServer/" key of the key table.
TEST_F(HostileSealedLinkTest, ALinksTicketMustBeForAListedServiceWhenTheServerNamesThem) {
  test_support::CredentialCacheScope alice(kdc_->CacheOf("alice"));
  const std::string listed = "KovaniServer/listed.example:4100";
  kdc_->AddService(listed);
  kdc_->AddService("KovaniServer/other.example:4100");
  server_ = std::make_unique<DataPathServer>(
      Transport::Tcp, folder_, std::vector<std::string>{},
      "\n[Logon]\nRequireAuthenticatedLink=1\nNegotiateKeytab=" + kdc_->ServiceKeytab() +
          "\nLinkServicePrincipals= KovaniServer/spare.example:1 , " + listed + "\n");
  // The answer to the exchange for a ticket of that service.
  const auto exchangeFor = [this](const std::string& target) {
    appclient::TSocketCommunicator comm;
    EXPECT_TRUE(comm.Connect(Address()));
    auto gss = platform::gss::GssContext::Initiator(
        "Negotiate", target,
        platform::gss::kDefaultContextRequirements | platform::gss::kIscReqReplayDetect);
    protocol::TCommandStream step(256), reply(256);
    platform::gss::Token token = gss->Step({}).output;
    std::string outcome;
    for (int32_t n = 0; !gss->Complete() && n < 4; ++n) {
      step.Clear();
      step.SetCommandType(protocol::ctAuthenticate);
      step.SetCommandID(n);
      protocol::WriteAuthToken(token, step);
      step.FillInLength();
      outcome = Answer(comm, step, reply);
      if (reply.CommandType() != protocol::ctAuthenticate) break;
      reply.MoveToParameterStreamStart();
      token = gss->Step(protocol::ReadAuthToken(reply)).output;
    }
    comm.Disconnect();
    return gss->Complete() ? std::string("authenticated") : outcome;
  };
  EXPECT_EQ(exchangeFor(listed), "authenticated");
  for (const std::string& target :
       {std::string("KovaniServer/other.example:4100"), "KovaniServer/" + Address()}) {
    SCOPED_TRACE(target);
    kdc_->AddService(target);
    const std::string refused = exchangeFor(target);
    EXPECT_EQ(refused.rfind("EAuthenticationException: ", 0), 0u) << refused;
    EXPECT_NE(refused.find("not a service this server accepts"), std::string::npos) << refused;
  }
}

// Messages a raw client sends out of turn, and a token replayed from
// another link: each is refused.
TEST_F(HostileSealedLinkTest, OutOfTurnStepsAndSealedMessagesAreRefused) {
  Start();
  std::unique_ptr<platform::gss::GssContext> gss;
  std::shared_ptr<appclient::TSocketCommunicator> comm = Authenticate(gss);
  protocol::TCommandStream plain(256), message(256), reply(256);

  // Signed but not sealed.
  CreationOf(plain, "NoSuchClass");
  protocol::WrapCommandStream(*gss, plain, message, false);
  EXPECT_NE(Answer(*comm, message, reply).find("signed but not sealed"), std::string::npos);
  // The link dropped its authentication: a sealed message now meets a demand.
  CreationOf(plain, "NoSuchClass");
  protocol::WrapCommandStream(*gss, plain, message);
  EXPECT_EQ(Answer(*comm, message, reply),
            "kind " + std::to_string(protocol::ctNeedAuthenicationException));

  platform::gss::Token firstToken;
  comm = Authenticate(gss, &firstToken);
  // A sealed message that holds an authentication step: refused, sealed.
  plain.Clear();
  plain.SetCommandType(protocol::ctAuthenticate);
  protocol::WriteAuthToken({}, plain);
  protocol::WrapCommandStream(*gss, plain, message);
  ASSERT_EQ(Answer(*comm, message, reply), "kind 14");
  protocol::TCommandStream refusal(256);
  refusal.SetUnicode(false);
  protocol::UnwrapCommandStream(*gss, reply, refusal);
  ASSERT_EQ(refusal.CommandType(), protocol::ctException);
  EXPECT_NE(ErrorOf([&] { refusal.RaiseServerException(); })
                .find("may not hold a message of kind 12"),
            std::string::npos);

  // A later step with no first one, and a token over the package's limit.
  auto fresh = std::make_shared<appclient::TSocketCommunicator>();
  ASSERT_TRUE(fresh->Connect(Address()));
  message.Clear();
  message.SetCommandType(protocol::ctAuthenticate);
  message.SetCommandID(2);
  protocol::WriteAuthToken(platform::gss::Token(16, 0x60), message);
  EXPECT_NE(Answer(*fresh, message, reply).find("came without its first"), std::string::npos);
  message.Clear();
  message.SetCommandType(protocol::ctAuthenticate);
  message.SetCommandID(0);
  protocol::WriteAuthToken(platform::gss::Token(platform::gss::kMaxTokenSize + 1, 0x60), message);
  EXPECT_NE(Answer(*fresh, message, reply).find("longer than"), std::string::npos);
  // Another link's first token, seen on the wire and sent again.
  message.Clear();
  message.SetCommandType(protocol::ctAuthenticate);
  message.SetCommandID(0);
  protocol::WriteAuthToken(firstToken, message);
  const std::string replayed = Answer(*fresh, message, reply);
  EXPECT_EQ(replayed.find("EAuthenticationException"), 0u) << replayed;
  // Nothing plain is served on this link.
  CreationOf(plain, "NoSuchClass");
  EXPECT_EQ(Answer(*fresh, plain, reply),
            "kind " + std::to_string(protocol::ctNeedAuthenicationException));
  fresh->Disconnect();
  comm->Disconnect();
}

// A client that seals on demand must not fall back to the clear when one
// sealed reply fails to unwrap: the server still holds the link as
// authenticated and would serve the plain messages, so one spoiled byte
// would strip the sealing from the rest of the session.
TEST_F(HostileSealedLinkTest, OneSpoiledSealedReplyDoesNotSendTheRestOfTheSessionInTheClear) {
  Start();
  RegisterSealOnDemandCommunicator();
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession("WTCP" + server_->Group().substr(4), "Administrator", kAdminPassword);
  ReadResources(*session);
  bool spoiled = false;
  {
    ReplyTamperer tamperer([&spoiled](protocol::TCommandStream& message) {
      if (spoiled || message.CommandType() != protocol::ctAuthWrappedMessage) return;
      message.FillInLength();
      message.Message()[protocol::CommandHeaderSize + message.Size() / 2] ^= 0x01;
      spoiled = true;
    });
    const std::string error = ErrorOf([&] { ReadResources(*session); });
    EXPECT_NE(error.find("MESSAGE ALTERED: "), std::string::npos) << error;
  }
  ASSERT_TRUE(spoiled);
  SentMessagesRecorder sent;
  ReadResources(*session);
  const std::vector<uint8_t> bytes = sent.Bytes();
  const std::vector<int32_t> kinds = KindsOfMessagesIn(bytes);
  ASSERT_FALSE(kinds.empty());
  for (int32_t kind : kinds)
    EXPECT_TRUE(kind == protocol::ctAuthenticate || kind == protocol::ctAuthWrappedMessage)
        << "a message of kind " << kind << " went out plain";
  EXPECT_FALSE(Carries(bytes, "RES_DESCR"));
}

// The server announces the largest message it takes; a message of that
// size grows by the sealing's overhead. It must be refused with a clear
// error (before sending, or by the server's reply), not by a dropped link.
TEST_F(HostileSealedLinkTest, AMessageOfTheAnnouncedLimitIsRefusedClearlyWhenSealed) {
  Start("MaxRequestSize=1024\n");
  appclient::CommunicatorSettings settings = appclient::ClientCommunicatorSettings();
  std::shared_ptr<appclient::TCommunicator> comm =
      SealingCommunicator<appclient::TSocketCommunicator>::Make(settings);
  ASSERT_TRUE(comm->Connect(Address()));
  comm->SetMaxSendAllowed(1024);
  protocol::TCommandStream message(2048), reply(2048);
  reply.SetUnicode(false);
  CreationOf(message, "");
  const int32_t overhead = message.MessageSize();
  CreationOf(message, std::string(static_cast<size_t>(1024 - overhead), 'C'));
  ASSERT_EQ(message.MessageSize(), 1024);
  std::string outcome;
  try {
    comm->SendReceiveData(message, reply);
    outcome = "kind " + std::to_string(reply.CommandType());
  } catch (const protocol::EMessageTooLarge&) {
    outcome = "refused before sending";
  } catch (const protocol::EServerException& e) {
    outcome = "server: " + e.ExceptionMessage();
  } catch (const std::exception& e) {
    outcome = std::string("link failed: ") + e.what();
  }
  EXPECT_EQ(outcome.find("link failed"), std::string::npos) << outcome;
  // The link goes on: the refusal left the sealing in step.
  CreationOf(message, "NoSuchClass");
  const std::string next = ErrorOf([&] {
    comm->SendReceiveData(message, reply);
    reply.RaiseServerException();
  });
  EXPECT_NE(next.find("Not logged on"), std::string::npos) << next;
  comm->Disconnect();
}

// A reply that fits the largest message plain but not once sealed: the
// client hears why, sealed, and the link stays up. Batches of refused
// members (kinds 9 and 999999999, whose refusals differ by 8 bytes) grow
// the reply in steps smaller than the sealing's overhead.
TEST_F(HostileSealedLinkTest, AReplyTooLargeOnceSealedIsASealedRefusal) {
  Start("\n[COMMUNICATION]\nMaxMessageSize=4096\n");
  std::unique_ptr<platform::gss::GssContext> gss;
  std::shared_ptr<appclient::TSocketCommunicator> comm = Authenticate(gss);
  protocol::TCommandStream batch(4096), member(64), wrapped(4096), reply(8192), inner(8192);
  inner.SetUnicode(false);
  std::string refusal;
  for (int members = 11; members <= 80 && refusal.empty(); ++members) {
    for (int longOnes = 0; longOnes <= members && refusal.empty(); ++longOnes) {
      batch.Clear();
      batch.SetCommandType(protocol::ctBatch);
      for (int i = 0; i < members; ++i) {
        member.Clear();
        member.SetCommandType(i < longOnes ? 999999999 : 9);
        member.FillInLength();
        batch.AddSubCommandStream(member);
      }
      batch.FillInLength();
      protocol::WrapCommandStream(*gss, batch, wrapped);
      ASSERT_EQ(Answer(*comm, wrapped, reply), "kind 14")
          << members << " members, " << longOnes << " long";
      protocol::UnwrapCommandStream(*gss, reply, inner);
      if (inner.CommandType() == protocol::ctException)
        refusal = ErrorOf([&] { inner.RaiseServerException(); });
    }
  }
  EXPECT_NE(refusal.find("exceeds the maximum message size of 4096"), std::string::npos)
      << refusal;
  comm->Disconnect();
}

// "SHTTP": the HTTP tunnel that trusts the test authority, authenticating
// its link before the first message and sealing every message.
void RegisterSealingTunnelCommunicator() {
  static const bool once = [] {
    appclient::RegisterCommunicator("SHTTP", [] {
      appclient::CommunicatorSettings settings = appclient::ClientCommunicatorSettings();
      settings.sslCAFile = test_support::TestPki::Get().CaFile();
      return SealingCommunicator<appclient::TMSHTTPTunnelCommunicator>::Make(settings);
    });
    return true;
  }();
  (void)once;
}

// The tunnel carries authentication steps and sealed messages like any
// other link: a server that requires authenticated links serves a portal
// session through it, and nothing but steps and sealed messages travel.
TEST_F(HostileSealedLinkTest, ASessionThroughTheTunnelAuthenticatesAndSeals) {
  test_support::CredentialCacheScope alice(kdc_->CacheOf("alice"));
  server_ = std::make_unique<DataPathServer>(
      Transport::Tunnel, folder_, std::vector<std::string>{},
      "\n[Logon]\nRequireAuthenticatedLink=1\nNegotiateKeytab=" + kdc_->ServiceKeytab() + "\n");
  RegisterSealingTunnelCommunicator();
  SentMessagesRecorder sent;
  std::string error = ErrorOf([&] {
    std::unique_ptr<database::TQ3Database> session = LogOnSession(
        "SHTTP" + server_->Group().substr(5), "Administrator", kAdminPassword);
    ReadResources(*session);
  });
  EXPECT_EQ(error, test_support::kNoError);
  const std::vector<int32_t> kinds = KindsOfMessagesIn(sent.Bytes());
  ASSERT_FALSE(kinds.empty());
  for (int32_t kind : kinds)
    EXPECT_TRUE(kind == protocol::ctAuthenticate || kind == protocol::ctAuthWrappedMessage)
        << "a message of kind " << kind << " went out plain";
}

}  // namespace
}  // namespace kov::appserver::datapath_test
