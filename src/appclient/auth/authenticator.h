#pragma once

// The client's side of the Negotiate exchange with which a logon proves the
// identity of the account the process runs under (its Kerberos credential
// cache) to the server: `TSSPINTLMAuthenticator` on GSS-API, always in the
// client role. Failures raise EAuthenticationException
// (platform/gss/gss_context.h).

#include <memory>
#include <string>

#include "platform/gss/gss_context.h"
#include "platform/stream.h"

namespace kov::appclient {

enum class TAuthenticationMode { AMClient, AMServer };

// Not thread-safe: belongs to the one connection that holds it.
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
  virtual const std::string& Package() const = 0;
  // One step: reads the peer's token from the input (none on the first
  // step) and writes this side's token to the output, also when empty.
  // Once complete, copies the rest of the input to the output.
  virtual void Negotiate(platform::TStream& input, platform::TStream& output) = 0;

 protected:
  TAuthenticationMode fMode;
  std::string fTarget;
};

class TSSPINTLMAuthenticator : public TBaseAuthenticator {
 public:
  // Raises EAuthenticationException when the package is not offered or
  // the account has no credentials for it.
  TSSPINTLMAuthenticator(TAuthenticationMode mode, const std::string& target);
  bool AuthenticationComplete() const override { return fAuthenticationComplete; }
  bool Happy() const override { return fHappy; }
  const std::string& Package() const override { return fPackage; }
  void Negotiate(platform::TStream& input, platform::TStream& output) override;

 private:
  std::unique_ptr<platform::gss::GssContext> context_;
  std::string fPackage;
  bool fFirst = true;
  bool fAuthenticationComplete = false;
  bool fHappy = false;
};

// A client authenticator; an empty target means AuthenticationTARGET. The
// accepting role is the server's and is refused here.
std::unique_ptr<TBaseAuthenticator> TSSPINTLMAuthenticatorCreate(TAuthenticationMode mode,
                                                                 const std::string& target);

}  // namespace kov::appclient
