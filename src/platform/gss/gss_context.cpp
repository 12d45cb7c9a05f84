/*
 * Runs either side of a Negotiate or Kerberos logon over GSS-API and protects messages afterwards.
 * The factories build an initiator or an acceptor, whose constructor picks the mechanism and
 * acquires the credential; the caller then feeds peer tokens to Step until a result is complete.
 * Both sides share ContextBase, whose Finish turns a library result into a token to send and
 * records success or failure in complete_ and failed_. Those two gate later steps and Wrap, Unwrap
 * and MaxWrappable. Library failures pass through StatusOf, which picks a Windows status. Without
 * KOV_HAVE_GSSAPI the same entry points offer no package and raise.
 */
#include "platform/gss/gss_context.h"

#include "platform/gss/negotiation_status.h"

#if defined(KOV_HAVE_GSSAPI)

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>
#include <gssapi/gssapi_krb5.h>
#include <krb5/krb5.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace kov::platform::gss {

namespace {

// SPNEGO, the mechanism behind the "Negotiate" package.
gss_OID_desc kSpnegoOid = {6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};

// Compares without regard to case, so "negotiate" works too. For SPNEGO it returns the address of
// kSpnegoOid itself; StatusOf and PackageCapabilities recognise the mechanism by comparing that
// pointer, so a copy of the OID would not be taken for it.
gss_OID MechanismOf(const std::string& package) {
  const auto same = [&package](const char* name) { return ::strcasecmp(package.c_str(), name) == 0; };
  if (same("Negotiate")) return &kSpnegoOid;
  if (same("Kerberos")) return const_cast<gss_OID>(gss_mech_krb5);
  return GSS_C_NO_OID;
}

// The library's text of one kind of status, its lines joined.
std::string DisplayStatus(OM_uint32 status, int type, gss_OID mech) {
  // The library hands out one line per call and keeps its place in context, which is 0 again after
  // the last line. Two lines come back as "first; second". If a call fails, the lines gathered so
  // far are returned, possibly none.
  std::string text;
  OM_uint32 context = 0;
  do {
    OM_uint32 minor = 0;
    gss_buffer_desc line = GSS_C_EMPTY_BUFFER;
    if (GSS_ERROR(gss_display_status(&minor, status, type, mech, &context, &line))) break;
    if (!text.empty()) text += "; ";
    text.append(static_cast<const char*>(line.value), line.length);
    gss_release_buffer(&minor, &line);
  } while (context != 0);
  return text;
}

// SPNEGO hands on the Kerberos mechanism's failure under a number of the
// process's own making, which only its text explains; these are the
// Kerberos library's texts of the causes the statuses below name.
uint32_t StatusOfKerberosText(const std::string& text) {
  const auto has = [&text](const char* words) { return text.find(words) != std::string::npos; };
  // The same words serve both sides of a ticket request: a text starting with "Client" means the
  // caller's own principal is unknown, otherwise it is the service's.
  if (has("not found in Kerberos database"))
    return text.rfind("Client", 0) == 0 ? kSecELogonDenied : kSecETargetUnknown;
  if (has("Clock skew too great")) return kSecETimeSkew;
  if (has("Cannot contact any KDC") || has("Cannot find KDC")) return kSecENoAuthenticatingAuthority;
  if (has("No credentials cache found") || has("Credential cache is empty") ||
      has("Matching credential not found"))
    return kSecENoCredentials;
  if (has("Key table entry not found") || has("Wrong principal in request"))
    return kSecEWrongPrincipal;
  // No known text: StatusOf takes 0 as a sign to go on with the numeric codes.
  return 0;
}

// The Windows security status nearest to a GSS-API failure: the mechanism's
// own code says more than the general one where they name the same cause.
// An acceptor handed a token of no mechanism it has keys for was handed a
// bad token.
uint32_t StatusOf(OM_uint32 major, OM_uint32 minor, gss_OID mech, bool accepting) {
  // Must come before the general mapping, which would turn these two into kSecENoCredentials and
  // kSecESecPkgNotFound and so blame the server's set-up for the client's token.
  if (accepting) {
    const OM_uint32 routine = GSS_ROUTINE_ERROR(major);
    if (routine == GSS_S_NO_CRED || routine == GSS_S_BAD_MECH) return kSecEInvalidToken;
  }
  // Only SPNEGO needs the detour over the text. An unmatched text gives 0, which fails the inner
  // condition and falls through to the switch below.
  if (minor != 0 && mech == &kSpnegoOid)
    if (const uint32_t status = StatusOfKerberosText(DisplayStatus(minor, GSS_C_MECH_CODE, mech)))
      return status;
  // Kerberos codes are negative numbers carried in an unsigned minor status; the cast brings back
  // the sign so that they match the library's constants.
  switch (static_cast<krb5_error_code>(minor)) {
    case KRB5KRB_AP_ERR_SKEW:
      return kSecETimeSkew;
    case KRB5KDC_ERR_S_PRINCIPAL_UNKNOWN:
      return kSecETargetUnknown;
    case KRB5KDC_ERR_C_PRINCIPAL_UNKNOWN:
      return kSecELogonDenied;
    case KRB5_KDC_UNREACH:
    case KRB5_REALM_UNKNOWN:
      return kSecENoAuthenticatingAuthority;
    case KRB5_FCC_NOFILE:
    case KRB5_CC_NOTFOUND:
      return kSecENoCredentials;
    case KRB5KRB_AP_WRONG_PRINC:
    case KRB5_KT_NOTFOUND:
    case KRB5_KT_KVNONOTFOUND:
      return kSecEWrongPrincipal;
    case KRB5KRB_AP_ERR_MODIFIED:
    case KRB5KRB_AP_ERR_BAD_INTEGRITY:
      return kSecEInvalidToken;
    case KRB5KRB_AP_ERR_REPEAT:
      return kSecEOutOfSequence;
    default:
      break;
  }
  // Reached when the mechanism's code decided nothing. The macro masks out the routine error, so
  // calling errors and supplementary bits don't disturb the comparison.
  switch (GSS_ROUTINE_ERROR(major)) {
    case GSS_S_NO_CRED:
    case GSS_S_CREDENTIALS_EXPIRED:
      return kSecENoCredentials;
    case GSS_S_DEFECTIVE_TOKEN:
    case GSS_S_DEFECTIVE_CREDENTIAL:
    case GSS_S_BAD_SIG:
      return kSecEInvalidToken;
    case GSS_S_BAD_NAME:
    case GSS_S_BAD_NAMETYPE:
      return kSecETargetUnknown;
    case GSS_S_NO_CONTEXT:
      return kSecEInvalidHandle;
    case GSS_S_BAD_MECH:
      return kSecESecPkgNotFound;
    case GSS_S_UNAVAILABLE:
      return kSecEUnsupportedFunction;
    default:
      break;
  }
  // These are supplementary bits that can be set together, hence a mask test and not a case. What
  // matches nothing at all ends as kSecEInternalError.
  if (major & (GSS_S_DUPLICATE_TOKEN | GSS_S_OLD_TOKEN | GSS_S_UNSEQ_TOKEN | GSS_S_GAP_TOKEN))
    return kSecEOutOfSequence;
  return kSecEInternalError;
}

// Joins the general text and the mechanism's detail as "general: detail". The detail is left out
// when minor is 0 or the library has no text for it, so no dangling colon appears.
std::string SystemText(OM_uint32 major, OM_uint32 minor, gss_OID mech) {
  std::string text = DisplayStatus(major, GSS_C_GSS_CODE, GSS_C_NO_OID);
  if (minor != 0) {
    const std::string detail = DisplayStatus(minor, GSS_C_MECH_CODE, mech);
    if (!detail.empty()) text += ": " + detail;
  }
  return text;
}

// Raises a failed exchange step. The mechanism is needed to read minor, whose numbers mean
// something only within the mechanism that issued them.
[[noreturn]] void RaiseStep(OM_uint32 major, OM_uint32 minor, gss_OID mech,
                            bool accepting = false) {
  const uint32_t status = StatusOf(major, minor, mech, accepting);
  // The library reads such a token as a request for credentials it lacks.
  const OM_uint32 routine = GSS_ROUTINE_ERROR(major);
  // The same test as in StatusOf, so that text and status agree: such a token gets
  // kSecEInvalidToken and a plain sentence in place of the library's text about credentials.
  const bool foreign = accepting && (routine == GSS_S_NO_CRED || routine == GSS_S_BAD_MECH);
  throw EAuthenticationException(NegotiationFailureMessage(
      status, foreign ? "the token is not one of the security package's"
                      : SystemText(major, minor, mech)));
}

// For failures before any token was exchanged. It passes false for accepting even on the server
// side, so a missing key stays kSecENoCredentials and is not reported as a bad token.
[[noreturn]] void RaiseCredential(OM_uint32 major, OM_uint32 minor, gss_OID mech) {
  throw EAuthenticationException("Failure to Acquire Credential Handle: " +
                                 SystemText(major, minor, mech) + " " +
                                 StatusHex(StatusOf(major, minor, mech, false)));
}

// Called in the initialiser lists of both contexts, so an unknown package raises before any
// library handle exists, and mech_ is never GSS_C_NO_OID.
gss_OID RequireMechanism(const std::string& package) {
  const gss_OID mech = MechanismOf(package);
  if (mech == GSS_C_NO_OID)
    throw EAuthenticationException("Failure to Acquire Credential Handle: the security package \"" +
                                   package + "\" is not offered " + StatusHex(kSecESecPkgNotFound));
  return mech;
}

// A key table that is not there is named as such (the library's own failure
// for it says only that there are no credentials).
void RequireReadableKeytab(const std::string& keytab) {
  std::string path = keytab;
  // "FILE:/etc/a.keytab" is checked as "/etc/a.keytab". "MEMORY:a" names another kind of table and
  // is left to the library. "/srv/a:b" holds a colon but starts with a slash, so it is checked as
  // a path.
  if (path.rfind("FILE:", 0) == 0) path.erase(0, 5);
  else if (path.find(':') != std::string::npos && path.front() != '/') return;  // not a file
  if (::access(path.c_str(), R_OK) != 0)
    throw EAuthenticationException("Failure to Acquire Credential Handle: the key table " + path +
                                   " cannot be read: " + std::strerror(errno) + " " +
                                   StatusHex(kSecENoCredentials));
}

// Bits without a branch here are dropped silently. kDefaultContextRequirements, 0x1003A, is
// 0x10000 + 0x20 + 0x10 + 0x8 + 0x2: integrity, confidentiality, sequence detection and mutual
// authentication are asked for, while kIscReqUseSessionKey (0x20) has no effect.
OM_uint32 GssFlagsOf(uint32_t requirements) {
  OM_uint32 flags = 0;
  if (requirements & kIscReqDelegate) flags |= GSS_C_DELEG_FLAG;
  if (requirements & kIscReqMutualAuth) flags |= GSS_C_MUTUAL_FLAG;
  if (requirements & kIscReqReplayDetect) flags |= GSS_C_REPLAY_FLAG;
  if (requirements & kIscReqSequenceDetect) flags |= GSS_C_SEQUENCE_FLAG;
  if (requirements & kIscReqConfidentiality) flags |= GSS_C_CONF_FLAG;
  if (requirements & kIscReqIntegrity) flags |= GSS_C_INTEG_FLAG;
  return flags;
}

// The reverse of GssFlagsOf, used for what the context came up with. Keep the two in step: a flag
// added to one only would be requested but not shown by Attributes, or the other way round.
uint32_t RequirementsOf(OM_uint32 flags) {
  uint32_t bits = 0;
  if (flags & GSS_C_DELEG_FLAG) bits |= kIscReqDelegate;
  if (flags & GSS_C_MUTUAL_FLAG) bits |= kIscReqMutualAuth;
  if (flags & GSS_C_REPLAY_FLAG) bits |= kIscReqReplayDetect;
  if (flags & GSS_C_SEQUENCE_FLAG) bits |= kIscReqSequenceDetect;
  if (flags & GSS_C_CONF_FLAG) bits |= kIscReqConfidentiality;
  if (flags & GSS_C_INTEG_FLAG) bits |= kIscReqIntegrity;
  return bits;
}

// Owners of the library's handles.
struct Name {
  gss_name_t value = GSS_C_NO_NAME;
  Name() = default;
  Name(const Name&) = delete;
  Name& operator=(const Name&) = delete;
  // Frees the name on every way out of a scope, exceptions included. Copying is deleted because
  // two owners would release the same handle twice.
  ~Name() {
    OM_uint32 minor = 0;
    if (value != GSS_C_NO_NAME) gss_release_name(&minor, &value);
  }
};

struct Buffer {
  gss_buffer_desc value = GSS_C_EMPTY_BUFFER;
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() {
    OM_uint32 minor = 0;
    if (value.value != nullptr) gss_release_buffer(&minor, &value);
  }
  // Goes by the length, as a GSS-API buffer need not end in a zero byte.
  std::string Text() const { return std::string(static_cast<const char*>(value.value), value.length); }
  Token Bytes() const {
    const auto* p = static_cast<const uint8_t*>(value.value);
    return Token(p, p + value.length);
  }
};

// A principal name in the Kerberos form ("service/host@REALM"); raises
// with the target-unknown status when the library cannot read it.
void ImportPrincipal(const std::string& text, Name& name) {
  // The descriptor only borrows the bytes of text; the const_cast is there because the C structure
  // has no const pointer.
  gss_buffer_desc buffer{text.size(), const_cast<char*>(text.data())};
  OM_uint32 minor = 0;
  const OM_uint32 major =
      gss_import_name(&minor, &buffer, const_cast<gss_OID>(GSS_KRB5_NT_PRINCIPAL_NAME), &name.value);
  if (GSS_ERROR(major)) RaiseStep(major, minor, const_cast<gss_OID>(gss_mech_krb5));
}

void CheckInputSize(const Token& input) {
  // A token of exactly 65536 bytes passes, one of 65537 is refused before the library parses it.
  if (input.size() > kMaxTokenSize)
    throw EAuthenticationException(NegotiationFailureMessage(
        kSecEInvalidToken, "the token of " + std::to_string(input.size()) +
                               " bytes is longer than " + std::to_string(kMaxTokenSize)));
}

// Holds the library handles and the state of one exchange. Derived classes make the library call
// of a step and hand its result to Finish; they set failed_ themselves when a check of their own
// fails afterwards.
class ContextBase : public GssContext {
 public:
  // Also runs when a derived constructor raises, as the base is complete by then, so a credential
  // already acquired is not leaked.
  ~ContextBase() override {
    OM_uint32 minor = 0;
    if (context_ != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &context_, GSS_C_NO_BUFFER);
    if (credential_ != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &credential_);
  }
  bool Complete() const override { return complete_; }
  uint32_t Attributes() const override { return RequirementsOf(flags_); }
  // The initiator keeps these empty answers; the acceptor overrides all three names.
  std::string PeerName() const override { return {}; }
  std::string PeerLocalName() const override { return {}; }
  std::string OwnName() const override { return {}; }

