// The communicator's transport authentication with an authenticator that
// stands in for the security package: when the kind-12 exchange runs, what
// its messages carry, its bound of four steps, the answer to a server's
// demand for authentication, and authenticating again after a while.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "appclient/communicator.h"
#include "core/stream/value_encoding.h"
#include "protocol/auth_token.h"
#include "protocol/protocol_errors.h"

using namespace kov::appclient;
using namespace kov::protocol;

namespace {

// Completes after `steps` tokens from the server (never when negative);
// each of its tokens is one byte, the step's number.
class ScriptedAuthenticator : public TBaseAuthenticator {
 public:
  // With `steps` 1 the exchange takes two client tokens: the first Negotiate leaves `taken_` at 1,
  // and the second, fed by the server's token, completes. In general `steps` + 1 tokens go out.
  explicit ScriptedAuthenticator(int steps)
      : TBaseAuthenticator(TAuthenticationMode::AMClient, "KovaniServer/fake"), steps_(steps) {}
  bool AuthenticationComplete() const override { return complete_; }
  bool Happy() const override { return complete_; }
  std::string whoIsIt() const override { return {}; }
  std::string whoIsItSimple() const override { return {}; }
  std::string CapabilitiesString() const override { return {}; }
  const std::string& Package() const override { return package_; }
  void Negotiate(kov::platform::TStream& input, kov::platform::TStream& output) override {
    // The client opens the exchange, so there is no server token to read on the first call.
    // Reading one there would fail before anything was sent.
    if (taken_ > 0) ReadAuthToken(input);
    WriteAuthToken({static_cast<uint8_t>(taken_)}, output);
    // Compared before `taken_` is raised, so `taken_` still equals the number of server tokens
    // read so far. A negative `steps_` keeps this false however long the exchange runs.
    complete_ = steps_ >= 0 && taken_ >= steps_;
    ++taken_;
  }
  std::unique_ptr<kov::containers::TMemoryStream> EncryptStream(kov::platform::TStream&) override {
    throw kov::Exception("not offered");
  }
  std::unique_ptr<kov::containers::TMemoryStream> DecryptStream(kov::platform::TStream&) override {
    throw kov::Exception("not offered");
  }
  std::unique_ptr<kov::containers::TMemoryStream> SignStream(kov::platform::TStream&) override {
    throw kov::Exception("not offered");
  }
  using TBaseAuthenticator::UnwrapCmndStream;
  using TBaseAuthenticator::WrapCmndStream;
  void WrapCmndStream(TCommandStream&, TCommandStream&) override {
    throw kov::Exception("not offered");
  }
  void UnwrapCmndStream(TCommandStream&, TCommandStream&) override {
    throw kov::Exception("not offered");
  }

 private:
  int steps_;
  int taken_ = 0;
  bool complete_ = false;
  std::string package_ = "Negotiate";
};

// A server that answers kind 12 with a token of its own and demands
// authentication `demands` times before it serves other messages; it keeps
// every message's header.
class LinkCommunicator : public TCommunicator {
 public:
  // The settings are in place before the first call, because the tests expect the decision to
  // authenticate to be taken when a message is sent.
  explicit LinkCommunicator(int steps, bool communicationAuth, int32_t reAuthEvery = 60000)
      : steps_(steps) {
    CommunicatorSettings s;
    s.communicationAuth = communicationAuth;
    s.communicationReAuthEvery = reAuthEvery;
    SetSettings(s);
  }
  int demands = 0;
  // Counts authenticators created, so one exchange adds one here however many kind-12 messages it
  // takes.
  int exchanges = 0;
  std::vector<TCommandMessage> sent;

  std::unique_ptr<TBaseAuthenticator> CreateAuthenticator(const std::string&) override {
    ++exchanges;
    return std::make_unique<ScriptedAuthenticator>(steps_);
  }
  void InternalSendReceiveData(TCommandStream& send, TCommandStream& receive) override {
    // The length has to be filled in before the header is copied, since the tests check the Length
    // of the recorded headers.
    send.FillInLength();
    sent.push_back(send.Header());
    receive.Clear();
    // Tested before `demands`, so the exchange's own messages are never refused and do not use up
    // a demand.
    if (send.CommandType() == ctAuthenticate) {
      receive.SetCommandType(ctAuthenticate);
      WriteAuthToken({0x5A}, receive);
    } else if (demands > 0) {
      // Each refused call uses up one demand. With `demands` at 1 the first call is refused and
      // its repetition is served.
      --demands;
      receive.SetCommandType(ctNeedAuthenicationException);
    } else {
      receive.SetCommandType(ctReturnedResult);
      // The command id is echoed as the result, which lets a test tell which call was answered.
      kov::core::writeIntToStream(send.CommandID(), receive);
    }
    // Leaves the reply positioned at its first parameter, where Call's ReadIntFromStream expects
    // the result.
    receive.MoveToParameterStreamStart();
  }

