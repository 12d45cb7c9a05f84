#pragma once

// One security context of the Negotiate logon on GSS-API (MIT Kerberos):
// the initiating side, which proves the process's Kerberos identity (its
// credential cache) to a named service, and the accepting side, which
// checks such a proof with the service's key table and names the peer.
//
// Tokens are exchanged by the caller. Every failure raises
// EAuthenticationException with the message of the nearest status of the
// Windows security interface, the library's own text and that status in
// hexadecimal, so that both ends and their logs speak of the same failure.
//
// Builds without the GSS-API library (KOV_HAVE_GSSAPI unset) raise
// EAuthenticationException from every constructor.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/exception.h"

namespace kov {

// Every failure of an authentication exchange or its security package.
class EAuthenticationException : public Exception {
 public:
  KOV_ERROR_NAME("EAuthenticationException")
  KOV_ERROR_CATEGORY(kRefused)
  using Exception::Exception;
};

}  // namespace kov

namespace kov::platform::gss {

// Whether this build can run Negotiate logons at all.
bool Available();

// Context requirements, in the bits of the Windows security interface:
// mutual authentication, replay and sequence detection, confidentiality and
// integrity map to their GSS-API flags; the others have no counterpart.
inline constexpr uint32_t kIscReqDelegate = 0x1;
inline constexpr uint32_t kIscReqMutualAuth = 0x2;
inline constexpr uint32_t kIscReqReplayDetect = 0x4;
inline constexpr uint32_t kIscReqSequenceDetect = 0x8;
inline constexpr uint32_t kIscReqConfidentiality = 0x10;
inline constexpr uint32_t kIscReqUseSessionKey = 0x20;
inline constexpr uint32_t kIscReqIntegrity = 0x10000;
inline constexpr uint32_t kDefaultContextRequirements = 0x1003A;

// The largest token either side takes or sends (a Kerberos ticket with its
// authorisation data fits many times over).
inline constexpr size_t kMaxTokenSize = 65536;

using Token = std::vector<uint8_t>;

struct StepResult {
  // What goes to the peer; may be empty.
  Token output;
  // Nothing more is needed from the peer.
  bool complete = false;
};

class GssContext {
 public:
  // The client side for a package ("Negotiate": SPNEGO, "Kerberos": the
  // Kerberos mechanism), a service principal name ("service" or
  // "service/host", in the default realm unless "@REALM" follows) and the
  // context requirements; the process's default credential cache is used.
  static std::unique_ptr<GssContext> Initiator(const std::string& package,
                                               const std::string& target,
                                               uint32_t requirements);
  // The server side for a package, its own principal (empty: any key of the
  // table) and key table (empty: the library's default, KRB5_KTNAME).
  static std::unique_ptr<GssContext> Acceptor(const std::string& package,
                                              const std::string& principal,
                                              const std::string& keytab);
  virtual ~GssContext() = default;

  // One step: the peer's last token (empty for the initiator's first step).
  // Raises EAuthenticationException when the exchange failed, or when the
  // input is over kMaxTokenSize.
  virtual StepResult Step(const Token& input) = 0;
  virtual bool Complete() const = 0;
  // The authenticated peer as the library shows it ("user@REALM") and as a
  // local account name by the realm's mapping rules (empty when no rule
  // maps it); the accepting side only, once complete.
  virtual std::string PeerName() const = 0;
  virtual std::string PeerLocalName() const = 0;
  // The accepting side's own name that the client's ticket was for
  // ("service/host@REALM"), once complete; empty on the initiating side.
  virtual std::string OwnName() const = 0;
  // The flags the context came up with, in the bits above.
  virtual uint32_t Attributes() const = 0;

  // Protects one message once the context is complete: sealed (encrypted
  // and signed) or only signed. Raises EAuthenticationException when the
  // context cannot seal (it came up without confidentiality) or the library
  // fails.
  virtual Token Wrap(const Token& data, bool seal) = 0;
  // The data of a message the peer protected with Wrap. Raises
  // EAuthenticationException "MESSAGE ALTERED: ..." when its signature does
  // not hold, and a failure with the out-of-sequence status when it was
  // seen before, is older than the last one or some went missing in
  // between. `sealed` tells whether it was encrypted.
  virtual Token Unwrap(const Token& data, bool& sealed) = 0;
  // The longest data whose protected form (sealed, or only signed) takes
  // at most `maxToken` bytes. Asked before Wrap, so that data too long is
  // refused without spending a sequence number the peer would then miss.
  virtual size_t MaxWrappable(size_t maxToken, bool seal) const = 0;
  // The key of the context's session (empty when the mechanism does not
  // show it).
  virtual Token SessionKey() const = 0;
};

// The capability bits of the Windows security interface that this build's
// package offers (0 for a package it does not offer).
uint32_t PackageCapabilities(const std::string& package);

}  // namespace kov::platform::gss