  // Signs the data, and encrypts it too when seal is set. The library's answer in conf decides
  // whether sealing really took place; if it didn't, the output is dropped with its Buffer.
  Token Wrap(const Token& data, bool seal) override {
    RequireEstablished();
    gss_buffer_desc in{data.size(), const_cast<uint8_t*>(data.data())};
    Buffer out;
    OM_uint32 minor = 0;
    int conf = 0;
    const OM_uint32 major =
        gss_wrap(&minor, context_, seal ? 1 : 0, GSS_C_QOP_DEFAULT, &in, &conf, &out.value);
    if (GSS_ERROR(major))
      throw EAuthenticationException(SystemText(major, minor, mech_) + " " +
                                     StatusHex(StatusOf(major, minor, mech_, false)));
    // A message asked to be sealed never goes out readable.
    if (seal && conf == 0)
      throw EAuthenticationException(
          "The security context was set up without confidentiality and cannot seal messages " +
          StatusHex(kSecEUnsupportedFunction));
    return out.Bytes();
  }

  // Verifies and, if needed, decrypts a message. `sealed` is written only on success, so after an
  // exception it still has the caller's earlier value.
  Token Unwrap(const Token& data, bool& sealed) override {
    RequireEstablished();
    gss_buffer_desc in{data.size(), const_cast<uint8_t*>(data.data())};
    Buffer out;
    OM_uint32 minor = 0;
    int conf = 0;
    gss_qop_t qop = 0;
    const OM_uint32 major = gss_unwrap(&minor, context_, &in, &out.value, &conf, &qop);
    if (GSS_ERROR(major)) {
      const OM_uint32 routine = GSS_ROUTINE_ERROR(major);
      // Both general and Kerberos codes can report a broken signature. StatusOf files these codes
      // under kSecEInvalidToken, so they are picked out first to get kSecEMessageAltered and the
      // matching prefix.
      const bool altered = routine == GSS_S_BAD_SIG || routine == GSS_S_DEFECTIVE_TOKEN ||
                           static_cast<krb5_error_code>(minor) == KRB5KRB_AP_ERR_BAD_INTEGRITY ||
                           static_cast<krb5_error_code>(minor) == KRB5KRB_AP_ERR_MODIFIED;
      const uint32_t status = altered ? kSecEMessageAltered : StatusOf(major, minor, mech_, false);
      throw EAuthenticationException(std::string(altered ? "MESSAGE ALTERED: " : "") +
                                     SystemText(major, minor, mech_) + " " + StatusHex(status));
    }
    // The library reports a replayed, late or reordered message beside an
    // intact one; it is refused all the same.
    if (major & (GSS_S_DUPLICATE_TOKEN | GSS_S_OLD_TOKEN | GSS_S_UNSEQ_TOKEN | GSS_S_GAP_TOKEN)) {
      // Several bits may be set at once: a duplicate is named first, then a gap, and the old and
      // unsequenced cases share the last wording.
      const char* what = (major & GSS_S_DUPLICATE_TOKEN) ? "was received before"
                         : (major & GSS_S_GAP_TOKEN)     ? "follows a message that never came"
                                                         : "came out of order";
      throw EAuthenticationException(std::string("The protected message ") + what + " " +
                                     StatusHex(kSecEOutOfSequence));
    }
    sealed = conf != 0;
    return out.Bytes();
  }