 private:
  int steps_;
};

// Sends a call with the command id and answers what the server returned.
int32_t Call(TCommunicator& comm, int32_t command) {
  TCommandStream message(64);
  message.SetCommandType(ctObjectCommand);
  message.SetObjectAddress(7);
  message.SetCommandID(command);
  // The parameter differs from the command id, so a reply that merely returned the parameter would
  // not pass: command 3 sends 30 and must give 3.
  kov::core::writeIntToStream(command * 10, message);
  TCommandStream reply(64);
  comm.SendReceiveData(message, reply);
  return kov::core::ReadIntFromStream(reply);
}

std::vector<int32_t> KindsOf(const std::vector<TCommandMessage>& sent) {
  std::vector<int32_t> kinds;
  for (const TCommandMessage& m : sent) kinds.push_back(m.CommandType);
  return kinds;
}

TEST(LinkAuthentication, TheExchangeRunsBeforeTheFirstMessageOnlyWhenAskedFor) {
  struct Case {
    const char* what;
    bool communicationAuth;
    int demands;
    // Each exchange shows as two ctAuthenticate entries because the cases run with one server
    // token to wait for.
    std::vector<int32_t> kinds;
  } cases[] = {
      {"off, never asked", false, 0, {ctObjectCommand, ctObjectCommand}},
      {"on", true, 0, {ctAuthenticate, ctAuthenticate, ctObjectCommand, ctObjectCommand}},
      // The refused message goes again, unchanged, after the exchange.
      {"off, the server asks", false, 1,
       {ctObjectCommand, ctAuthenticate, ctAuthenticate, ctObjectCommand, ctObjectCommand}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinkCommunicator comm(1, c.communicationAuth);
    comm.demands = c.demands;
    EXPECT_EQ(Call(comm, 3), 3);
    // The second call shows that a completed exchange is kept: no further ctAuthenticate appears
    // between the two calls in any case.
    EXPECT_EQ(Call(comm, 4), 4);
    EXPECT_EQ(KindsOf(comm.sent), c.kinds);
    for (const TCommandMessage& m : comm.sent) {
      if (m.CommandType != ctObjectCommand) continue;
      EXPECT_EQ(m.ObjectAddress, 7);
      EXPECT_EQ(m.Length, 28);
    }
  }
}

TEST(LinkAuthentication, StepsCarryTheirNumberAndAFifthStepIsNeverSent) {
  // This authenticator never completes, so only the communicator's own bound can end the exchange.
  LinkCommunicator endless(-1, true);
  try {
    Call(endless, 3);
    ADD_FAILURE() << "the message went out unauthenticated";
  } catch (const kov::EAuthenticationException& e) {
    EXPECT_EQ(e.Message(), "Authentication took too many steps");
  }
  // Fatal on a mismatch, because the loop below indexes four entries. It also shows that the call
  // itself never reached the server.
  ASSERT_EQ(endless.sent.size(), 4u);
  for (int32_t step = 0; step < 4; ++step) {
    EXPECT_EQ(endless.sent[static_cast<size_t>(step)].CommandType, ctAuthenticate);
    EXPECT_EQ(endless.sent[static_cast<size_t>(step)].ObjectAddress, 0);
    // The step number travels in the CommandID and counts from zero, so the four messages carry 0
    // to 3.
    EXPECT_EQ(endless.sent[static_cast<size_t>(step)].CommandID, step);
  }
  // Four steps are allowed.
  LinkCommunicator longest(3, true);
  // Completion comes on the fourth Negotiate, when `taken_` is 3. The limit is therefore
  // inclusive: the fourth token may still finish the exchange, and the call follows it.
  EXPECT_EQ(Call(longest, 3), 3);
  EXPECT_EQ(KindsOf(longest.sent), (std::vector<int32_t>{ctAuthenticate, ctAuthenticate,
                                                         ctAuthenticate, ctAuthenticate,
                                                         ctObjectCommand}));
}

TEST(LinkAuthentication, ASecondDemandRightAfterAuthenticatingIsReported) {
  LinkCommunicator comm(1, false);
  // The first demand starts the exchange; the second meets the repeated call and must end in an
  // error, not in another exchange.
  comm.demands = 2;
  try {
    Call(comm, 3);
    ADD_FAILURE() << "the call went through";
  } catch (const ECommunicationError& e) {
    EXPECT_EQ(e.Message(), "The server requires an authenticated connection");
  }
  EXPECT_EQ(comm.exchanges, 1);
}

TEST(LinkAuthentication, TheLinkAuthenticatesAgainOnlyPastTheInterval) {
  LinkCommunicator longInterval(1, true, 60000);
  Call(longInterval, 1);
  Call(longInterval, 2);
  EXPECT_EQ(longInterval.exchanges, 1);
  // The pause of 20 ms below clearly outlasts this interval, while the 60000 above is far longer
  // than the two calls take.
  LinkCommunicator shortInterval(1, true, 5);
  Call(shortInterval, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Call(shortInterval, 2);
  EXPECT_EQ(shortInterval.exchanges, 2);
}

}  // namespace
