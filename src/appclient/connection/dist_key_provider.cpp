#include "appclient/connection/dist_key_provider.h"

#include <openssl/rand.h>

#include "appclient/ms_http_tunnel_communicator.h"
#include "appclient/socket_communicator.h"
#include "core/log/core_log.h"
#include "core/text/string_list.h"
#include "platform/encryption_error.h"
#include "protocol/commands/dist_keylink_codec.h"
#include "protocol/remote_classes.h"

namespace kov::appclient {

// ---------------------------------------------------------------- TDistKeylink

TDistKeylink::TDistKeylink(std::shared_ptr<TCommunicator> communicator)
    : TBaseCSObject(std::move(communicator)) {
  Create(protocol::kDistKeylinkClass);
}

TDistKeylink::~TDistKeylink() = default;

protocol::AlookupKeyInfo TDistKeylink::ClientTransferKey(int32_t command,
                                                         const protocol::AlookupKeyInfo& sent) {
  protocol::TCommandStream& stream = GetCommunicator().ClientCommandStream;
  InitFunctionCall(stream, command);
  protocol::TCacheKeyMessage{sent}.Write(stream);
  protocol::TCommandStream* reply = GetCommunicator().IssueCommand(stream);
  if (reply == nullptr) throw Exception("The connection is closing: no cache key");
  protocol::TCacheKeyMessage answer;
  answer.Read(*reply);
  return std::move(answer.bytes);
}

protocol::AlookupKeyInfo TDistKeylink::getKey(const protocol::AlookupKeyInfo& token) {
  core::Log("Getting Encryption Key");
  return ClientTransferKey(protocol::cmGetKey, token);
}

protocol::AlookupKeyInfo TDistKeylink::StoreKey(const protocol::AlookupKeyInfo& blob) {
  core::Log("Storing Encryption Key");
  return ClientTransferKey(protocol::cmStorekey, blob);
}

void TDistKeylink::burnkeys(const std::vector<std::string>& tokens) {
  protocol::TCommandStream& stream = GetCommunicator().ClientCommandStream;
  InitFunctionCall(stream, protocol::TBurnKeysRequest::kCommand);
  protocol::TBurnKeysRequest request;
  for (const std::string& token : tokens) request.tokens.Add(token);
  request.Write(stream);
  GetCommunicator().IssueCommand(stream);
}

bool TDistKeylink::LinkIsSecure() {
  const TCommunicator& link = GetCommunicator();
  if (!link.LinkIsSecure()) return false;
  // TLS whose server certificate goes unchecked ([Connect] SSLInsecure)
  // keeps nothing from whoever answers in the server's place: such a link
  // carries no key, whether or not its messages are also sealed.
  if (!link.Settings().sslInsecure) return true;
  const auto* socket = dynamic_cast<const TSocketCommunicator*>(&link);
  const auto* tunnel = dynamic_cast<const TMSHTTPTunnelCommunicator*>(&link);
  return !(socket != nullptr && socket->UsesTLS()) && !(tunnel != nullptr && tunnel->Secure());
}

bool TDistKeylink::isEnabled() {
  protocol::TCommandStream& stream = GetCommunicator().ClientCommandStream;
  InitFunctionCall(stream, protocol::cmEnabled);
  protocol::TCommandStream* reply = GetCommunicator().IssueCommand(stream);
  if (reply == nullptr) return false;
  protocol::TKeysEnabledReply answer;
  answer.Read(*reply);
  return answer.enabled;
}

// ---------------------------------------------------------------- TDistKeyProvider

namespace {
constexpr const char* kRefusedText =
    "The cache key was not stored: the link to the application server is not secure";
}  // namespace

TDistKeyProvider::TDistKeyProvider(std::shared_ptr<TCommunicator> communicator)
    : fdistkl(std::make_unique<TDistKeylink>(std::move(communicator))) {}

TDistKeyProvider::~TDistKeyProvider() {
  try {
    burnkeys();
  } catch (const std::exception& e) {
    core::Log(std::string("Cache keys not released: ") + e.what());
  }
}

protocol::AlookupKeyInfo TDistKeyProvider::generatenewkeyandprovideluKeyInfo(
    protocol::CacheKey& key) {
  if (!fDoneLookup) {
    // The raw key goes only over a link this end secured itself (TLS, an
    // HTTPS tunnel, sealed messages or in process); the server's own answer
    // is a second check. After one refusal it is never offered again.
    if (fRefused) throw EEncryptionException(kRefusedText);
    fRefused = true;
    if (!fdistkl->LinkIsSecure() || !fdistkl->isEnabled())
      throw EEncryptionException(kRefusedText);
    protocol::CacheKey fresh;
    if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1)
      throw Exception("Error generating key");
    fStoredkey = protocol::KeyBlobOf(fresh);
    fStoredlookupInfo = fdistkl->StoreKey(fStoredkey);
    fDoneLookup = true;
    fRefused = false;
    key = fresh;
    return fStoredlookupInfo;
  }
  key = protocol::KeyOfBlob(fStoredkey);
  return fStoredlookupInfo;
}

protocol::CacheKey TDistKeyProvider::getKeyfromlookupKeyInfo(const protocol::AlookupKeyInfo& token) {
  const std::string text = protocol::luKeyToString(token);
  // This connection's own key needs no round trip.
  if (fDoneLookup && token == fStoredlookupInfo) return protocol::KeyOfBlob(fStoredkey);
  auto found = fAlreadyLookedUpKeys.find(text);
  if (found == fAlreadyLookedUpKeys.end()) {
    // The key comes back raw: never over a link this end did not secure.
    // The file is not at fault and stays for a later connection.
    if (!fdistkl->LinkIsSecure())
      throw EEncryptionException(
          "The cache key was not fetched: the link to the application server is not secure");
    const protocol::AlookupKeyInfo blob = fdistkl->getKey(token);
    protocol::KeyOfBlob(blob);  // refuses what is not a key before keeping it
    found = fAlreadyLookedUpKeys.emplace(text, protocol::luKeyToString(blob)).first;
  }
  return protocol::KeyOfBlob(protocol::StringToluKey(found->second));
}

void TDistKeyProvider::Superseded(const protocol::AlookupKeyInfo& token) {
  if (fDoneLookup && token == fStoredlookupInfo) return;
  fSuperseded.insert(protocol::luKeyToString(token));
}

void TDistKeyProvider::burnkeys(const std::set<std::string>& stillSealing) {
  const std::string current = protocol::luKeyToString(fStoredlookupInfo);
  std::set<std::string> obsolete;
  // A key looked up for a file that still carries it (a table this session
  // left unused keeps its file) stays; so does a superseded one.
  for (const auto& [token, blob] : fAlreadyLookedUpKeys) {
    if (stillSealing.contains(token)) fSpared.insert(token);
    if (!fSpared.contains(token)) obsolete.insert(token);
  }
  for (const std::string& token : fSuperseded)
    if (!stillSealing.contains(token)) obsolete.insert(token);
  obsolete.erase(current);
  // A superseded key kept for a file still sealed under it is released by
  // whoever reads that file; keys released are gone.
  fSuperseded.clear();
  if (obsolete.empty()) return;
  fdistkl->burnkeys(std::vector<std::string>(obsolete.begin(), obsolete.end()));
  for (const std::string& token : obsolete) fAlreadyLookedUpKeys.erase(token);
}

}  // namespace kov::appclient