  size_t MaxWrappable(size_t maxToken, bool seal) const override {
    RequireEstablished();
    OM_uint32 minor = 0;
    OM_uint32 most = 0;
    // The library takes a 32-bit limit. Without the cap a maxToken of 0x100000000 would be cut to
    // 0; with it the limit becomes 0xFFFFFFFF.
    const auto limit = static_cast<OM_uint32>(std::min<size_t>(maxToken, UINT32_MAX));
    const OM_uint32 major =
        gss_wrap_size_limit(&minor, context_, seal ? 1 : 0, GSS_C_QOP_DEFAULT, limit, &most);
    if (GSS_ERROR(major))
      throw EAuthenticationException(SystemText(major, minor, mech_) + " " +
                                     StatusHex(StatusOf(major, minor, mech_, false)));
    return most;
  }

  Token SessionKey() const override {
    // Asking too early is no error here, unlike in Wrap: the answer is an empty key.
    if (!complete_ || failed_) return {};
    OM_uint32 minor = 0;
    gss_buffer_set_t set = GSS_C_NO_BUFFER_SET;
    const OM_uint32 major = gss_inquire_sec_context_by_oid(
        &minor, context_, const_cast<gss_OID>(GSS_C_INQ_SSPI_SESSION_KEY), &set);
    Token key;
    // A library failure or an empty set also yields an empty key. The bytes of the first element
    // are copied before the set is released below.
    if (!GSS_ERROR(major) && set != GSS_C_NO_BUFFER_SET && set->count > 0) {
      const auto* p = static_cast<const uint8_t*>(set->elements[0].value);
      key.assign(p, p + set->elements[0].length);
    }
    if (set != GSS_C_NO_BUFFER_SET) gss_release_buffer_set(&minor, &set);
    return key;
  }

