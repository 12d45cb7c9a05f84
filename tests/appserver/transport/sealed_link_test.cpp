// Portal sessions over links that authenticate themselves with a ticket of
// the test realm and seal every message, in process and over TCP: nothing
// but authentication steps and sealed messages travel; a sealed message
// that was altered or replayed, in either direction, is refused with the
// security package's words and never served or read, and the session goes
// on over a link that authenticates afresh; the server bounds the exchange.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "appclient/socket_communicator.h"
#include "datapath/datapath_fixture.h"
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
    const int64_t before = gMessagesThisThread;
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
    EXPECT_GT(gMessagesThisThread, before);
    // The session goes on: its link authenticates again.
    EXPECT_NO_THROW(ReadResources(*session));
  }
}

// Adds a role described `name` in a transaction of the session, with what
// `arm` sets up in force as it commits; answers the commit's error.
std::string AddRole(database::TQ3Database& session, const std::string& name,
                       const std::function<std::unique_ptr<ReplyTamperer>()>& arm) {
  auto current = database::MakeCurrent(session);
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable("ROL", "ROL");
  object->SetCondition("ROL.ROL_ID = 0");
  std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
  sql::TQueryReturn giveBack(query);
  query->GenerateSQLFromSqlObject(*object);
  query->Open();
  session.StartTransaction(false);
  schema::TQ3DataSet& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
  ds.Append();
  ds.FieldByName("ROL_DESCR").SetAsString(name);
  ds.Post();
  std::string error = ErrorOf([&] {
    const std::unique_ptr<ReplyTamperer> tamperer = arm();
    session.Commit();
  });
  if (session.GetInTransaction()) (void)ErrorOf([&] { session.Rollback(); });
  (void)ErrorOf([&] { query->Close(); });
  return error;
}

// Replaces the first sealed reply it sees with a plain demand for
// authentication, as anyone on the wire can send; counts the sealed
// replies in `answers`.
std::unique_ptr<ReplyTamperer> ForgedDemand(const std::shared_ptr<int>& answers) {
  return std::make_unique<ReplyTamperer>([answers](protocol::TCommandStream& answer) {
    if (answer.CommandType() != protocol::ctAuthWrappedMessage) return;
    if (++*answers > 1) return;
    answer.Clear();
    WriteServerException(answer, "EAuthenticationNeededException",
                         "The connection is not authenticated");
    answer.FillInLength();
  });
}

// A plain demand in answer to a sealed message can only come from someone
// else on the wire, and the message may have been served: the client
// reports the fault instead of sending it again, and its next message
// authenticates afresh.
TEST_P(SealedLinkTest, AForgedPlainDemandAfterASealedMessageDoesNotGetItServedTwice) {
  std::unique_ptr<database::TQ3Database> session = LogOn();
  auto answers = std::make_shared<int>(0);
  const std::string error =
      AddRole(*session, "Forged demand", [answers] { return ForgedDemand(answers); });
  EXPECT_NE(error.find("The answer to a sealed message came unsealed"), std::string::npos)
      << error;
  // The server answered the commit once: it was not sent again.
  EXPECT_EQ(*answers, 1);
  EXPECT_EQ(server_->Sqlite3("SELECT count(*) FROM ROL WHERE ROL_DESCR = 'Forged demand';"),
            "1");
  EXPECT_NO_THROW(ReadResources(*session));
}

// A recoverable sealing client over TCP ("SNPT") that, when armed, loses
// its connection once after a sealed message went out and before its
// answer came: the server served the message, the client never saw it.
class AnswerLosingCommunicator : public appclient::TNewProtocolSocketCommunicator {
 public:
  static std::atomic<bool>& Armed() {
    static std::atomic<bool> armed{false};
    return armed;
  }
  // Armed too, loses the answer to the first authentication step sent
  // after that.
  static std::atomic<bool>& ProofArmed() {
    static std::atomic<bool> armed{false};
    return armed;
  }
  void InternalSendData(protocol::TCommandStream& stream) override {
    sentKind_ = stream.CommandType();
    appclient::TNewProtocolSocketCommunicator::InternalSendData(stream);
  }
  void InternalReceiveData(protocol::TCommandStream& stream) override {
    if ((sentKind_ == protocol::ctAuthWrappedMessage && Armed().exchange(false)) ||
        (sentKind_ == protocol::ctAuthenticate && !Armed() && ProofArmed().exchange(false))) {
      ClientSock.Close();
      throw protocol::ECommunicationError("The answer was lost");
    }
    appclient::TNewProtocolSocketCommunicator::InternalReceiveData(stream);
  }

 private:
  int32_t sentKind_ = 0;
};

