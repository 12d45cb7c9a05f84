#pragma once

// The Negotiate exchange with which a process proves the identity of the
// account it runs under (its Kerberos credential cache) to the server, and
// the protection of messages once it is done: `TSSPINTLMAuthenticator` on
// GSS-API. The client role (`AMClient`) speaks first; the accepting role
// (`AMServer`) checks the client's proof with the key table of the
// process's Kerberos environment and names the peer. Failures raise
// EAuthenticationException (platform/gss/gss_context.h).

#include <memory>
#include <string>

#include "containers/objlib/objlib_memory_stream.h"
#include "platform/gss/gss_context.h"
#include "platform/stream.h"
#include "protocol/command_stream.h"

namespace kov::appclient {

enum class TAuthenticationMode { AMClient, AMServer };

// A Kerberos exchange through SPNEGO takes one round; an authentication (of
// a link or of a logon) that has not finished after this many steps never
// will.
inline constexpr int kMaxAuthenticationSteps = 4;

// Not thread-safe: belongs to the one communicator or connection that
// holds it.
class TBaseAuthenticator {
 public:
  TBaseAuthenticator(TAuthenticationMode mode, std::string target)
      : fMode(mode), fTarget(std::move(target)) {}
  virtual ~TBaseAuthenticator() = default;
  TBaseAuthenticator(const TBaseAuthenticator&) = delete;
  TBaseAuthenticator& operator=(const TBaseAuthenticator&) = delete;

  // The client role speaks first.
  bool FirstSide() const { return fMode == TAuthenticationMode::AMClient; }
  const std::string& SPNTarget() const { return fTarget; }
  virtual bool AuthenticationComplete() const = 0;
  virtual bool Happy() const = 0;
  // The authenticated peer's Kerberos name ("user@REALM") and its local
  // account name; filled only in the accepting role.
  virtual std::string whoIsIt() const = 0;
  virtual std::string whoIsItSimple() const = 0;
  // The names of the package's capabilities, joined by commas.
  virtual std::string CapabilitiesString() const = 0;
  virtual const std::string& Package() const = 0;
  // One step: reads the peer's token from the input (none on the client's
  // first step) and writes this side's token to the output, also when
  // empty. Once complete, copies the rest of the input to the output.
  virtual void Negotiate(platform::TStream& input, platform::TStream& output) = 0;
  // Whether the name is the authenticated peer's, by either name, exactly.
  bool IsUser(const std::string& userName) const;

  // The protected form of the whole stream, sealed (encrypted and signed)
  // or only signed; and the content of such a form. Unsealing raises
  // EAuthenticationException when the form was altered, replayed or came
  // out of order.
  virtual std::unique_ptr<containers::TMemoryStream> EncryptStream(platform::TStream& stream) = 0;
  virtual std::unique_ptr<containers::TMemoryStream> DecryptStream(platform::TStream& stream) = 0;
  virtual std::unique_ptr<containers::TMemoryStream> SignStream(platform::TStream& stream) = 0;
  std::unique_ptr<containers::TMemoryStream> UnsignStream(platform::TStream& stream) {
    return DecryptStream(stream);
  }

  // The wrapped message (kind 14) of a plain message and back; the
  // one-argument forms work in place. Unwrapping takes only sealed
  // content.
  virtual void WrapCmndStream(protocol::TCommandStream& plain, protocol::TCommandStream& wrapped) = 0;
  virtual void UnwrapCmndStream(protocol::TCommandStream& wrapped,
                                protocol::TCommandStream& plain) = 0;
  void WrapCmndStream(protocol::TCommandStream& message);
  void UnwrapCmndStream(protocol::TCommandStream& message);

 protected:
  TAuthenticationMode fMode;
  std::string fTarget;
};

class TSSPINTLMAuthenticator : public TBaseAuthenticator {
 public:
  // Raises EAuthenticationException when the package is not offered or
  // the account (the key table, when accepting) has no credentials for it.
  TSSPINTLMAuthenticator(TAuthenticationMode mode, const std::string& target);
  bool AuthenticationComplete() const override { return fAuthenticationComplete; }
  bool Happy() const override { return fHappy; }
  std::string whoIsIt() const override { return fWhoIsIt; }
  std::string whoIsItSimple() const override { return fWhoIsItSimple; }
  std::string CapabilitiesString() const override;
  const std::string& Package() const override { return fPackage; }
  void Negotiate(platform::TStream& input, platform::TStream& output) override;

  std::unique_ptr<containers::TMemoryStream> EncryptStream(platform::TStream& stream) override;
  std::unique_ptr<containers::TMemoryStream> DecryptStream(platform::TStream& stream) override;
  std::unique_ptr<containers::TMemoryStream> SignStream(platform::TStream& stream) override;
  using TBaseAuthenticator::UnwrapCmndStream;
  using TBaseAuthenticator::WrapCmndStream;
  void WrapCmndStream(protocol::TCommandStream& plain, protocol::TCommandStream& wrapped) override;
  void UnwrapCmndStream(protocol::TCommandStream& wrapped, protocol::TCommandStream& plain) override;

  // "KeyLen: " + the session key's length + ", Key: " + its bytes in
  // upper-case hexadecimal ("KeyLen: 0, Key: " until complete).
  std::string SessionKey() const;

 private:
  std::unique_ptr<containers::TMemoryStream> Protect(platform::TStream& stream, bool seal);
  platform::gss::GssContext& Established();

  std::unique_ptr<platform::gss::GssContext> context_;
  std::string fPackage;
  bool fFirst = true;
  bool fAuthenticationComplete = false;
  bool fHappy = false;
  std::string fWhoIsIt, fWhoIsItSimple;
};

// The capability names of the bits, in their fixed order, joined by commas.
std::string CapabilityNames(uint32_t bits);

// An authenticator in the role; in the client role an empty target means
// AuthenticationTARGET, in the accepting role any key of the key table.
std::unique_ptr<TBaseAuthenticator> TSSPINTLMAuthenticatorCreate(TAuthenticationMode mode,
                                                                 const std::string& target);

}  // namespace kov::appclient