 protected:
  ContextBase(gss_OID mech, bool accepting) : mech_(mech), accepting_(accepting) {}
  // A step that raised leaves the context unusable: a later step is refused
  // rather than run on a half-made context.
  void RequireUsable() {
    // Tested before complete_, because a check made after Finish can leave both set, and the
    // failure is what the caller should hear of.
    if (failed_)
      throw EAuthenticationException(
          NegotiationFailureMessage(kSecEInvalidHandle, "the exchange already failed"));
    if (complete_)
      throw EAuthenticationException(
          NegotiationFailureMessage(kSecEInvalidHandle, "the exchange is already complete"));
  }
  // Messages are protected only by a context that came up whole.
  void RequireEstablished() const {
    // Needs both flags: complete_ alone would let through a context that the library finished but
    // a later check refused.
    if (!complete_ || failed_ || context_ == GSS_C_NO_CONTEXT)
      throw EAuthenticationException(NegotiationFailureMessage(
          kSecEInvalidHandle, "the authentication exchange is not complete"));
  }
  // Common end of each step for both sides. On a library error failed_ is set before raising, and
  // whatever is in output is not passed on. Otherwise the token is copied out, since the Buffer
  // frees its memory when the caller's step ends.
  StepResult Finish(OM_uint32 major, OM_uint32 minor, Buffer& output) {
    if (GSS_ERROR(major)) {
      failed_ = true;
      RaiseStep(major, minor, mech_, accepting_);
    }
    StepResult result;
    result.output = output.Bytes();
    // Such a token would be refused by a peer running this same code, whose CheckInputSize has the
    // same limit, so the exchange ends here.
    if (result.output.size() > kMaxTokenSize) {
      failed_ = true;
      throw EAuthenticationException(NegotiationFailureMessage(
          kSecEInternalError, "the package made a token longer than " + std::to_string(kMaxTokenSize)));
    }
    // The library is done once it no longer asks for another token. The output may still hold a
    // last token, which has to reach the peer even though the result is complete.
    complete_ = !(major & GSS_S_CONTINUE_NEEDED);
    result.complete = complete_;
    return result;
  }