void RegisterAnswerLosingCommunicator() {
  static const bool once = [] {
    appclient::RegisterCommunicator("SNPT", [] {
      appclient::CommunicatorSettings settings = appclient::ClientCommunicatorSettings();
      settings.recoverconnectionWait = 10;
      return SealingCommunicator<AnswerLosingCommunicator>::Make(settings);
    });
    return true;
  }();
  (void)once;
}

class RecoverableSealedLinkTest : public SealedLinkTest {};

// The connection is lost once the server served a sealed commit: the
// client proves itself on a new connection and sends the commit again
// under its id, which the server answers from its cache (sealed as it was)
// without serving it again; a plain demand forged in place of that answer
// is a fault, not a reason to send it under a new id.
TEST_P(RecoverableSealedLinkTest, ASealedMessageWhoseAnswerWasLostIsServedOnce) {
  RegisterAnswerLosingCommunicator();
  struct Case {
    const char* what;
    const char* role;
    bool forge;
  };
  for (const Case& c : {Case{"the cached answer arrives", "Lost answer", false},
                        Case{"a plain demand replaces it", "Lost, then a forged demand", true}}) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<database::TQ3Database> session =
        LogOnSession("SNPT" + server_->Group().substr(4), "Administrator", kAdminPassword);
    auto answers = std::make_shared<int>(0);
    const std::string error = AddRole(*session, c.role, [&] {
      AnswerLosingCommunicator::Armed() = true;
      return c.forge ? ForgedDemand(answers) : std::unique_ptr<ReplyTamperer>();
    });
    EXPECT_FALSE(AnswerLosingCommunicator::Armed());
    if (c.forge) {
      EXPECT_NE(error.find("The answer to a sealed message came unsealed"), std::string::npos)
          << error;
      EXPECT_EQ(*answers, 1);
    } else {
      EXPECT_EQ(error, test_support::kNoError);
    }
    EXPECT_EQ(server_->Sqlite3("SELECT count(*) FROM ROL WHERE ROL_DESCR = '" +
                               std::string(c.role) + "';"),
              "1");
    EXPECT_NO_THROW(ReadResources(*session));
  }
}

// The answer to a sealed commit is lost, then so is the answer to the
// first authentication step on the new connection: the client must prove
// itself afresh on yet another connection and still send the commit under
// its id, so that it is reported done and served once (a failure here
// invites the caller to commit again).
TEST_P(RecoverableSealedLinkTest, ASealedMessageWhoseAnswerAndNewProofWereLostIsServedOnce) {
  RegisterAnswerLosingCommunicator();
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession("SNPT" + server_->Group().substr(4), "Administrator", kAdminPassword);
  const std::string error = AddRole(*session, "Lost answer and proof", [] {
    AnswerLosingCommunicator::ProofArmed() = true;
    AnswerLosingCommunicator::Armed() = true;
    return std::unique_ptr<ReplyTamperer>();
  });
  EXPECT_FALSE(AnswerLosingCommunicator::Armed());
  EXPECT_FALSE(AnswerLosingCommunicator::ProofArmed().exchange(false));
  EXPECT_EQ(error, test_support::kNoError);
  EXPECT_EQ(server_->Sqlite3("SELECT count(*) FROM ROL WHERE ROL_DESCR = 'Lost answer and proof';"),
            "1");
  EXPECT_NO_THROW(ReadResources(*session));
}

// The answer to the very first authentication step is lost: the client
// starts the exchange afresh on a new connection and logs on.
TEST_P(RecoverableSealedLinkTest, AClientWhoseFirstProofWasLostLogsOnOverANewConnection) {
  RegisterAnswerLosingCommunicator();
  AnswerLosingCommunicator::Armed() = false;
  AnswerLosingCommunicator::ProofArmed() = true;
  std::unique_ptr<database::TQ3Database> session;
  const std::string error = ErrorOf([&] {
    session = LogOnSession("SNPT" + server_->Group().substr(4), "Administrator", kAdminPassword);
  });
  EXPECT_FALSE(AnswerLosingCommunicator::ProofArmed().exchange(false));
  ASSERT_EQ(error, test_support::kNoError);
  EXPECT_NO_THROW(ReadResources(*session));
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

INSTANTIATE_TEST_SUITE_P(Tcp, RecoverableSealedLinkTest, ::testing::Values(Transport::SealedTcp),
                         TransportName);
INSTANTIATE_TEST_SUITE_P(Tcp, RawLinkStepsTest, ::testing::Values(Transport::SealedTcp),
                         TransportName);
INSTANTIATE_TEST_SUITE_P(Transports, SealedLinkTest,
                         ::testing::Values(Transport::SealedInProcess, Transport::SealedTcp),
                         TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
