// The authenticator in both roles against the test realm: the exchange
// between a client and an accepting authenticator, the names and key it
// leaves, and the protection of streams and messages with the context it
// set up.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "appclient/auth/authenticator.h"
#include "containers/objlib/objlib_memory_stream.h"
#include "platform/gss/gss_context.h"
#include "support/error_of.h"
#include "support/test_kdc.h"

namespace kov::appclient {
namespace {

class AuthenticatorRoles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::gss::Available()) GTEST_SKIP() << "This build has no GSS-API library";
    std::string reason;
    kdc_ = test_support::SharedTestKdc(reason);
    if (kdc_ == nullptr) GTEST_SKIP() << "No test realm: " << reason;
    cache_ = std::make_unique<test_support::CredentialCacheScope>(kdc_->CacheOf("alice"));
    client_ = TSSPINTLMAuthenticatorCreate(TAuthenticationMode::AMClient, "");
    server_ = TSSPINTLMAuthenticatorCreate(TAuthenticationMode::AMServer, "");
    // Tokens go back and forth until both sides are done.
    containers::TMemoryStream toServer, toClient;
    for (int step = 0; step < 4 && !(client_->AuthenticationComplete() &&
                                      server_->AuthenticationComplete());
         ++step) {
      toServer.Clear();
      toClient.SetPosition(0);
      client_->Negotiate(toClient, toServer);
      toServer.SetPosition(0);
      toClient.Clear();
      server_->Negotiate(toServer, toClient);
    }
  }

  test_support::TestKdc* kdc_ = nullptr;
  std::unique_ptr<test_support::CredentialCacheScope> cache_;
  std::unique_ptr<TBaseAuthenticator> client_, server_;
};

TEST_F(AuthenticatorRoles, BothSidesEndHappyWithTheClientNamedAndOneSessionKey) {
  ASSERT_TRUE(client_->Happy());
  ASSERT_TRUE(server_->Happy());
  EXPECT_EQ(server_->whoIsIt(), "alice@KOVANI.TEST");
  EXPECT_EQ(server_->whoIsItSimple(), "alice");
  EXPECT_TRUE(server_->IsUser("alice"));
  EXPECT_FALSE(server_->IsUser("Alice"));
  EXPECT_EQ(client_->whoIsIt(), "");
  const std::string key = static_cast<TSSPINTLMAuthenticator&>(*client_).SessionKey();
  EXPECT_EQ(key.rfind("KeyLen: 32, Key: ", 0), 0u) << key;
  EXPECT_EQ(key.size(), std::string("KeyLen: 32, Key: ").size() + 64);
  EXPECT_EQ(key, static_cast<TSSPINTLMAuthenticator&>(*server_).SessionKey());
  EXPECT_EQ(client_->CapabilitiesString(),
            "SECPKG_FLAG_INTEGRITY,SECPKG_FLAG_CONNECTION,SECPKG_FLAG_NEGOTIABLE,"
            "SECPKG_FLAG_GSS_COMPATIBLE,SECPKG_FLAG_MUTUAL_AUTH,SECPKG_FLAG_DELEGATION");
}

TEST_F(AuthenticatorRoles, StreamsSealedOrSignedOpenOnTheOtherSideOnlyUnaltered) {
  const std::string text = "the cache key travels here";
  containers::TMemoryStream plain(std::vector<uint8_t>(text.begin(), text.end()));
  struct Case {
    const char* what;
    bool seal;
  } cases[] = {{"sealed", true}, {"signed", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh pair of contexts for each case.
    cache_.reset();
    SetUp();
    auto made = c.seal ? client_->EncryptStream(plain) : client_->SignStream(plain);
    const std::string wire(made->Bytes().begin(), made->Bytes().end());
    EXPECT_EQ(wire.find(text) == std::string::npos, c.seal);
    auto opened = server_->UnsignStream(*made);
    EXPECT_EQ(std::string(opened->Bytes().begin(), opened->Bytes().end()), text);
    // The same bytes again are a replay; a changed byte is an alteration.
    EXPECT_NE(test_support::ErrorOf([&] { server_->DecryptStream(*made); }).find("80090310"),
              std::string::npos);
    auto next = c.seal ? client_->EncryptStream(plain) : client_->SignStream(plain);
    next->Memory()[next->Size() - 3] ^= 0x40;
    EXPECT_NE(test_support::ErrorOf([&] { server_->DecryptStream(*next); }).find("MESSAGE ALTERED: "),
              std::string::npos);
    // The altered message never arrived: the next one follows a gap, so a
    // link whose message failed must authenticate afresh.
    auto after = c.seal ? client_->EncryptStream(plain) : client_->SignStream(plain);
    EXPECT_NE(test_support::ErrorOf([&] { server_->DecryptStream(*after); })
                  .find("follows a message that never came 80090310"),
              std::string::npos);
  }
}

TEST_F(AuthenticatorRoles, AWrappedMessageKeepsItsWholeHeader) {
  protocol::TCommandStream message(64);
  message.SetCommandType(protocol::ctObjectCommand);
  message.SetObjectAddress(9);
  message.SetCommandID(17);
  message.SetReturnID(3);
  message.SetCompressionMechanism(2);
  message.WriteString("payload");
  message.FillInLength();
  const std::vector<uint8_t> before(message.Message(), message.Message() + message.MessageSize());
  client_->WrapCmndStream(message);
  EXPECT_EQ(message.CommandType(), protocol::ctAuthWrappedMessage);
  EXPECT_EQ(message.ObjectAddress(), 0);
  EXPECT_EQ(message.CommandID(), 0);
  EXPECT_EQ(message.ReturnID(), 0);
  server_->UnwrapCmndStream(message);
  EXPECT_EQ(std::vector<uint8_t>(message.Message(), message.Message() + message.MessageSize()),
            before);
  // Signed content is not taken as a sealed message.
  protocol::TCommandStream signedOnly(64);
  signedOnly.SetCommandType(protocol::ctAuthWrappedMessage);
  containers::TMemoryStream raw(before);
  auto sig = client_->SignStream(raw);
  signedOnly.Write(sig->Memory(), sig->Size());
  EXPECT_NE(test_support::ErrorOf([&] { server_->UnwrapCmndStream(signedOnly); })
                .find("came signed but not sealed"),
            std::string::npos);
}

}  // namespace
}  // namespace kov::appclient