  gss_OID mech_;
  // Lets Finish read a failure from the server's point of view.
  bool accepting_;
  gss_cred_id_t credential_ = GSS_C_NO_CREDENTIAL;
  gss_ctx_id_t context_ = GSS_C_NO_CONTEXT;
  // Rewritten by each library step; what it holds counts as the final outcome once the exchange is
  // complete.
  OM_uint32 flags_ = 0;
  bool complete_ = false;
  bool failed_ = false;
};

// The client side. Its credential and target name are fixed in the constructor, and each step
// passes them to the library again together with the same wanted flags.
class InitiatorContext final : public ContextBase {
 public:
  InitiatorContext(const std::string& package, const std::string& target, uint32_t requirements)
      : ContextBase(RequireMechanism(package), false), wanted_(GssFlagsOf(requirements)) {
    // The name is read first, so a malformed target is reported before credentials are looked for.
    ImportPrincipal(target, target_);
    gss_OID_set_desc mechs{1, mech_};
    OM_uint32 minor = 0;
    const OM_uint32 major = gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &mechs,
                                             GSS_C_INITIATE, &credential_, nullptr, nullptr);
    if (GSS_ERROR(major)) RaiseCredential(major, minor, mech_);
  }

  StepResult Step(const Token& input) override {
    RequireUsable();
    CheckInputSize(input);
    gss_buffer_desc in{input.size(), const_cast<uint8_t*>(input.data())};
    Buffer output;
    OM_uint32 minor = 0;
    // Creates context_ on the first call and continues it on later ones. The first step has no
    // peer token, so the library is given no buffer and the caller's input is ignored.
    const OM_uint32 major = gss_init_sec_context(
        &minor, credential_, &context_, target_.value, mech_, wanted_, GSS_C_INDEFINITE,
        GSS_C_NO_CHANNEL_BINDINGS, first_ ? GSS_C_NO_BUFFER : &in, nullptr, &output.value, &flags_,
        nullptr);
    first_ = false;
    StepResult result = Finish(major, minor, output);
    // A server that was asked to prove itself and did not is not the one
    // the ticket was for.
    if (result.complete && (wanted_ & GSS_C_MUTUAL_FLAG) && !(flags_ & GSS_C_MUTUAL_FLAG)) {
      failed_ = true;
      throw EAuthenticationException(NegotiationFailureMessage(
          kSecEWrongPrincipal, "the server did not prove its identity"));
    }
    return result;
  }

