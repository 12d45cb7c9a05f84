#pragma once

// The keys of encrypted cache files (".TEC"), kept by the application
// server. The client makes one AES-256 key per connection,
// hands it to the server for safe keeping and writes only the server's
// lookup token at the head of each file; to read a file it presents the
// token and gets the key back. The server hands keys out only over TLS (or
// in-process) and only to the user who stored them; the client sends and
// asks for them only over a link it secured itself.
//
// The files themselves: sealed_cache_file.h.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "appclient/remote_object.h"
#include "protocol/cache_keys.h"

namespace kov::appclient {

// The remote object "TDistKeylink".
// Not thread-safe: one thread at a time, the thread that uses its
// communicator (as every remote object).
class TDistKeylink : public TBaseCSObject {
 public:
  explicit TDistKeylink(std::shared_ptr<TCommunicator> communicator = CurrentCommunicator());
  ~TDistKeylink() override;

  // Command 0: the key blob stored under the token.
  protocol::AlookupKeyInfo getKey(const protocol::AlookupKeyInfo& token);
  // Command 1: stores the key blob; answers its token.
  protocol::AlookupKeyInfo StoreKey(const protocol::AlookupKeyInfo& blob);
  // Command 2: the server may destroy the keys of these tokens (text form).
  void burnkeys(const std::vector<std::string>& tokens);
  // Command 3.
  bool isEnabled();
  // Whether this end's own communicator keeps the link private: TLS counts
  // only with the server's certificate checked.
  bool LinkIsSecure();

 private:
  protocol::AlookupKeyInfo ClientTransferKey(int32_t command, const protocol::AlookupKeyInfo& sent);
};

// One connection's keys: its own (made and stored on first use) and those
// of the files it read.
// Not thread-safe: one thread at a time, the thread that holds the
// connection.
class TDistKeyProvider {
 public:
  explicit TDistKeyProvider(std::shared_ptr<TCommunicator> communicator);
  // Lets the server destroy the keys of files read and since rewritten; a
  // failure then is only logged.
  ~TDistKeyProvider();
  TDistKeyProvider(const TDistKeyProvider&) = delete;
  TDistKeyProvider& operator=(const TDistKeyProvider&) = delete;

  // The token to store with a new file and its key: this connection's own,
  // stored with the server the first time. Raises EEncryptionException,
  // sending no key, when the server does not call the link secure or
  // refused a key before.
  protocol::AlookupKeyInfo generatenewkeyandprovideluKeyInfo(protocol::CacheKey& key);
  // The key of a token read from a file; each token is asked for once, and
  // only over a secure link (else EEncryptionException).
  protocol::CacheKey getKeyfromlookupKeyInfo(const protocol::AlookupKeyInfo& token);
  // A sealed file was written over: the token it carried. When that is not
  // this connection's own, another connection of the user wrote it (maybe
  // unread), and nothing else may ever release its key.
  void Superseded(const protocol::AlookupKeyInfo& token);
  // Tells the server which keys it may destroy: every one looked up, and
  // every superseded one that no file in stillSealing (token texts) carries,
  // but this connection's own. Those told are not told again.
  void burnkeys(const std::set<std::string>& stillSealing = {});

  bool DoneLookup() const { return fDoneLookup; }
  // A key was asked for and could not be stored: no file can be sealed.
  bool Refused() const { return fRefused; }

 private:
  std::unique_ptr<TDistKeylink> fdistkl;
  bool fDoneLookup = false;
  bool fRefused = false;
  protocol::AlookupKeyInfo fStoredlookupInfo;
  protocol::AlookupKeyInfo fStoredkey;
  // Token text to key blob text, in key order.
  std::map<std::string, std::string> fAlreadyLookedUpKeys;
  // Token texts of the files this connection wrote over.
  std::set<std::string> fSuperseded;
  // Looked-up keys a file of the folder still carried when keys were
  // released: no later release (the one at destruction) gives them up.
  std::set<std::string> fSpared;
};

}  // namespace kov::appclient