 private:
  Name target_;
  // What was asked for, kept apart from flags_, which tells what was granted; the mutual
  // authentication check compares the two.
  OM_uint32 wanted_;
  bool first_ = true;
};

// The server side. It acquires its keys in the constructor and learns the names of the client and
// of itself when the last step succeeds.
class AcceptorContext final : public ContextBase {
 public:
  AcceptorContext(const std::string& package, const std::string& principal,
                  const std::string& keytab)
      : ContextBase(RequireMechanism(package), true) {
    Name self;
    // With no principal the name stays GSS_C_NO_NAME, which lets the library accept with any key
    // in the table.
    if (!principal.empty()) ImportPrincipal(principal, self);
    gss_OID_set_desc mechs{1, mech_};
    OM_uint32 minor = 0;
    OM_uint32 major;
    if (keytab.empty()) {
      major = gss_acquire_cred(&minor, self.value, GSS_C_INDEFINITE, &mechs, GSS_C_ACCEPT,
                               &credential_, nullptr, nullptr);
    } else {
      RequireReadableKeytab(keytab);
      // The key table of this server alone, not the process-wide default.
      gss_key_value_element_desc element{"keytab", keytab.c_str()};
      gss_key_value_set_desc store{1, &element};
      major = gss_acquire_cred_from(&minor, self.value, GSS_C_INDEFINITE, &mechs, GSS_C_ACCEPT,
                                    &store, &credential_, nullptr, nullptr);
    }
    if (GSS_ERROR(major)) RaiseCredential(major, minor, mech_);
  }

  StepResult Step(const Token& input) override {
    RequireUsable();
    CheckInputSize(input);
    // The client speaks first; an empty token proves nothing.
    if (input.empty()) {
      failed_ = true;
      throw EAuthenticationException(
          NegotiationFailureMessage(kSecEInvalidToken, "the client sent no token"));
    }
    gss_buffer_desc in{input.size(), const_cast<uint8_t*>(input.data())};
    Buffer output;
    OM_uint32 minor = 0;
    Name source;
    // The client's name arrives in source, whose owner frees it at the end of the step, so the
    // names wanted later are copied into strings below.
    const OM_uint32 major =
        gss_accept_sec_context(&minor, &context_, credential_, &in, GSS_C_NO_CHANNEL_BINDINGS,
                               &source.value, nullptr, &output.value, &flags_, nullptr, nullptr);
    StepResult result = Finish(major, minor, output);
    if (result.complete) {
      Buffer shown;
      if (!GSS_ERROR(gss_display_name(&minor, source.value, &shown.value, nullptr)))
        peer_ = shown.Text();
      // A client that no rule maps to an account is still accepted; the local name just stays
      // empty.
      Buffer local;
      if (!GSS_ERROR(gss_localname(&minor, source.value, GSS_C_NO_OID, &local.value)))
        localName_ = local.Text();
      // A key table may hold keys of other services: which one the ticket
      // was for is kept for the caller to check.
      Name self;
      // A failure to read the own name doesn't end the exchange either: OwnName is then empty,
      // which a caller comparing it has to expect.
      Buffer own;
      if (!GSS_ERROR(gss_inquire_context(&minor, context_, nullptr, &self.value, nullptr, nullptr,
                                         nullptr, nullptr, nullptr)) &&
          !GSS_ERROR(gss_display_name(&minor, self.value, &own.value, nullptr)))
        ownName_ = own.Text();
      // The client's name, in contrast, is required: a logon that can't say who logged on is
      // refused. As complete_ is already true, failed_ is what blocks further use.
      if (peer_.empty()) {
        failed_ = true;
        throw EAuthenticationException(
            NegotiationFailureMessage(kSecEInternalError, "the client's name could not be read"));
      }
    }
    return result;
  }

  std::string PeerName() const override { return peer_; }
  std::string PeerLocalName() const override { return localName_; }
  std::string OwnName() const override { return ownName_; }

 private:
  // Filled in by the completing step, empty until then.
  std::string peer_, localName_, ownName_;
};

}  // namespace

bool Available() { return true; }

uint32_t PackageCapabilities(const std::string& package) {
  const gss_OID mech = MechanismOf(package);
  if (mech == GSS_C_NO_OID) return 0;
  // Integrity, privacy, connection-oriented, GSS-compatible, mutual
  // authentication and delegation; SPNEGO also negotiates its mechanism.
  uint32_t bits = 0x1 | 0x2 | 0x10 | 0x1000 | 0x10000 | 0x20000;
  if (mech == &kSpnegoOid) bits |= 0x800;
  return bits;
}

// The credential is acquired during this call, so a missing ticket cache can raise here, before
// the first Step.
std::unique_ptr<GssContext> GssContext::Initiator(const std::string& package,
                                                  const std::string& target,
                                                  uint32_t requirements) {
  return std::make_unique<InitiatorContext>(package, target, requirements);
}

// An unreadable key table given by the caller also raises here and not at the first client's
// token.
std::unique_ptr<GssContext> GssContext::Acceptor(const std::string& package,
                                                 const std::string& principal,
                                                 const std::string& keytab) {
  return std::make_unique<AcceptorContext>(package, principal, keytab);
}

}  // namespace kov::platform::gss

#else  // no GSS-API library in this build

namespace kov::platform::gss {

namespace {
// Marked noreturn so that the factories below need no return value.
[[noreturn]] void RaiseAbsent() {
  throw EAuthenticationException(NegotiationFailureMessage(
      kSecEUnsupportedFunction, "this build has no GSS-API library for Negotiate logons"));
}
}  // namespace

bool Available() { return false; }

// The same answer the full build gives for an unknown package, so callers need no special case.
uint32_t PackageCapabilities(const std::string&) { return 0; }

std::unique_ptr<GssContext> GssContext::Initiator(const std::string&, const std::string&, uint32_t) {
  RaiseAbsent();
}

std::unique_ptr<GssContext> GssContext::Acceptor(const std::string&, const std::string&,
                                                 const std::string&) {
  RaiseAbsent();
}

}  // namespace kov::platform::gss

#endif
